// BMC cold reset and factory defaults (-r, -fd, -fdl, -fde) with the wait
// for the BMC to come back, and the host reset and soft shutdown from a
// chosen boot device (-reset, -soft).
#ifndef VARNOLT_VARNOLT_RESET_H
#define VARNOLT_VARNOLT_RESET_H

#include <string>

#include "generic_util.h"

// Names of the boot device indexes, as the -reset and -soft help lists them.
extern const char* const bootDevices[kBootDeviceCount];

// Handlers; each returns the exit status.
int bmc_ColdReset();
int bmc_FactoryDefault();
int bmc_FactoryDefaultAll(int bypassFRU);
int bmc_RemoveFactoryPasswordSetting(BYTE option);
int bmc_RemoveFactoryPasswordSettingToPELRO();
int waitBMCWakeup();
int bmc_SystemReset(BYTE index);
int bmc_SystemSoftShutDown(BYTE index);

// Option forms: argv[1] is the option word; each returns the exit status.
int resetForms_r(int argc, char** argv);
int resetForms_fd(int argc, char** argv);
int resetForms_fdl_fde(int argc, char** argv);
int resetForms_reset_soft(int argc, char** argv);

// Pure pieces of the above, kept apart for testing.
// The boot device list for a platform code.
std::string bootDeviceListText(BYTE platformCode);
// An index word: wholly a decimal number (an overflowing one saturates).
bool parseBootIndex(const char* text, long long* index);
// The refusal for an index out of the platform's bound, or null.
const char* bootIndexBoundMessage(long long index, BYTE platformCode);

#endif
