// Entry point.  Temporary frame: only "-raw" with two or more words until the
// full option dispatch lands.
#include <cstring>

#include "varnolt.h"

int main(int argc, char** argv) {
    waitBMCWakeupFlag = 0;
    if (argc >= 4 && std::strcmp(argv[1], "-raw") == 0) return bmc_ExecRawCmd(argc, argv + 2);
    return 31;
}
