// Sensor data repository: requests, the record cache and its getters.
#include "sdr_util.h"

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>

#include "generic_util.h"
#include "sel_util.h"
#include "varnolt.h"

// Reads the BMC's sensor data records into a table held in memory and prints one line per sensor
// from it. getSDRRepositoryInfo sets sdrRecordCount, and getSDRs then fills sdrRecords with the
// raw record bytes. The getters and the conversion decode those bytes by fixed offset, and the
// listings combine them with live readings and thresholds asked for one sensor at a time. The
// count and the cache are shared globals, so the repository info must be read before the walk, and
// the walk must run before a lookup or listing.
BYTE sdrRepositry[kSdrRepositoryInfoSize] = {};
int sdrRecordCount = 0;
BYTE sdrReserveID[2] = {};
BYTE sdrRecords[kSdrRows][kSdrRowSize] = {};
BYTE sdrVer[2] = {};
// noteCpuTemperature only raises this to 1; a later walk that finds no matching name leaves the
// old value in place.
int isOnlyOneCPU = 0;
// Set after the first lazy load in getSensorNameBySensorNumber, even if that load failed, so a
// listing of many events does not repeat the whole walk for each name.
int isSDRLoadedFlag = 0;

namespace {

// Status and value texts shared by every kind of sensor line.
constexpr char kTextNA[] = "N/A";
constexpr char kStatusOK[] = "OK";
constexpr char kStatusFail[] = "Fail";

constexpr BYTE kCmdGetSdrRepositoryInfo = 0x20;
constexpr BYTE kCmdReserveSdrRepository = 0x22;
constexpr BYTE kCmdDeleteSdr = 0x26;
constexpr BYTE kCmdGetSensorReading = 0x2D;
constexpr BYTE kSubSdrVersion = 0x0D;  // of the OEM extended request

// The record count (bytes 1-2) is what the walk is bounded by: a reply
// without it is no answer.
constexpr IpmiRequest kGetSdrRepositoryInfo{kNetFnStorage, kCmdGetSdrRepositoryInfo, nullptr, 0, 3};
constexpr IpmiRequest kReserveSdrRepository{kNetFnStorage, kCmdReserveSdrRepository, nullptr, 0,
                                            sizeof sdrReserveID};

}  // namespace

BYTE getSDRRepositoryInfo() {
    const BYTE cc = sendRequestIntoGlobal(kGetSdrRepositoryInfo, sdrRepositry, sizeof sdrRepositry);
    if (cc == 0) sdrRecordCount = sdrRepositry[2] * 256 + sdrRepositry[1];
    return cc;
}

BYTE getReserveSDRID() {
    return sendRequestIntoGlobal(kReserveSdrRepository, sdrReserveID, sizeof sdrReserveID);
}

BYTE deleteSDRRecord(int sdrRecord) {
    const BYTE cc = getReserveSDRID();
    if (cc != 0) return cc;
    const auto id = static_cast<std::uint16_t>(static_cast<unsigned>(sdrRecord) & 0xFFFFu);
    const BYTE data[4] = {sdrReserveID[0], sdrReserveID[1], static_cast<BYTE>(id & 0xFF),
                          static_cast<BYTE>(id >> 8)};
    ReplyBuffer reply{};
    return sendRequest({kNetFnStorage, kCmdDeleteSdr, data, sizeof data, 0}, reply);
}

BYTE getSDRVer() {
    // A one-byte reply updates the major byte only; an empty one carries no version.
    static constexpr BYTE kData[2] = {kSubSdrVersion, 0x00};
    return sendRequestIntoGlobal({kNetFnOem, kCmdOemExtended, kData, sizeof kData, 1}, sdrVer,
                           sizeof sdrVer);
}

BYTE setSDRVer(BYTE majorVer, BYTE minorVer) {
    const BYTE data[4] = {kSubSdrVersion, 0x01, majorVer, minorVer};
    ReplyBuffer reply{};
    return sendRequest({kNetFnOem, kCmdOemExtended, data, sizeof data, 0}, reply);
}

BYTE getSensorReading(BYTE sensorNumber, BYTE* reading) {
    const BYTE data[1] = {sensorNumber};
    return sendRequestIntoGlobal({kNetFnSensor, kCmdGetSensorReading, data, sizeof data, 0}, reading,
                           kSensorReadingSize);
}

// ---- getters ----
BYTE getRecordType(BYTE index) { return sdrRecords[index][3]; }
// Each row keeps the record as received, its 5-byte header included, so offsets count from the
// record ID. The ID is stored low byte first.
int getRecordID(BYTE index) { return sdrRecords[index][1] * 256 + sdrRecords[index][0]; }
BYTE getSensorNumber(BYTE index) { return sdrRecords[index][7]; }
BYTE getSensorType(BYTE index) { return sdrRecords[index][12]; }
BYTE getReadingType(BYTE index) { return sdrRecords[index][13]; }
// The low six bits hold the length, 0 to 63; the upper two bits name the encoding and are masked
// off. A full record (type 01h) has this byte at 47, a compact one (type 02h) at 31, so the record
// type must be checked before choosing a getter.
int getSensorIDStringLength(BYTE index) { return sdrRecords[index][47] & 0x3F; }
int getSensorIDType2StringLength(BYTE index) { return sdrRecords[index][31] & 0x3F; }

void getSensorIDString(BYTE index, int length, char* sensorName) {
    // No terminator is written, and a length of 0 writes nothing. The caller needs a zeroed buffer
    // with one byte more than the name.
    if (length <= 0) return;
    if (length > 63) length = 63;
    std::memcpy(sensorName, &sdrRecords[index][48], static_cast<std::size_t>(length));
}

