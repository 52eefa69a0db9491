// Sensor repository commands: the handlers of -sdr, -sdr full, -sdr ver and
// -sdr del, and the function that examines the words after -sdr.
#ifndef VARNOLT_VARNOLT_SDR_H
#define VARNOLT_VARNOLT_SDR_H

#include "orvipmi.h"

int bmc_GetSDR(BOOL isFull);
int bmc_GetSDRVer();
int bmc_SetSDRVer(BYTE majorVer, BYTE minorVer);
int bmc_DeleteSDRRecord(int sdrRecord);

// The forms of -sdr.
int sdrForms(int argc, char** argv);

#endif
