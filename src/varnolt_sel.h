// System event log commands: the handlers of -sel and its forms.
#ifndef VARNOLT_VARNOLT_SEL_H
#define VARNOLT_VARNOLT_SEL_H

#include <cstdint>
#include <ctime>
#include <string>

#include "orvipmi.h"
#include "sel_util.h"

int bmc_GetSELInfo();
// startTime 0 lists every record; -1 selects the tabular form.
int bmc_GetSELList(time_t startTime);
int bmc_GetSELRaw();
int bmc_ClearAllSEL();

void printSELInfo();
void printSELAllocationInfo();
void printSELs(time_t startTime);
void printSELRaw();

// -sel: argv[1] is the option word; returns the exit status.
int selForms(int argc, char** argv);

// Pure pieces, kept apart for testing.
// A SEL time stamp as UTC time text, "%Y-%m-%d %X" (dash) or "%Y/%m/%d %X".
std::string selTimeText(std::uint32_t stamp, char dateSeparator);
// The SEL info text of a last-addition (withNotAvailable) or last-erase stamp.
std::string selInfoStampText(std::uint32_t stamp, bool withNotAvailable);
// One listing entry (record `number` of the cache, 16 bytes) as printed:
// sensorName is the SDR name ("" when none); olderFamily leaves out severity
// and event ID; the context is the decoder's.
std::string selListingEntry(int number, const BYTE* record, const char* sensorName,
                            bool olderFamily, const EventContext& context);

#endif
