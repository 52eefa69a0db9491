// Handlers of the BMC restarts (-r, -fd, -fdl, -fde), the wait for the BMC
// to answer again, the host reset and soft shutdown (-reset, -soft), and the
// option forms that reach them.
#include "varnolt_reset.h"
#include "generic_util.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "varnolt.h"

// Turns the words after a restart or shutdown option into one BMC request and an exit status. The
// resetForms functions check the words, run the lockdown check and call a handler, which sends the
// request and reports its completion code. The restart handlers finish through waitOrZero, which
// reads waitBMCWakeupFlag, so a form has to set that flag before it calls the handler. The global
// version decides which boot indexes are listed and accepted and takes part in choosing the
// factory request.
const char* const bootDevices[kBootDeviceCount] = {
    "Default boot device", "PXE",          "Hard-drive",      "CD/DVD",
    "Bios",                "USB KEY",      "USB HDD",         "USB Floppy",
    "USB CD/DVD",          "UEFI Hard-drive", "UEFI CD/DVD",  "UEFI USB KEY",
    "UEFI USB HDD",        "UEFI USB CD/DVD", "UEFI PXE",
};

namespace {



constexpr const char* resetDefaultMessage[3] = {
    "Reset to the factory default completed.\n",
    "Failed to reset the BMC to the factory default",
    "Reset to factory default function does not support IPMI 1.5.\n",
};
constexpr char kColdResetFailure[] = "Failed to perform the BMC Cold Reset";
constexpr char kColdResetDone[] = "BMC cold reset successfully completed!";
constexpr char kOnlyOption2[] = "The current BMC firmware only supports option 2\n";
constexpr char kRebootFailure[] = "Failed to reboot from device";

constexpr char kWaitNotice[] = "Please wait a few minutes for the BMC to restart.";
constexpr char kNoDevice[] = "Does not detect IPMI device.\n";
// The BMC is given two minutes before the first probe and four in all.
constexpr int kFirstProbeSecond = 120;
// Seconds are counted by sleeps, not by a clock, so time spent in the probes comes on top.
constexpr int kGiveUpSecond = 240;
constexpr int kLineEveryProbeSeconds = 40;
constexpr unsigned int kOneSecondMs = 1000;

constexpr char kFdUsageCommand[] = "Command: -fd <option>\n";
constexpr char kFdUsagePrompt[] = "Please select an option";
constexpr const char* kFdUsageOptions[] = {
    "option:  1 | Preserves User configurations",
    "option:  2 | Restores to factory default and default password",
    "option:  3 | Sets user defaults to ADMIN/PELRO",
};

constexpr char kInvalidIndex[] = "Invalid index.";
constexpr char kBoundAny[] = "Index out of bound! (0~14)";
constexpr char kBound47[] = "Index out of bound! (0, 4, 9~14)";
// The platform whose BIOS offers only the default, BIOS and UEFI devices.
constexpr BYTE kUefiOnlyPlatform = 47;
// A code that no detection gives: the bound of a platform not known.
constexpr BYTE kNoPlatform = 0;

bool wordIs(const char* word, const char* expected) {
    return word != nullptr && std::strcmp(word, expected) == 0;
}

// Standard error, after whatever standard output holds so far.
void errorText(const char* text) {
    std::fflush(stdout);
    std::fputs(text, stderr);
}

void otherError(const char* text, BYTE cc) {
    std::fflush(stdout);
    printOtherErrorMessage(text, cc);
}

// The tail of every restart handler: the wait when it was asked for.
int waitOrZero() { return waitBMCWakeupFlag == 1 ? waitBMCWakeup() : 0; }

int factoryDone() {
    std::printf("%s", resetDefaultMessage[0]);
    return waitOrZero();
}

// OpenBMC firmware refuses the vendor requests although it carries them
// out, which only the wait for the restart shows; without the wait a
// refusal is reported like any other.
bool acceptedDespiteRefusal() { return isOpenBMC() && waitBMCWakeupFlag == 1; }

int runFactoryRequest(FactoryRequest request) {
    if (request == FactoryRequest::Unsupported) {
        errorText(resetDefaultMessage[2]);
        return kStatusUnsupported;
    }
    const BYTE cc = sendFactoryRequest(request);
    if (cc == 0) return factoryDone();
    if (isVendorFactoryRequest(request) && acceptedDespiteRefusal()) return waitOrZero();
    otherError(resetDefaultMessage[1], cc);
    return kStatusFailed;
}

// optionTwo: the -fd 2 request, whose refusal is the plain not-supported one.
int finishPasswordRequest(BYTE cc, bool optionTwo) {
    if (cc == 0) return factoryDone();
    if (cc != kCcInsufficientPrivilege && acceptedDespiteRefusal()) return waitOrZero();
    if (cc == kCcInsufficientPrivilege || isOpenBMC()) {
        otherError(resetDefaultMessage[1], cc);
        return kStatusFailed;
    }
    if (optionTwo) {
        std::fflush(stdout);
        printNotSupportedMessage();
    } else {
        errorText(kOnlyOption2);
    }
    return kStatusUnsupported;
}

int finishBootRequest(BYTE cc) {
    if (cc != 0) {
        otherError(kRebootFailure, cc);
        return kStatusFailed;
    }
    return doneAndReturnZero();
}

}  // namespace

