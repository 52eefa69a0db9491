// Multi-node chassis controller: the chassis micro-controller (MCU) reached
// through the BMC's master write-read on a private I2C bus, its register
// maps, detection, the chassis record and its printed tables.
#ifndef VARNOLT_PX_UTIL_H
#define VARNOLT_PX_UTIL_H

#include <cstddef>
#include <string>

#include "orvipmi.h"

// Master write-read bus byte: channel 0, private bus 3.
constexpr BYTE busID = 0x07;
constexpr BYTE slaveAddr80h = 0x80;  // chassis registers of a Plexon MCU
constexpr BYTE slaveAddr82h = 0x82;  // node registers
constexpr BYTE slaveAddr84h = 0x84;  // node IPv6 block of a Nimbrel chassis
constexpr BYTE slaveAddr86h = 0x86;  // chassis registers of a Nimbrel MCU
constexpr BYTE slaveAddrAAh = 0xAA;  // firmware update port

constexpr int kPxMaxNodes = 12;
constexpr std::size_t kPxTextWidth = 24;
constexpr std::size_t kPxNameWidth = 20;

extern BYTE mcuID;
extern BOOL isNimbrel;
extern BYTE px_BusID;
extern BYTE slaveAddr;

struct PlexonMCU {
    int configID;
    int nodeSize;
    BYTE nodeID;
    BYTE present;
    BYTE nimbrelPresent[2];
    BYTE pson;
    BYTE nimbrelNodePSOn[3];
    BYTE p12V;
    BYTE userDefineSystemName[kPxNameWidth + 1];
    BYTE systemPN[kPxTextWidth + 1];
    BYTE systemSN[kPxTextWidth + 1];
    BYTE chassisPN[kPxTextWidth + 1];
    BYTE chassisSN[kPxTextWidth + 1];
    BYTE backplanePN[kPxTextWidth + 1];
    BYTE backplaneSN[kPxTextWidth + 1];
    BYTE mcuVersion[2];
    BYTE chassisLocation[5];
    BYTE bpLocation;
    BYTE bpnID;
    BYTE bpnRevision[2];
    BYTE nodePN[kPxMaxNodes][kPxTextWidth];
    BYTE nodeSN[kPxMaxNodes][kPxTextWidth];
    BYTE ip[kPxMaxNodes][4];
    BYTE ipV6[kPxMaxNodes][16];
    BYTE power[kPxMaxNodes][2];
    BYTE current[kPxMaxNodes][2];
    BYTE cpu1Temp[kPxMaxNodes];
    BYTE cpu2Temp[kPxMaxNodes];
    BYTE systemTemp[kPxMaxNodes];
};

extern PlexonMCU plexonMCU;

// ---- Request framing -------------------------------------------------------
BYTE masterWriteReadCommand(BYTE bus, BYTE slave, BYTE readCount, const BYTE* dataToWrite,
                            int dataToWriteLength, BYTE* respBuf, std::size_t respBufSize,
                            DWORD* respLength);
BYTE sendPlexon80hCommand(BYTE readCount, const BYTE* data, int length, BYTE* respBuf,
                          std::size_t respBufSize);
BYTE sendPlexon82hCommand(BYTE readCount, const BYTE* data, int length, BYTE* respBuf,
                          std::size_t respBufSize);
BYTE sendPlexon86hCommand(BYTE readCount, const BYTE* data, int length, BYTE* respBuf,
                          std::size_t respBufSize);
BYTE sendPlexonAAhCommand(BYTE readCount, const BYTE* data, int length, BYTE* respBuf,
                          std::size_t respBufSize);
BYTE sendNimbrelPlexon82hCommand(BYTE readCount, BYTE page, const BYTE* data, int length,
                                 BYTE* respBuf, std::size_t respBufSize);
BYTE sendNimbrelPlexon84hCommand(BYTE readCount, BYTE page, const BYTE* data, int length,
                                 BYTE* respBuf, std::size_t respBufSize);

// ---- Detection ---------------------------------------------------------------
BOOL isSupportPlexonCommand();

