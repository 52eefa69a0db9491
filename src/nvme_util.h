// NVMe drives: the BMC's PCIe SSD parameter request (bays behind add-on
// cards, organised as cards, groups and slots), the card list that a scan
// builds, and the SMART texts that the host agent reports per drive.
#ifndef VARNOLT_NVME_UTIL_H
#define VARNOLT_NVME_UTIL_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "orvipmi.h"

// ---- layout ----
extern int kvdSize;
extern int groupSize;
extern int slotSize;
extern BOOL nonGroup;
extern BOOL nvmeExtended;
extern BOOL groupingWithCPU;
extern const char* const nvmeErrorMessage[3];
extern BOOL waitHKA;

constexpr int kMaxSlots = 32;
constexpr int kMaxGroups = 8;
constexpr char kCpuGroupedBoard[] = "Yd6GUa";

typedef struct vpd {
    BYTE group;
    BYTE slot;
    BYTE locateStatus[8];
    BYTE ssdPresentStatus[8];
    BYTE totalDataLength;
    BYTE data2;
    BYTE classCode[3];
    BYTE id[2];
    BYTE serialNumber[20];
    BYTE modelNumber[40];
    BYTE pciePort0MaxLinkSpeed;
    BYTE pciePort0MaxLinkWidth;
    BYTE pciePort1MaxLinkSpeed;
    BYTE pciePort1MaxLinkWidth;
    BYTE iniPower;
    BYTE maxPower;
    BYTE ssdTemp;
    BYTE capListPointer[2];
} VPD;

typedef struct kvdGroupInfo {
    BYTE group;
    BYTE locateStatus[8];
    BYTE ssdPresentStatus[8];
    VPD* vpds[kMaxSlots];
    int vpdsLength;
} KVDGroupInfo;

typedef struct nvmeKVDInfo {
    BYTE kvd;
    BYTE i2c;
    BYTE isCardPresented;
    BYTE firmwareInfo[11];
    KVDGroupInfo* kvdGroups[kMaxGroups];
} NVMEKVDInfo;

typedef struct nvmeNode {
    NVMEKVDInfo* nvmeKVDInfo;
    struct nvmeNode* next;
} NVMENode;

// Size of the area that holds one assembled VPD (T at 0, VPD from 1).
constexpr std::size_t kVpdAreaSize = 256;

// ---- pure pieces ----
// The VPD record of an assembled area of areaSize bytes (positions beyond it read 0).
VPD vpdFromArea(const BYTE* area, std::size_t areaSize);
// Slots per group from the card type and revision codes.
int slotsForCardType(BYTE type, BYTE revision);
bool bitmapBit(const BYTE* bitmap, int slot);
const char* indexLinkSpeed(BYTE code);
const char* indexLinkWidth(BYTE code);
// "INTEL", "SAMSUNG" or the text itself.
std::string parseVendor(const char* vendor);
// "%.1Lf %s" of a capacity in KB, at most 15 characters.
std::string readableFileSizeText(std::int64_t kb);
// New 16-byte text (delete[] it).
char* readableFileSize(std::int64_t kb);
// Decimal value of the last two characters when the second-to-last is a
// digit, else of the last character; 0 for an empty name.
int driveNumberOfName(const char* name);
// Text of a field of at most width characters.
std::string fieldText(const BYTE* field, std::size_t width);

// Outcome of mapping a user's (card, group, slot) to the bytes of the set request.
struct SlotMapping {
    bool ok;
    int message;  // index into nvmeErrorMessage when not ok
    BYTE card, slot, group;
};
struct NvmeLayout {
    int kvdSize, groupSize, slotSize;
    bool nonGroup, groupingWithCPU;
};
SlotMapping mapUserSlot(const NvmeLayout& layout, BYTE kvd, BYTE group, BYTE slot);
NvmeLayout currentLayout();
// Bay number shown by the listings.
int bayNumber(const VPD* vpd);

// ---- requests ----
BYTE getPCIeSSDParameterCommand(BYTE card, BYTE slot, BYTE type, BYTE group, BYTE* respBuf,
                                std::size_t respBufSize, DWORD* respLength);
