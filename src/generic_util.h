// Platform detection, shared utilities and the generic BMC requests.
#ifndef VARNOLT_GENERIC_UTIL_H
#define VARNOLT_GENERIC_UTIL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "orvipmi.h"

// Exit statuses of the whole program.
constexpr int kStatusOk = 0;
constexpr int kStatusFailed = 11;        // a BMC request failed or its reply was unusable
constexpr int kStatusBadInput = 12;
constexpr int kStatusUnsupported = 13;   // platform or function not supported
constexpr int kStatusBridgeFailed = 14;  // Node Manager bridged message path
constexpr int kStatusHka = 15;           // host agent not running, or refused on its path
constexpr int kStatusLockdown = 16;
constexpr int kStatusDeviceSetup = 21;
constexpr int kStatusUsage = 31;         // help or usage shown
constexpr int kStatusNoImage = 41;       // firmware image cannot be opened
constexpr int kStatusNotRoot = 42;

extern BYTE version;
extern BOOL printEventLogHeader;

constexpr BYTE kVersionUnknown = 0x79;

// Detection requests.
BYTE getSystemGUIDCommand(BYTE* respBuf, std::size_t respBufSize, DWORD* respLength);
BYTE getIPMIRMCPPlus(BYTE* respBuf, std::size_t respBufSize, DWORD* respLength);
BYTE getIPMIRMCP(BYTE* respBuf, std::size_t respBufSize, DWORD* respLength);
BYTE getIPMIDeviceId(BYTE* respBuf, std::size_t respBufSize, DWORD* respLength);

// GUID classifiers: platform code, or kVersionUnknown.
BYTE isOSAGUID(const BYTE* guid);
BYTE isPepperconGUID(const BYTE* guid);
BYTE isAMIGUID(const BYTE* guid);
BYTE isRenesasATENGUID(const BYTE* guid);
BYTE isOpenBMCGUID(const BYTE* guid);
BYTE isATENGUID(const BYTE* guid);

BYTE getIPMIVersion();
void validateSupport();
int checkLatestGUID();
int isSupportedIPMISummary();
int isOpenBMC();
int isYn7Yn8();
int isYd7Platform();
int isBeforeYd7();

// Utilities.
void orv_sleep(unsigned int milliSeconds);
void orv_getch();
// Cuts str in place; stores at most slots token pointers; returns the number stored.
std::size_t split(char** arr, std::size_t slots, char* str, const char* del);
void strAppend(char* _Dst, std::size_t _Size, const char* _Src);
char* strremove(char* str, const char* sub);
char* trim(char* str);
// The result is allocated with malloc; the caller frees it.
char* base64_encode(const char* str);
// Start of a listing limited to the last value days/months/years; prints the
// 1970 message and returns -1 when that start lies before 1970.
time_t dateCalc(const char* filter, long value);
// The calculation itself, for the time now and the local offset text ("+HHMM"
// or "-HHMM"; any other length applies no offset).  False when the start lies
// before 1970.
bool dateCalcAt(std::int64_t now, const char* offsetText, const char* filter, std::int64_t value,
                std::int64_t* start);

// Formats into dst, cut to its size with the terminator kept: the cut is the
// intended result where a composed text outgrows its field.
template <typename... Args>
void formatCut(char* dst, std::size_t size, const char* fmt, Args... args) {
    char text[1024];
    std::snprintf(text, sizeof text, fmt, args...);
    const std::size_t n = strnlen(text, size - 1);
    std::memcpy(dst, text, n);
    dst[n] = '\0';
}
// Formats and appends to out; one piece holds at most 255 characters.
void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

BYTE getKCSAccess(BYTE* respBuf, std::size_t respBufSize, DWORD* respLength);

// Raw request command.
BYTE exec_raw_cmd(int argc, char** argv, BYTE* respBuf, std::size_t respBufSize, DWORD* respLength);

#include "generic_util_lan.h"
#include "generic_util_fw.h"
#include "generic_util_file.h"
#include "generic_util_reset.h"

#endif