// ---- Chassis register reads (slave 86h on a Nimbrel chassis, else 80h) -------
BYTE getNodeID();
BYTE getConfigID();
BYTE getBPLocation();
BYTE getNodePresent();
BYTE getNodePSOn();
BYTE getNode12V();
BYTE getBPNID();
void getNimbrelNodePresent(BYTE* value, std::size_t size);
void getNimbrelNodePSOn(BYTE* value, std::size_t size);
void getMCUVersion(BYTE* value);
void getBPNRevision(BYTE* value);
void getChassisLocation(BYTE* value);
// Text fields of width + 1 bytes.
void getUserDefineSystemName(BYTE* field);
void getSystemPN(BYTE* field);
void getSystemSN(BYTE* field);
void getChassisPN(BYTE* field);
void getChassisSN(BYTE* field);
void getBackplanePN(BYTE* field);
void getBackplaneSN(BYTE* field);

// ---- Node register reads (nodeIndex counted from 0) --------------------------
void getNodePN(BYTE nodeIndex, BYTE* field);
void getNodeSN(BYTE nodeIndex, BYTE* field);
void getNodeIP(BYTE nodeIndex, BYTE* field);
void getNodePower(BYTE nodeIndex, BYTE* field);
void getNodeCurrent(BYTE nodeIndex, BYTE* field);
BYTE getNodeCPU1Temp(BYTE nodeIndex);
BYTE getNodeCPU2Temp(BYTE nodeIndex);
BYTE getNodeSystemTemp(BYTE nodeIndex);
void getNimbrelNodePN(BYTE nodeIndex, BYTE* field);
void getNimbrelNodeSN(BYTE nodeIndex, BYTE* field);
void getNimbrelNodeIP(BYTE nodeIndex, BYTE* field);
void getNimbrelNodePower(BYTE nodeIndex, BYTE* field);
void getNimbrelNodeCurrent(BYTE nodeIndex, BYTE* field);
BYTE getNimbrelNodeCPU1Temp(BYTE nodeIndex);
BYTE getNimbrelNodeCPU2Temp(BYTE nodeIndex);
BYTE getNimbrelNodeSystemTemp(BYTE nodeIndex);
void getNimbrelNodeIPV6(BYTE nodeIndex, BYTE* field);

// ---- Register writes ------------------------------------------------------------
// Each returns the completion code of the first request that failed (the
// commit is not sent after a refused write), 0 when all succeeded.  A value
// longer than one request carries is written in consecutive pieces.
BYTE set80hValue(const char* value, int length, BYTE startAddress);
BYTE set80hValueWithBytes(const BYTE* value, int length, BYTE startAddress);
BYTE set80hValueWithByte(BYTE value, int length, BYTE startAddress);
BYTE set86hValue(const char* value, int length, BYTE startAddress);
BYTE set86hValueWithBytes(const BYTE* value, int length, BYTE startAddress);
BYTE set86hValueWithByte(BYTE value, int length, BYTE startAddress);
BYTE set82hValue(const char* value, int length, BYTE startAddress);
BYTE setNimbrel82hValue(const char* value, int length, BYTE startAddress, BYTE page);
BYTE setNimbrel84hValue(const char* value, int length, BYTE startAddress);
BYTE setNodePN(BYTE nodeIndex, const char* value);
BYTE setNodeSN(BYTE nodeIndex, const char* value);
BYTE setNimbrelNodePN(BYTE nodeIndex, const char* value);
BYTE setNimbrelNodeSN(BYTE nodeIndex, const char* value);
BYTE setBackPlaneModelNumber(const char* value);
BYTE setChassisName(const char* value);
// Value bytes that one register write request carries after the register.
int pxWriteChunk(bool paged);
BYTE sendPMBusCommand(BYTE readCount, const BYTE* data, int length, BYTE* respBuf,
                      std::size_t respBufSize, DWORD* respLength, BOOL retry);
int hexToBytes(const char* text, BYTE* bytes, std::size_t size);

// ---- Record and fields -------------------------------------------------------
BOOL getPlexonMCU();
BOOL getPlexonMCUNodeID();
BOOL getPXField(const char* field);
BOOL setPXField(const char* field, const char* value);
BOOL setPXField2(const char* field, const char* value1, const char* value2);
BOOL setPXBPLocation(const char* value);
BOOL setPXChassisLocation(int argc, char** argv);
BOOL getPXBPLocation();
BOOL getPXChassisLocation();
void setConfigID(const char* value);
BOOL stoutexCheck();

