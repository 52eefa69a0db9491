// The board-version variant of the board custom bytes: a version text and
// thirteen MAC address records, each a type/length field.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "fru_util.h"
#include "generic_util.h"

// Decodes the board custom bytes into a version text and thirteen optional MAC addresses, and
// encodes them back. One table gives each address its code, label and members, and its order is
// also the order of the fields in the bytes. A change parses the bytes, edits one member and
// rebuilds them, so the other addresses survive. A field is known only by its position, which is
// why absent addresses need placeholders.
BOOL macFlag = 0;

namespace {

struct MacRow {
    const char* code;
    const char* label;
    // Pointers to members let one loop reach the separately named members of fru1_board_cust.
    BOOL fru1_board_cust::*exists;
    BYTE (fru1_board_cust::*mac)[6];
};

// Row order is part of the byte format, and findBoardCustomCode returns the row index: BMAC is 0,
// DMAC1 is 1 and SMAC1 is 7. Moving a row would attach stored addresses to other codes.
constexpr MacRow kMacRows[kBoardMacRecords] = {
    {"BMAC", "BMC MAC Address (BMAC)", &fru1_board_cust::bMACisExist, &fru1_board_cust::bMAC},
    {"DMAC1", "Data NIC-1 MAC Address (DMAC1)", &fru1_board_cust::dMAC1isExist, &fru1_board_cust::dMAC1},
    {"DMAC2", "Data NIC-2 MAC Address (DMAC2)", &fru1_board_cust::dMAC2isExist, &fru1_board_cust::dMAC2},
    {"DMAC3", "Data NIC-3 MAC Address (DMAC3)", &fru1_board_cust::dMAC3isExist, &fru1_board_cust::dMAC3},
    {"DMAC4", "Data NIC-4 MAC Address (DMAC4)", &fru1_board_cust::dMAC4isExist, &fru1_board_cust::dMAC4},
    {"DMAC5", "Data NIC-5 MAC Address (DMAC5)", &fru1_board_cust::dMAC5isExist, &fru1_board_cust::dMAC5},
    {"DMAC6", "Data NIC-6 MAC Address (DMAC6)", &fru1_board_cust::dMAC6isExist, &fru1_board_cust::dMAC6},
    {"SMAC1", "SAN NIC-1 MAC Address (SMAC1)", &fru1_board_cust::sMAC1isExist, &fru1_board_cust::sMAC1},
    {"SMAC2", "SAN NIC-2 MAC Address (SMAC2)", &fru1_board_cust::sMAC2isExist, &fru1_board_cust::sMAC2},
    {"SMAC3", "SAN NIC-3 MAC Address (SMAC3)", &fru1_board_cust::sMAC3isExist, &fru1_board_cust::sMAC3},
    {"SMAC4", "SAN NIC-4 MAC Address (SMAC4)", &fru1_board_cust::sMAC4isExist, &fru1_board_cust::sMAC4},
    {"SMAC5", "SAN NIC-5 MAC Address (SMAC5)", &fru1_board_cust::sMAC5isExist, &fru1_board_cust::sMAC5},
    {"SMAC6", "SAN NIC-6 MAC Address (SMAC6)", &fru1_board_cust::sMAC6isExist, &fru1_board_cust::sMAC6},
};

constexpr std::size_t kVersionLimit = 10;
// The low six bits of a type/length byte are the length, so 0xC6 gives 6. The largest value, 63,
// still fits a version text with its terminator.
constexpr BYTE kLengthMask = 0x3F;

std::string macText(const BYTE* mac) {
    char text[24];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

}  // namespace

bool parseFRU1BoardCustomFields(const char* custom, std::size_t count, fru1_board_cust* record) {
    std::memset(record, 0, sizeof *record);
    const BYTE* bytes = reinterpret_cast<const BYTE*>(custom);
    std::size_t at = 0;
    if (at >= count) return false;
    const std::size_t versionLength = bytes[at] & kLengthMask;
    std::size_t n = 0;
    // A zero byte ends the text early, but the step to the next field uses the stated length, so
    // zero padding does not shift the addresses.
    while (n < versionLength && at + 1 + n < count && bytes[at + 1 + n] != 0) {
        record->version[n] = static_cast<char>(bytes[at + 1 + n]);
        ++n;
    }
    record->version[n] = '\0';
    record->version_len = static_cast<BYTE>(versionLength);
    at += 1 + versionLength;
    bool any = false;
    for (const MacRow& row : kMacRows) {
        if (at >= count) break;
        // Set for an empty placeholder too: the result says that a field follows the version, not
        // that an address was found.
        any = true;
        const std::size_t length = bytes[at] & kLengthMask;
        // A field that is too short or cut off leaves its record absent. From a longer one the
        // first six bytes are taken and the rest skipped.
        if (length >= 6 && at + 1 + 6 <= count) {
            record->*row.exists = 1;
            std::memcpy(record->*row.mac, bytes + at + 1, 6);
        }
        at += 1 + length;
    }
    return any;
}

bool buildFRU1BoardCustomFields(const fru1_board_cust& record, char* custom, BYTE* customLen) {
    const std::size_t versionLength = strnlen(record.version, kFruTextSize - 1);
    bool anyMac = false;
    for (const MacRow& row : kMacRows) anyMac = anyMac || record.*row.exists;
    std::size_t total = 1 + versionLength;
    if (anyMac)
        for (const MacRow& row : kMacRows) total += record.*row.exists ? 7 : 1;
    // Tested before anything is written, so custom and customLen stay intact on failure. Thirteen
    // addresses and the version's length byte take 13 * 7 + 1 = 92 bytes, which leaves 36 for the
    // version text.
    if (total > kFruCustomSize) return false;
    std::size_t at = 0;
    // A 10-character version gives 0xCA. The cap of 63 characters above keeps the sum within 0xFF.
    custom[at++] = static_cast<char>(0xC0 + versionLength);
    std::memcpy(custom + at, record.version, versionLength);
    at += versionLength;
    if (anyMac) {
        for (const MacRow& row : kMacRows) {
            if (record.*row.exists) {
                custom[at++] = static_cast<char>(0xC6);
                std::memcpy(custom + at, record.*row.mac, 6);
                at += 6;
            } else {
                // An empty field holds the place: with DMAC2 alone set, BMAC and DMAC1 take one
                // byte each and the parser still finds DMAC2 third.
                custom[at++] = static_cast<char>(0xC0);
            }
        }
    }
    *customLen = static_cast<BYTE>(at);
    return true;
}

int findBoardCustomCode(const char* word) {
    if (strcasecmp(word, "BV") == 0) return -1;
    for (int i = 0; i < kBoardMacRecords; ++i)
        if (strcasecmp(word, kMacRows[i].code) == 0) return i;
    return -2;
}

std::string boardCustomListing(const fru1_board_cust& record) {
    char line[128];
    std::snprintf(line, sizeof line, "%-31s = %s\n", "Board Version (BV)", record.version);
    std::string out = line;
    for (const MacRow& row : kMacRows) {
        if (!(record.*row.exists)) continue;
        std::snprintf(line, sizeof line, "%-31s = %s\n", row.label, macText(record.*row.mac).c_str());
        out += line;
    }
    return out;
}

std::string boardCustomFieldText(const fru1_board_cust& record, bool anyAfterVersion, int code) {
    if (code == -1) return std::string(record.version) + "\n";
    if (code < 0 || code >= kBoardMacRecords || !anyAfterVersion) return "";
    const MacRow& row = kMacRows[code];
    // An absent address gives an empty line, while no field at all after the version gives no
    // output.
    if (!(record.*row.exists)) return "\n";
    return macText(record.*row.mac) + "\n";
}

BoardCustomSet applyBoardCustomField(FruRecords& records, int code, const char* value) {
    fru1_board_cust record;
    // The edit is made on a decoded copy, so each error return leaves the records as they were.
    parseFRU1BoardCustomFields(records.board.custom, records.board.custom_len, &record);
    if (code == -1) {
        // Exactly 10 characters pass and 11 are refused. The limit applies only to a new version,
        // not to one already in the image.
        if (std::strlen(value) > kVersionLimit) return BoardCustomSet::TooLong;
        std::snprintf(record.version, sizeof record.version, "%s", value);
    } else if (code >= 0 && code < kBoardMacRecords) {
        BYTE mac[6];
        if (mac_addr2mac_record(value, mac) != 0) return BoardCustomSet::BadMac;
        record.*kMacRows[code].exists = 1;
        std::memcpy(record.*kMacRows[code].mac, mac, 6);
    } else {
        return BoardCustomSet::Changed;
    }
    if (!buildFRU1BoardCustomFields(record, records.board.custom, &records.board.custom_len))
        return BoardCustomSet::NoRoom;
    // Setting a variant field marks the board area as present even if the parsed image had none.
    records.hasBoard = 1;
    return BoardCustomSet::Changed;
}
