// System event log: the SEL requests and record cache, the event description
// tables, the event decoder with its OEM detail texts, and the board
// identification that the memory texts and other units rely on.
#ifndef VARNOLT_SEL_UTIL_H
#define VARNOLT_SEL_UTIL_H

#include <cstddef>
#include <functional>

#include "generic_util.h"
#include "orvipmi.h"

// ---- event description tables ----
constexpr BYTE IPMI_EVENT_CLASS_DISCRETE = 0;
constexpr BYTE IPMI_EVENT_CLASS_DIGITAL = 1;
constexpr BYTE IPMI_EVENT_CLASS_THRESHOLD = 2;
constexpr BYTE IPMI_EVENT_CLASS_OEM = 3;

constexpr BYTE SEVERITY_NULL = 0;
constexpr BYTE SEVERITY_INFORMATION = 1;
constexpr BYTE SEVERITY_WARNING = 2;
constexpr BYTE SEVERITY_CRITICAL = 3;

constexpr BYTE kAnyValue = 0xFF;  // offset or data that matches any value

constexpr std::size_t kEventIdSize = 16;
constexpr std::size_t kEventTypeSize = 48;
constexpr std::size_t kEventDescSize = 256;

// Formats and appends to an event description, cut to its size.
template <typename... Args>
void appendf(char* desc, const char* fmt, Args... args) {
    char text[kEventDescSize];
    std::snprintf(text, sizeof text, fmt, args...);
    strAppend(desc, kEventDescSize, text);
}

struct ipmi_event_sensor_types {
    BYTE code;
    BYTE offset;
    BYTE data;
    BYTE eventClass;  // the row's event class; not read by the decoder
    BYTE severity;
    BYTE de_severity;
    char eventID[kEventIdSize];
    char type[kEventTypeSize];
    char desc[kEventDescSize];
};

struct ipmi_oem_event_sensor_types {
    BYTE sensorType;
    BYTE offset;
    BYTE data2;
    BYTE data3;
    BYTE severity;
    BYTE de_severity;
    char eventID[kEventIdSize];
    char type[kEventTypeSize];
    char desc[kEventDescSize];
};
static_assert(sizeof(ipmi_oem_event_sensor_types) == 326, "OEM row size");
static_assert(sizeof(ipmi_event_sensor_types) == 326, "row size");

struct sensor_type {
    BYTE index;
    char sensorType[36];
};

constexpr int kGenericEventCount = 58;
constexpr int kSpecEvent1Count = 64;
constexpr int kSpecEvent2Count = 102;
constexpr int kSpecEvent3Count = 107;
constexpr int kSpecEvent4Count = 518;
constexpr int kSpecEvent5Count = 323;
constexpr int kOemEventCount = 488;
constexpr int kMrcPurleyCount = 59;
constexpr int kMrcGreenlowCount = 34;
constexpr int kMrcGrantleyCount = 23;
constexpr int kSensorTypeDescCount = 45;

extern const ipmi_event_sensor_types generic_event_types[kGenericEventCount];
extern const ipmi_event_sensor_types sensor_specific_types1[kSpecEvent1Count];
extern const ipmi_event_sensor_types sensor_specific_types2[kSpecEvent2Count];
extern const ipmi_event_sensor_types sensor_specific_types3[kSpecEvent3Count];
extern const ipmi_event_sensor_types sensor_specific_types4[kSpecEvent4Count];
extern const ipmi_event_sensor_types sensor_specific_types5[kSpecEvent5Count];
extern const ipmi_oem_event_sensor_types oem_event_types[kOemEventCount];
extern const ipmi_event_sensor_types mrc_code_purley[kMrcPurleyCount];
extern const ipmi_event_sensor_types mrc_code_greenlow[kMrcGreenlowCount];
extern const ipmi_event_sensor_types mrc_code_grantley[kMrcGrantleyCount];
extern const sensor_type sensor_type_desc[kSensorTypeDescCount];
extern const char* const chitSetStatus[15];
// The drive slot state texts (driveSlotMessage) live with the sensor listings.

int getGenericEventCount();
int getSpecEvent1Count();
int getSpecEvent2Count();
int getSpecEvent3Count();
int getSpecEvent4Count();
int getSpecEvent5Count();

