// FRU inventory: access, parsing, fields, images and backup files.
#ifndef VARNOLT_FRU_UTIL_H
#define VARNOLT_FRU_UTIL_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "orvipmi.h"

// Mode flags of the FRU commands; main clears them for every option word
// that contains "-fru" before the word's forms are examined.
extern BOOL isMidFRU;
extern BOOL vrxFlag;
extern BYTE fruFlag;

// ---- Records of a parsed image ---------------------------------------------

constexpr std::size_t kFruTextSize = 64;     // 63 characters and a terminator
constexpr std::size_t kFruCustomSize = 128;
// A multi-record holds up to 255 data bytes (its length is one byte).
constexpr std::size_t kFruMultiDataSize = 255;
// The internal use area runs up to the next area; an offset is one byte in
// 8-byte units.
constexpr std::size_t kFruInternalMax = 255 * 8;
constexpr int kFruMultiMax = 32;
constexpr std::size_t kFruImageSize = 4096;  // what the readers hand the parser
constexpr std::size_t kFruWriteBufferSize = 8192;

struct fru_header {
    BYTE version, internal, chassis, board, product, multi, pad, checksum;
};

struct fru_area_internal {
    BYTE useData[8];
    BYTE useData2[8];
    // The whole area as parsed, so that a rebuilt image keeps all of it;
    // data_len 0 (an area made by hand) writes useData alone.
    BYTE data[kFruInternalMax];
    int data_len;
};

// A text field as it stood in the parsed image: its type/length byte and
// all of its bytes.  A field that is not set again is written back from
// here byte for byte; `kept` is cleared when the field is set.
struct fru_field_raw {
    BYTE kept;
    BYTE type_len;
    BYTE bytes[kFruTextSize - 1];
};

struct fru_area_chassis {
    BYTE area_ver, area_len, type;
    BYTE part_len;
    char part[kFruTextSize];
    BYTE serial_len;
    char serial[kFruTextSize];
    BYTE custom_len;
    char custom[kFruCustomSize];
    fru_field_raw raw[2];  // part, serial
};

struct fru_area_board {
    BYTE area_ver, area_len, lang;
    BYTE mfg_date_time[3];
    BYTE mfg_len;
    char mfg[kFruTextSize];
    BYTE prod_len;
    char prod[kFruTextSize];
    BYTE serial_len;
    char serial[kFruTextSize];
    BYTE part_len;
    char part[kFruTextSize];
    BYTE fru_len;
    char fru[kFruTextSize];
    BYTE custom_len;
    char custom[kFruCustomSize];
    fru_field_raw raw[5];  // mfg, prod, serial, part, fru
};

struct fru_area_product {
    BYTE area_ver, area_len, lang;
    BYTE mfg_len;
    char mfg[kFruTextSize];
    BYTE name_len;
    char name[kFruTextSize];
    BYTE part_len;
    char part[kFruTextSize];
    BYTE version_len;
    char version[kFruTextSize];
    BYTE serial_len;
    char serial[kFruTextSize];
    BYTE asset_len;
    char asset[kFruTextSize];
    BYTE fru_len;
    char fru[kFruTextSize];
    BYTE custom_len;
    char custom[kFruCustomSize];
    fru_field_raw raw[7];  // mfg, name, part, version, serial, asset, fru
};

struct fru_area_multi {
    BYTE rec_type_id, flag, rec_len, rec_checksum, head_checksum;
    char data[kFruMultiDataSize];
};

// Everything the parser fills and the builder reads, as one value so that the
// pure functions below can be given any set of records.
struct FruRecords {
    fru_area_internal internal;
    fru_area_chassis chassis;
    fru_area_board board;
    fru_area_product product;
    fru_area_multi multi[kFruMultiMax];
    int fru_area_multi_len;
    char hasInternal, hasChassis, hasBoard, hasProduct, hasMulti;
};

// The records of the FRU unit (one process, one set).
extern FruRecords fruRecords;
extern fru_area_internal& internal;
extern fru_area_chassis& chassis;
extern fru_area_board& board;
extern fru_area_product& product;
extern fru_area_multi (&multi)[kFruMultiMax];
extern int& fru_area_multi_len;
extern char& hasInternal;
extern char& hasChassis;
extern char& hasBoard;
extern char& hasProduct;
extern char& hasMulti;

// ---- Access ------------------------------------------------------------------

extern BYTE fruInventoryAreaInfo[3];
extern BYTE fruData[kFruImageSize];
extern int fruDataLength;
extern BYTE fruWriteBuffer[kFruWriteBufferSize];
extern std::size_t fruWriteBufferLength;
extern BYTE fruNetFu, fruGetInventoryCmd, fruReadFRUCmd, fruWriteFRUCmd;
extern const char* const fruErrorMessage[5];
extern int frumDefaultSize;

namespace fruerr {
constexpr int kUnlock = 0, kWrite = 1, kLock = 2, kData = 3, kInventory = 4;
}