void getSensorIDType2String(BYTE index, int length, char* sensorName) {
    if (length <= 0) return;
    if (length > 63) length = 63;
    std::memcpy(sensorName, &sdrRecords[index][32], static_cast<std::size_t>(length));
}

// ---- the repository walk ----
namespace {

// Completion codes after which a Get SDR is repeated under a new reservation.
bool isRetriedSdrCode(BYTE cc) { return cc == kCcReservationCancelled || cc == kCcDriverFailure; }

// The BMC may refuse a reservation while it is busy; it is asked again after
// a pause, but not forever.
constexpr int kReservationAttempts = 11;
// Counts all sends of a record's header, the first included, whereas kPieceRetries counts only the
// repeats.
constexpr int kHeaderSends = 11;
// The allowance is shared by all the pieces of one record and starts again with the next record.
constexpr int kPieceRetries = 10;
constexpr BYTE kPieceSize = 8;
constexpr std::size_t kGetSdrReplyHeader = 2;  // next record ID before the record bytes

BYTE reserveForWalk(BYTE* request) {
    BYTE cc = getReserveSDRID();
    // At most eleven requests with ten pauses between them; the last failure is returned without
    // another pause.
    for (int attempt = 1; cc != 0 && attempt < kReservationAttempts; ++attempt) {
        orv_sleep(1000);
        cc = getReserveSDRID();
    }
    // Only the first two request bytes change. Record ID, offset and size stay as they were, so a
    // retry repeats the same piece under the new reservation.
    if (cc == 0) {
        request[0] = sdrReserveID[0];
        request[1] = sdrReserveID[1];
    }
    return cc;
}

// One piece of a record: `request` is the 6-byte Get SDR data, whose last
// byte is the count of record bytes asked for.
IpmiRequest getSdrPiece(const BYTE* request, std::size_t minReply) {
    return {kNetFnStorage, kCmdGetSdr, request, 6, minReply};
}

bool isSensorRecordType(BYTE type) { return type == 0x01 || type == 0x02; }

// The first 8 bytes of a record. A record of another kind may be shorter than
// that and is only stepped over, so it needs no more than its type; a sensor
// record is copied and must bring all 8.
BYTE sendGetSdrHeader(const BYTE* request, ReplyBuffer& reply) {
    constexpr std::size_t kThroughType = kGetSdrReplyHeader + 4;  // record bytes 0-3
    DWORD length = 0;
    const BYTE cc = sendRequest(getSdrPiece(request, kThroughType), reply, &length);
    if (cc != 0) return cc;
    if (isSensorRecordType(reply[5]) && length < kGetSdrReplyHeader + request[5])
        return kCcDriverFailure;
    return 0;
}

// Sets isOnlyOneCPU when the cached record's name holds "CPU Temp".
void noteCpuTemperature(BYTE row) {
    // Zeroed and far longer than the 63 characters a name can have, so strstr finds a terminator.
    char name[256] = {};
    if (getRecordType(row) == 0x01)
        getSensorIDString(row, getSensorIDStringLength(row), name);
    else
        getSensorIDType2String(row, getSensorIDType2StringLength(row), name);
    if (std::strstr(name, "CPU Temp") != nullptr) isOnlyOneCPU = 1;
}

}  // namespace

BYTE getSDRs() {
    if (sdrRecordCount < 1) return 0;
    BYTE request[6] = {};
    int recordId = 0x0000;
    for (int i = 0; i < sdrRecordCount; ++i) {
        // The cache holds 256 rows; a longer repository is read no further.
        if (i >= kSdrRows) return 0;
        BYTE cc = reserveForWalk(request);
        if (cc != 0) return cc;
        request[2] = static_cast<BYTE>(recordId & 0xFF);
        request[3] = static_cast<BYTE>(recordId >> 8);
        request[4] = 0x00;
        request[5] = kPieceSize;
        ReplyBuffer reply{};
        for (int send = 1;; ++send) {
            cc = sendGetSdrHeader(request, reply);
            if (cc == 0) break;
            if (!isRetriedSdrCode(cc) || send == kHeaderSends) return cc;
            orv_sleep(500);
            const BYTE rc = reserveForWalk(request);
            if (rc != 0) return rc;
        }
        const int nextId = reply[1] * 256 + reply[0];
        const BYTE type = reply[5];
        if (isSensorRecordType(type)) {
            BYTE* row = sdrRecords[i];
            std::memcpy(row, &reply[2], kPieceSize);
            const auto total = static_cast<BYTE>(reply[6] + 5);
            int retries = 0;
            for (int offset = kPieceSize; offset < total;) {
                request[4] = static_cast<BYTE>(offset);
                request[5] = static_cast<BYTE>(total - offset < kPieceSize ? total - offset
                                                                            : kPieceSize);
                // A piece without all the bytes asked for is a failed request.
                cc = sendRequest(getSdrPiece(request, kGetSdrReplyHeader + request[5]), reply);
                if (cc == 0) {
                    std::memcpy(row + offset, &reply[2], request[5]);
                    offset += kPieceSize;
                    continue;
                }
                if (!isRetriedSdrCode(cc) || retries >= kPieceRetries) return cc;
                ++retries;
                orv_sleep(500);
                const BYTE rc = reserveForWalk(request);
                if (rc != 0) return rc;
            }
            noteCpuTemperature(static_cast<BYTE>(i));
        }
        if (i + 1 >= sdrRecordCount || nextId == 0xFFFF) return 0;
        recordId = nextId;
    }
    return 0;
}

// ---- lookups ----
namespace {
// First row below sdrRecordCount (and inside the cache) holding the sensor number.
int findRowBySensorNumber(BYTE sensorNumber) {
    // Both bounds matter: the count can exceed the cache. If several rows share a sensor number,
    // the lowest row wins.
    for (int i = 0; i < sdrRecordCount && i < kSdrRows; ++i) {
        if (sdrRecords[i][7] == sensorNumber) return i;
    }
    return -1;
}
}  // namespace

