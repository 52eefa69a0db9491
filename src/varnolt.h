// Front end: messages, handlers and the help tree.
#ifndef VARNOLT_VARNOLT_H
#define VARNOLT_VARNOLT_H

#include <ctime>

#include "orvipmi.h"

// Message helpers.
void printGetErrorMessage(const char* str, BYTE cCode);
void printSetErrorMessage(const char* str, BYTE cCode);
void printOtherErrorMessage(const char* str, BYTE cCode);
// The handlers' usual end after a failed request: the message, then status 11.
int failedGet(const char* str, BYTE cCode);
int failedSet(const char* str, BYTE cCode);
int failedOther(const char* str, BYTE cCode);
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

// The filtered event listing "OPTION list -y|-m|-d n" (argc 5): checks n,
// computes the start time and runs the listing from it; prints the no-event
// line when the listing printed no record.  Returns the exit status.
int runFilteredListing(int argc, char** argv, int (*listing)(time_t startTime));
// The count n of a filtered listing: wholly a decimal number and at least 1
// (an overflowing count saturates).
bool parseListingCount(const char* text, long long* count);
// "Year", "Month" or "Day" for "-y", "-m", "-d"; null for any other word.
const char* listingPeriodName(const char* periodWord);

// Option forms.  Each option word's forms are one function, named after the
// area and the word (for example lanForms_m), that checks the words after the
// option, runs the pre-checks they ask for and returns the handler's status;
// main calls it at the word's step.  Areas declare theirs here.

// The program's version: "-v" prints it and the banner names it.
inline constexpr char kProgramVersion[] = "1.38.0";

// Help printers.
void showApplicationInfo(int invalidCmd);
void printAllArgument();
void printSubArgument(const char* targetArg, int invalidCmd);

#endif
