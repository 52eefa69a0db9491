// Usage outcomes, the pre-checks that option forms run before their handler,
// the scanning read of numeric words and the frame of the filtered event
// listings.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "generic_util.h"
#include "varnolt.h"

namespace {

constexpr BYTE kLanChannel = 1;
constexpr BYTE kProtocolIPv4Only = 0;

constexpr char kLockdownRefusal[] =
    "Since the system lock mode is turned on, the command cannot be executed.\n";
constexpr char kIPv4OnlyRefusal[] = "Current protocol is IPv4 only\n";
constexpr char kInvalidValue[] = "Invalid value";
constexpr char kNoEventLine[] = "There are no event in last %ld %s(s)\n";

}  // namespace

int optionHelp(const char* optionWord) {
    printSubArgument(optionWord, 0);
    return kStatusUsage;
}

int usageError(const char* optionWord) {
    printSubArgument(optionWord, 1);
    return kStatusUsage;
}

int invalidOption() {
    showApplicationInfo(1);
    return kStatusUsage;
}

void confirmParmIsHelpAndExit(int argc, char** argv) {
    if (argc < 2 || argv == nullptr || argv[argc - 1] == nullptr) return;
    if (std::strcmp(argv[argc - 1], "-help") != 0) return;
    printSubArgument(argv[1], 0);
    std::fflush(stdout);
    std::exit(kStatusUsage);
}

BYTE getSystemLockdownMode(BYTE* mode) {
    const BYTE data[] = {0x35, 0x00};
    ReplyBuffer reply{};
    const BYTE cc = sendRequest({kNetFnOem, kCmdOemLockdown, data, sizeof data, 1}, reply);
    if (cc == 0 && mode != nullptr) *mode = reply[0];
    return cc;
}

BYTE getAddressProtocol(BYTE* protocol) {
    ReplyBuffer reply{};
    // Byte 0 is the parameter revision; the protocol follows it.
    const BYTE cc = sendRequest(
        LanConfigGet(kLanChannel, lanparam::kAddressingEnables, 0x00).request(lanreply::kOneByte),
        reply);
    if (cc == 0 && protocol != nullptr) *protocol = reply[1];
    return cc;
}

void checkSystemLockdownMode() {
    BYTE mode = 0;
    // A BMC that cannot tell its lockdown state does not stop the command.
    if (getSystemLockdownMode(&mode) != 0 || mode != 1) return;
    std::fflush(stdout);
    std::fputs(kLockdownRefusal, stderr);
    std::exit(kStatusLockdown);
}

void checkAddressfProtocol() {
    BYTE protocol = 0xFF;
    if (getAddressProtocol(&protocol) != 0 || protocol != kProtocolIPv4Only) return;
    std::fflush(stdout);
    std::fputs(kIPv4OnlyRefusal, stderr);
    std::exit(kStatusFailed);
}

namespace {

// Whether text begins, after white space and an optional sign, with a digit:
// the texts that the standard library's decimal reading takes a number from.
bool beginsWithNumber(const char* text) {
    if (text == nullptr) return false;
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    if (*p == '+' || *p == '-') ++p;
    return *p >= '0' && *p <= '9';
}

}  // namespace

bool scanNumber(const char* text, long long* value) {
    // Whatever follows the leading number is ignored; an overflowing number
    // saturates, and the caller's range check refuses it.
    if (!beginsWithNumber(text)) return false;
    const long long v = std::strtoll(text, nullptr, 10);
    if (value != nullptr) *value = v;
    return true;
}

bool parseListingCount(const char* text, long long* count) {
    if (!beginsWithNumber(text)) return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    if (end == nullptr || *end != '\0') return false;
    if (v < 1) return false;
    // An overflowing count is still a count: it lies far before 1970 and is
    // refused there.
    if (count != nullptr) *count = (errno == ERANGE) ? INT64_MAX : v;
    return true;
}

const char* listingPeriodName(const char* periodWord) {
    if (periodWord == nullptr) return nullptr;
    if (std::strcmp(periodWord, "-y") == 0) return "Year";
    if (std::strcmp(periodWord, "-m") == 0) return "Month";
    if (std::strcmp(periodWord, "-d") == 0) return "Day";
    return nullptr;
}

int runFilteredListing(int argc, char** argv, int (*listing)(time_t)) {
    if (argc != 5 || listing == nullptr) return usageError(argv[1]);
    const char* periodWord = argv[3];
    const char* periodName = listingPeriodName(periodWord);
    if (periodName == nullptr) return usageError(argv[1]);
    long long count = 0;
    if (!parseListingCount(argv[4], &count)) {
        std::printf("%s\n", kInvalidValue);
        return kStatusBadInput;
    }
    // long is 32 bits in the 32-bit build: every count above that reaches
    // back before 1970 on any clock, so the same bound serves both builds.
    const long n = count > INT32_MAX ? static_cast<long>(INT32_MAX) : static_cast<long>(count);
    const time_t start = dateCalc(periodWord, n);
    if (start == static_cast<time_t>(-1)) return kStatusBadInput;
    const int status = listing(start);
    if (status != 0 || printEventLogHeader) return status;
    std::printf(kNoEventLine, n, periodName);
    return 0;
}