BYTE getEjectFlagCommand(BYTE card, BYTE group, BYTE* respBuf, std::size_t respBufSize,
                         DWORD* respLength);
BYTE setPCIeSSDParameterCommand(BYTE card, BYTE slot, BYTE action, BYTE group, BYTE* respBuf,
                                std::size_t respBufSize, DWORD* respLength);
BYTE setLocate(BYTE card, BYTE slot, BYTE action, BYTE group, BYTE* respBuf,
               std::size_t respBufSize, DWORD* respLength);
BYTE setNVMELocate(BYTE card, BYTE slot, BYTE action, BYTE group);
BYTE getQZRMaximumSSD(BYTE* respBuf, std::size_t respBufSize, DWORD* respLength);
BYTE getNVMEKVDMetaData(BYTE card, BYTE group, BYTE* respBuf, std::size_t respBufSize,
                        DWORD* respLength);
BYTE getNVMERaw(BYTE card, BYTE slot, BYTE group, BYTE* respBuf, std::size_t respBufSize,
                DWORD* respLength);

int getMaximumSSDCount();
// Board identification; ends the run on failure.  Applies the CPU-grouped layout.
void applyBoardLayout();
NVMENode* getAllNVMEInfo();
void freeNVMENode(NVMENode* list);
int nvmeNodeLength(const NVMENode* list);
NVMENode* getNVMENodeByIndex(NVMENode* list, int i);
BOOL isEjected(BYTE card, BYTE slot, BYTE group);
BOOL vpdIsPresented(const VPD* vpd);
BOOL isLocated(const VPD* vpd);
BOOL checkIfCardPresentedFromRawData(const BYTE* metadata);

// ---- SMART data through the host agent ----
typedef struct smartInfo {
    int numberOfItems;
    char name[32];
    char criticalWarning[32];
    char temperature[32];
    char spare[32];
    char spareThreshold[32];
    char percentageUsed[32];
    char dataUnitsRead[32];
    char dataUnitWrite[32];
    char hostRead[32];
    char hostWrite[32];
    char controllerBusyTime[32];
    char powerCycle[32];
    char powerOnHours[32];
    char unsafeShutDowns[32];
    char mediaErrors[32];
    char errorEntries[32];
    char vendor[32];
    std::int64_t capacity;
    char serialNumber[32];
    VPD* vpd;
} SmartInfo;

// Record of a SMART text (pure).
SmartInfo smartInfoFromText(const std::string& text);
SmartInfo* smartInfoFromStr(const char* text);
bool smartTextComplete(const std::string& text);
// The value of the first item of a text, or false when it has no key or value.
bool firstItemValue(const std::string& text, std::string* value);
// Exchange sort by drive number.
void sortSmartInfo(SmartInfo* records, int count);
// Serial comparison of a bay and a SMART record, with the O-for-0 reading.
bool serialMatches(const BYTE* baySerial, const char* serial);

int getNVMEDeviceCount();
// The drive count read, with its completion code (FFh for a reply too short to hold it).
BYTE readNVMEDeviceCount(int* count);
int getSmartTotalDataLength(int drive);
BYTE getSmartReturnInfo(int drive, int offset, BYTE* respBuf, std::size_t respBufSize,
                        DWORD* respLength);
char* getNVMEDeviceName(int drive);  // new text (delete[] it) or null
void getSmartInfo(SmartInfo* records, int count);
void getNVMEList(SmartInfo* records, NVMENode* list, int count);
VPD* getMatchVPD(KVDGroupInfo* group, const char* serial);
BOOL isMatchSerialNumber(KVDGroupInfo* group, const char* serial);
void printSmartInfo(const SmartInfo* record);
// The full text reader (retry, bounds; ends the run on failures) and the
// progress dot of an incomplete text, with the per-command budget of dots.
constexpr int kSmartProgressBudget = 120;
std::string readSmartText(int drive);
void progressDot(int* budget);
// The plain text reader of the in-band commands: no retry, no progress.
std::string readSmartTextOnce(int drive);

#endif