BYTE getIndexBySensorNumber(BYTE sensorNumber) {
    const int row = findRowBySensorNumber(sensorNumber);
    // 255 is the answer for a number that is not in the cache.
    return row < 0 ? 255 : static_cast<BYTE>(row);
}

void getSensorNameBySensorNumber(BYTE sensorNumber, char* sensorName,
                                 std::size_t sensorNameLength) {
    if (isSDRLoadedFlag == 0) {
        // Names are a nicety of the event listing: a failed load leaves them empty.
        (void)getSDRRepositoryInfo();
        (void)getSDRs();
        isSDRLoadedFlag = 1;
    }
    // The int result keeps a miss (-1) apart from the row numbers 0 to 255. On a miss, or for
    // another record type, sensorName is left as the caller set it.
    const int row = findRowBySensorNumber(sensorNumber);
    if (row < 0) return;
    const auto index = static_cast<BYTE>(row);
    const BYTE type = getRecordType(index);
    if (type == 0x01) {
        const int length = getSensorIDStringLength(index);
        if (static_cast<std::size_t>(length) > sensorNameLength) printUnknownErrorAndExit();
        getSensorIDString(index, length, sensorName);
    } else if (type == 0x02) {
        const int length = getSensorIDType2StringLength(index);
        if (static_cast<std::size_t>(length) > sensorNameLength) printUnknownErrorAndExit();
        getSensorIDType2String(index, length, sensorName);
    }
}

// ---- conversion and thresholds ----
namespace {

constexpr BYTE kCmdGetSensorThresholds = 0x27;
constexpr BYTE kCcSensorNotPresent = 0xCB;

int signExtend(int value, int bits) {
    // Values from half the range upward are negative. With 10 bits, 511 stays 511 and 1023 becomes
    // 1023 - 1024 = -1; with 4 bits, 14 becomes -2.
    const int half = 1 << (bits - 1);
    return value >= half ? value - (1 << bits) : value;
}

}  // namespace

double convertRawReading(const BYTE* row, BYTE raw) {
    // A raw 0 gives exactly 0.0 without applying the offset B, unless byte 22 is 01h. The column
    // builders rely on this, since they treat 0 as a special value.
    if (raw == 0 && row[22] != 0x01) return 0.0;
    double x = 0.0;
    // The top two bits of byte 20 give the raw format: 2 is two's complement, 1 is one's
    // complement, anything else unsigned. Raw FEh is then -2, -1 or 254.
    switch (row[20] >> 6) {
    case 2:
        x = static_cast<std::int8_t>(raw);
        break;
    case 1:
        x = (raw & 0x80) != 0 ? -static_cast<double>(static_cast<BYTE>(~raw)) : raw;
        break;
    default:
        x = raw;
        break;
    }
    // M and B are 10-bit signed numbers with their upper two bits in the top of the following
    // byte. Bytes 9Ch C0h give 39Ch = 924, which becomes 924 - 1024 = -100.
    const int m = signExtend(((row[25] >> 6) << 8) | row[24], 10);
    const int b = signExtend(((row[27] >> 6) << 8) | row[26], 10);
    // Two signed 4-bit exponents share byte 29, the result's in the high half and B's in the low
    // half. D0h gives a result exponent of -3 and a B exponent of 0.
    const int rExp = signExtend(row[29] >> 4, 4);
    const int bExp = signExtend(row[29] & 0x0F, 4);
    // With M = 6, B = 0 and a result exponent of -2, raw 200 becomes 1200 * 0.01 = 12.
    const double y = (m * x + b * std::pow(10.0, bExp)) * std::pow(10.0, rExp);
    // The linearisation runs on the finished y. It can give an infinity or NaN, such as the
    // logarithm of 0, which finiteValues catches before printing. A code without a case returns y
    // unchanged.
    switch (row[23]) {
    case 0x01: return std::log(y);
    case 0x02: return std::log10(y);
    case 0x05: return std::pow(10.0, y);
    case 0x07: return 1.0 / y;
    case 0x08: return y * y;
    case 0x0A: return std::sqrt(y);
    case 0x0B: return std::cbrt(y);
    default: return y;
    }
}

double sdr_convert_sensor_reading(BYTE index, BYTE raw) {
    return convertRawReading(sdrRecords[index], raw);
}

double calSensorReading(BYTE index) {
    // The zeroed buffer makes a failed request convert as raw 0. sensorLine calls this only after
    // isReadingAvailable has said yes.
    BYTE reading[kSensorReadingSize] = {};
    (void)getSensorReading(getSensorNumber(index), reading);
    return sdr_convert_sensor_reading(index, reading[0]);
}

BYTE getThresholds(int index, BYTE sensorNumber, double thresholds[kThresholdCount]) {
    const BYTE data[1] = {sensorNumber};
    ReplyBuffer reply{};
    DWORD length = 0;
    // Thresholds a short reply leaves out count as raw 0.
    const BYTE cc =
        sendRequest({kNetFnSensor, kCmdGetSensorThresholds, data, sizeof data, 0}, reply, &length);
    if (cc != 0) {
        for (int i = 0; i < kThresholdCount; ++i) thresholds[i] = 0.0;
        return cc;
    }
    const auto row = static_cast<BYTE>(index & 0xFF);
    for (int i = 0; i < kThresholdCount; ++i) {
        const DWORD at = static_cast<DWORD>(i) + 1;
        thresholds[i] = sdr_convert_sensor_reading(row, at < length ? reply[at] : 0);
    }
    return 0;
}

int isReadingAvailable(BYTE index) {
    BYTE reading[kSensorReadingSize] = {};
    const BYTE cc = getSensorReading(getSensorNumber(index), reading);
    // Only code CBh or a raw FFh means unavailable. After any other failure the buffer still holds
    // 0 and the answer is 1.
    return (cc == kCcSensorNotPresent || reading[0] == 0xFF) ? 0 : 1;
}

