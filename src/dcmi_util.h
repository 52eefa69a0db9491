// Data center manageability requests (group extension DCh): capability
// parameters, the system power reading and the management controller
// identifier string, with their printers.
#ifndef VARNOLT_DCMI_UTIL_H
#define VARNOLT_DCMI_UTIL_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "orvipmi.h"

constexpr std::size_t kDcmiInfoSize = 18;
constexpr std::size_t kDcmiIdStringMax = 16;

// The last DCMI reply (reply byte n at n).
extern BYTE dcmiInfo[kDcmiInfoSize];
// Headings (column 0) and item names of the printers.
extern const char dcmiArray[10][8][64];
extern const char* C;
extern const char* NC;
extern const char* A;
extern const char* NP;
extern const char* AL;
extern const char* S;
extern const char* NS;

BYTE getCapabilities(BYTE parameter);
BYTE getPowerReading();
BYTE getControllerIDString();
BYTE setControllerIDString(const char* str);

void printDCMICapabilities();
void printPlatformAttributes();
void printOptPlatformAttributes();
void printManageabilityAccessAttributes();
void printPowerReading();
void printControllerIDString();

// Texts of the printers, from a DCMI reply of kDcmiInfoSize bytes.
std::string formatDCMICapabilities(const BYTE* info);
std::string formatPlatformAttributes(const BYTE* info);
std::string formatOptPlatformAttributes(const BYTE* info);
std::string formatManageabilityAccessAttributes(const BYTE* info);
std::string formatPowerReading(const BYTE* info);
// The identifier text of a Get Controller ID String reply (length in byte 1,
// text from byte 2), "(Empty)" for none; nothing when the length exceeds 16.
std::optional<std::string> formatControllerIDString(const BYTE* info);
// "YYYY/MM/DD HH:MM:SS" of seconds since 1970, in UTC, for the whole 32-bit range.
std::string formatUtcTimestamp(uint32_t seconds);
// Broken-down UTC time of seconds since 1970 (no time_t: identical on 32-bit).
struct UtcTime {
    int year, month, day, hour, minute, second, weekday;  // month 1-12, weekday 0 = Sunday
};
UtcTime utcTimeOf(int64_t seconds);

#endif
