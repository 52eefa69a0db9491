// Identification and maintenance commands: the handlers of -ver, -selftest,
// -summary, -fan, -lockdown and -clrint, and one function per option word
// that examines the words after it and calls the handler.
#ifndef VARNOLT_VARNOLT_FW_H
#define VARNOLT_VARNOLT_FW_H

#include <cstddef>
#include <string>
#include <vector>

#include "orvipmi.h"

// Firmware, BIOS and CPLD identification, self test.
int bmc_GetFirmwareRevision();
int printIPMIStdFirmwareRevision();
int printIPMIOEMFirmwareRevision();
int printIPMIYd4FirmwareRevision();
int printYn7Yn8BMCFirmwareRevision();
int bmc_GetCPLDVersion();  // no option reaches it
int bmc_GetSelfTest();
void printSelfTestResult(const BYTE* testResult);

// Summary page.
int bmc_Summary();

// Fan mode, system lockdown and chassis intrusion.
int bmc_GetFanSpeedMode();
int bmc_SetFanSpeedMode(BYTE mode);
void printFanSpeedParameter();
int bmc_GetSystemLockdownMode();
int bmc_SetSystemLockdownMode(BYTE mode);  // no option reaches it
int bmc_ClearChassisIntrusion();

// Option forms: argv[1] is the option word; each returns the exit status.
int fwForms_ver(int argc, char** argv);
int fwForms_selftest(int argc, char** argv);
int fwForms_summary(int argc, char** argv);
int fwForms_fan(int argc, char** argv);
int fwForms_lockdown(int argc, char** argv);
int fwForms_clrint(int argc, char** argv);

// Pure pieces of the above, kept apart for testing.  Device ID texts take
// the Get Device ID reply and its length (at least 4 bytes).
std::string stdFirmwareVersionText(const BYTE* deviceId, std::size_t length);
std::string yn7Yn8FirmwareVersionText(const BYTE* deviceId, std::size_t length);
std::string yd4FirmwareVersionText(const BYTE* deviceId);  // at least 12 bytes
std::string oemFirmwareVersionText(const BYTE* revision);  // 12 bytes
// The summary's firmware revision field ("" when the reply is too short).
std::string summaryFirmwareRevision(const BYTE* deviceId, std::size_t length, bool yn7Yn8);
// A build date "YYYY-MM-DD" as "MM/DD/YYYY"; any other text as it is.
std::string summaryBuildTime(const char* buildText);
// The self-test report of reply bytes 0 and 1.
std::string selfTestText(BYTE result, BYTE detail);
// Current-mode name ("" above 7) and supported-list line of a fan mode.
const char* fanModeName(BYTE mode);
const char* fanModeListLine(BYTE mode);
// The mode listing after the current mode, from the capability query.
std::string fanModesText(BYTE completionCode, const BYTE* capability, std::size_t length);
// A fan mode word: wholly a decimal number, 0..7.
bool parseFanMode(const char* text, BYTE* mode);
// Whether mode may be set, given the capability query's result.
bool isFanModeSettable(BYTE completionCode, const BYTE* capability, std::size_t length, BYTE mode);
const char* lockdownModeName(BYTE mode);
// "%02X:...:%02X" of a MAC whose last byte is printed as that byte plus
// increment (a sum past FFh shows as the whole number).
std::string systemMacText(const BYTE* mac, unsigned int increment);
// The further system MAC texts listed by the BMC: false when its count is
// beyond what it may list (the caller's unknown error).  A count of 0 or FFh,
// or records missing from the reply, list none.
bool otherSystemMacTexts(BYTE count, const BYTE* records, std::size_t length,
                         std::vector<std::string>* texts);
// "%02X.%02X.%02X" of three CPLD bytes.
std::string cpldVersionText(const BYTE* cpldBytes);

#endif
