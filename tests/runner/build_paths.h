// Tool locations handed in by the build; each runner may override them.
#ifndef VARNOLT_TESTS_BUILD_PATHS_H
#define VARNOLT_TESTS_BUILD_PATHS_H

#include "caselib.h"

#ifndef VARNOLT_BMCSIM
#define VARNOLT_BMCSIM ""
#endif
#ifndef VARNOLT_BIN
#define VARNOLT_BIN ""
#endif
#ifndef VARNOLT32_BIN
#define VARNOLT32_BIN ""
#endif
#ifndef VARNOLT_CASES_DIR
#define VARNOLT_CASES_DIR ""
#endif
#ifndef VARNOLT_BOARDS_DIR
#define VARNOLT_BOARDS_DIR ""
#endif

inline cases::Config buildConfig() {
    cases::Config c;
    c.paths.bmcsim = VARNOLT_BMCSIM;
    c.paths.boardsDir = VARNOLT_BOARDS_DIR;
    c.varnolt = VARNOLT_BIN;
    c.varnolt32 = VARNOLT32_BIN;
    c.casesDir = VARNOLT_CASES_DIR;
    return c;
}

#endif
