// Node Manager in the Management Engine: discovery of the ME through the
// BMC's sensor data repository, the bridged request, the ME and OEM
// requests and their printers.
#ifndef VARNOLT_NM_UTIL_H
#define VARNOLT_NM_UTIL_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "orvipmi.h"

constexpr std::size_t kNmDataSize = 18;

extern BYTE nmSlaveAddress;
extern BYTE nmChannel;
extern BYTE nmData[kNmDataSize];
extern const char* nmErrorMessage[6];

// The stored ME replies: position p holds reply byte p - 1.
extern BYTE nmDeviceID[16];
extern BYTE nmVersion;
extern BYTE nmSELTime[16];
extern BYTE nmSelfTestData[3];
extern BYTE nmListImagesInfo[10];
extern BYTE hostCPUData[25];
// Bytes stored by the last Host CPU Data request (slot included).
extern DWORD hostCPUDataLength;
extern BYTE pState[2];
extern BYTE tState[2];
extern int cpuSocketCount;
extern BYTE tjMax[4];
extern BOOL extended;
extern BYTE cpuTempData[16];
extern BYTE memTempData[512];
// Not bridged: reply byte n at n.
extern BYTE oemPower[3];
extern BYTE oemTemp[3];
extern const char* platform[25];

// The IPMB request frame of the message path.
struct ipmb_data_fields {
    unsigned char channel;
    unsigned char rsSA;
    unsigned char netFn;
    unsigned char chk1;
    unsigned char rqSA;
    unsigned char rqSeq;
    unsigned char cmd;
    const unsigned char* data;
    unsigned short dataLength;
    unsigned char chk2;
};

// Message path result codes.
constexpr BYTE kNmSendFailed = 0x31;
constexpr BYTE kNmNoMessage = 0x32;
constexpr BYTE kNmGetMessageFailed = 0x33;

// Discovery result codes.
constexpr BYTE kNmRepositoryInfoFailed = 0x10;
constexpr BYTE kNmReservationFailed = 0x11;
constexpr BYTE kNmNoRecord = 0x30;

BYTE runNMCmd(BYTE netFn, BYTE cmd, const BYTE* data, int dataLength, BYTE* respBuf,
              std::size_t respBufSize, DWORD* respLength);
// The same request described as a value: the reply in the slot layout; a
// success with fewer than request.minReply reply bytes (the slot not
// counted) is FFh, and a failure leaves `reply` untouched and *replyLength 0.
BYTE runNMCmd(const IpmiRequest& request, ReplyBuffer& reply, DWORD* replyLength);
BYTE detectNM();
// mode 1: header checksum (rsSA, netFn); mode 2: body checksum (rqSA, rqSeq,
// cmd, data).  Two's complement of the sum, modulo 256.
BYTE checkSum(BYTE mode, ipmb_data_fields idf);
BYTE sendMessage(ipmb_data_fields idf);
BYTE getMessageFlag(BYTE* respBuf, std::size_t respBufSize, DWORD* respLength);
BYTE getMessage(BYTE* respBuf, std::size_t respBufSize, DWORD* respLength);
BYTE clearMessage();
void detectNMStatus();
void printNMErrMessageAndExit(BYTE cCode);
void printNMSDR();

BYTE getDeviceID();
BYTE getSELTime();
BYTE nmSelfTest();
BYTE nmReset();
BYTE nmReset2Default();
BYTE nmUpdateMode();
BYTE listImagesInfo(BYTE image);
BYTE getMaxCPUState();
BYTE getNumberOfCPUStates();
BYTE getHostCPUData();
BYTE getTjMax(BYTE cpuLocation);
BYTE sendRawPECI(BYTE cpuLocation);
BYTE getCPUMemTemp();
BYTE oemGetPower();
BYTE oemGetTemp();

void printDeviceID();
void printSELTime();
void printNMSelfTestResult();
void printImagesInfo();
void printHostCPUData();
void printCPUMEMTemp();
void printOEMPower();
void printOEMTemp();

// Texts of the printers.  `reply` points at reply byte 0 (after the
// completion code); `length` bytes of it are valid, the rest read as 0.
std::string formatNMSDR(const BYTE* data, std::size_t length);
std::string formatDeviceID(const BYTE* reply);          // 15 bytes
std::string formatSelfTestResult(BYTE code, BYTE detail);
std::string formatImagesInfo(const BYTE* reply);        // 9 bytes
std::string formatHostCPUData(const BYTE* reply);       // 23 bytes
// CPU lines from the readings and TjMax of CPUs 0 to 3, DIMM lines from the
// 512 memory positions (wide: 8 channels of 32 positions per CPU).
std::string formatCPUMEMTemp(const BYTE* cpu, const BYTE* memory, const BYTE* tj, bool wide);
// The standard library's asctime text of a UTC time, without time_t.
std::string formatAscTime(uint32_t seconds);

#endif
