// FRU inventory: access, parsing, fields, images and backup files.
#ifndef VARNOLT_FRU_UTIL_H
#define VARNOLT_FRU_UTIL_H

#include "orvipmi.h"

// Mode flags of the FRU commands; main clears them for every option word
// that contains "-fru" before the word's forms are examined.
extern BOOL isMidFRU;
extern BOOL vrxFlag;
extern BYTE fruFlag;

#endif
