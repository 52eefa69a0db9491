// File transfer and maintenance commands: the handlers of -conf, -mel,
// -generalfiledownload and -generalfileupload with their option forms, and
// the maintenance handlers that no option reaches.
#ifndef VARNOLT_VARNOLT_FILE_H
#define VARNOLT_VARNOLT_FILE_H

#include <ctime>

#include "orvipmi.h"

int bmc_ConfigurationDownload(const char* fileName, BYTE optionCode);
int bmc_ConfigurationUpload(const char* fileName, BYTE optionCode);

int bmc_ListSysLog(time_t filterTimeStamp);
// Parses and prints one log line (isQZR picks the layout).
void printMEL(long long index, const char* melStr, const char* filterDateStr);
int bmc_ClearManagementEventLog(int withLog);
int bmc_ClearSystemEventLog();

int bmc_4kdump(const char* filename);
int bmc_4kwrite(const char* filename);
int bmc_GetBPModelNumber();
int bmc_SetBPModelNumber(const char* modelNumber);
int bmc_GetChassisNameOfSerial();
int bmc_SetChassisNameOfSerial(const char* chassisName);
int bmc_ReadingRegisters();

// The upload confirmation: prints the question and reads one word from
// standard input; true only for "y" or "Y".
bool confirmConfigurationUpload();
// Whether an answer word agrees to the upload.
bool isUploadConsent(const char* word);
// A type word that is wholly a hexadecimal number ("0x" before it allowed).
bool isHexadecimalWord(const char* word);
// The low byte of a hexadecimal type word, as the standard reading takes it.
BYTE fileTypeFromWord(const char* word);

// Option forms: argv[1] is the option word; each returns the exit status.
int fileForms_conf(int argc, char** argv);
int fileForms_mel(int argc, char** argv);
int fileForms_generalfiledownload(int argc, char** argv);
int fileForms_generalfileupload(int argc, char** argv);

#endif
