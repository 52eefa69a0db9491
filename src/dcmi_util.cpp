// Data center manageability requests and printers.
#include "dcmi_util.h"

#include <cstdio>
#include <cstring>

#include "generic_util.h"
#include "varnolt.h"

// Sends the requests and turns their replies into text. A getter leaves the reply bytes in the
// shared dcmiInfo buffer and a printer then formats that same buffer, so a print call belongs
// after a successful get of the matching kind and before the next request, which overwrites the
// buffer. The format functions take a pointer and return a string, so they also work on other
// buffers that are long enough.
BYTE dcmiInfo[kDcmiInfoSize] = {};

// The first index is the group; entry 0 is its heading and the items start at 1. Row 9 differs: it
// has no heading and its items start at 0. Unused entries are empty strings, and a text may have
// at most 63 characters.
const char dcmiArray[10][8][64] = {
    {"Mandatory Platform capabilities", "Temperature Monitor", "Chassis Power", "SEL Logging",
     "Identification Support"},
    {"Optional Platform capabilities", "Power Management"},
    {"Manageability Access Capabilities", "VLAN Capable", "SOL Supported",
     "OOB Primary LAN Channel Available", "OOB Secondary LAN Channel Available",
     "OOB Serial TMODE Available", "In-Band KCS Channel Available"},
    {"SEL Attributes", "SEL Automatic Rollover Enabled", "Number Of SEL Entries"},
    {"Identification Attributes", "Asset Tag Support", "DHCP Host Name Support", "GUID Support"},
    {"Temperature Monitoring", "Baseboard temperature", "Processors temperature",
     "Inlet temperature"},
    {"Power Management Device Slave Address", "7-bit I2C Slave Address Of Device On IPMB"},
    {"Power Management Controller Channel Number", "Channel Number", "Device Revision"},
    {"Manageability Access Attributes", "Mandatory Primary LAN OOB Support (RMCP+ Support Only)",
     "Optional Secondary LAN OOB Support (RMCP+ Support Only)",
     "Optional Serial OOB TMODE Capability"},
    {"Instantaneous Power Reading", "Minimum During Sampling Period",
     "Maximum During Sampling Period", "Average Power Reading Over Sample Period",
     "IPMI Timestamp", "Sampling Period", "Power Reading State"},
};

const char* C = "Compliant";
const char* NC = "Not Compliant";
const char* A = "Available";
const char* NP = "Not Present";
const char* AL = "At least 1";
const char* S = "Supported";
const char* NS = "Not Supported";

