// Sensor data repository: the request layer, the record cache and its
// getters, reading conversion and thresholds, and the two sensor listings.
#ifndef VARNOLT_SDR_UTIL_H
#define VARNOLT_SDR_UTIL_H

#include <cstddef>
#include <string>

#include "orvipmi.h"

// Sizes the listings and other units rely on.
constexpr int kSdrRepositoryInfoSize = 14;
constexpr int kSdrRows = 256;
constexpr int kSdrRowSize = 256;
constexpr int kSensorReadingSize = 4;
constexpr int kThresholdCount = 6;
// Text fields of the listings and of calSensorReadingDiscrete.
constexpr std::size_t kStatusFieldSize = 64;
constexpr std::size_t kValueFieldSize = 256;
constexpr std::size_t kUnitFieldSize = 16;

// Reply of Get SDR Repository Info, as received.
extern BYTE sdrRepositry[kSdrRepositoryInfoSize];
// Record count from the last successful Get SDR Repository Info.
extern int sdrRecordCount;
// Reservation ID of the last successful Reserve SDR Repository (LSB first).
extern BYTE sdrReserveID[2];
// Record cache: row i is the i-th record of the walk (sensor records only).
extern BYTE sdrRecords[kSdrRows][kSdrRowSize];
// SDR version from the OEM request: [0] major, [1] minor.
extern BYTE sdrVer[2];
// 1 once a cached record's name contains "CPU Temp"; never cleared.
extern int isOnlyOneCPU;
// 1 once the sensor-name lookup has loaded the cache.
extern int isSDRLoadedFlag;

// Drive slot state texts, tested in table order.
extern const char* driveSlotMessage[12];

// ---- requests (result: completion code, 0 = success) ----
BYTE getSDRRepositoryInfo();
BYTE getReserveSDRID();
BYTE getSDRs();
BYTE deleteSDRRecord(int sdrRecord);
BYTE getSDRVer();
BYTE setSDRVer(BYTE majorVer, BYTE minorVer);
BYTE getSensorReading(BYTE sensorNumber, BYTE* reading);

// ---- getters on the cache (send nothing) ----
BYTE getRecordType(BYTE index);
int getRecordID(BYTE index);
BYTE getSensorNumber(BYTE index);
BYTE getSensorType(BYTE index);
BYTE getReadingType(BYTE index);
int getSensorIDStringLength(BYTE index);
int getSensorIDType2StringLength(BYTE index);
// Copy `length` bytes of the ID string; no terminator is added.
void getSensorIDString(BYTE index, int length, char* sensorName);
void getSensorIDType2String(BYTE index, int length, char* sensorName);

// ---- lookups by sensor number (event-log listing) ----
// First row (below sdrRecordCount) whose sensor number matches; 255 if none.
BYTE getIndexBySensorNumber(BYTE sensorNumber);
// Loads the cache on first use; copies the sensor name without a terminator
// (the caller passes a zero-filled buffer). A name longer than
// sensorNameLength ends the run with "Unknown Error.".
void getSensorNameBySensorNumber(BYTE sensorNumber, char* sensorName, std::size_t sensorNameLength);

// ---- reading conversion and thresholds ----
double sdr_convert_sensor_reading(BYTE index, BYTE raw);
double calSensorReading(BYTE index);
BYTE getThresholds(int index, BYTE sensorNumber, double thresholds[kThresholdCount]);
int isReadingAvailable(BYTE index);
void getSDRUnit(BYTE index, char* unit);
// status: 64-byte field, value: 256-byte field.
void calSensorReadingDiscrete(BYTE index, char* status, char* value);

// ---- pure helpers (no requests, no globals) ----
// Conversion of a raw byte by the factors of one cache row (kSdrRowSize bytes).
double convertRawReading(const BYTE* row, BYTE raw);
// Text of a base unit code; null for a code without one.
const char* sdrUnitText(BYTE unitCode);
// Status and value texts of a raw-state sensor from a successful reading.
void discreteStatusText(BYTE sensorType, const BYTE* reading, char* status, char* value);

// Highest set bit among bits 0..topBit; -1 when none is set.
int highestSetBit(BYTE bits, int topBit);
// Leak state text (sensorSpecific: the text of sensor type EBh) and status.
const char* leakStateText(BYTE state, bool sensorSpecific, const char** status);
// Index into driveSlotMessage for a drive slot reading, and its status.
int driveSlotIndex(bool readingOk, const BYTE* reading);
const char* driveSlotStatus(int index);

// Platform flags of one listing, from the system GUID.
struct SdrPlatformFlags {
    bool isAten = false;
    bool isMicroNode = false;
    bool isOpenBMC = false;
};
// Status, reading and the six threshold columns ([0] LNC .. [5] UNR; the
// short listing shows [1] and [4]) of an analog sensor line.
struct AnalogLine {
    std::string status;
    std::string reading;
    std::string limits[kThresholdCount];
};
// Base units 1, 2, 3, 6 and 18.
AnalogLine buildWholeNumberLine(BYTE unitCode, const char* unitText, bool available, double v,
                                const double* thresholds, const SdrPlatformFlags& flags,
                                bool isVbat);
// Every other base unit.
AnalogLine buildDecimalLine(const char* unitText, bool available, double v,
                            const double* thresholds, const SdrPlatformFlags& flags, bool isVbat);

// ---- listings ----
void printSDR();
void printFullSDR();

#endif
