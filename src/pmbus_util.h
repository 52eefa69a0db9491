// Power supplies and battery backup modules on the baseboard's management
// bus, reached through the BMC: requests, detection, readings and decoding.
#ifndef VARNOLT_PMBUS_UTIL_H
#define VARNOLT_PMBUS_UTIL_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "orvipmi.h"

// ---- Access --------------------------------------------------------------------

// Bus byte of every master write-read and OEM bridge request (00h until
// detectBusID chooses the platform's bus).
extern BYTE busID;

extern const BYTE pmBusSlaveAddrs[10];
extern const BYTE pmBusSlaveAddrsFRU[10];
extern const BYTE batterySlaveAddrsFRU[4];
// Rows (slave address, module number) of the supplies behind the OEM bridge.
extern const BYTE pmBusOEMSlaveAddrs[16][2];

BYTE runPMBusCmd(BYTE slaveAddr, BYTE readCount, BYTE dataToWrite, BYTE* respBuf, std::size_t respBufSize);
BYTE runRVQCmd(BYTE slaveAddr, BYTE readCount, const BYTE* dataToWrite, BYTE* respBuf, std::size_t respBufSize);
BYTE runOEMPMBusCmd(BYTE slaveAddr, BYTE psuIndex, BYTE readCount, BYTE dataToWrite, BYTE* respBuf,
                    std::size_t respBufSize);
void detectBusID();
// Pure: the bus byte of a platform code; for the two codes that go by the
// board, `boardKnown` tells whether the board ID was read and `board` is its name.
BYTE busIDForPlatform(BYTE platform, bool boardKnown, const char* board);

// SMBus packet error code (CRC-8, x^8 + x^2 + x + 1, initial 0).
BYTE pec(const BYTE* vptr, int len);
BYTE writeByteWithPEC(BYTE slaveAddr, BYTE cmd, BYTE data);
BYTE writeOEMByteWithPEC(BYTE slaveAddr, BYTE psuIndex, BYTE cmd, BYTE data);

// ---- Detection -----------------------------------------------------------------

extern BYTE pmBusAvailableSlaveAddrs[12];
extern BYTE pmBusAvailableSlaveAddrsFRU[6];
extern BYTE batteryAvailableSlaveAddrsFRU[6];
extern BYTE slaveAddrFRU;
extern const char* const noneStandardORVPowerSupplies[10];

int detectOEMSlaveAddress();
int detectSlaveAddress();
int detectSlaveAddressFRU();
int detectBatterySlaveAddressFRU();
BYTE getStatusByteFRU(BYTE slaveAddr, BYTE* status);
BOOL isB0Addr(BYTE slaveAddr);
BOOL isA0Addr(BYTE slaveAddrFRU);
int checkNoneStandardORVPowerSupplies(const char* moduleNumber);
int isORVOldPower(const char* moduleNumber);
const char* getModuleName(BYTE slaveAddr);
const char* getModuleNameFRU(BYTE slaveAddr);

// ---- Power-supply readings ------------------------------------------------------

constexpr std::size_t kPmTextSize = 64;

struct pmBusHealth_t {
    BOOL isB0Addr;
    BYTE VOutMode;
    BYTE statusByte;
    BYTE statusByteHigh;
    BYTE inputTypeFlag;
    char acInputVoltage[kPmTextSize];
    char acInputCurrent[kPmTextSize];
    char dc12VOutputVoltage[kPmTextSize];
    char dc12VOutputCurrent[kPmTextSize];
    char temperature1[kPmTextSize];
    char temperature2[kPmTextSize];
    char fan1[kPmTextSize];
    char fan2[kPmTextSize];
    char dc12VOutputPower[kPmTextSize];
    char acInputPower[kPmTextSize];
    char pmBusRevision[kPmTextSize];
    char znpSerialNumber[kPmTextSize];
    char znpModuleNumber[kPmTextSize];
    char znpRevision[kPmTextSize];
    BYTE curSharingCtl[2];
    // A refused status read leaves 0 in the byte, which would read as a
    // healthy supply: the listing shows such a status as a failed read.
    bool statusByteFailed;
    bool statusWordFailed;
};

struct fruHealth_t {
    BYTE statusByte;
    char temperature[kPmTextSize];
    char fan1[kPmTextSize];
    char fan2[kPmTextSize];
};

constexpr int kPmRecords = 8;
extern pmBusHealth_t pmBusHealth[kPmRecords];
extern fruHealth_t fruHealth[kPmRecords];
extern const char statusArray[11][8][32];