namespace {

constexpr BYTE kDcmiGroup = 0xDC;
constexpr BYTE kCmdGetCapabilities = 0x01;
constexpr BYTE kCmdGetPowerReading = 0x02;
constexpr BYTE kCmdGetControllerId = 0x09;
constexpr BYTE kCmdSetControllerId = 0x0A;

// Reply bytes each request's printer reads (completion code not counted).
constexpr std::size_t kCapabilityMinLength[5] = {0, 7, 8, 6, 7};
// One more than the highest index formatPowerReading uses, info[17]; a printer that reads further
// needs a larger minimum here.
constexpr std::size_t kPowerReadingMinLength = 18;
constexpr std::size_t kControllerIdMinLength = 2;

// One DCMI request into dcmiInfo: cleared first; a success reply shorter
// than what is read from it is a failed request, a longer one than
// dcmiInfo holds ends the run.
BYTE dcmiRequest(BYTE cmd, const BYTE* data, std::size_t length, std::size_t minLength,
                 DWORD* received = nullptr) {
    std::memset(dcmiInfo, 0, sizeof dcmiInfo);
    ReplyBuffer reply{};
    DWORD replyLength = 0;
    const BYTE cc =
        sendRequest({kNetFnGroupExtension, cmd, data, length, minLength}, reply, &replyLength);
    if (cc != 0) return cc;
    if (replyLength > kDcmiInfoSize) printUnknownErrorAndExit();
    std::memcpy(dcmiInfo, reply.data(), replyLength);
    if (received != nullptr) *received = replyLength;
    return 0;
}

bool bit(BYTE value, int n) { return ((value >> n) & 1) != 0; }


// The underline length comes from the caller and is not measured, so a changed heading in
// dcmiArray does not change it.
void heading(std::string& out, int row, int dashes) {
    out += dcmiArray[row][0];
    out += '\n';
    out.append(static_cast<std::size_t>(dashes), '-');
    out += '\n';
}

// Rows of one group, item k + 1 of `row` by bit (topBit - k) of `value`;
// the last row ends the group with an empty line.
void bitRows(std::string& out, int row, int items, int width, BYTE value, int topBit,
             const char* set, const char* clear) {
    for (int k = 0; k < items; ++k) {
        const bool last = k == items - 1;
        // With four items, topBit 3 and value 0Ah, bits 3 to 0 are 1, 0, 1, 0, so items 1 and 3
        // get the set text and items 2 and 4 the clear one.
        appendf(out, last ? "%-*s | %s\n\n" : "%-*s | %s\n", width, dcmiArray[row][k + 1],
                bit(value, topBit - k) ? set : clear);
    }
}

// The casts come before the shifts because a BYTE promotes to int, where a high p[3] would reach
// the sign bit. Bytes 10 27 00 00 give 10000.
uint32_t le32(const BYTE* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

BYTE getCapabilities(BYTE parameter) {
    const BYTE data[2] = {kDcmiGroup, parameter};
    // Parameters 1 to 4 belong to the four format functions in file order; parameter 2 needs 8
    // bytes because formatPlatformAttributes reads up to info[7]. The test keeps larger parameters
    // from indexing past the table.
    const std::size_t minLength = parameter < 5 ? kCapabilityMinLength[parameter] : 1;
    return dcmiRequest(kCmdGetCapabilities, data, sizeof data, minLength);
}

BYTE getPowerReading() {
    const BYTE data[4] = {kDcmiGroup, 0x01, 0x00, 0x00};
    return dcmiRequest(kCmdGetPowerReading, data, sizeof data, kPowerReadingMinLength);
}

BYTE getControllerIDString() {
    const BYTE data[3] = {kDcmiGroup, 0x00, static_cast<BYTE>(kDcmiIdStringMax)};
    DWORD received = 0;
    const BYTE cc =
        dcmiRequest(kCmdGetControllerId, data, sizeof data, kControllerIdMinLength, &received);
    if (cc != 0) return cc;
    // The text itself must have come too; an oversized length is the printer's to refuse.
    const std::size_t n = dcmiInfo[1];
    // A text length of 5 needs 7 received bytes: two leading bytes and the text.
    if (n <= kDcmiIdStringMax && received < 2 + n) return kCcDriverFailure;
    return 0;
}

BYTE setControllerIDString(const char* str) {
    BYTE data[3 + kDcmiIdStringMax] = {kDcmiGroup, 0x00, static_cast<BYTE>(kDcmiIdStringMax)};
    const std::size_t n = str == nullptr ? 0 : strnlen(str, kDcmiIdStringMax);
    std::memcpy(data + 3, str, n);
    return dcmiRequest(kCmdSetControllerId, data, sizeof data, 0);
}

std::string formatDCMICapabilities(const BYTE* info) {
    std::string out;
    heading(out, 0, 31);
    bitRows(out, 0, 4, 25, info[4], 3, C, NC);
    heading(out, 1, 30);
    bitRows(out, 1, 1, 25, info[5], 0, C, NC);
    heading(out, 2, 33);
    bitRows(out, 2, 6, 35, info[6], 5, A, NP);
    return out;
}

std::string formatPlatformAttributes(const BYTE* info) {
    std::string out;
    // Low byte first: info[4] = 00h and info[5] = 82h give 8200h, so the top bit reports rollover
    // and the low 12 bits give 512 entries.
    const unsigned w = info[4] + 256u * info[5];
    heading(out, 3, 14);
    appendf(out, "%-35s | %s\n", dcmiArray[3][1], (w & 0x8000u) != 0 ? A : NP);
    appendf(out, "%-35s | %d\n\n", dcmiArray[3][2], static_cast<int>(w & 0x0FFFu));
    heading(out, 4, 25);
    bitRows(out, 4, 3, 25, info[6], 2, A, NP);
    heading(out, 5, 22);
    bitRows(out, 5, 3, 25, info[7], 2, AL, NP);
    return out;
}

std::string formatOptPlatformAttributes(const BYTE* info) {
    std::string out;
    heading(out, 6, 37);
    // The address sits in the upper seven bits, so 40h prints as 20h.
    appendf(out, "%-45s | %02Xh\n\n", dcmiArray[6][1], static_cast<unsigned>(info[4] >> 1));
    heading(out, 7, 42);
    appendf(out, "%-25s | %02Xh\n", dcmiArray[7][1], static_cast<unsigned>(info[5] >> 4));
    appendf(out, "%-25s | %02Xh\n\n", dcmiArray[7][2], static_cast<unsigned>(info[5] & 0x0F));
    return out;
}

std::string formatManageabilityAccessAttributes(const BYTE* info) {
    std::string out;
    heading(out, 8, 37);
    // Only FFh counts as unsupported; any other value, zero included, prints as supported.
    for (int k = 0; k < 3; ++k)
        appendf(out, k == 2 ? "%-55s | %s\n\n" : "%-55s | %s\n", dcmiArray[8][k + 1],
                info[4 + k] == 0xFF ? NS : S);
    return out;
}

UtcTime utcTimeOf(int64_t seconds) {
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    // Division truncates toward zero, so times before 1970 need a borrow: -1 becomes day -1 with
    // 86399 seconds, 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    UtcTime t{};
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest / 60 % 60);
    t.second = static_cast<int>(rest % 60);
    // Sunday is 0. days % 7 can be as low as -6, and adding 11 keeps the sum positive; day 0 gives
    // 11 % 7 = 4.
    t.weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    // Civil date from a day count (proleptic Gregorian calendar).
    const int64_t z = days + 719468;
    // An era is 400 years or 146097 days. Years are counted from 1 March, which puts the leap day
    // last; the adjustment for negative z rounds down.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Five months from March span 153 days, and mp 0 is March. For day 0, doe is 135080, yoe 369,
    // doy 306 and mp 10, which gives 1 January.
    const int64_t mp = (5 * doy + 2) / 153;
    t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February close the March-based year, so they take the next number: 369 + 4 * 400
    // + 1 = 1970.
    t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2 ? 1 : 0));
    return t;
}