namespace {
struct UnitName {
    BYTE code;
    const char* text;
};
constexpr UnitName kUnitNames[] = {
    {0, " "}, {1, "C"}, {2, "F"}, {3, "K"}, {4, "V"}, {5, "Amps"}, {6, "Watts"}, {18, "RPM"},
};
}  // namespace

const char* sdrUnitText(BYTE unitCode) {
    for (const UnitName& unit : kUnitNames) {
        if (unit.code == unitCode) return unit.text;
    }
    // Null tells getSDRUnit to leave the caller's buffer as it is; sensorLine passes a zeroed one,
    // so an unlisted unit prints as nothing.
    return nullptr;
}

void getSDRUnit(BYTE index, char* unit) {
    const char* text = sdrUnitText(sdrRecords[index][21]);
    if (text != nullptr) std::snprintf(unit, kUnitFieldSize, "%s", text);
}

void discreteStatusText(BYTE sensorType, const BYTE* reading, char* status, char* value) {
    const char* text = nullptr;
    // For types other than C0h, any state bit is a failure, except that value 01h of a power
    // supply (08h) only reports presence. C0h reports a level instead, and its status text is that
    // level.
    if (sensorType != 0xC0) {
        if (reading[2] == 0 || (sensorType == 0x08 && reading[2] == 0x01))
            text = kStatusOK;
        else
            text = kStatusFail;
    } else if ((reading[1] & 0x20) != 0) {
        text = kTextNA;
    } else {
        // Compared as whole values, not bit by bit, so 03h matches no case and gives kTextNA.
        switch (reading[2]) {
        case 0x00: text = "Low"; break;
        case 0x01: text = "Medium"; break;
        case 0x02: text = "High"; break;
        case 0x04: text = "Overheat"; break;
        default: text = kTextNA; break;
        }
    }
    std::snprintf(status, kStatusFieldSize, "%s", text);
    if (std::strcmp(text, kTextNA) == 0)
        std::snprintf(value, kValueFieldSize, "%s", kTextNA);
    else
        std::snprintf(value, kValueFieldSize, "%02X %02X %02X %02X", reading[0], reading[1],
                      reading[2], reading[3]);
}

void calSensorReadingDiscrete(BYTE index, char* status, char* value) {
    BYTE reading[kSensorReadingSize] = {};
    if (getSensorReading(getSensorNumber(index), reading) != 0) {
        status[0] = '\0';
        std::snprintf(value, kValueFieldSize, "%s", kTextNA);
        return;
    }
    discreteStatusText(getSensorType(index), reading, status, value);
}

// Indexed by driveSlotIndex. kDriveSlotStatus has to keep the same order and length, because both
// are read with the same index.
const char* driveSlotMessage[12] = {
    "No reading",
    "Drive Presence",
    "Drive Fault",
    "Predictive Failure",
    "Hot Spare",
    "Consistency Check/Parity Check in progress",
    "In Critical Array",
    "In Failed Array",
    "Rebuild/Remap in progress",
    "Rebuild/Remap Aborted (was not completed normally)",
    "Not Present",
    "Unknown",
};

// ---- listings ----
namespace {

constexpr std::size_t kNameFieldSize = 48;
constexpr std::size_t kTextLimit = 63;  // every text column holds 63 characters

std::string cut(std::string text, std::size_t limit = kTextLimit) {
    if (text.size() > limit) text.resize(limit);
    return text;
}

template <typename... Args>
std::string format(const char* fmt, Args... args) {
    char text[kValueFieldSize];
    // Output longer than kValueFieldSize is cut and still terminated. The arguments go to a C
    // format, so strings must be passed as c_str().
    std::snprintf(text, sizeof text, fmt, args...);
    return text;
}

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// Description of the first table row for code and offset; empty when none.
template <typename Row>
std::string findDescription(const Row* table, int count, BYTE code, BYTE offset) {
    for (int i = 0; i < count; ++i) {
        if (table[i].code == code && table[i].offset == offset) return table[i].desc;
    }
    return "";
}

// Indexed directly by the state bit, so the eight entries must stay in bit order.
constexpr const char* kPowerSupplyStates[8] = {
    "Presence detected",
    "Power Supply Failure detected",
    "Predictive Failure",
    "Power Supply input lost (AC/DC)",
    "Power Supply input lost or out-of-range",
    "Power Supply input out-of-range, but present",
    "Configuration error",
    "Power Supply Inactive (in standby state)",
};

struct LeakState {
    BYTE state;
    const char* coolingText;  // sensor type 0Ah
    const char* specificText; // sensor type EBh
    const char* status;
};
// States match as whole values: 03h is in no row and reads as unknown. The two text columns differ
// only for state 00h, where one sensor type gets a sentence and the other a plain OK.
constexpr LeakState kLeakStates[] = {
    {0x00, "Does not have leakage", kStatusOK, kStatusOK},
    {0x01, "CPU Cold Plate leakage", "CPU Cold Plate leakage", kStatusFail},
    {0x02, "PCIe Switch Cold Plate leakage", "PCIe Switch Cold Plate leakage", kStatusFail},
    {0x04, "GPU Cold Plate leakage", "GPU Cold Plate leakage", kStatusFail},
    {0x08, "MEM Cold Plate leakage", "MEM Cold Plate leakage", kStatusFail},
    {0x10, "PLX Cold Plate leakage", "PLX Cold Plate leakage", kStatusFail},
};

// Status of each drive slot text, by driveSlotMessage index.
constexpr const char* kDriveSlotStatus[12] = {"",   kStatusOK,   kStatusFail, kStatusFail, kStatusFail, kStatusOK,
                                              kStatusFail, kStatusFail, kStatusFail, kStatusFail, "",   kStatusFail};

bool isWholeNumberUnit(BYTE unit) {
    // Temperatures, watts and RPM print as whole numbers. Volts, amps and unlisted units go to the
    // three-decimal layout.
    return unit == 1 || unit == 2 || unit == 3 || unit == 6 || unit == 18;
}

// Integer part toward zero; the lines pass only values whose integer part
// is an int (anything else is shown as not available), the guard keeps the
// conversion defined all the same.
int integerPart(double v) {
    if (!(v > -2147483649.0 && v < 2147483648.0)) return 0;
    return static_cast<int>(v);
}

// The whole thousandths as a number: a value just below zero cuts to 0, not
// to a negative zero that would print as "-0.000".
double thousandths(double v) { return (std::trunc(v * 1000.0) + 0.0) / 1000.0; }

// A temperature whose integer part has bit 7 of its low byte set is the
// signed byte the sensor reported.
double signTreated(double v) {
    // 200 is C8h and becomes -56, while 300 is 12Ch, whose low byte has bit 7 clear, and stays
    // 300. A value that is converted also loses its fraction.
    const int n = integerPart(v);
    if ((n & 0x80) != 0) return static_cast<std::int8_t>(static_cast<BYTE>(n & 0xFF));
    return v;
}

std::string temperatureText(double v) {
    // Celsius is cut, while Fahrenheit has 0.5 added before the cut: 37 gives 98.6 + 0.5 = 99.1
    // and prints as 37C/99F.
    return format("%dC/%dF", integerPart(v), integerPart(v * 1.8 + 32 + 0.5));
}

}  // namespace