int bmc_ColdReset() {
    const BYTE cc = coldReset();
    if (cc != 0) {
        otherError(kColdResetFailure, cc);
        return kStatusFailed;
    }
    std::printf("%s\n", kColdResetDone);
    return waitOrZero();
}

int bmc_FactoryDefault() {
    confirmIPMIFirmwareRev();
    return runFactoryRequest(factoryDefaultRequest(version, checkLatestGUID() != 0));
}

int bmc_FactoryDefaultAll(int bypassFRU) {
    confirmIPMIFirmwareRev();
    return runFactoryRequest(
        factoryDefaultAllRequest(version, checkLatestGUID() != 0, bypassFRU != 0));
}

int bmc_RemoveFactoryPasswordSetting(BYTE option) {
    confirmIPMIFirmwareRev();
    return finishPasswordRequest(removeFactoryPasswordSetting(option), false);
}

int bmc_RemoveFactoryPasswordSettingToPELRO() {
    confirmIPMIFirmwareRev();
    return finishPasswordRequest(removeFactoryPasswordSettingToPELRO(), true);
}

// Prints a dot and sleeps one second per turn, and from second 120 also probes until
// getIPMIVersion returns 0. Without an answer the last probe is at second 239, as second 240 gives
// up before probing. Both exits clear waitBMCWakeupFlag, so a later handler does not wait again.
int waitBMCWakeup() {
    std::printf("%s\n", kWaitNotice);
    for (int second = 1;; ++second) {
        std::fputs(".", stdout);
        orv_sleep(kOneSecondMs);
        if (second >= kGiveUpSecond) {
            waitBMCWakeupFlag = 0;
            errorText(kNoDevice);
            return kStatusFailed;
        }
        // Without this skip, a BMC that has not gone down yet could answer and end the wait at
        // once.
        if (second < kFirstProbeSecond) continue;
        if (getIPMIVersion() == 0) {
            std::fputs("\n", stdout);
            waitBMCWakeupFlag = 0;
            return doneAndReturnZero();
        }
        // Breaks the line after a failed probe at seconds 120, 160 and 200, so the first line
        // holds 120 dots and later ones 40.
        if (second % kLineEveryProbeSeconds == 0) std::fputs("\n", stdout);
    }
}

int bmc_SystemReset(BYTE index) { return finishBootRequest(rebootFromDevice(index)); }

int bmc_SystemSoftShutDown(BYTE index) { return finishBootRequest(softShutDown(index)); }

// Lists just the indexes that bootIndexBoundMessage accepts for the same code. Change the two
// together, or the help will offer devices that the command refuses.
std::string bootDeviceListText(BYTE platformCode) {
    std::string text = "For reboot device index :\n";
    char line[96];
    // Formats bootDevices[first] and its successor as one row. The pad of 15 is the length of the
    // longest left-hand names, such as UEFI Hard-drive; a longer one would push its row out of
    // line.
    auto add = [&text, &line](const char* format, int first) {
        std::snprintf(line, sizeof line, format, bootDevices[first], bootDevices[first + 1]);
        text += line;
    };
    std::snprintf(line, sizeof line, "0: %s\n", bootDevices[0]);
    text += line;
    if (platformCode == kUefiOnlyPlatform) {
        std::snprintf(line, sizeof line, "4: %s\n", bootDevices[4]);
        text += line;
    } else {
        add("1: %-15s 2: %s\n", 1);
        add("3: %-15s 4: %s\n", 3);
        add("5: %-15s 6: %s\n", 5);
        add("7: %-15s 8: %s\n", 7);
    }
    add("9: %-15s 10:%s\n", 9);
    add("11:%-15s 12:%s\n", 11);
    add("13:%-15s 14:%s\n", 13);
    return text;
}

// strtoll skips leading blanks and takes a sign, so "+7" gives 7, while an empty word and "7x" are
// refused. "-1" parses too and is left to bootIndexBoundMessage. *index is written only on
// success.
bool parseBootIndex(const char* text, long long* index) {
    if (text == nullptr) return false;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0') return false;
    if (index != nullptr) *index = value;  // saturated when it overflows: out of bound
    return true;
}

// Index 8 is refused for platform 47 and accepted for any other code; 15 is refused for both. The
// test takes the full long long, so 256 is refused here instead of becoming 0 in the caller's BYTE
// cast.
const char* bootIndexBoundMessage(long long index, BYTE platformCode) {
    if (platformCode == kUefiOnlyPlatform) {
        const bool allowed = index == 0 || index == 4 || (index >= 9 && index <= 14);
        return allowed ? nullptr : kBound47;
    }
    return index >= 0 && index < kBootDeviceCount ? nullptr : kBoundAny;
}