std::string formatUtcTimestamp(uint32_t seconds) {
    const UtcTime t = utcTimeOf(seconds);
    char text[64];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return text;
}

std::string formatPowerReading(const BYTE* info) {
    std::string out;
    // Four 16-bit values, low byte first, fill info[1] to info[8]; 2Ch 01h prints 300 Watts.
    for (int k = 0; k < 4; ++k)
        appendf(out, "%-40s | %d Watts\n", dcmiArray[9][k],
                info[1 + 2 * k] + 256 * info[2 + 2 * k]);
    appendf(out, "%-40s | %s\n", dcmiArray[9][4], formatUtcTimestamp(le32(info + 9)).c_str());
    appendf(out, "%-40s | %lu Milliseconds\n", dcmiArray[9][5],
            static_cast<unsigned long>(le32(info + 13)));
    appendf(out, "%-40s | %s\n", dcmiArray[9][6], bit(info[17], 6) ? "Activated" : "Not Activated");
    return out;
}

void printDCMICapabilities() { std::fputs(formatDCMICapabilities(dcmiInfo).c_str(), stdout); }
void printPlatformAttributes() { std::fputs(formatPlatformAttributes(dcmiInfo).c_str(), stdout); }
void printOptPlatformAttributes() {
    std::fputs(formatOptPlatformAttributes(dcmiInfo).c_str(), stdout);
}
void printManageabilityAccessAttributes() {
    std::fputs(formatManageabilityAccessAttributes(dcmiInfo).c_str(), stdout);
}
void printPowerReading() { std::fputs(formatPowerReading(dcmiInfo).c_str(), stdout); }

std::optional<std::string> formatControllerIDString(const BYTE* info) {
    const std::size_t n = info[1];
    if (n == 0) return std::string("(Empty)\n");
    if (n > kDcmiIdStringMax) return std::nullopt;
    const char* text = reinterpret_cast<const char*>(info + 2);
    return std::string(text, strnlen(text, n)) + '\n';
}

void printControllerIDString() {
    const std::optional<std::string> text = formatControllerIDString(dcmiInfo);
    if (!text) printUnknownErrorAndExit();
    std::fputs(text->c_str(), stdout);
}