int highestSetBit(BYTE bits, int topBit) {
    // Bits above topBit are ignored: 60h with topBit 4 gives -1, with topBit 7 it gives 6.
    for (int bit = topBit; bit >= 0; --bit) {
        if ((bits & (1u << bit)) != 0) return bit;
    }
    return -1;
}

const char* leakStateText(BYTE state, bool sensorSpecific, const char** status) {
    for (const LeakState& leak : kLeakStates) {
        if (leak.state == state) {
            *status = leak.status;
            return sensorSpecific ? leak.specificText : leak.coolingText;
        }
    }
    *status = "";
    return "Unknown";
}

int driveSlotIndex(bool readingOk, const BYTE* reading) {
    if (!readingOk) return 0;
    // The lowest set bit wins here, unlike highestSetBit. A byte 2 of 06h gives bit 1, index 2, a
    // drive fault. Byte 3 counts only when byte 2 is 0: its bit 0 gives 9, no bits at all 10,
    // anything else 11.
    for (int bit = 0; bit < 8; ++bit) {
        if ((reading[2] & (1u << bit)) != 0) return bit + 1;
    }
    if ((reading[3] & 0x01) != 0) return 9;
    if (reading[2] == 0 && reading[3] == 0) return 10;
    return 11;
}

const char* driveSlotStatus(int index) {
    return (index >= 0 && index < 12) ? kDriveSlotStatus[index] : "";
}

namespace {
// A conversion that gave no number the line can print (logarithm of 0,
// 1 / 0, or a finite value too large for its column) is shown as kTextNA,
// as an unavailable value is: a reading leaves the status blank, a limit
// counts as no limit.
struct PrintableValues {
    double v;
    double th[kThresholdCount];
    bool vShown;
    bool thShown[kThresholdCount];
};

template <typename Printable>
PrintableValues printableValues(double v, const double* thresholds, Printable printable) {
    PrintableValues f{};
    f.vShown = printable(v);
    f.v = f.vShown ? v : 0.0;
    for (int i = 0; i < kThresholdCount; ++i) {
        f.thShown[i] = printable(thresholds[i]);
        f.th[i] = f.thShown[i] ? thresholds[i] : 0.0;
    }
    return f;
}

// Whole numbers are printed with "%d": the integer part must be an int,
// and for a temperature so must its Fahrenheit value.
bool fitsInt(double v) { return std::isfinite(v) && v > -2147483649.0 && v < 2147483648.0; }
bool wholeNumberPrintable(double v, bool temperature) {
    return fitsInt(v) && (!temperature || fitsInt(v * 1.8 + 32 + 0.5));
}

// A decimal value must fit the reading column, unit included.
bool decimalPrintable(double v, const char* unitText) {
    if (!std::isfinite(v) || !std::isfinite(v * 1000.0)) return false;
    const int length = std::snprintf(nullptr, 0, "%.3f %s", thousandths(v), unitText);
    return length >= 0 && static_cast<std::size_t>(length) <= kTextLimit;
}

AnalogLine wholeNumberColumns(BYTE unitCode, const char* unitText, bool available, double v,
                              const double* thresholds, const SdrPlatformFlags& flags, bool isVbat);
AnalogLine decimalColumns(const char* unitText, bool available, double v,
                          const double* thresholds, const SdrPlatformFlags& flags, bool isVbat);

void markUnprintable(const PrintableValues& f, AnalogLine& line) {
    if (!f.vShown) {
        line.reading = kTextNA;
        line.status = "";
    }
    for (int i = 0; i < kThresholdCount; ++i) {
        if (!f.thShown[i]) line.limits[i] = kTextNA;
    }
}
}  // namespace

AnalogLine buildWholeNumberLine(BYTE unitCode, const char* unitText, bool available, double v,
                                const double* thresholds, const SdrPlatformFlags& flags,
                                bool isVbat) {
    const PrintableValues f = printableValues(
        v, thresholds, [unitCode](double x) { return wholeNumberPrintable(x, unitCode == 1); });
    AnalogLine line = wholeNumberColumns(unitCode, unitText, available, f.v, f.th, flags, isVbat);
    markUnprintable(f, line);
    return line;
}

