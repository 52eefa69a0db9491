// System event log commands: SEL state and allocation, the decoded listing,
// the raw listing and erasing the log, and the forms of -sel.
#include "varnolt_sel.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "generic_util.h"
#include "sdr_util.h"
#include "sel_util.h"
#include "varnolt.h"

namespace {

// Reads the system event log from the BMC and prints its state, a decoded listing or raw bytes, or
// erases it. selForms picks the handler; the listing handlers first run readAllRecords, after
// which the print functions work from the shared selRecords and selRecordCount. For each record it
// shows, printSELs looks up the sensor name and builds one entry through decodeRecord and
// messageText. Both listing styles share these helpers, and isBeforeYd7 decides whether severity
// and event ID appear.
constexpr std::int64_t kSecondsPerDay = 86400;
// Stamps below this are not dates: IPMI uses them for seconds counted before the SEL clock is set.
constexpr std::int32_t kPreInitLimit = 0x20000000;
constexpr std::size_t kSensorNameSize = 256;
constexpr char kRule[] =
    "--------------------------------------------------------------------";
static_assert(sizeof kRule == 69, "the rule is 68 hyphens");

// Record bytes.
constexpr std::size_t kRecordIdHigh = 1;
constexpr std::size_t kStampOffset = 3;
constexpr std::size_t kSensorTypeByte = 10;
constexpr std::size_t kSensorNumberByte = 11;
constexpr std::size_t kDirTypeByte = 12;
constexpr std::size_t kEd1 = 13;
constexpr std::size_t kEd2 = 14;
constexpr std::size_t kEd3 = 15;
constexpr BYTE kFirstUnnamedSensorType = 0x2D;

// Assembles the bytes low first, whatever the host's byte order or the pointer's alignment. Each
// byte is widened before its shift, so a high byte of 0x80 or more stays out of a signed int's
// sign bit.
std::uint32_t le32(const BYTE* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Bytes 34 12 give 0x1234, or 4660.
unsigned le16(const BYTE* p) { return static_cast<unsigned>(p[0]) | (static_cast<unsigned>(p[1]) << 8); }

template <typename... Args>
std::string format(const char* fmt, Args... args) {
    // Text beyond 511 characters is cut, including any newline at its end. The arguments go to a C
    // varargs call, so a std::string has to be passed through c_str().
    char text[512];
    std::snprintf(text, sizeof text, fmt, args...);
    return text;
}

// The tabular form changes only the word for severity 1. The 0 that a Decoded starts with gives
// N/A.
const char* severityWord(BYTE severity, bool tabular) {
    switch (severity) {
        case 1: return tabular ? "Info." : "OK";
        case 2: return "Warning";
        case 3: return "Critical";
        default: return "N/A";
    }
}

// Starts zeroed, so a field the decoders leave alone prints as empty text, or as N/A for the
// severity.
struct Decoded {
    char type[kEventTypeBufferSize] = {};
    BYTE severity = 0;
    char eventID[kEventIdSize] = {};
    char desc[kEventDescSize] = {};
    char direction[16] = {};
};

Decoded decodeRecord(const BYTE* record, const EventContext& context) {
    Decoded d;
    getEventDir(record[kDirTypeByte], d.direction);
    if (record[kSensorTypeByte] < kFirstUnnamedSensorType) getSensorTypeStr(record[kSensorTypeByte], d.type);
    decodeEventDesc(context, record[kSensorNumberByte], record[kSensorTypeByte],
                    record[kDirTypeByte], record[kEd1], record[kEd2], record[kEd3], d.type,
                    &d.severity, d.eventID, d.desc);
    if (record[kSensorTypeByte] == 0xCE && record[kEd1] == 0x07) {
        char times[32];
        std::snprintf(times, sizeof times, " %d times", record[kRecordIdHigh] >> 2);
        strAppend(d.desc, sizeof d.desc, times);
    }
    return d;
}

// The name (or the sensor type's stand-in) and the description line.
std::string messageText(const BYTE* record, const Decoded& d, const char* sensorName) {
    std::string text;
    if (sensorName != nullptr && sensorName[0] != '\0') {
        char name[kSensorNameSize + 1];
        std::snprintf(name, sizeof name, "%s", sensorName);
        text += format("%s, ", trim(name));
    } else {
        switch (record[kSensorTypeByte]) {
            case 0xC1: text += "CPU, "; break;
            case 0xC9: text += "CPU Error, "; break;
            case 0xCB: text += "QPI Error, "; break;
            case 0xCC:
            case 0xF0: text += "Memory Error, "; break;
            default: break;
        }
    }
    text += format("%s - %s\n", d.desc, d.direction);
    return text;
}

// The lookup is told 256 while the array holds 257, and the last byte is forced to zero, so a name
// that fills the limit is still terminated.
void sensorNameOf(BYTE sensorNumber, char (&name)[kSensorNameSize + 1]) {
    std::memset(name, 0, sizeof name);
    getSensorNameBySensorNumber(sensorNumber, name, kSensorNameSize);
    name[kSensorNameSize] = '\0';
}

// The tabular entry of the form that no command reaches.
std::string tabularEntry(int number, const BYTE* record, const char* sensorName, bool olderFamily,
                         const EventContext& context) {
    const Decoded d = decodeRecord(record, context);
    const std::string time = selTimeText(le32(record + kStampOffset), '/');
    std::string text;
    if (olderFamily) {
        text += format("%3d | %-19s | %s \n", number, time.c_str(), d.type);
        text += format("%3s | ", "");
    } else {
        text += format("%3d | %-19s | %-8s | %s \n", number, time.c_str(),
                       severityWord(d.severity, true), d.type);
        text += format("%3s | ", "");
        if (d.eventID[0] != '\0') text += format("[%s] ", d.eventID);
    }
    text += messageText(record, d, sensorName);
    const BYTE sensorType = record[kSensorTypeByte];
    if (olderFamily && (sensorType == 0x01 || sensorType == 0x02 || sensorType == 0x04)) {
        const BYTE index = getIndexBySensorNumber(record[kSensorNumberByte]);
        if (index != 255) {
            const double reading = sdr_convert_sensor_reading(index, record[kEd2]);
            const double threshold = sdr_convert_sensor_reading(index, record[kEd3]);
            if (sensorType == 0x01)
                text += format("Reading = %3.2f C, Threshold = %3.2f C\n", reading, threshold);
            else if (sensorType == 0x02)
                text += format("Reading = %3.2f V, Threshold = %3.2f V\n", reading, threshold);
            else
                text += format("Reading = %d RPM, Threshold = %d RPM\n", static_cast<int>(reading),
                               static_cast<int>(threshold));
        }
    }
    return text;
}

// The printers read what these calls leave in the shared cache, and the reservation is taken
// before the records are read. Callers use the result only as zero or nonzero.
BYTE readAllRecords() {
    BYTE cc = getSELInfo();
    if (cc != 0) return failedGet("SEL info", cc);
    cc = getReserveSELID();
    if (cc != 0) return failedGet("reserve SEL", cc);
    cc = getSELs();
    if (cc != 0) return failedGet("SEL records", cc);
    return 0;
}

}  // namespace

std::string selTimeText(std::uint32_t stamp, char dateSeparator) {
    // Civil date from days since 1970 (proleptic Gregorian), done here so that
    // both builds show stamps past 2038 alike.
    const std::int64_t seconds = stamp;
    std::int64_t days = seconds / kSecondsPerDay;
    const std::int64_t rest = seconds % kSecondsPerDay;
    // Moves day 0 from 1970-01-01 to 0000-03-01, so each counted year starts in March and a leap
    // day comes last. For stamp 0: days 719468, era 4, doe 135080, yoe 369, doy 306, mp 10, which
    // gives day 1, month 1 and year 1969.
    days += 719468;
    const std::int64_t era = days / 146097;
    const std::int64_t doe = days - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t year = yoe + era * 400;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the March-based year, so they belong to the next calendar year:
    // 1969 from stamp 0 becomes 1970.
    if (month <= 2) ++year;
    return format("%04" PRId64 "%c%02" PRId64 "%c%02" PRId64 " %02" PRId64 ":%02" PRId64
                  ":%02" PRId64,
                  year, dateSeparator, month, dateSeparator, day, rest / 3600, (rest / 60) % 60,
                  rest % 60);
}

std::string selInfoStampText(std::uint32_t stamp, bool withNotAvailable) {
    if (withNotAvailable && stamp == 0xFFFFFFFFu) return "Not Available";
    // The comparison is signed, so stamps from 0x80000000 up are negative and read as Pre-Init
    // too. An erase stamp of 0xFFFFFFFF, which the test above lets through, therefore shows
    // Pre-Init.
    if (static_cast<std::int32_t>(stamp) < kPreInitLimit) return "Pre-Init";
    return selTimeText(stamp, '/');
}

std::string selListingEntry(int number, const BYTE* record, const char* sensorName,
                            bool olderFamily, const EventContext& context) {
    const Decoded d = decodeRecord(record, context);
    std::string text = format("%s\nEvent:%d Time:%s ", kRule, number,
                              selTimeText(le32(record + kStampOffset), '-').c_str());
    if (olderFamily) {
        text += format("SensorType:%s\n| Msg = ", d.type);
    } else {
        text += format("Severity:%s SensorType:%s\n| Msg = ", severityWord(d.severity, false), d.type);
        if (d.eventID[0] != '\0') text += format("[%s] ", d.eventID);
    }
    text += messageText(record, d, sensorName);
    return text;
}

void printSELInfo() {
    std::printf("# of log entries : %u\n", le16(selInfo + 1));
    std::printf("%-17s: %u bytes\n", "Free Space", le16(selInfo + 3));
    std::printf("%-17s: %s\n", "Most recent add", selInfoStampText(le32(selInfo + 5), true).c_str());
    std::printf("%-17s: %s\n", "Most recent del", selInfoStampText(le32(selInfo + 9), false).c_str());
}

void printSELAllocationInfo() {
    std::printf("%-17s: %u\n", "# of alloc units", le16(selAllocationInfo + 0));
    std::printf("%-17s: %u bytes\n", "Alloc unit size", le16(selAllocationInfo + 2));
    std::printf("%-17s: %u\n", "# free alloc unit", le16(selAllocationInfo + 4));
    std::printf("%-17s: %u\n", "Largest free blk", le16(selAllocationInfo + 6));
    std::printf("%-17s: %u\n", "Max record size", static_cast<unsigned>(selAllocationInfo[8]));
}

void printSELs(time_t startTime) {
    const bool olderFamily = isBeforeYd7() != 0;
    const bool tabular = startTime == static_cast<time_t>(-1);
    for (int i = 0; i < selRecordCount; ++i) {
        const BYTE* record = selRecords[i];
        const std::int64_t stamp = le32(record + kStampOffset);
        if (!tabular && stamp < static_cast<std::int64_t>(startTime)) continue;
        printEventLogHeader = 1;
        char name[kSensorNameSize + 1];
        // The name lookup loads the repository, which decides the one-CPU flag.
        sensorNameOf(record[kSensorNumberByte], name);
        const EventContext context = runEventContext();
        const std::string entry = tabular ? tabularEntry(i + 1, record, name, olderFamily, context)
                                          : selListingEntry(i + 1, record, name, olderFamily, context);
        std::fputs(entry.c_str(), stdout);
    }
}

void printSELRaw() {
    for (int i = 0; i < selRecordCount; ++i) {
        std::printf("SEL(%4d) ", i + 1);
        for (std::size_t b = 0; b < kSelRecordSize; ++b) std::printf("%02X ", selRecords[i][b]);
        std::printf("\n");
    }
}

int bmc_GetSELInfo() {
    BYTE cc = getSELInfo();
    // The page shows the stamps: a reply that ends before them is a failed
    // request here, while the listings need only the entry count.
    if (cc == 0 && selInfoLength < kSelInfoStampBytes) cc = kCcDriverFailure;
    if (cc != 0) return failedGet("SEL info", cc);
    printSELInfo();
    getIPMIVersion();
    if (isOpenBMC()) return 0;
    cc = getSELAllocationInfo();
    if (cc != 0) return failedGet("SEL allocation info", cc);
    printSELAllocationInfo();
    return 0;
}

int bmc_GetSELList(time_t startTime) {
    printEventLogHeader = 0;
    if (readAllRecords() != 0) return kStatusFailed;
    printSELs(startTime);
    return 0;
}

int bmc_GetSELRaw() {
    if (readAllRecords() != 0) return kStatusFailed;
    printSELRaw();
    return 0;
}

int bmc_ClearAllSEL() {
    // The IPMI clear request carries a reservation ID, so one is obtained first.
    BYTE cc = getReserveSELID();
    if (cc != 0) return failedGet("reserve SEL", cc);
    cc = clearAllSEL();
    if (cc != 0) return failedOther("Failed to clear the SEL", cc);
    std::printf("Clear all SEL successfully.\n");
    return 0;
}

int selForms(int argc, char** argv) {
    const char* option = argv[1];
    const int words = argc - 2;
    if (words == 0) return optionHelp(option);
    const char* action = argv[2];
    if (words == 1) {
        confirmParmIsHelpAndExit(3, argv);
        if (std::strcmp(action, "info") == 0) return bmc_GetSELInfo();
        if (std::strcmp(action, "list") == 0) return bmc_GetSELList(0);
        if (std::strcmp(action, "del") == 0) {
            // Erasing is the only form here that calls the lockdown check.
            checkSystemLockdownMode();
            return bmc_ClearAllSEL();
        }
        if (std::strcmp(action, "raw") == 0) return bmc_GetSELRaw();
        return usageError(option);
    }
    // A filtered listing takes exactly two words after list; reading them is left to
    // runFilteredListing, which is handed the listing handler.
    if (words == 3 && std::strcmp(action, "list") == 0)
        return runFilteredListing(argc, argv, bmc_GetSELList);
    return usageError(option);
}
