// Power-supply and battery commands: -pminfo, -psfruinfo, -psrvqinfo,
// -autodischarge and -discharge.
#ifndef VARNOLT_VARNOLT_PMBUS_H
#define VARNOLT_VARNOLT_PMBUS_H

#include "orvipmi.h"

int bmc_GetPMBusInfo(BOOL isFull);
int bmc_GetPMBusInfoFRU();
int bmc_GetBatteryInfo();
int bmc_AutoDischarge(int module, int day);
int bmc_Discharge(int module);

// Both return false when a status read of a listed supply failed.
bool printPMBusInfo(int moduleCount, BOOL isFull);
void printPMBusInfoFRU(int moduleCount);
void printBatteryInfo(int batteryCount);
void printStatus_PM1_2(BYTE value);
void printStatus_Old_Ps(BYTE value);
void printStatus_B0Addr_PM1_2(BYTE statusLow, BYTE statusHigh);
bool printDetailStatus_B0Addr_PM1_2(int index, BYTE statusLow, BYTE statusHigh);

// Option forms: argv[1] is the option word; each returns the exit status.
int pmbusForms_pminfo(int argc, char** argv);
int pmbusForms_psfruinfo(int argc, char** argv);
int pmbusForms_psrvqinfo(int argc, char** argv);
int pmbusForms_autodischarge(int argc, char** argv);
int pmbusForms_discharge(int argc, char** argv);

#endif