constexpr BYTE kFruReadSegment = 16;
constexpr BYTE kFruWriteChunk = 8;
constexpr BYTE kFruWriteMax = 125;

void loadFRUSourceSetting();
BYTE getFRUInventoryAreaInfo();
// The FRU size: bytes 0-1 of the inventory information, never doubled.
int fruInventorySize();
// The bytes the device holds: the FRU size, doubled for a device accessed
// by words (access byte 1), as the segment reader reads it.
std::size_t fruDeviceSize();
BYTE readFRUbySegment(BYTE* fruData, int* fruDataLength);
// Reads `length` bytes from FRU offset 0 in segments of up to 16 bytes; each
// segment starts where the count returned by the one before ends.  A count
// of 0, or a reply without the bytes it counts, is a failed read (FFh).
BYTE readFRURange(BYTE* destination, std::size_t length);
// A count written below `length` is a failed write (FFh); `written` (when
// given) receives the count the BMC reported, 0 on a refusal.
BYTE writeFRUbySegment(BYTE offsetLow, BYTE offsetHigh, const BYTE* data, BYTE length,
                       BYTE* written = nullptr);
BYTE unlockFRU();
BYTE lockFRU();
void printFRUInventoryAreaInfo();

// How the write of an image ended.
struct FruWriteResult {
    enum Stage { Done, Write, ReadBack, Mismatch } stage = Done;
    BYTE cc = 0;            // the failing request's code (Write, ReadBack)
    bool restored = false;  // Write, Mismatch: what the device held is written back
};
// Writes `length` bytes of `image` from FRU offset 0 in 8-byte chunks (the
// last one shorter), then reads them back and compares.  When a chunk fails,
// the bytes written before it (and those of a chunk the BMC stored in part)
// are written again from `previous`, the first `previousLength` bytes the
// device held; when the bytes read back differ, all of them are.
FruWriteResult writeFRUImage(const BYTE* image, std::size_t length, const BYTE* previous,
                             std::size_t previousLength);

// ---- Parsing -----------------------------------------------------------------

// The pure parser: fills `records` and, with `listing`, appends the listing
// text to `out`.  False for a malformed image (the text parsed so far stays
// in `out`).  A wrong format version with the listing on appends only
// "FRU data error!" and leaves the records untouched.
bool parseFruImage(const BYTE* image, std::size_t size, bool listing, FruRecords& records,
                   std::string& out, bool fruFlagOn = false, bool vrxFlagOn = false);
// Parses into the unit's records and prints the listing; a malformed image
// ends the run with "Unknown Error." (status 11).
void parseFRUData(const BYTE* image, std::size_t size, BYTE listing);
// The date text of three manufacturing date bytes (31 characters and a zero).
void getMfgDateTime(char* text, const BYTE* dateBytes);
const char* getChassisType(int index);

// ---- Fields --------------------------------------------------------------------

// The field codes, in the order of the field table.
enum class FruField { CT, CP, CS, BDT, BM, BPN, BS, BP, PM, PN, PPM, PV, PS, PAT };
// Case-insensitive lookup of a field code; false when the word names none.
bool findFruField(const char* word, FruField* field);

// What setting one field does to the records.
enum class FruSetResult { Changed, Unchanged, TooLong, BadDate };
// Pure: applies `value` to the records (isMidFRU lowers the text limits).
// For TooLong, `message` is the field's message; for BadDate the records stay.
FruSetResult applyFruField(FruRecords& records, FruField field, const char* value, bool midFru,
                           const char** message);
// Prints the date format lines or the limit message (status 12) as needed.
void setFRUField(const char* field, const char* value);
void getFRUField(const char* field);
// The text that getFRUField prints for one field of `records`.
std::string fruFieldText(const FruRecords& records, FruField field);

// Date input: a 12-character YYYYMMDDhhmm text to the three date bytes.
struct FruDateParts {
    int year, month, day, hour, minute;
};
FruDateParts strTimeToStructTm(const char* text);
void userInputTimeToMfgDateTimeFormat(const FruDateParts& parts, BYTE* dateBytes);
// True when `text` is a valid date input (exactly 12 characters).
bool parseMfgDateInput(const char* text, BYTE* dateBytes);

// ---- Board custom fields of the board-version variant ------------------------
// (selected by fruFlag = 1 or vrxFlag = 1, which main never sets)