int getPMBusInfo();
int getPMBusInfoFRU();
void checkFRU(BYTE slaveAddr, int index);
void replaceMODULE_SN_REVISION_fromFRU(BYTE slaveAddr, int index);

// Pure decoders and texts.
double linearDataFormat(WORD value);
// READ_VOUT by the VOUT_MODE byte (0: LINEAR11, else unsigned times 2^exponent).
double vOutDataFormat(WORD value, BYTE vOutMode);
double cutToHundredths(double value);
// "%.fC/%dF" of a temperature in degrees C.
std::string temperatureText(double celsius);
// Fan speed of the old model's raw word.
int oldModelFanSpeed(WORD raw);
// Fan speed of a one-byte FRU fan register.
int fruFanSpeed(BYTE value);
// Fan speed of a one-byte fan register read through the OEM bridge.
int qjFanSpeed(BYTE value);
std::string statusTextPM1_2(BYTE value);
std::string statusTextOldPs(BYTE value);
std::string statusTextB0(BYTE statusLow, BYTE statusHigh);
std::string curSharingText(BYTE c0, BYTE c1);

// Detailed status registers (the byte, 0 on failure).
BYTE readDetailStatus(int slot, BYTE reg);  // the supply of listing slot `slot`
// The same with its completion code.
BYTE readDetailStatusCode(int slot, BYTE reg, BYTE* value);
BYTE readStatusVOut(BYTE slaveAddr);
BYTE readStatusIOut(BYTE slaveAddr);
BYTE readStatusInput(BYTE slaveAddr);
BYTE readStatusTemperature(BYTE slaveAddr);
BYTE readStatusCML(BYTE slaveAddr);
BYTE readStatusOther(BYTE slaveAddr);
BYTE readStatusMFRSpecific(BYTE slaveAddr);
BYTE readStatusFan1_2(BYTE slaveAddr);
BYTE readStatusFan3_4(BYTE slaveAddr);

// ---- Battery backup module ---------------------------------------------------------

constexpr std::size_t kBatteryTextSize = 32;

struct batteryHealth_t {
    char manufacturer[kBatteryTextSize];
    char modelName[kBatteryTextSize];
    char serialNumber[kBatteryTextSize];
    char productVersion[kBatteryTextSize];
    char firmwareVersion[kBatteryTextSize];
    char boardTemperature[kBatteryTextSize];
    char batteryVoltage[kBatteryTextSize];
    char batteryCurrent[kBatteryTextSize];
    char batteryPackTemp[kBatteryTextSize];
    char powerWattage[kBatteryTextSize];
    int cycleCount;
    char batteryPowerStatus[kBatteryTextSize];
    char remainingEnergy[kBatteryTextSize];
    char dischargeStatus[kBatteryTextSize];
    char dischargeSetting[kBatteryTextSize];
    char dischargeRemainingDays[kBatteryTextSize];
    char batteryStatus[kBatteryTextSize];
    WORD statusWord;  // E6h x 256 + E5h of this module
};

constexpr int kBatteryRecords = 4;
extern batteryHealth_t batteryHealth[kBatteryRecords];
extern DWORD batteryStatusWord;

constexpr BYTE kBatteryDischargeSetting = 0xEA;
constexpr BYTE kBatteryDischargeState = 0xE9;

int getBatteryInfo();
void getRVQFRURawData(BYTE slaveAddr, BYTE offset, BYTE* response, std::size_t responseSize);
BYTE read0xE9Offset(BYTE slaveAddr);
// Register E9h with its completion code (*state is 0 on failure).
BYTE readDischargeState(BYTE slaveAddr, BYTE* state);
BYTE autoDischarge(int module, int day);
// Writes nothing when the E9h read fails: a setting built from a byte that
// was never read would switch the automatic discharge off.  *stateReadFailed
// tells which request the returned code belongs to.
BYTE userDischarge(int module, bool* stateReadFailed = nullptr);
const char* getBatteryStatusDescription(int index);

// Pure: the record of one module from its 256-byte image and the FRU product
// and internal-use data parsed from it.
struct BatteryFruData {
    const char* manufacturer;
    const char* modelName;
    const char* serialNumber;
    const char* productVersion;
    const BYTE* useData;   // 8 bytes
    const BYTE* useData2;  // 8 bytes
};
void decodeBatteryRecord(const BYTE* image, const BatteryFruData& fru, batteryHealth_t& record);

#endif
