// Chassis controller commands.
#include "varnolt_px.h"
#include "generic_util.h"

#include <cstdio>
#include <cstring>

#include "px_util.h"
#include "varnolt.h"

namespace {


constexpr char kNotPlexon[] = "Not Plexon\n";
// Printed when "info" is followed by anything but 1, 2 or 3.
constexpr char kInfoTypeList[] =
    "Parameter failed\n"
    "\n"
    "Plexon Information Type:\n"
    "    1: Node List\n"
    "    2: Node Product/Serial Number\n"
    "    3: Node Information\n";

// The chassis keywords that the command line passes, with their longest value.
struct PxKeyword {
    const char* word;
    // Compared with strlen, so it counts bytes without the terminating zero. The message beside it
    // must state the same limit.
    std::size_t maxLength;
    const char* lengthMessage;
};
constexpr char kLength20[] = "Field length must be between 1-20 characters.";
constexpr char kLength24[] = "Field length must be between 1-24 characters.";
constexpr PxKeyword kPxKeywords[] = {
    {"systemname", 20, kLength20}, {"systempn", 24, kLength24},    {"systemsn", 24, kLength24},
    {"chassispn", 24, kLength24},  {"chassissn", 24, kLength24},   {"backplanepn", 24, kLength24},
    {"backplanesn", 24, kLength24}, {"nodepn", 24, kLength24},     {"nodesn", 24, kLength24},
};

// The match is exact and case-sensitive. The loop variable is a reference, so the returned pointer
// refers to the static table and stays valid; null means no such keyword.
const PxKeyword* findKeyword(const char* word) {
    for (const PxKeyword& k : kPxKeywords)
        if (std::strcmp(k.word, word) == 0) return &k;
    return nullptr;
}

// Returns the status as well as printing, so handlers can end with it in one expression.
int notPlexon() {
    std::fputs(kNotPlexon, stderr);
    return kStatusUnsupported;
}

}  // namespace

int bmc_GetPXField(const char* field) { return getPXField(field) ? 0 : notPlexon(); }

int bmc_SetPXField(const char* field, const char* value) {
    return setPXField(field, value) ? 0 : notPlexon();
}

int bmc_GetPXNodeID() {
    if (!getPlexonMCUNodeID()) return notPlexon();
    printNodeIDString();
    return 0;
}

int bmc_PXInfo(int type) {
    // The print functions below take no arguments, so this read has to succeed before them.
    if (!getPlexonMCU()) return notPlexon();
    // Type 0 prints all three sections in order; 1, 2 and 3 print one each. Another value would
    // print nothing and still return 0, so pxForms passes only these four.
    if (type == 0 || type == 1) {
        printFormatedHeader();
        printFormatedString();
    }
    if (type == 0 || type == 2) {
        printNodeFormatedHeader();
        printNodeFormatedString();
    }
    if (type == 0 || type == 3) printFieldString();
    return 0;
}

int bmc_GetBPLocation() { return getPXBPLocation() ? 0 : notPlexon(); }

int bmc_GetChassisLocation() { return getPXChassisLocation() ? 0 : notPlexon(); }

int pxForms(int argc, char** argv) {
    const int words = argc - 2;
    if (words == 0) return optionHelp(argv[1]);
    const char* word = argv[2];
    if (words == 1) {
        confirmParmIsHelpAndExit(3, argv);
        if (std::strcmp(word, "info") == 0) return bmc_PXInfo(0);
        if (std::strcmp(word, "nodeid") == 0) return bmc_GetPXNodeID();
        if (findKeyword(word) != nullptr) return bmc_GetPXField(word);
        return usageError(argv[1]);
    }
    if (words == 2) {
        const char* value = argv[3];
        if (std::strcmp(word, "info") == 0) {
            if (std::strcmp(value, "1") == 0) return bmc_PXInfo(1);
            if (std::strcmp(value, "2") == 0) return bmc_PXInfo(2);
            if (std::strcmp(value, "3") == 0) return bmc_PXInfo(3);
            std::fputs(kInfoTypeList, stdout);
            return kStatusBadInput;
        }
        if (const PxKeyword* k = findKeyword(word)) {
            // "-help" as the value asks for the help; it is never written to the field.
            confirmParmIsHelpAndExit(argc, argv);
            const std::size_t length = std::strlen(value);
            if (length < 1 || length > k->maxLength) {
                std::printf("%s\n", k->lengthMessage);
                return kStatusBadInput;
            }
            checkSystemLockdownMode();
            return bmc_SetPXField(word, value);
        }
    }
    return usageError(argv[1]);
}