// Copies the name of sensor type `type` into `buffer` (at least 36 bytes);
// leaves it as it was for a type without a name (2Dh and above).
void getSensorTypeStr(BYTE type, char* buffer);

// ---- SEL access ----
constexpr std::size_t kSelInfoSize = 14;
constexpr std::size_t kSelAllocationInfoSize = 9;
constexpr std::size_t kSelRecordSize = 16;
constexpr int kSelCacheRows = 8192;

extern BYTE selInfo[kSelInfoSize];
// Bytes of the last Get SEL Info reply that were copied into selInfo.
extern std::size_t selInfoLength;
// Bytes of Get SEL Info that the info page reads (through the erase stamp).
constexpr std::size_t kSelInfoStampBytes = 13;
extern BYTE selAllocationInfo[kSelAllocationInfoSize];
extern BYTE selReserveID[2];
extern int selRecordCount;
extern BYTE selRecords[kSelCacheRows][kSelRecordSize];

BYTE getSELInfo();
BYTE getSELAllocationInfo();
BYTE getReserveSELID();
int getSELRecordCount();
BYTE getSELs();
BYTE clearAllSEL();

// ---- event decoder ----
constexpr std::size_t kEventTypeBufferSize = 64;

// Event/reading types (bits 6-0 of the direction/type byte).
constexpr BYTE kReadingThreshold = 0x01;
constexpr BYTE kReadingGenericEnd = 0x0D;  // 01h-0Ch: the generic types
constexpr BYTE kReadingSensorSpecific = 0x6F;
constexpr BYTE kReadingOemSpecific = 0x70;
constexpr BYTE kReadingGroupSensor = 0x71;

// What a description takes from outside its record: the one-CPU flag that
// the repository walk sets, and the DIMM notation of the board.
constexpr int kDimmClassUnset = -1;  // the BMC reports board ID 0000h
struct EventContext {
    bool onlyOneCpu = false;
    // The board's DIMM location class (0-6), or kDimmClassUnset; asked only
    // while a record that names a DIMM is decoded.  Empty: class 0.
    std::function<int()> dimmClass;
};
// The context of this run: isOnlyOneCPU, and the board that boardName and
// boardType name, looked up from the BMC (getBoardID) while boardName is empty.
EventContext runEventContext();

// The decoder proper: getEventDesc and getOEMSensorTypeDesc from the
// record's fields and a context alone.
void decodeEventDesc(const EventContext& context, BYTE sensorNumber, BYTE sensorType,
                     BYTE eventDirType, BYTE ed1, BYTE ed2, BYTE ed3, char* type, BYTE* severity,
                     char* eventID, char* desc);
void oemEventDetail(const EventContext& context, BYTE sensorType, BYTE sensorNumber,
                    BYTE eventDirType, BYTE ed1, BYTE ed2, BYTE ed3, char* desc);

// Outputs: type (64 bytes, holding the sensor type name already for types
// below 2Dh), severity, event ID (16 bytes), description (256 bytes).
void getEventDesc(BYTE sensorNumber, BYTE sensorType, BYTE eventDirType, BYTE ed1, BYTE ed2,
                  BYTE ed3, char* type, BYTE* severity, char* eventID, char* desc);
// "Deassertion" or "Assertion"; buffer of at least 12 bytes.
void getEventDir(BYTE eventDirType, char* buffer);
// The OEM detail step on a description of 256 bytes.
void getOEMSensorTypeDesc(BYTE sensorType, BYTE sensorNumber, BYTE eventDirType, BYTE ed1,
                          BYTE ed2, BYTE ed3, char* desc);

// ---- board identification ----
struct board_oem_id {
    BYTE ms;
    BYTE ls;
    char board_name[32];
};
extern const board_oem_id orv_board_id[];
extern const std::size_t kBoardIdCount;

constexpr BYTE kBoardIdUnset = 0x99;  // the BMC reports board ID 0000h

extern char boardName[32];
extern int boardType;

BYTE getBoardID();
// The name of the first table row for the ID, or null when the table lacks it.
const char* findBoardName(BYTE ms, BYTE ls);
// DIMM-location format class (0-6) of a board model name.
int boardTypeOfName(const char* name);
// The DIMM location text of one class, for a description append.
void dimmLocationText(int boardClass, BYTE ed2, BYTE ed3, char* text, std::size_t size);

#endif
