// Power management commands: the handlers and forms of -nm (Node Manager in
// the Management Engine, reached over IPMB) and -dcmi.
#ifndef VARNOLT_VARNOLT_NM_H
#define VARNOLT_VARNOLT_NM_H

#include "orvipmi.h"

// -dcmi
int bmc_ListCapabilities();
int bmc_GetDCMIPower();
int bmc_GetDCMICtlIDString();
int bmc_SetDCMICtlIDString(char* str);

// -nm
int bmc_GetNMSDR();
int bmc_GetDeviceID();
int bmc_GetSELTime();
int bmc_NMSelfTest();
int bmc_NMReset();
int bmc_NMReset2Default();
int bmc_NMUpdateMode();
int bmc_ListImagesInfo();
int bmc_GetPTState(char state);
int bmc_GetHostCPUData();
int bmc_CPUMemTemp();
int bmc_OEMGetPower();
int bmc_OEMGetTemp();

// Option forms: argv[1] is the option word; each returns the exit status.
int nmForms(int argc, char** argv);
int dcmiForms(int argc, char** argv);

#endif