AnalogLine buildDecimalLine(const char* unitText, bool available, double v,
                            const double* thresholds, const SdrPlatformFlags& flags,
                            bool isVbat) {
    const PrintableValues f = printableValues(
        v, thresholds, [unitText](double x) { return decimalPrintable(x, unitText); });
    AnalogLine line = decimalColumns(unitText, available, f.v, f.th, flags, isVbat);
    markUnprintable(f, line);
    return line;
}

namespace {

AnalogLine wholeNumberColumns(BYTE unitCode, const char* unitText, bool available, double v,
                              const double* thresholds, const SdrPlatformFlags& flags,
                              bool isVbat) {
    AnalogLine line;
    if (!available) {
        line.reading = kTextNA;
        for (std::string& limit : line.limits) limit = kTextNA;
        return line;
    }
    double th[kThresholdCount];
    for (int i = 0; i < kThresholdCount; ++i) th[i] = thresholds[i];
    const std::string unit = unitText;
    if (unitCode == 1) {
        // Reading and limits get the same sign treatment before the comparison below, so a limit
        // of 251 is compared as -5.
        v = signTreated(v);
        for (double& t : th) t = signTreated(t);
        line.reading = (flags.isOpenBMC && v == 0) ? kTextNA : temperatureText(v);
        for (int i = 0; i < kThresholdCount; ++i)
            line.limits[i] = (flags.isOpenBMC && th[i] == 0) ? kTextNA : temperatureText(th[i]);
    } else {
        // Outside temperatures a 0 prints as N/A. OpenBMC watts keep two decimals when there is a
        // fraction: 123.45 prints as 123.45 Watts there and as 123 Watts elsewhere.
        if (v == 0)
            line.reading = kTextNA;
        else if (unitCode == 6 && flags.isOpenBMC && v != std::trunc(v))
            line.reading = format("%.2f %s", v, unit.c_str());
        else
            line.reading = format("%d %s", integerPart(v), unit.c_str());
        for (int i = 0; i < kThresholdCount; ++i) {
            // The text goes by the integer part, so a limit of 0.6 shows as N/A, yet the status
            // check still uses 0.6.
            const int n = integerPart(th[i]);
            line.limits[i] = n == 0 ? kTextNA : format("%d %s", n, unit.c_str());
        }
    }
    const double lc = th[1];
    const double uc = th[4];
    if (v != 0) {
        // A critical limit of 0 means no limit, and a reading equal to a limit passes. Only the
        // critical pair decides the status, not the other four thresholds.
        const bool low = lc != 0 && v < lc;
        const bool high = uc != 0 && v > uc && !(flags.isMicroNode && isVbat);
        line.status = (low || high) ? kStatusFail : kStatusOK;
    } else if (!flags.isAten || unitCode == 6) {
        line.status = "";
    } else if (unitCode == 1) {
        // OpenBMC shows 0 degrees as N/A, so it gets no status. Elsewhere 0 must lie between the
        // limits: 5 to 85 fails, -5 to 85 is OK.
        if (flags.isOpenBMC)
            line.status = "";
        else
            line.status = (lc <= 0 && 0 <= uc) ? kStatusOK : kStatusFail;
    } else {
        // On an ATEN board a fan that reads 0 RPM fails if either critical limit is set, and is OK
        // if both are 0.
        line.status = (lc == 0 && uc == 0) ? kStatusOK : kStatusFail;
    }
    return line;
}

AnalogLine decimalColumns(const char* unitText, bool available, double v,
                          const double* thresholds, const SdrPlatformFlags& flags, bool isVbat) {
    AnalogLine line;
    // Zero counts as no reading in this layout, so it prints N/A and gets no OK or Fail.
    if (available && v != 0) {
        // Decimals are cut, not rounded: 3.3129 prints as 3.312. The checks below still compare
        // the uncut value.
        line.reading = format("%.3f %s", thousandths(v), unitText);
        const bool low = thresholds[1] != 0 && v < thresholds[1];
        const bool high = thresholds[4] != 0 && v > thresholds[4] && !(flags.isMicroNode && isVbat);
        line.status = (low || high) ? kStatusFail : kStatusOK;
    } else {
        line.reading = kTextNA;
    }
    for (int i = 0; i < kThresholdCount; ++i) {
        // The high critical limit of VBAT is not checked on a micro node, so it and the limit
        // above it are not shown either.
        const bool hidden = (i == 4 || i == 5) && flags.isMicroNode && isVbat;
        line.limits[i] = (thresholds[i] != 0 && !hidden)
                             ? format("%.3f %s", thousandths(thresholds[i]), unitText)
                             : kTextNA;
    }
    return line;
}

}  // namespace

