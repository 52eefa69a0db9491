// Identification and maintenance handlers and the option forms that reach them.
#include "varnolt_fw.h"

#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "generic_util.h"
#include "varnolt.h"

namespace {



// Get Device ID reply bytes.
constexpr std::size_t kDevIdRevision = 1;
constexpr std::size_t kDevIdMajor = 2;
constexpr std::size_t kDevIdMinor = 3;
// The auxiliary bytes lie past the four-byte minimum, so a reader must check the length before it
// touches index 11, 13 or 14.
constexpr std::size_t kDevIdAux1 = 11;
constexpr std::size_t kDevIdAux3 = 13;
constexpr std::size_t kDevIdAux4 = 14;
// When this bit is set in the revision byte, the fourth part of the version comes from byte 14;
// otherwise the standard layout has at most three parts.
constexpr BYTE kDevIdRevisionAuxBit = 0x02;
// Lengths are the last index needed plus one: 4 bytes reach the minor revision, and 12 bytes reach
// the first auxiliary byte.
constexpr std::size_t kDevIdMinLength = kDevIdMinor + 1;
constexpr std::size_t kDevIdAuxLength = kDevIdAux1 + 1;

// The longest revision, such as "255.ff.ff.ff", takes 12 characters and a terminator, and
// "MM/DD/YYYY" takes 11 bytes in all.
constexpr std::size_t kFieldSize = 16;  // firmware revision and build time texts
// A 32-bit number has at most ten decimal digits, so 16 bytes hold it with its terminator.
constexpr std::size_t kOemNumberTextSize = 16;

constexpr BYTE kFirstLanChannel = 1;
constexpr BYTE kProbeChannel = 2;
constexpr BYTE kLanChannels = 3;
constexpr BYTE kIPv6AddressList = 2;
constexpr std::size_t kIPv6ListRecord = kIPv6RecordSize + 1;  // address and prefix length
// Largest port count for which readSystemMacs derives the further addresses from the first one.
constexpr BYTE kMostDerivedMacs = 4;

constexpr char kFirmwareVersionLabel[] = "Firmware Version: ";
constexpr char kSummaryHeading[] = "Summary";
constexpr char kSummaryRule[] = "-------------------------------------------";
// Labels are padded to 23 columns. The two numbered lines below carry their own padding and line
// up with this one only while their number has a single digit.
constexpr char kSummaryLine[] = "%-23s: %s\n";
constexpr char kIPv6Line[] = "IPv6 Address %d         : %s/%d\n";
constexpr char kOtherMacLine[] = "System LAN%d MAC Address: %s\n";
constexpr char kInvalidMode[] = "Invalid mode.";
static_assert(sizeof kSummaryRule == 44, "the rule is 43 dashes");

// Builds short texts in a fixed buffer: snprintf cuts anything beyond 127 characters, so a longer
// layout needs a larger buffer.
template <typename... Args>
std::string format(const char* fmt, Args... args) {
    char text[128];
    std::snprintf(text, sizeof text, fmt, args...);
    return text;
}

struct FanMode {
    const char* name;
    const char* listLine;
};
// The position in this table is the mode number sent to the BMC and also the bit number in the
// capability byte, so entries must not be reordered. A ninth entry would not fit the one-byte
// mask.
constexpr FanMode kFanModes[] = {
    {"Standard", "0:Standard"},         {"Full", "1:Full"},
    {"Optimal", "2:Optimal"},           {"PUE2 Optimal", "3:PUE2 Optimal"},
    {"Heavy IO speed", "4:Heavy IO"},   {"PUE3 IO speed", "5:PUE3 Optimal"},
    {"Liquid Cooling", "6:Liquid Cooling"}, {"Smart Speed", "7:Smart Speed"},
};
constexpr BYTE kFanModeCount = sizeof kFanModes / sizeof kFanModes[0];
// A capability byte with all bits set is not treated as a real list; fanModesText then prints
// every mode under the general heading.
constexpr BYTE kFanMaskAll = 0xFF;

// Self-test detail bits of "device corrupted", from bit 7 down.
constexpr const char* kCorruptionLines[] = {
    " -> SEL device not accessible.",
    " -> SDR repository not accessible.",
    " -> FRU device not accessible.",
    " -> IPMB signal lines do not respond.",
    " -> SDR repository empty.",
    " -> Internal Use Area corrupted.",
    " -> Controller update boot block corrupted.",
    " -> Controller operational firmware corrupted.",
};

// Version codes whose firmware revision is read from the plain Get Device ID reply. Codes 4 to 9
// and 12 have their own printers in bmc_GetFirmwareRevision.
bool isStandardFamily(BYTE code) {
    return code == 1 || code == 2 || code == 3 || code == 10 || code == 11 ||
           (code >= 15 && code <= 25);
}

// Bytes 01 02 00 00 give 1 + 2 * 256 = 513. Each byte is widened to unsigned before the shift,
// because a promoted signed int would overflow when a byte of 80h or more moves up by 24.
std::uint32_t littleEndian32(const BYTE* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Get Device ID into our own buffer; a reply too short to hold the
// firmware revision is a failed request.
BYTE readDeviceId(ReplyBuffer& reply, std::size_t& length, std::size_t minLength) {
    DWORD full = 0;
    BYTE cc = getIPMIDeviceId(reply.data(), reply.size(), &full);
    // The reported length may exceed the buffer, so it is cut to the bytes that can be read; later
    // index checks rely on this.
    length = full < reply.size() ? static_cast<std::size_t>(full) : reply.size();
    if (cc == 0 && length < minLength) cc = kCcDriverFailure;
    return cc;
}

// Tests the word count alone: program, option and one more word. Whether that word asks for help
// is left to confirmParmIsHelpAndExit.
bool wordIsHelpOnly(int argc) { return argc == 3; }

// The forms "OPTION" and "OPTION -help" shared by the options without values.
int plainForms(int argc, char** argv, int (*handler)(), bool lockdown) {
    if (argc == 2) {
        // The lockdown check comes before the handler, so it runs before any request that changes
        // the system is sent.
        if (lockdown) checkSystemLockdownMode();
        return handler();
    }
    if (wordIsHelpOnly(argc)) confirmParmIsHelpAndExit(3, argv);
    // Reached with too many words, or when the help check returns.
    return usageError(argv[1]);
}

}  // namespace

// ---------------------------------------------------------------- pure texts

std::string stdFirmwareVersionText(const BYTE* d, std::size_t length) {
    // Major is printed in decimal but minor in hexadecimal, so bytes 1 and 23h read "01.23". Below
    // 12 bytes there is no auxiliary part to add.
    if (length < kDevIdAuxLength) return format("%02d.%02x\n", d[kDevIdMajor], d[kDevIdMinor]);
    // Both conditions are needed: the flag selects the fourth part, and the length proves that
    // byte 14 arrived. With the flag set and only 14 bytes received, the three-part text is used.
    if ((d[kDevIdRevision] & kDevIdRevisionAuxBit) != 0 && length > kDevIdAux4)
        return format("%02d.%02x.%02x.%02x\n", d[kDevIdMajor], d[kDevIdMinor], d[kDevIdAux1],
                      d[kDevIdAux4]);
    return format("%02d.%02x.%02x\n", d[kDevIdMajor], d[kDevIdMinor], d[kDevIdAux1]);
}

std::string yn7Yn8FirmwareVersionText(const BYTE* d, std::size_t length) {
    if (length > kDevIdAux3)
        return format("%02d.%02x.%02x.%02x\n", d[kDevIdMajor], d[kDevIdMinor], d[kDevIdAux1],
                      d[kDevIdAux3]);
    // The short form has no zero padding: major 1 and minor 5 give "1.5", where the standard text
    // gives "01.05".
    return format("%d.%x\n", d[kDevIdMajor], d[kDevIdMinor]);
}

// The third part is decimal here, so an auxiliary byte of 10h prints as "16", while the standard
// text prints "10". The caller must supply 12 bytes, since no length is passed to check.
std::string yd4FirmwareVersionText(const BYTE* d) {
    return format("%02d.%02x.%.2d\n", d[kDevIdMajor], d[kDevIdMinor], d[kDevIdAux1]);
}

// Reads three consecutive 32-bit little-endian numbers at offsets 0, 4 and 8. The values 3, 12 and
// 513 give "03.12.513": two digits is a minimum, not a limit.
std::string oemFirmwareVersionText(const BYTE* revision) {
    std::array<std::array<char, kOemNumberTextSize>, 3> numbers{};
    for (std::size_t i = 0; i < numbers.size(); ++i)
        std::snprintf(numbers[i].data(), numbers[i].size(), "%.2" PRIu32,
                      littleEndian32(revision + 4 * i));
    return format("%s.%s.%s", numbers[0].data(), numbers[1].data(), numbers[2].data());
}

std::string summaryFirmwareRevision(const BYTE* d, std::size_t length, bool yn7Yn8) {
    char text[kFieldSize] = {};
    // A yn7Yn8 reply of 13 bytes or fewer falls through to the standard layouts, so the summary
    // can show "01.05.02" where yn7Yn8FirmwareVersionText would show "1.5".
    if (yn7Yn8 && length > kDevIdAux3) {
        std::snprintf(text, sizeof text, "%02d.%02x.%02x.%02x", d[kDevIdMajor], d[kDevIdMinor],
                      d[kDevIdAux1], d[kDevIdAux3]);
    } else if (length >= kDevIdAuxLength) {
        if ((d[kDevIdRevision] & kDevIdRevisionAuxBit) != 0 && length > kDevIdAux4)
            std::snprintf(text, sizeof text, "%02d.%02x.%02x.%02x", d[kDevIdMajor],
                          d[kDevIdMinor], d[kDevIdAux1], d[kDevIdAux4]);
        else
            std::snprintf(text, sizeof text, "%02d.%02x.%02x", d[kDevIdMajor], d[kDevIdMinor],
                          d[kDevIdAux1]);
    } else if (length >= kDevIdMinLength) {
        // With fewer than 4 bytes no branch applies and the zeroed buffer yields an empty text,
        // which makes the summary omit the line.
        std::snprintf(text, sizeof text, "%02d.%02x", d[kDevIdMajor], d[kDevIdMinor]);
    }
    return text;
}

std::string summaryBuildTime(const char* buildText) {
    if (buildText == nullptr) return "";
    int year = 0;
    int month = 0;
    int day = 0;
    // All three numbers must be read. "2021-03-09" becomes "03/09/2021"; text after the day is
    // ignored, and "unknown" is returned unchanged. The field widths also keep the result within
    // the buffer.
    if (std::sscanf(buildText, "%4d-%2d-%2d", &year, &month, &day) != 3) return buildText;
    char text[kFieldSize] = {};
    std::snprintf(text, sizeof text, "%02d/%02d/%4d", month, day, year);
    return text;
}

std::string selfTestText(BYTE result, BYTE detail) {
    switch (result) {
    case 0x55:
        return "Selftest: Passed.\n";
    case 0x56:
        return "Selftest: Not implemented.\n";
    case 0x57: {
        std::string text = "Selftest: Device corrupted.\n";
        for (int bit = 7; bit >= 0; --bit) {
            if ((detail & (1u << bit)) == 0) continue;
            text += kCorruptionLines[7 - bit];
            text += '\n';
        }
        return text;
    }
    case 0x58:
        // For this result and for unlisted ones the detail byte is a code to show in hexadecimal,
        // not a set of bits.
        return "Selftest: Fatal error.\n" + format("Failure code: %02Xh.\n", detail);
    case 0xFF:
        return "Selftest: N/A.\n";
    default:
        return "Selftest: Device specific.\n" + format("Failure code: %02Xh.\n", detail);
    }
}

const char* fanModeName(BYTE mode) { return mode < kFanModeCount ? kFanModes[mode].name : ""; }

const char* fanModeListLine(BYTE mode) {
    return mode < kFanModeCount ? kFanModes[mode].listLine : "";
}

std::string fanModesText(BYTE completionCode, const BYTE* capability, std::size_t length) {
    // The mask filters the list only if the query succeeded, returned a byte and did not set all
    // bits. A mask of 07h lists modes 0 to 2; a failed query or FFh lists all eight.
    const bool listed = completionCode == 0 && length > 0 && capability != nullptr &&
                        capability[0] < kFanMaskAll;
    std::string text = listed ? "Supported Fan modes:\n" : "Fan Modes:\n";
    for (BYTE mode = 0; mode < kFanModeCount; ++mode) {
        if (listed && (capability[0] & (1u << mode)) == 0) continue;
        text += kFanModes[mode].listLine;
        text += '\n';
    }
    return text;
}

// Rejects null, empty text, trailing characters, overflow and values outside the table. "3x", "-1"
// and "8" fail; "3" and "03" pass. On failure *mode is untouched, and a null mode pointer allows a
// check without a result.
bool parseFanMode(const char* text, BYTE* mode) {
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    // strtoll does not clear errno on success, so an older ERANGE would otherwise reject a good
    // number.
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE) return false;
    if (value < 0 || value >= kFanModeCount) return false;
    if (mode != nullptr) *mode = static_cast<BYTE>(value);
    return true;
}