// Accepts a bare -r or -r -d. The words are judged before the lockdown check, so a mistyped word
// gets the usage error and no reset is sent.
int resetForms_r(int argc, char** argv) {
    const char* option = argv[1];
    const int words = argc - 2;
    if (words == 0) {
        checkSystemLockdownMode();
        return bmc_ColdReset();
    }
    if (words != 1) return usageError(option);
    confirmParmIsHelpAndExit(3, argv);
    if (!wordIs(argv[2], "-d")) return usageError(option);
    checkSystemLockdownMode();
    waitBMCWakeupFlag = 1;
    return bmc_ColdReset();
}

namespace {

// The handler of "-fd 1", "-fd 2" or "-fd 3"; null for any other word.
using FdHandler = int (*)();
// -fd 1 and -fd 3 share one handler and differ in its argument, 0 against 1; -fd 2 has a request
// of its own. The wrappers give all three the FdHandler signature.
int fdOption1() { return bmc_RemoveFactoryPasswordSetting(0); }
int fdOption2() { return bmc_RemoveFactoryPasswordSettingToPELRO(); }
int fdOption3() { return bmc_RemoveFactoryPasswordSetting(1); }
struct FdOption {
    const char* word;
    FdHandler handler;
};
constexpr FdOption kFdOptions[] = {{"1", fdOption1}, {"2", fdOption2}, {"3", fdOption3}};

FdHandler fdHandler(const char* word) {
    for (const FdOption& entry : kFdOptions)
        if (wordIs(word, entry.word)) return entry.handler;
    return nullptr;
}

void printFdOptionList() {
    std::fflush(stdout);
    std::fputs(kFdUsageCommand, stderr);
    std::fprintf(stderr, "%s:\n", kFdUsagePrompt);
    for (const char* line : kFdUsageOptions) std::fprintf(stderr, "\t%s\n", line);
}

}  // namespace

// Bare -fd sends nothing and returns kStatusBadInput after printing the choices. A lone -d runs
// the plain factory default with the wait; two words must be a number and then -d, as in -fd 2 -d.
int resetForms_fd(int argc, char** argv) {
    const char* option = argv[1];
    const int words = argc - 2;
    if (words == 0) {
        printFdOptionList();
        return kStatusBadInput;
    }
    if (words == 1) {
        confirmParmIsHelpAndExit(3, argv);
        const FdHandler handler = fdHandler(argv[2]);
        const bool wait = wordIs(argv[2], "-d");
        // Past this test, handler is null only when the word is -d, so the call below needs no
        // null check.
        if (handler == nullptr && !wait) return usageError(option);
        checkSystemLockdownMode();
        if (!wait) return handler();
        waitBMCWakeupFlag = 1;
        return bmc_FactoryDefault();
    }
    if (words == 2) {
        const FdHandler handler = fdHandler(argv[2]);
        if (handler == nullptr || !wordIs(argv[3], "-d")) return usageError(option);
        checkSystemLockdownMode();
        waitBMCWakeupFlag = 1;
        return handler();
    }
    return usageError(option);
}

int resetForms_fdl_fde(int argc, char** argv) {
    const char* option = argv[1];
    // Only -fdl sets bypassFRU; any other option word routed here, such as -fde, passes 0.
    const int bypassFRU = wordIs(option, "-fdl") ? 1 : 0;
    const int words = argc - 2;
    if (words == 0) {
        checkSystemLockdownMode();
        return bmc_FactoryDefaultAll(bypassFRU);
    }
    if (words != 1) return usageError(option);
    confirmParmIsHelpAndExit(3, argv);
    if (!wordIs(argv[2], "-d")) return usageError(option);
    checkSystemLockdownMode();
    waitBMCWakeupFlag = 1;
    return bmc_FactoryDefaultAll(bypassFRU);
}

int resetForms_reset_soft(int argc, char** argv) {
    const char* option = argv[1];
    const int words = argc - 2;
    if (words == 0 || (words == 1 && wordIs(argv[2], "-help"))) {
        const int status = optionHelp(option);
        // The list depends on version, so it is added only when detection succeeded; a failed
        // detection leaves the help's own status unchanged.
        if (getIPMIVersion() == 0) std::fputs(bootDeviceListText(version).c_str(), stdout);
        return status;
    }
    if (words != 1) return usageError(option);
    long long index = 0;
    if (!parseBootIndex(argv[2], &index)) {
        std::printf("%s\n", kInvalidIndex);
        return kStatusBadInput;
    }
    // Without a platform code the index still has to name a boot device.
    const bool detected = getIPMIVersion() == 0;
    const char* refusal = bootIndexBoundMessage(index, detected ? version : kNoPlatform);
    if (refusal != nullptr) {
        std::printf("%s\n", refusal);
        return kStatusBadInput;
    }
    checkSystemLockdownMode();
    const BYTE device = static_cast<BYTE>(index);
    return wordIs(option, "-soft") ? bmc_SystemSoftShutDown(device) : bmc_SystemReset(device);
}
