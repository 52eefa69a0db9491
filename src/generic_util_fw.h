// Identification and maintenance requests: firmware, BIOS and CPLD versions,
// self test, the host's system MAC addresses, fan mode, lockdown setting and
// chassis intrusion.  Part of the generic_util unit (included at the end of
// generic_util.h).
#ifndef VARNOLT_GENERIC_UTIL_FW_H
#define VARNOLT_GENERIC_UTIL_FW_H

#include <cstddef>
#include <cstdint>

#include "orvipmi.h"

// Text buffers the identification requests fill (terminator included).
constexpr std::size_t kFirmwareBuildLength = 10;    // the build date text
constexpr std::size_t kFirmwareBuildTextSize = 16;
constexpr std::size_t kBiosVersionTextSize = 32;
constexpr std::size_t kBiosVersionMaxLength = 31;   // longer replies are refused
constexpr std::size_t kBiosBuildLength = 10;
constexpr std::size_t kBiosBuildTextSize = 16;
constexpr std::size_t kCpldVersionBytes = 3;

// Reply bytes that the readers rely on.
namespace fwreply {
constexpr std::size_t kOemRevision = 12;      // three 32-bit numbers
constexpr std::size_t kFirmwareBuild = 30;    // the date is bytes 20..29
constexpr std::size_t kFirmwareBuildOffset = 20;
constexpr std::size_t kSelfTest = 2;
constexpr std::size_t kCpldRegister = 1;
constexpr std::size_t kQzrCpld = 3;
constexpr std::size_t kGoldenCpld = 3;
constexpr std::size_t kMacCount = 4;          // count in byte 3
constexpr std::size_t kSystemMac = 10;        // MAC in bytes 4..9
constexpr std::size_t kSystemMacOffset = 4;
constexpr std::size_t kFanMode = 1;
}  // namespace fwreply

// The most further system MACs the BMC may list.
constexpr int kMaxOtherSystemMacs = 12;

// Firmware and BIOS identification.
BYTE getOEMIPMIFirmwareRevision(BYTE* respBuf, std::size_t respBufSize, DWORD* respLength);
// firmwareBuild: kFirmwareBuildTextSize bytes; the 10 date characters, terminated.
BYTE getFirmwareBuild(char* firmwareBuild);
// biosVer: kBiosVersionTextSize bytes, zero-filled by the caller.
BYTE getBIOSVer(char* biosVer);
// biosBuild: kBiosBuildTextSize bytes; at most 10 characters, terminated.
BYTE getBIOSBuild(char* biosBuild);

// Get Self Test Results: bytes 0 and 1 (a shorter reply is a failed request).
BYTE getSelfTest(BYTE* respBuf, std::size_t respBufSize);

// CPLD registers and versions.
BYTE getCPLDCommand(BYTE level, BYTE* respBuf, std::size_t respBufSize);
BYTE getPurleyCPLDCommand(BYTE level, BYTE* respBuf, std::size_t respBufSize);
BYTE getTatlowCPLDCommand(BYTE level, BYTE* respBuf, std::size_t respBufSize);
BYTE getQzrCPLDCommand(BYTE* respBuf, std::size_t respBufSize, DWORD* respLength);
BYTE getGoldenCPLDCommand(BYTE* respBuf, std::size_t respBufSize, DWORD* respLength);
// The main-board CPLD version into cpldBytes[0..2]; bytes no source
// answered for keep the caller's values.
void getMBCPLDBytes(BYTE* cpldBytes);

// The host's system LAN MAC addresses.
BYTE getNumberOfMacCount(BYTE* count);
BYTE getSystemMACAddress(BYTE* address);  // 6 bytes
// On success *macCount is the BMC's listed count and respBuf holds the MAC
// records (6 bytes each) that followed it; *respLength their byte count.
BYTE getOtherSystemMACAddress(BYTE* macCount, BYTE* respBuf, std::size_t respBufSize,
                              DWORD* respLength);

// Fan speed mode.
BYTE getFanSpeedMode(BYTE* respBuf, std::size_t respBufSize);
BYTE setFanSpeedMode(BYTE mode);
BYTE getFanSpeedModeCapabilityCommand(BYTE* respBuf, std::size_t respBufSize, DWORD* respLength);

// OEM command of the system lockdown setting (set here, read by the pre-checks).
constexpr BYTE kCmdOemLockdown = 0xA0;

// System lockdown (the query is with the pre-checks) and chassis intrusion.
BYTE setSystemLockdownMode(BYTE mode);
BYTE clearChassisIntrusion();

#endif
