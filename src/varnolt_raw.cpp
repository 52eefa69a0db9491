// The raw request command: one request typed in hexadecimal, its reply data
// printed in hexadecimal.
#include <cstdio>

#include "generic_util.h"
#include "varnolt.h"

int bmc_ExecRawCmd(int argc, char** argv) {
    ReplyBuffer reply{};
    DWORD length = 0;
    const BYTE cc = exec_raw_cmd(argc, argv, reply.data(), reply.size(), &length);
    if (cc != 0) {
        printOtherErrorMessage("IPMI command not completed normally", cc);
        return 11;
    }
    const std::size_t shown = length < reply.size() ? length : reply.size();
    for (std::size_t i = 0; i < shown; ++i) std::printf("%02X ", reply[i]);
    std::putchar('\n');
    return 0;
}