constexpr int kBoardMacRecords = 13;  // BMAC, DMAC1-6, SMAC1-6
struct fru1_board_cust {
    BYTE version_len;
    char version[kFruTextSize];
    BOOL bMACisExist;
    BYTE bMAC[6];
    BOOL dMAC1isExist, dMAC2isExist, dMAC3isExist, dMAC4isExist, dMAC5isExist, dMAC6isExist;
    BYTE dMAC1[6], dMAC2[6], dMAC3[6], dMAC4[6], dMAC5[6], dMAC6[6];
    BOOL sMAC1isExist, sMAC2isExist, sMAC3isExist, sMAC4isExist, sMAC5isExist, sMAC6isExist;
    BYTE sMAC1[6], sMAC2[6], sMAC3[6], sMAC4[6], sMAC5[6], sMAC6[6];
};
extern BOOL macFlag;
// Decodes the board custom bytes; returns whether a field after the version
// was met (what macFlag records).
bool parseFRU1BoardCustomFields(const char* custom, std::size_t count, fru1_board_cust* record);
// Encodes a record back into custom bytes; false when they would not fit.
bool buildFRU1BoardCustomFields(const fru1_board_cust& record, char* custom, BYTE* customLen);
// The variant's codes (BV, BMAC, DMAC1-6, SMAC1-6): -1 for BV, 0-12 for the
// MAC records in order, -2 for any other word.
int findBoardCustomCode(const char* word);
// The listing rows of the variant (version, then the records present).
std::string boardCustomListing(const fru1_board_cust& record);
// What reading a variant code prints.
std::string boardCustomFieldText(const fru1_board_cust& record, bool anyAfterVersion, int code);
enum class BoardCustomSet { Changed, TooLong, BadMac, NoRoom };
// Applies a variant code's value to the board custom bytes of `records`.
BoardCustomSet applyBoardCustomField(FruRecords& records, int code, const char* value);

// ---- Building ------------------------------------------------------------------

// Pure: lays the image out in `out` (cleared first, kFruWriteBufferSize
// bytes) and returns its length; a length above kFruWriteBufferSize says
// the records do not fit (only the bytes that fit are written).
std::size_t buildFruImage(const FruRecords& records, BYTE* out);
void toFRURaw();
// Whether the built image fits the device (and the write buffer).
bool fruWriteBufferFits();

// ---- Backup files ----------------------------------------------------------------

// Pure: the text backup of an image (`size` bytes as read; the buffer holds
// kFruImageSize bytes).  False when the image's first byte is not 1.
bool fruImageToText(const BYTE* image, std::size_t size, std::string& text, bool boardVersionField = false);
// Pure: the bytes a text backup describes.  False (with `overflow` set when
// the cause is more than `capacity` bytes) for an unusable line.
// `badLine` (when given) receives the number of the line that is unusable.
bool fruTextToImage(const std::string& text, BYTE* out, std::size_t capacity, std::size_t* length,
                    bool* overflow, std::size_t* badLine = nullptr);
// Pure: whether `text`, the text backup of the `size` bytes of `image`,
// restores exactly the image's bytes from offset 0 (and holds no carriage
// return, which a line-end conversion would take away).
bool fruTextHoldsImage(const BYTE* image, std::size_t size, const std::string& text);
// Pure: what is wrong with an image about to be restored ("" when nothing):
// the common header checksum, and each area lying inside the image with a
// sound checksum (chassis, board, product; each multi-record's header and
// data).  An empty image is sound: it writes nothing.
std::string fruImageProblem(const BYTE* image, std::size_t length);
// The restore readers: the file's bytes into fruWriteBuffer; 0, or the exit
// status after their message (a file too long ends the run with 12).
int loadFRUfromFile(const char* fileName);
int loadFRUfromTextFile(const char* fileName);
int parseFRUDataToText(const BYTE* image, const char* fileName);

// ---- Other FRU paths (no command uses them) ------------------------------------

// The FRU EEPROM reached by master write-read (frumDefaultSize bytes).
BYTE readFRUbyMasterWriteRead(BYTE* destination, int* length);
BYTE writeFRUbyMasterWriteRead(BYTE offsetLow, BYTE offsetHigh, const BYTE* data, BYTE length);
BYTE writeFRUM();
int bmc_GetFRUMField(const char* field);
int bmc_GetFRUMList();
int bmc_SetFRUMField(const char* field, const char* value);
// The mid-plane FRU behind the OEM request: 512 bytes from device offset 256.
constexpr int kMidFruBase = 256;
constexpr int kMidFruSize = 512;
BYTE readMidFRU(BYTE* destination, int* length);
BYTE writeMidFRUbySegment(BYTE offsetLow, BYTE offsetHigh, const BYTE* data, BYTE length);
BYTE writeMidFRU();
BYTE getSELTime_(BYTE* buffer, std::size_t bufferSize);

// ---- Version and SBB requests --------------------------------------------------

extern BYTE fruVer[2];
BYTE getFRUVer();
BYTE setFRUVer(BYTE major, BYTE minor);

constexpr std::size_t kSbbValueSize = 25;  // 24 characters and a terminator
BYTE readSBBFRU(BYTE field, char* slot);
BYTE writeSBBFRU(BYTE field, const char* value);
BYTE getSBBInfoCommand(BYTE channel, BYTE slaveAddress, BYTE readCount, BYTE offset, BYTE* reply);

#endif
