// Chassis controller commands: the handlers of -px and the function that
// examines the words after the option word.
#ifndef VARNOLT_VARNOLT_PX_H
#define VARNOLT_VARNOLT_PX_H

int bmc_GetPXField(const char* field);
int bmc_SetPXField(const char* field, const char* value);
int bmc_GetPXNodeID();
int bmc_PXInfo(int type);
int bmc_GetBPLocation();
int bmc_GetChassisLocation();

// Option forms: argv[1] is the option word; returns the exit status.
int pxForms(int argc, char** argv);

#endif