bool isFanModeSettable(BYTE completionCode, const BYTE* capability, std::size_t length,
                       BYTE mode) {
    // A BMC that cannot tell its modes is left to judge the request itself.
    if (completionCode != 0 || length != 1 || capability == nullptr) return true;
    // The range test comes first so that the shift stays within the byte. With a mask of 07h, mode
    // 2 tests 04h and is allowed, while mode 3 tests 08h and is refused.
    return mode < kFanModeCount && (capability[0] & (1u << mode)) != 0;
}

const char* lockdownModeName(BYTE mode) {
    if (mode == 0) return "Unlocked";
    if (mode == 1) return "Locked";
    return "Unknown";
}

// The increment applies to the last byte alone and never carries into the fifth: 0Fh plus 1 prints
// "10", and FFh plus 1 prints "100".
std::string systemMacText(const BYTE* mac, unsigned int increment) {
    return format("%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5] + increment);
}

bool otherSystemMacTexts(BYTE count, const BYTE* records, std::size_t length,
                         std::vector<std::string>* texts) {
    if (count == 0 || count == 0xFF) return true;
    // The count is judged before the records are looked at, so an excessive count is an error even
    // when the reply holds no records.
    if (count > kMaxOtherSystemMacs) return false;
    if (records == nullptr || length < kMacRecordSize * count) return true;
    // Texts are appended without clearing the vector, and a null vector leaves just the count
    // check.
    for (BYTE i = 0; i < count; ++i)
        if (texts != nullptr) texts->push_back(systemMacText(records + kMacRecordSize * i, 0));
    return true;
}

std::string cpldVersionText(const BYTE* c) { return format("%02X.%02X.%02X", c[0], c[1], c[2]); }

// ------------------------------------------------ firmware, CPLD, self test

int printIPMIStdFirmwareRevision() {
    ReplyBuffer reply{};
    std::size_t length = 0;
    const BYTE cc = readDeviceId(reply, length, kDevIdMinLength);
    if (cc != 0) return failedGet("IPMI device ID", cc);
    std::printf("%s%s", kFirmwareVersionLabel, stdFirmwareVersionText(reply.data(), length).c_str());
    return kStatusOk;
}

int printYn7Yn8BMCFirmwareRevision() {
    ReplyBuffer reply{};
    std::size_t length = 0;
    const BYTE cc = readDeviceId(reply, length, kDevIdMinLength);
    if (cc != 0) return failedGet("IPMI device ID", cc);
    std::printf("%s%s", kFirmwareVersionLabel,
                yn7Yn8FirmwareVersionText(reply.data(), length).c_str());
    return kStatusOk;
}

int printIPMIYd4FirmwareRevision() {
    ReplyBuffer reply{};
    std::size_t length = 0;
    const BYTE cc = readDeviceId(reply, length, kDevIdAuxLength);
    if (cc != 0) return failedGet("IPMI device ID", cc);
    std::printf("%s%s", kFirmwareVersionLabel, yd4FirmwareVersionText(reply.data()).c_str());
    return kStatusOk;
}

int printIPMIOEMFirmwareRevision() {
    ReplyBuffer reply{};
    DWORD length = 0;
    const BYTE cc = getOEMIPMIFirmwareRevision(reply.data(), reply.size(), &length);
    if (cc != 0) return failedGet("IPMI Firmware Revision", cc);
    std::printf("%s%s", kFirmwareVersionLabel, oemFirmwareVersionText(reply.data()).c_str());
    return kStatusOk;
}

int bmc_GetFirmwareRevision() {
    confirmIPMIFirmwareRev();
    if (isYn7Yn8()) return printYn7Yn8BMCFirmwareRevision();
    if (isStandardFamily(version) || checkLatestGUID()) return printIPMIStdFirmwareRevision();
    if (version >= 4 && version <= 9) return printIPMIOEMFirmwareRevision();
    if (version == 12) return printIPMIYd4FirmwareRevision();
    return kStatusOk;
}

int bmc_GetCPLDVersion() {
    confirmIPMIFirmwareRev();
    BYTE cpld[kCpldVersionBytes] = {};
    getMBCPLDBytes(cpld);
    // The buffer starts zeroed, so three zero bytes mean that no version was obtained, and they
    // are reported as not supported.
    if (cpld[0] == 0 && cpld[1] == 0 && cpld[2] == 0) {
        printNotSupportedMessage();
        return kStatusUnsupported;
    }
    ReplyBuffer golden{};
    DWORD length = 0;
    // The labelled pair is printed only when the golden query succeeds with exactly the expected
    // length; otherwise the current version stands alone without a label.
    if (getGoldenCPLDCommand(golden.data(), golden.size(), &length) == 0 &&
        length == fwreply::kGoldenCpld) {
        std::printf("%-19s: %s\n", "CPLD version", cpldVersionText(cpld).c_str());
        std::printf("%-19s: %s\n", "Golden CPLD version", cpldVersionText(golden.data()).c_str());
    } else {
        std::printf("%s\n", cpldVersionText(cpld).c_str());
    }
    return kStatusOk;
}

// The caller must pass two bytes, the result and its detail.
void printSelfTestResult(const BYTE* testResult) {
    std::fputs(selfTestText(testResult[0], testResult[1]).c_str(), stdout);
}

int bmc_GetSelfTest() {
    BYTE result[fwreply::kSelfTest] = {};
    const BYTE cc = getSelfTest(result, sizeof result);
    if (cc != 0) return failedGet("Selftest result", cc);
    printSelfTestResult(result);
    return kStatusOk;
}

// ---------------------------------------------------------------- summary

namespace {

// Both texts start empty, so an adapter that was not read prints as a blank value.
struct Adapter {
    char ip[kIPv4TextSize] = {};
    char mac[kMacTextSize] = {};
};

// Reads the adapters' addresses; false (message printed) when the first fails.
bool readAdapters(std::array<Adapter, kLanChannels>& adapters, bool& threeAdapters) {
    threeAdapters = false;
    if (isYn7Yn8()) {
        char probe[kIPv4TextSize] = {};
        // On yn7Yn8 boards, an IP address answer from channel 2 decides that three adapters are
        // shown; other boards are never probed.
        threeAdapters = getIPMIIPAddressByChannel(kProbeChannel, probe) == 0;
    }
    if (!threeAdapters) {
        BYTE cc = getIPMIIPAddressByChannel(kFirstLanChannel, adapters[0].ip);
        if (cc != 0) {
            printGetErrorMessage("IP address", cc);
            return false;
        }
        cc = getIPMIMACAddressByChannel(kFirstLanChannel, adapters[0].mac);
        if (cc != 0) {
            printGetErrorMessage("MAC address", cc);
            return false;
        }
        return true;
    }
    for (BYTE channel = kFirstLanChannel; channel <= kLanChannels; ++channel) {
        // Channels count from 1 and the array from 0, so channel 3 fills the last element.
        Adapter& adapter = adapters[channel - 1];
        const char* failed = "IP Address";
        BYTE cc = getIPMIIPAddressByChannel(channel, adapter.ip);
        // The MAC address is requested only after the IP address succeeded, and failed names the
        // request that went wrong for the message below.
        if (cc == 0) {
            failed = "MAC Address";
            cc = getIPMIMACAddressByChannel(channel, adapter.mac);
        }
        if (cc == 0) continue;
        // A failure on channel 2 also skips channel 3. If the MAC request was the one that failed,
        // the IP address already read is still shown.
        if (channel != kFirstLanChannel) break;  // the further adapters stay empty
        printGetErrorMessage(failed, cc);
        return false;
    }
    return true;
}

void printAdapters(const std::array<Adapter, kLanChannels>& adapters, bool threeAdapters) {
    if (!threeAdapters) {
        std::printf(kSummaryLine, "IPv4 Address", adapters[0].ip);
        std::printf(kSummaryLine, "BMC MAC Address", adapters[0].mac);
        return;
    }
    // Two loops are used so that all IP addresses come before all MAC addresses.
    for (int i = 0; i < kLanChannels; ++i) {
        char label[16];
        std::snprintf(label, sizeof label, "IPv4 Address %d", i + 1);
        std::printf(kSummaryLine, label, adapters[i].ip);
    }
    for (int i = 0; i < kLanChannels; ++i) {
        char label[32];
        std::snprintf(label, sizeof label, "BMC MAC Address %d", i + 1);
        std::printf(kSummaryLine, label, adapters[i].mac);
    }
}

void printIPv6Addresses() {
    ReplyBuffer reply{};
    DWORD full = 0;
    if (getOEMIPv6NetworkCommand(kIPv6AddressList, reply.data(), reply.size(), &full) != 0) return;
    const std::size_t length = full < reply.size() ? static_cast<std::size_t>(full) : reply.size();
    // The division counts whole records only, so an incomplete record at the end of the reply is
    // never read.
    for (std::size_t n = 0; n < length / kIPv6ListRecord; ++n) {
        const BYTE* record = reply.data() + n * kIPv6ListRecord;
        char text[kIPv6TextSize] = {};
        ipv6_record2ipv6_addr(record, text);
        // The prefix length is the byte directly after the address in the record.
        std::printf(kIPv6Line, static_cast<int>(n + 1), text, record[kIPv6RecordSize]);
    }
}

struct SummaryFields {
    std::string firmwareRevision;
    std::string firmwareBuild;
    std::string biosVersion;
    std::string biosBuild;
    std::string cpld;
    std::string lan1Mac;
    std::vector<std::string> otherMacs;
};

// Fills the LAN1 address and those of the further ports by one of two routes, chosen by the
// reported count. Failed queries leave fields empty instead of failing the summary.
void readSystemMacs(SummaryFields& fields) {
    BYTE count = 0;
    if (getNumberOfMacCount(&count) != 0 || count == 0) return;
    BYTE lan1[kMacRecordSize] = {};
    const bool haveLan1 = getSystemMACAddress(lan1) == 0;
    if (haveLan1) fields.lan1Mac = systemMacText(lan1, 0);
    // A count of 1 does not mean that there are no further ports: the BMC is asked for a separate
    // list of them.
    if (count == 1) {
        BYTE listed = 0;
        ReplyBuffer records{};
        DWORD length = 0;
        if (getOtherSystemMACAddress(&listed, records.data(), records.size(), &length) != 0) return;
        // A false result means an impossible count. The error is raised while fields are still
        // being collected, before the heading is printed.
        if (!otherSystemMacTexts(listed, records.data(), length, &fields.otherMacs))
            printUnknownErrorAndExit();
    } else if (count <= kMostDerivedMacs && haveLan1) {
        // The further ports follow the first one's address.
        for (unsigned int i = 0; i + 1 < count; ++i)
            fields.otherMacs.push_back(systemMacText(lan1, i + 1));
    }
}

SummaryFields collectSummaryFields() {
    SummaryFields fields;
    ReplyBuffer deviceId{};
    std::size_t length = 0;
    // A minimum of 0 accepts any length here, because summaryFirmwareRevision itself returns an
    // empty text for a short reply.
    if (readDeviceId(deviceId, length, 0) == 0)
        fields.firmwareRevision = summaryFirmwareRevision(deviceId.data(), length, isYn7Yn8());

    char build[kFirmwareBuildTextSize] = {};
    if (getFirmwareBuild(build) == 0) fields.firmwareBuild = summaryBuildTime(build);

    char bios[kBiosVersionTextSize] = {};
    if (getBIOSVer(bios) == 0) fields.biosVersion = bios;
    char biosBuild[kBiosBuildTextSize] = {};
    if (getBIOSBuild(biosBuild) == 0) fields.biosBuild = biosBuild;

    BYTE cpld[kCpldVersionBytes] = {};
    getMBCPLDBytes(cpld);
    // The added line break leaves a blank line after the CPLD version, the last line of the
    // summary. All-zero bytes leave the field empty.
    if (cpld[0] != 0 || cpld[1] != 0 || cpld[2] != 0) fields.cpld = cpldVersionText(cpld) + "\n";

    readSystemMacs(fields);
    return fields;
}

// An empty value marks a field that could not be read, so the line is dropped instead of showing a
// bare label.
void printField(const char* label, const std::string& value) {
    if (!value.empty()) std::printf(kSummaryLine, label, value.c_str());
}

}  // namespace

int bmc_Summary() {
    confirmIPMIFirmwareRev();
    std::array<Adapter, kLanChannels> adapters{};
    bool threeAdapters = false;
    // The adapters are read before the heading, so a failure shows its error message without a
    // partial page.
    if (!readAdapters(adapters, threeAdapters)) return kStatusFailed;

    // Boards without the full summary get the first adapter and the IPv6 list; none of the other
    // fields are requested.
    if (!isSupportedIPMISummary()) {
        std::printf("%s\n%s\n", kSummaryHeading, kSummaryRule);
        std::printf(kSummaryLine, "IPv4 Address", adapters[0].ip);
        std::printf(kSummaryLine, "BMC MAC Address", adapters[0].mac);
        printIPv6Addresses();
        return kStatusOk;
    }

    const SummaryFields fields = collectSummaryFields();
    std::printf("%s\n%s\n", kSummaryHeading, kSummaryRule);
    printAdapters(adapters, threeAdapters);
    printField("Firmware Revision", fields.firmwareRevision);
    printField("Firmware Build Time", fields.firmwareBuild);
    printField("BIOS Version", fields.biosVersion);
    printField("BIOS Build Time", fields.biosBuild);
    printField("System LAN1 MAC Address", fields.lan1Mac);
    for (std::size_t i = 0; i < fields.otherMacs.size() && i < kMaxOtherSystemMacs; ++i) {
        if (fields.otherMacs[i].empty()) break;
        // LAN1 has its own line above, so element 0 is LAN2.
        std::printf(kOtherMacLine, static_cast<int>(i + 2), fields.otherMacs[i].c_str());
    }
    printIPv6Addresses();
    printField("CPLD Version", fields.cpld);
    return kStatusOk;
}

// ------------------------------------------- fan mode, lockdown, intrusion

void printFanSpeedParameter() {
    ReplyBuffer reply{};
    DWORD full = 0;
    const BYTE cc = getFanSpeedModeCapabilityCommand(reply.data(), reply.size(), &full);
    // A failed query counts as length 0, which makes fanModesText list every mode; a successful
    // one is limited to the buffer size.
    const std::size_t length = cc == 0 ? (full < reply.size() ? full : reply.size()) : 0;
    std::fputs(fanModesText(cc, reply.data(), length).c_str(), stdout);
}

int bmc_GetFanSpeedMode() {
    BYTE mode = 0;
    const BYTE cc = getFanSpeedMode(&mode, 1);
    if (cc != 0) return failedGet("fan speed mode", cc);
    std::printf("Current Fan Speed Mode is [ %s Mode ]\n\n", fanModeName(mode));
    printFanSpeedParameter();
    return kStatusOk;
}

// Sends the mode as given. Range, capability and lockdown are checked in fwForms_fan, so another
// caller must make those checks first.
int bmc_SetFanSpeedMode(BYTE mode) {
    const BYTE cc = setFanSpeedMode(mode);
    if (cc != 0) return failedSet("fan speed mode", cc);
    return doneAndReturnZero();
}

int bmc_GetSystemLockdownMode() {
    // Starting from FFh makes the text "Unknown" if the request succeeds without storing a mode.
    BYTE mode = 0xFF;
    const BYTE cc = getSystemLockdownMode(&mode);
    if (cc == 0) {
        std::printf("System Lockdown Mode: %s\n", lockdownModeName(mode));
        return kStatusOk;
    }
    // Insufficient privilege is reported as an error because the command may still exist for
    // another user; other failure codes are shown as not supported.
    if (cc == kCcInsufficientPrivilege) return failedGet("lockdown mode", cc);
    printNotSupportedMessage();
    return kStatusUnsupported;
}

int bmc_SetSystemLockdownMode(BYTE mode) {
    // Unlike the read above, every failure code here is reported as not supported.
    if (setSystemLockdownMode(mode) != 0) {
        printNotSupportedMessage();
        return kStatusUnsupported;
    }
    return doneAndReturnZero();
}

int bmc_ClearChassisIntrusion() {
    const BYTE cc = clearChassisIntrusion();
    if (cc != 0) return failedOther("Failed to clear the chassis intrusion", cc);
    return doneAndReturnZero();
}

// ---------------------------------------------------------------- forms

int fwForms_ver(int argc, char** argv) {
    return plainForms(argc, argv, bmc_GetFirmwareRevision, false);
}

int fwForms_selftest(int argc, char** argv) {
    return plainForms(argc, argv, bmc_GetSelfTest, false);
}

int fwForms_summary(int argc, char** argv) { return plainForms(argc, argv, bmc_Summary, false); }

int fwForms_lockdown(int argc, char** argv) {
    return plainForms(argc, argv, bmc_GetSystemLockdownMode, false);
}

int fwForms_clrint(int argc, char** argv) {
    // Clearing changes the system, so this form asks for the lockdown check that the reading forms
    // pass over.
    return plainForms(argc, argv, bmc_ClearChassisIntrusion, true);
}

int fwForms_fan(int argc, char** argv) {
    if (argc == 2) return bmc_GetFanSpeedMode();
    if (argc != 3) return usageError(argv[1]);
    BYTE mode = 0;
    // The word is parsed first but judged only after the help check, so that "-help" is not
    // reported as an invalid mode.
    const bool valid = parseFanMode(argv[2], &mode);
    confirmParmIsHelpAndExit(3, argv);
    if (!valid) {
        std::puts(kInvalidMode);
        return kStatusBadInput;
    }
    ReplyBuffer capability{};
    DWORD length = 0;
    const BYTE cc = getFanSpeedModeCapabilityCommand(capability.data(), capability.size(), &length);
    // The length is passed as 0 after a failed query. Only a successful one-byte capability reply
    // can refuse a mode here; otherwise the BMC decides.
    if (!isFanModeSettable(cc, capability.data(), cc == 0 ? length : 0, mode)) {
        std::puts(kInvalidMode);
        return kStatusBadInput;
    }
    // Runs only once the mode is accepted and just before the write; showing the current mode
    // needs no such check.
    checkSystemLockdownMode();
    return bmc_SetFanSpeedMode(mode);
}