// ---- Tables ------------------------------------------------------------------
void printFormatedHeader();
void printFormatedString();
void printNodeFormatedHeader();
void printNodeFormatedString();
void printFieldString();
void printNodeIDString();
std::string displayIsPresent(int position);
std::string displayP12VString(int position);

// ---- Pure pieces, kept apart for testing -------------------------------------
// Node slots of a configuration id (0 for an unknown one).
int pxNodeSize(int configID);
// The MCU slot that table position p reads.
int pxNodeSlot(int configID, int position);
// The own node id as the record keeps it.
BYTE pxLoweredNodeID(int configID, BYTE nodeID);
// The second write after a string write to slave 80h.
struct PxCommit {
    BYTE reg;
    BYTE value;
    bool waitFirst;  // one second before the commit
};
PxCommit pxCommitFor(bool nimbrel, BYTE id, BYTE startAddress);
// Chassis string of width w (raw holds w bytes) into a field of w + 1 bytes.
void pxChassisText(const BYTE* raw, std::size_t width, BYTE* field);
// Node string: 24 bytes, FFh bytes become 00h.
void pxNodeText(const BYTE* raw, BYTE* field);
// A node label: a number or a letter.
struct PxLabel {
    bool letter;
    int value;
};
std::string pxLabelText(const PxLabel& label);
PxLabel pxTablePositionLabel(int configID, int nodeSize, BYTE bpLocation, int position);
PxLabel pxFieldNodeLabel(int configID, int nodeSize, BYTE bpLocation, int nodeID);
PxLabel pxOwnNodeLabel(int configID, int nodeSize, BYTE bpLocation, int nodeID);
std::string pxBPLocationText(int configID, BYTE bpLocation);
// Presence and power of table position p.
bool pxIsPresent(const PlexonMCU& mcu, bool nimbrel, int position);
bool pxIsPoweredOn(const PlexonMCU& mcu, bool nimbrel, int position);
// The cells of one position, as the node tables print them.
struct PxNodeCells {
    std::string power, ip, watts, current, cpu1, cpu2, system, ipv6;
};
PxNodeCells pxNodeCells(const PlexonMCU& mcu, bool nimbrel, int position);
std::string pxNodeTableText(const PlexonMCU& mcu, bool nimbrel);
std::string pxNodePNTableText(const PlexonMCU& mcu, bool nimbrel);
std::string pxFieldTableText(const PlexonMCU& mcu);
std::string pxOwnNodeText(const PlexonMCU& mcu);
// A configuration id text ("0x.." hexadecimal, else decimal): false when its
// low byte names no configuration.
bool pxParseConfigID(const char* text, BYTE* id);

// ---- Firmware update (no option calls it) -----------------------------------
extern int lineIndex;
extern BOOL forceUpdate;
extern BYTE enterToUpdateModeOffset;
BOOL mcuFileValidation(const char* fileName);
BOOL mcuUpdate(const char* fileName);
// The S-record method of mcuUpdate, run after the checks and the validation.
BOOL updateBySRecords(const char* fileName);
BYTE sendEnterToUpdateModeCommand();
BYTE sendHandShakeCommand(BYTE* answer);
BYTE measureMCUUpdateStatus(BYTE* status);
BYTE getMCUUpdatePercentage(BYTE* percentage);
void substr(char* destination, const char* text, std::size_t start, std::size_t count);
// Unlock registers: the usual one, and the one of MCU firmware 1.00.
constexpr BYTE kPxUnlockRegister = 0x05;
constexpr BYTE kPxUnlockRegisterV100 = 0x18;
// The handshake that the update port answers with kPxHandshakeAnswer.
constexpr BYTE kPxUnlockGuard[3] = {0x55, 0xAA, 0x5A};
constexpr BYTE kPxHandshakeGuard[3] = {0x48, 0x53, 0x4B};
constexpr BYTE kPxHandshakeAnswer[4] = {0x41, 0x43, 0x4B, 0x21};
// One S-record line: its type digit and bytes (the pairs after "Sx").
enum class PxRecordCheck { Ok, WrongFormat, Checksum };
PxRecordCheck pxParseSRecord(const char* line, char* type, BYTE* bytes, std::size_t size,
                             std::size_t* count);
// Offset of the "$VER" marker of a binary image (8 bytes, the id last), or -1.
long pxFindVersionMarker(const BYTE* image, std::size_t size);

#endif
