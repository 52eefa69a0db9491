// FRU inventory.
#include "fru_util.h"

BOOL isMidFRU = 0, vrxFlag = 0;
BYTE fruFlag = 0;
