// BMC platform detection: the detection requests, the GUID classifiers and
// their tables, the platform predicates and the one-time validation.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "generic_util.h"

BYTE version = 0;

namespace {

constexpr BYTE kCmdGetSystemGuid = 0x37;
constexpr BYTE kCmdGetChannelAuthCap = 0x38;

constexpr BYTE kVersionIpmi20 = 2;
constexpr BYTE kVersionBeyondKnown = 0xFF;


// Bytes of each reply that detection reads; a shorter success reply is a
// failed request of its step, so detection moves on to its fallbacks.
constexpr DWORD kGuidBytesRead = 8;
constexpr DWORD kAuthCapBytesRead = 4;
constexpr DWORD kDeviceIdBytesRead = 3;

constexpr char kUnsupportedPlatform[] =
    "The managed hardware system is not supported.\n"
    "Please visit the Brevan download page to download the latest compatible version.\n"
    "https://varnolt.example.org/download";

// Family-form GUIDs begin with a six-character prefix: two characters naming
// the family member, then "01" (or "02") and the tag "RO".
struct GuidPrefix {
    char text[7];
    BYTE code;
};

constexpr GuidPrefix kPepperconPrefixes[] = {
    {"0001RO", 5}, {"1001RO", 6}, {"2001RO", 9}, {"3001RO", 7}, {"8001RO", 8},
};
constexpr GuidPrefix kAmiPrefixes[] = {
    {"4001RO", 10}, {"5001RO", 10}, {"6001RO", 11}, {"9001RO", 12}, {"D001RO", 17},
};
constexpr GuidPrefix kRenesasAtenPrefixes[] = {
    {"A001RO", 13},
    {"B001RO", 14},
};

constexpr BYTE kOsaPattern[8] = {0x20, 0x00, 0x0E, 0x40, 0x02, 0x7F, 0x78, 0x08};
constexpr BYTE kPepperconPattern[6] = {0x02, 0x00, 0x00, 0xFF, 0xFE, 0x00};

// ATEN family codes by GUID byte 1 (row, the characters 0 to 7) and byte 0
// (column, the characters 0 to F); 0 is no entry.
constexpr BYTE kAtenTable[8][16] = {
    {0, 0, 0, 0, 0, 0, 0, 15, 0, 0, 0, 0, 16, 0, 18, 19},
    {20, 21, 22, 23, 24, 25, 28, 29, 26, 27, 30, 31, 32, 33, 34, 35},
    {36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51},
    {52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 0, 0},
    {0, 66, 67, 68, 69, 70, 71, 72, 73, 88, 74, 75, 76, 77, 78, 79},
    {80, 81, 82, 83, 84, 85, 86, 87, 89, 90, 91, 92, 93, 94, 95, 96},
    {97, 98, 99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112},
    {113, 114, 115, 116, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};
// The one ATEN member whose prefix carries "02" in bytes 2 and 3.
constexpr BYTE kAtenCode02 = 42;

// ATEN codes that are also the OpenBMC family.
constexpr BYTE kOpenBmcCodes[] = {71, 72, 73, 87, 92, 93, 96, 97, 100,
                                  102, 103, 105, 106, 108, 109, 111, 115};

// Platform codes of the ATEN family that predate the Yd7 generation.
constexpr BYTE kBeforeYd7AtenCodes[] = {15, 16, 18, 19, 20, 21, 22, 23, 24, 25, 26,
                                        27, 28, 29, 31, 33, 34, 37, 44, 46, 57, 59, 62};
constexpr BYTE kBeforeYd7AtenLimit = 62;

template <typename T, std::size_t N>
constexpr bool contains(const T (&set)[N], BYTE code) {
    for (const T& value : set)
        if (value == code) return true;
    return false;
}

BYTE matchPrefix(const BYTE* guid, const GuidPrefix* table, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (std::memcmp(guid, table[i].text, 6) == 0) return table[i].code;
    return kVersionUnknown;
}

template <std::size_t N>
BYTE matchPrefix(const BYTE* guid, const GuidPrefix (&table)[N]) {
    return matchPrefix(guid, table, N);
}

// Position of an upper-case hexadecimal digit character, or -1.
int hexDigitIndex(BYTE c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code of the ATEN table cell that the GUID's prefix names, or 0.
BYTE atenTableCode(const BYTE* guid) {
    const int column = hexDigitIndex(guid[0]);
    const int row = hexDigitIndex(guid[1]);
    if (column < 0 || row < 0 || row >= 8) return 0;
    const BYTE code = kAtenTable[row][column];
    if (code == 0) return 0;
    const char middle = code == kAtenCode02 ? '2' : '1';
    if (guid[2] != '0' || guid[3] != middle || guid[4] != 'R' || guid[5] != 'O') return 0;
    return code;
}

// Two GUID bytes read as a hexadecimal number, the first byte the high digit.
long readHexPair(BYTE high, BYTE low) {
    const char text[3] = {static_cast<char>(high), static_cast<char>(low), '\0'};
    return std::strtol(text, nullptr, 16);
}

bool succeeded(BYTE completionCode, DWORD length, DWORD bytesRead) {
    return completionCode == 0 && length >= bytesRead;
}

// A GUID that detection may read, or a failed request.
bool readGuid(ReplyBuffer& guid) {
    DWORD length = 0;
    const BYTE cc = getSystemGUIDCommand(guid.data(), guid.size(), &length);
    return succeeded(cc, length, kGuidBytesRead);
}

bool isRefusedPlatform(BYTE code) {
    return code == 83 || code == 84 || code == 90 || code == 93 || code == 94 ||
           (code >= 96 && code <= 114) || code == 116 || code == kVersionBeyondKnown;
}

}  // namespace

BYTE getSystemGUIDCommand(BYTE* respBuf, std::size_t respBufSize, DWORD* respLength) {
    ReplyBuffer reply{};
    DWORD length = 0;
    const BYTE cc = runIpmiCmd2(kBmcSlaveAddr, kNetFnApp, kCmdGetSystemGuid, nullptr, 0, reply,
                                &length);
    if (cc == 0) handOverReply(reply, length, respBuf, respBufSize);
    if (respLength != nullptr) *respLength = length;
    return cc;
}

BYTE getIPMIRMCPPlus(BYTE* respBuf, std::size_t respBufSize, DWORD* respLength) {
    const BYTE data[] = {0x81, 0x01};
    return sendRequestInto({kNetFnApp, kCmdGetChannelAuthCap, data, sizeof data, 0}, respBuf,
                           respBufSize, respLength);
}

BYTE getIPMIRMCP(BYTE* respBuf, std::size_t respBufSize, DWORD* respLength) {
    const BYTE data[] = {0x01, 0x01};
    return sendRequestInto({kNetFnApp, kCmdGetChannelAuthCap, data, sizeof data, 0}, respBuf,
                           respBufSize, respLength);
}

BYTE getIPMIDeviceId(BYTE* respBuf, std::size_t respBufSize, DWORD* respLength) {
    return sendRequestInto({kNetFnApp, kCmdGetDeviceId, nullptr, 0, 0}, respBuf, respBufSize,
                           respLength);
}

BYTE isOSAGUID(const BYTE* guid) {
    return std::memcmp(guid, kOsaPattern, sizeof kOsaPattern) == 0 ? 3 : kVersionUnknown;
}

BYTE isPepperconGUID(const BYTE* guid) {
    if (std::memcmp(guid, kPepperconPattern, sizeof kPepperconPattern) == 0) return 4;
    return matchPrefix(guid, kPepperconPrefixes);
}

BYTE isAMIGUID(const BYTE* guid) { return matchPrefix(guid, kAmiPrefixes); }

BYTE isRenesasATENGUID(const BYTE* guid) { return matchPrefix(guid, kRenesasAtenPrefixes); }

BYTE isOpenBMCGUID(const BYTE* guid) {
    const BYTE code = atenTableCode(guid);
    return contains(kOpenBmcCodes, code) ? code : kVersionUnknown;
}

BYTE isATENGUID(const BYTE* guid) {
    const BYTE code = atenTableCode(guid);
    if (code != 0) return code;
    // A prefix newer than the table: bytes 3 and 2 carry the generation, bytes
    // 1 and 0 the member; a member beyond the known ones is a later platform.
    if (readHexPair(guid[3], guid[2]) < 0x10) return kVersionUnknown;
    if (readHexPair(guid[1], guid[0]) < 0x3B) return kVersionUnknown;
    return kVersionBeyondKnown;
}

BYTE getIPMIVersion() {
    ReplyBuffer reply{};
    if (readGuid(reply)) {
        using Classifier = BYTE (*)(const BYTE*);
        constexpr Classifier classifiers[] = {isOSAGUID,         isPepperconGUID, isAMIGUID,
                                              isRenesasATENGUID, isOpenBMCGUID,   isATENGUID};
        for (Classifier classify : classifiers) {
            version = classify(reply.data());
            if (version != kVersionUnknown) return 0;
        }
    }

    DWORD length = 0;
    reply.fill(0);
    BYTE cc = getIPMIRMCPPlus(reply.data(), reply.size(), &length);
    if (succeeded(cc, length, kAuthCapBytesRead)) {
        // Byte 1 bit 7: extended capabilities present; byte 3 bit 1: IPMI 2.0.
        if ((reply[3] & 0x02) != 0 && (reply[1] & 0x80) != 0) {
            version = kVersionIpmi20;
            return 0;
        }
    } else {
        reply.fill(0);
        cc = getIPMIDeviceId(reply.data(), reply.size(), &length);
        if (succeeded(cc, length, kDeviceIdBytesRead) && reply[2] == 0x02) {
            version = kVersionIpmi20;
            return 0;
        }
    }

    cc = getIPMIRMCP(reply.data(), reply.size(), &length);
    if (cc != 0) cc = getIPMIDeviceId(reply.data(), reply.size(), &length);
    version = kVersionUnknown;
    return cc;
}

void validateSupport() {
    if (getIPMIVersion() != 0) return;
    if (!isRefusedPlatform(version)) return;
    std::fflush(stdout);
    std::fputs(kUnsupportedPlatform, stderr);
    std::exit(kStatusUnsupported);
}

int checkLatestGUID() { return (version >= 26 && version <= 116) || version == 255; }

int isSupportedIPMISummary() {
    if (getIPMIVersion() != 0) return 1;
    return !((version >= 3 && version <= 12) || version == 17);
}

int isOpenBMC() { return contains(kOpenBmcCodes, version); }

int isYn7Yn8() { return version == 71 || version == 72 || version == 87; }

int isYd7Platform() {
    ReplyBuffer guid{};
    if (!readGuid(guid)) return 0;
    if (guid[1] != '1') return guid[1] > '1';
    return guid[0] > 'A' && guid[0] != 'E';
}

int isBeforeYd7() {
    ReplyBuffer guid{};
    if (!readGuid(guid)) return 0;
    using Classifier = BYTE (*)(const BYTE*);
    constexpr Classifier classifiers[] = {isPepperconGUID, isOSAGUID, isAMIGUID,
                                          isRenesasATENGUID};
    for (Classifier classify : classifiers) {
        version = classify(guid.data());
        if (version != kVersionUnknown) return 1;
    }
    version = isATENGUID(guid.data());
    if (version == kVersionUnknown || version > kBeforeYd7AtenLimit) return 0;
    return contains(kBeforeYd7AtenCodes, version);
}