namespace {

enum class LineKind { Analog, Discrete, DriveSlot, None };

struct SensorLine {
    // The kind tells printLine which member to read: analog for Analog, text for Discrete and
    // DriveSlot, and None prints no line.
    LineKind kind = LineKind::None;
    std::string status;
    AnalogLine analog;
    std::string text;
};

SdrPlatformFlags takePlatformFlags() {
    SdrPlatformFlags flags;
    BYTE guid[256] = {};
    DWORD length = 0;
    // The classifiers read the GUID's first 8 bytes.
    if (getSystemGUIDCommand(guid, sizeof guid, &length) != 0 || length < 8) return flags;
    const BYTE aten = isATENGUID(guid);
    flags.isAten = aten != kVersionUnknown;
    flags.isMicroNode = aten == 0x13 || aten == 0x15;
    flags.isOpenBMC = isOpenBMCGUID(guid) != kVersionUnknown;
    return flags;
}

SensorLine leakLine(BYTE sensorNumber) {
    SensorLine line;
    line.kind = LineKind::Discrete;
    BYTE reading[kSensorReadingSize] = {};
    if (getSensorReading(sensorNumber, reading) != 0) {
        line.text = kTextNA;
        return line;
    }
    const char* status = "";
    line.text = leakStateText(reading[2], false, &status);
    line.status = status;
    return line;
}

SensorLine genericDiscreteLine(BYTE sensorNumber, BYTE st, BYTE rt) {
    SensorLine line;
    line.kind = LineKind::Discrete;
    BYTE reading[kSensorReadingSize] = {};
    if (getSensorReading(sensorNumber, reading) != 0) {
        line.text = kTextNA;
        return line;
    }
    // Only bits 0-4 are looked at, and the highest one set is the event offset: 02h gives offset
    // 1.
    const int offset = highestSetBit(reading[2], 4);
    if (offset >= 0)
        line.text = cut(findDescription(generic_event_types, getGenericEventCount(), rt,
                                        static_cast<BYTE>(offset)));
    if (rt == 0x03 && (offset == 0 || offset == 1))
        line.status = kStatusOK;
    else if (rt == 0x06 && offset == 0)
        line.status = kStatusOK;
    else if (rt == 0x06 && offset == 1)
        line.status = kStatusFail;
    else if (rt == 0x09 && offset == 1)
        line.status = kStatusOK;
    else if (st == 0x23 && !line.text.empty())
        line.status = kStatusOK;
    // Has to come after the status choice, because type 23h is OK only if a description was found.
    if (line.text.empty()) line.text = kTextNA;
    return line;
}

SensorLine sensorSpecificLine(BYTE sensorNumber, BYTE st) {
    SensorLine line;
    line.kind = LineKind::Discrete;
    BYTE reading[kSensorReadingSize] = {};
    if (getSensorReading(sensorNumber, reading) != 0) {
        line.text = kTextNA;
        return line;
    }
    if (st == 0xC3) {
        line.kind = LineKind::None;
        return line;
    }
    // Does not return: the lookup further down may replace this text with a description from the
    // last table, while the status set here stays.
    if (st == 0xEB) {
        const char* status = "";
        line.text = leakStateText(reading[2], true, &status);
        line.status = status;
    }
    // All eight bits count and the highest wins. A power supply with 01h has offset 0 and is OK;
    // with 03h it has offset 1 and fails.
    const int offset = highestSetBit(reading[2], 7);
    if (offset < 0) {
        if (st == 0x05) {
            line.status = kStatusOK;
            line.text = kStatusOK;
        } else if (st == 0x0D) {
            line.text = "Not Present";
        }
    } else {
        const auto off = static_cast<BYTE>(offset);
        std::string found;
        if (st == 0x08) {
            line.text = kPowerSupplyStates[offset];
            line.status = offset == 0 ? kStatusOK : kStatusFail;
        } else if (st <= 0x0E) {
            // The descriptions are split over five tables by sensor type, so a new row must go
            // into the table whose range covers its type or it is never found. Types with no
            // status rule here keep a blank status.
            found = findDescription(sensor_specific_types1, getSpecEvent1Count(), st, off);
            if (st == 0x05)
                line.status = kStatusFail;
            else if (st == 0x07)
                line.status = offset == 7 ? kStatusOK : kStatusFail;
            else if (st == 0x0C)
                line.status = offset == 6 ? kStatusOK : kStatusFail;
            else if (st == 0x0D)
                line.status = (offset == 0 || offset == 4) ? kStatusOK : kStatusFail;
        } else if (st == 0x0F) {
            found = findDescription(sensor_specific_types2, getSpecEvent2Count(), st, off);
        } else if (st <= 0x1F) {
            found = findDescription(sensor_specific_types3, getSpecEvent3Count(), st, off);
        } else if (st <= 0x2C) {
            found = findDescription(sensor_specific_types4, getSpecEvent4Count(), st, off);
            if (st == 0x29) line.status = offset == 2 ? kStatusOK : kStatusFail;
        } else {
            found = findDescription(sensor_specific_types5, getSpecEvent5Count(), st, off);
        }
        // An empty result must not wipe out the leak or power supply text set above.
        if (!found.empty()) line.text = cut(found);
    }
    if (line.text.empty()) line.text = kTextNA;
    return line;
}

SensorLine rawStateLine(BYTE index) {
    SensorLine line;
    line.kind = LineKind::Analog;
    char status[kStatusFieldSize] = {};
    char value[kValueFieldSize] = {};
    calSensorReadingDiscrete(index, status, value);
    if (std::strcmp(status, kTextNA) == 0)
        line.status = "";
    else if (std::strcmp(status, kStatusFail) == 0)
        line.status = kStatusFail;
    else
        line.status = kStatusOK;
    // The raw bytes take the reading column of the analog layout, so the limit cells are filled
    // with N/A to keep the table aligned.
    line.analog.reading = cut(value);
    for (std::string& limit : line.analog.limits) limit = kTextNA;
    return line;
}

SensorLine driveSlotLine(BYTE sensorNumber) {
    SensorLine line;
    line.kind = LineKind::DriveSlot;
    BYTE reading[kSensorReadingSize] = {};
    const bool ok = getSensorReading(sensorNumber, reading) == 0;
    // A failed request gives index 0, which prints as no reading with a blank status.
    const int index = driveSlotIndex(ok, reading);
    line.status = driveSlotStatus(index);
    line.text = driveSlotMessage[index];
    return line;
}

SensorLine sensorLine(BYTE index, const std::string& name, const SdrPlatformFlags& flags) {
    const BYTE sensorNumber = getSensorNumber(index);
    const BYTE st = getSensorType(index);
    const BYTE rt = getReadingType(index);
    const BYTE unitCode = sdrRecords[index][21];
    if (rt == 0x00 && st == 0x0A) return leakLine(sensorNumber);
    if (rt == 0x03 || rt == 0x06 || rt == 0x09 || (rt != 0x00 && st == 0x23))
        return genericDiscreteLine(sensorNumber, st, rt);
    if (rt == kReadingSensorSpecific) return sensorSpecificLine(sensorNumber, st);
    if (st == 0x05 || st == 0x07 || st == 0x15 || st == 0xC0 || (st == 0x08 && unitCode != 6))
        return rawStateLine(index);

    const bool available = isReadingAvailable(index) == 1;
    double thresholds[kThresholdCount] = {};
    (void)getThresholds(index, sensorNumber, thresholds);
    if (st == 0xC1) {
        for (double& t : thresholds) t = 0.0;
    }
    char unit[kUnitFieldSize] = {};
    getSDRUnit(index, unit);
    const bool isVbat = contains(name, "VBAT");
    SensorLine line;
    if (isWholeNumberUnit(unitCode)) {
        const double v = available ? calSensorReading(index) : 0.0;
        line.kind = LineKind::Analog;
        line.analog = buildWholeNumberLine(unitCode, unit, available, v, thresholds, flags, isVbat);
    } else if (st == 0x0D) {
        return driveSlotLine(sensorNumber);
    } else {
        const double v = available ? calSensorReading(index) : 0.0;
        line.kind = LineKind::Analog;
        line.analog = buildDecimalLine(unit, available, v, thresholds, flags, isVbat);
    }
    line.status = line.analog.status;
    return line;
}

void printLine(const SensorLine& line, const std::string& column, bool full) {
    const char* status = line.status.c_str();
    const char* col = column.c_str();
    switch (line.kind) {
    case LineKind::Analog: {
        // limits holds the thresholds in reply order. The full table prints the low ones as 2, 1,
        // 0, from the outermost limit inward, and the high ones as 3, 4, 5; the short table prints
        // only the critical pair, 1 and 4.
        const AnalogLine& a = line.analog;
        if (full)
            std::printf("%6s | %-24s | %12s | %10s | %10s | %10s | %11s | %11s | %11s |\n", status,
                        col, a.reading.c_str(), a.limits[2].c_str(), a.limits[1].c_str(),
                        a.limits[0].c_str(), a.limits[3].c_str(), a.limits[4].c_str(),
                        a.limits[5].c_str());
        else
            std::printf("%6s | %-24s | %12s | %9s | %10s |\n", status, col, a.reading.c_str(),
                        a.limits[1].c_str(), a.limits[4].c_str());
        break;
    }
    case LineKind::Discrete:
        // The text cell spans all the value columns: 12 + 3 * 10 + 3 * 11 plus six separators of 3
        // is 93, and 12 + 9 + 10 plus two separators is 37. Changing a column width means changing
        // these too.
        if (full)
            std::printf("%6s | %-24s | %93s |\n", status, col, line.text.c_str());
        else
            std::printf("%6s | %-24s | %37s |\n", status, col, line.text.c_str());
        break;
    case LineKind::DriveSlot:
        // The short form is not padded and has no closing bar, as some drive slot texts are longer
        // than 37 characters.
        if (full)
            std::printf("%6s | %-24s | %93s |\n", status, col, line.text.c_str());
        else
            std::printf("%6s | %-24s | %-s\n", status, col, line.text.c_str());
        break;
    case LineKind::None:
        break;
    }
}

void printListing(bool full) {
    const SdrPlatformFlags flags = takePlatformFlags();
    if (full) {
        const char* fmt = "%-6s | %-24s | %12s | %-10s | %-10s | %-10s | %-11s | %-11s | %-11s |\n";
        std::printf(fmt, "Status", "(#)Sensor", "Reading", "  Low NR", "  Low CT", "  Low NC",
                    "  High NC", "  High CT", "  High NR");
        std::printf(fmt, "------", "---------", "-------", "----------", "----------",
                    "----------", "-----------", "-----------", "-----------");
    } else {
        const char* fmt = "%-6s | %-24s | %12s | %-9s | %-10s |\n";
        std::printf(fmt, "Status", "(#)Sensor", "Reading", "Low Limit", "High Limit");
        std::printf(fmt, "------", "---------", "-------", "---------", "----------");
    }
    if (sdrRecordCount < 1) return;
    for (int i = 0; i < sdrRecordCount; ++i) {
        // index is a BYTE, so row 256 would wrap to row 0. getSDRs stops quietly at this point,
        // whereas the listing ends the run.
        if (i >= kSdrRows) printUnknownErrorAndExit();
        const auto index = static_cast<BYTE>(i);
        const BYTE type = getRecordType(index);
        // Rows that the walk stepped over are skipped here.
        if (type != 0x01 && type != 0x02) continue;
        const int length =
            type == 0x01 ? getSensorIDStringLength(index) : getSensorIDType2StringLength(index);
        // The length field allows 63 characters but the buffer holds 48, so a longer name ends the
        // run before the copy.
        if (length > static_cast<int>(kNameFieldSize)) printUnknownErrorAndExit();
        // One byte beyond the 48-byte name keeps a full-length name terminated.
        char name[kNameFieldSize + 1] = {};
        if (type == 0x01)
            getSensorIDString(index, length, name);
        else
            getSensorIDType2String(index, length, name);
        const std::string column = cut(format("(%d) %s", getRecordID(index), name));
        // Tested before sensorLine, so no reading or threshold request is sent for a fan control
        // row that will not be shown.
        if (flags.isOpenBMC && contains(column, "Pwm ")) continue;
        printLine(sensorLine(index, name, flags), column, full);
    }
}

}  // namespace

// Neither listing loads the cache. Without an earlier getSDRRepositoryInfo and getSDRs only the
// table header is printed.
void printSDR() { printListing(false); }
void printFullSDR() { printListing(true); }
