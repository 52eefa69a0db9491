// The program-wide messages for failed requests and unsupported functions,
// the KCS privilege report that follows an insufficient-privilege code, and
// the identity pre-check.
#include <cstdio>
#include <cstdlib>

#include "generic_util.h"
#include "varnolt.h"

namespace {


struct PrivilegeName {
    BYTE level;
    const char* name;
};
constexpr PrivilegeName kKcsPrivilegeNames[] = {
    {0x04, "Administrator"},
    {0x03, "Operator"},
    {0x02, "User"},
};
constexpr char kUnknownPrivilege[] = "Unknown";
constexpr char kCallbackPrivilege[] = "Callback";
constexpr char kPrivilegeLine[] = "The KCS control privilege level is \"%s\".\n";

const char* kcsPrivilegeName(BYTE level) {
    // A level with no row falls through to Unknown: 03h gives Operator, 01h gives Unknown.
    for (const PrivilegeName& entry : kKcsPrivilegeNames)
        if (entry.level == level) return entry.name;
    return kUnknownPrivilege;
}

void reportPrivilegeAfter(BYTE cCode) {
    if (cCode == kCcInsufficientPrivilege) printKCSPrivilege();
}

// A null pointer must not reach printf's %s, so a null name becomes an empty string.
const char* orEmpty(const char* str) { return str != nullptr ? str : ""; }

}  // namespace

void printKCSPrivilege() {
    ReplyBuffer reply{};
    DWORD length = 0;
    const BYTE cc = getKCSAccess(reply.data(), reply.size(), &length);
    if (cc == 0) {
        // reply[0] means something only when at least one byte arrived; an empty successful reply
        // is shown as Unknown.
        const char* name = length >= 1 ? kcsPrivilegeName(reply[0]) : kUnknownPrivilege;
        std::fprintf(stderr, kPrivilegeLine, name);
    } else if (cc == kCcInsufficientPrivilege) {
        // The privilege query was itself refused with D4h, which is reported as Callback. Other
        // failure codes print nothing.
        std::fprintf(stderr, kPrivilegeLine, kCallbackPrivilege);
    }
}

void printGetErrorMessage(const char* str, BYTE cCode) {
    std::fprintf(stderr, "Failed to get the %s. Completion Code=%02Xh\n", orEmpty(str), cCode);
    reportPrivilegeAfter(cCode);
}

void printSetErrorMessage(const char* str, BYTE cCode) {
    std::fprintf(stderr, "Failed to set the %s. Completion Code=%02Xh\n", orEmpty(str), cCode);
    reportPrivilegeAfter(cCode);
}

void printOtherErrorMessage(const char* str, BYTE cCode) {
    std::fprintf(stderr, "%s. Completion Code=%02Xh\n", orEmpty(str), cCode);
    reportPrivilegeAfter(cCode);
}

void printNotSupportedMessage() { std::fputs("This command is not supported.\n", stderr); }

void printOtherNotSupportedMessage(const char* str) {
    std::fprintf(stderr, "This %s is not supported.\n", orEmpty(str));
}

void printUnknownErrorAndExit() {
    // Flushing first lets buffered normal output appear ahead of the error text.
    std::fflush(stdout);
    std::fputs("Unknown Error.\n", stderr);
    std::exit(kStatusFailed);
}

BYTE doneAndReturnZero() {
    std::puts("Done.");
    return 0;
}

void confirmIPMIFirmwareRev() {
    const BYTE cc = getIPMIVersion();
    if (cc == 0) return;
    printGetErrorMessage("IPMI Firmware Revision", cc);
    std::fflush(stdout);
    std::exit(kStatusFailed);
}

int failedGet(const char* str, BYTE cCode) {
    printGetErrorMessage(str, cCode);
    return kStatusFailed;
}

int failedSet(const char* str, BYTE cCode) {
    printSetErrorMessage(str, cCode);
    return kStatusFailed;
}

int failedOther(const char* str, BYTE cCode) {
    printOtherErrorMessage(str, cCode);
    return kStatusFailed;
}
