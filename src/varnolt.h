// Front end: messages, handlers and the help tree.
#ifndef VARNOLT_VARNOLT_H
#define VARNOLT_VARNOLT_H

#include "orvipmi.h"

// Message helpers.
void printGetErrorMessage(const char* str, BYTE cCode);
void printSetErrorMessage(const char* str, BYTE cCode);
void printOtherErrorMessage(const char* str, BYTE cCode);
void printNotSupportedMessage();
void printOtherNotSupportedMessage(const char* str);
[[noreturn]] void printUnknownErrorAndExit();
BYTE doneAndReturnZero();
void confirmIPMIFirmwareRev();
void printKCSPrivilege();

int bmc_ExecRawCmd(int argc, char** argv);

// Usage outcomes; each prints and returns 31.
int optionHelp(const char* optionWord);
int usageError(const char* optionWord);
int invalidOption();

// Pre-checks.  Each ends the process itself when it refuses.
void confirmParmIsHelpAndExit(int argc, char** argv);  // tests argv[argc-1]
void checkSystemLockdownMode();
void checkAddressfProtocol();
BYTE getSystemLockdownMode(BYTE* mode);
BYTE getAddressProtocol(BYTE* protocol);

// The scanning read of numeric words: false when the text holds no number at
// all; otherwise the leading number (its range is the caller's to check).
bool scanNumber(const char* text, long long* value);

// Help printers.
void showApplicationInfo(int invalidCmd);
void printAllArgument();
void printSubArgument(const char* targetArg, int invalidCmd);

#endif
