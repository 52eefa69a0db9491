// Board models by the two-byte board ID that the BMC reports.  The model name
// decides the DIMM notation of memory events and a few board-specific paths
// (power-supply bus, drive-bay numbering).  Where an ID stands on two rows,
// the first row is the one used.
#include "sel_util.h"

extern const board_oem_id orv_board_id[] = {
    {0x00, 0x01, "Yb3TRX"},
    {0x01, 0x23, "Yd4QRT-F"},
    {0x01, 0x24, "Yd4DEW-TF"},
    {0x01, 0x25, "Yd5QJP"},
    {0x01, 0x26, "Yd5QTV-T"},
    {0x01, 0x27, "Yd5OMU"},
    {0x01, 0x28, "Yd5DKW-LN4F"},
    {0x01, 0x29, "Yh2TSR"},
    {0x01, 0x29, "Yh2TSR-B"},
    {0x02, 0x40, "Yc2PLN"},
    {0x09, 0x30, "Yd7ZKA"},
    {0x09, 0x31, "Yf6ANT-2"},
    {0x09, 0x32, "Yg8MRD-TN"},
    {0x0B, 0x10, "QB4KT-R"},
    {0x0B, 0x11, "QC7WN-8"},
    {0x0B, 0x20, "Yd6GUa"},
    {0x0B, 0x21, "Yd6GUa-8N"},
    {0x0B, 0x22, "Yj7HLX-QB4KT"},
    {0xF5, 0x80, "Yj6PQM"},
};

extern const std::size_t kBoardIdCount = sizeof orv_board_id / sizeof orv_board_id[0];
