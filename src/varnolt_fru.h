// FRU commands: the handlers of -fru, -sbbfru and -sbbinfo, and one function
// per option word that examines the words after it and calls the handler.
#ifndef VARNOLT_VARNOLT_FRU_H
#define VARNOLT_VARNOLT_FRU_H

#include "orvipmi.h"

extern const char* const sbbFRUShortFields[10];
extern const char* const sbbFRUFields[10];

int bmc_GetFRUInfo();
int bmc_GetFRUList();
int bmc_GetFRUField(const char* field);
int bmc_SetFRUField(const char* field, const char* value);
int bmc_BackupFRU(const char* fileName);
int bmc_RestoreFRU(const char* fileName);
int bmc_BackupFRUToText(const char* fileName);
int bmc_RestoreFRUFromText(const char* fileName);
int bmc_DMIToFRU(char* const* values);  // the fourteen values in order
void writeDMIToFRU(char* const* values);
int bmc_GetFRUVer();
int bmc_SetFRUVer(BYTE major, BYTE minor);
int bmc_ShowChassisTypeHelp();
void showChassisTypeHelp();
int bmc_ShowFRUHelp();
void showFRUHelp();

int bmc_GetSBBFRUField(BYTE index);
int bmc_GetSBBFRUList();
void printSBBFRUList();
int bmc_SetSBBFRUField(BYTE index, const char* value);
int bmc_GetSBBInfo();
void printSBBInfo(const char* productSerial);

// Option forms: argv[1] is the option word; each returns the exit status.
int fruForms(int argc, char** argv);
int sbbForms_sbbfru(int argc, char** argv);
int sbbForms_sbbinfo(int argc, char** argv);

#endif
