// Power management handlers: DCMI through the BMC, Node Manager through the
// Management Engine on the BMC's IPMB.
#include "varnolt_nm.h"

#include <cstdio>
#include <cstring>

#include "dcmi_util.h"
#include "nm_util.h"
#include "generic_util.h"
#include "varnolt.h"

namespace {


// Runs the -dcmi and -nm commands: a handler sends its request and, once the completion code is
// zero, calls the printer that shows the reply. Requests and printers are mostly joined by no
// argument, so the reply travels through state kept by the helper modules and a printer has to
// follow its own request. The Management Engine handlers run detectNMStatus before anything else,
// while the two OEM readings and the DCMI handlers do not. dcmiForms and nmForms choose the
// handler by word count, then by word, and return its status as the exit status.
constexpr BYTE kCcInvalidCommand = 0xC1;
constexpr BYTE kCcCommandUnavailable = 0xCE;
constexpr BYTE kGreenlowPlatform = 9;
constexpr int kPowerReadingAttempts = 5;
constexpr unsigned kPowerRetryPauseMs = 1000;

constexpr char kIdStringTooLong[] = "Management Controller ID String over 16 characters.";

}  // namespace

// ---- -dcmi ----

int bmc_ListCapabilities() {
    // Parameter 1 doubles as the support test: C1h here ends the command as unsupported, while the
    // same code in a later step is an ordinary failure.
    BYTE cc = getCapabilities(1);
    if (cc != 0) {
        if (cc == kCcInvalidCommand) {
            printNotSupportedMessage();
            return kStatusUnsupported;
        }
        return failedGet("DCMI Capabilities", cc);
    }
    printDCMICapabilities();

    struct Step {
        BYTE parameter;
        const char* name;
        void (*print)();
    };
    static constexpr Step kSteps[] = {
        {2, "Platform Attributes", printPlatformAttributes},
        {3, "Optional Platform Attributes", printOptPlatformAttributes},
        {4, "Manageability Access Attributes", printManageabilityAccessAttributes},
    };
    // The rows run in order and the first refusal ends the listing, so the parameters after it are
    // not requested.
    for (const Step& step : kSteps) {
        cc = getCapabilities(step.parameter);
        if (cc != 0) {
            // Pages already printed sit in the stdout buffer; flushing puts them ahead of the
            // error on stderr.
            std::fflush(stdout);
            return failedGet(step.name, cc);
        }
        step.print();
    }
    return kStatusOk;
}

int bmc_GetDCMIPower() {
    BYTE cc = 0;
    for (int attempt = 0; attempt < kPowerReadingAttempts; ++attempt) {
        cc = getPowerReading();
        if (cc == 0) {
            printPowerReading();
            return kStatusOk;
        }
        // The pause follows each failed try, the last one included, so a reading that keeps
        // failing takes at least 5 x 1000 ms before the command gives up.
        orv_sleep(kPowerRetryPauseMs);
    }
    // Only the code of the last attempt is judged. C1h, CEh and a driver failure count as no
    // support; other codes are reported as a failed reading.
    if (cc == kCcInvalidCommand || cc == kCcCommandUnavailable || cc == kCcDriverFailure) {
        printNotSupportedMessage();
        return kStatusUnsupported;
    }
    return failedGet("DCMI Power Reading", cc);
}

int bmc_GetDCMICtlIDString() {
    const BYTE cc = getControllerIDString();
    if (cc != 0) return failedGet("DCMI Controller ID String", cc);
    printControllerIDString();
    return kStatusOk;
}

int bmc_SetDCMICtlIDString(char* str) {
    // The null test has to come first because strlen cannot take a null pointer. A string of
    // exactly kDcmiIdStringMax characters is still accepted.
    if (str == nullptr || std::strlen(str) > kDcmiIdStringMax) {
        std::printf("%s\n", kIdStringTooLong);
        return kStatusBadInput;
    }
    const BYTE cc = setControllerIDString(str);
    if (cc != 0) return failedSet("DCMI Controller ID String", cc);
    return doneAndReturnZero();
}

int dcmiForms(int argc, char** argv) {
    const int words = argc - 2;
    if (words == 0) return optionHelp(argv[1]);
    const char* sub = argv[2];
    if (words == 1) {
        confirmParmIsHelpAndExit(3, argv);
        if (std::strcmp(sub, "cap") == 0) return bmc_ListCapabilities();
        if (std::strcmp(sub, "power") == 0) return bmc_GetDCMIPower();
        if (std::strcmp(sub, "ctl") == 0) return bmc_GetDCMICtlIDString();
        return usageError(argv[1]);
    }
    if (words == 2 && std::strcmp(sub, "ctl") == 0) {
        // A trailing help asks for the help, never for an identifier of "-help".
        confirmParmIsHelpAndExit(argc, argv);
        checkSystemLockdownMode();
        return bmc_SetDCMICtlIDString(argv[3]);
    }
    return usageError(argv[1]);
}

// ---- -nm ----

namespace {

// A Node Manager command: discovery, one ME request, its printer.
int nmGetCommand(BYTE (*request)(), void (*print)(), const char* name) {
    // The request takes no arguments, so whatever discovery finds must be in place before it is
    // sent.
    detectNMStatus();
    const BYTE cc = request();
    if (cc != 0) return failedGet(name, cc);
    print();
    return kStatusOk;
}

// Counterpart of nmGetCommand for commands without a reply to show: success prints Done. The
// failure text is a whole phrase, because failedOther puts nothing in front of it.
int nmActionCommand(BYTE (*request)(), const char* failure) {
    detectNMStatus();
    const BYTE cc = request();
    if (cc != 0) return failedOther(failure, cc);
    return doneAndReturnZero();
}

}  // namespace

int bmc_GetNMSDR() {
    detectNMStatus();
    printNMSDR();
    return kStatusOk;
}

int bmc_GetDeviceID() { return nmGetCommand(getDeviceID, printDeviceID, "Device ID"); }
int bmc_GetSELTime() { return nmGetCommand(getSELTime, printSELTime, "SEL Time"); }
int bmc_GetHostCPUData() {
    return nmGetCommand(getHostCPUData, printHostCPUData, "Host CPU Data");
}

int bmc_NMSelfTest() {
    detectNMStatus();
    const BYTE cc = nmSelfTest();
    if (cc != 0) return failedOther("Do self test failed", cc);
    printNMSelfTestResult();
    return kStatusOk;
}

int bmc_NMReset() { return nmActionCommand(nmReset, "Do ME reboots failed"); }
int bmc_NMReset2Default() {
    return nmActionCommand(nmReset2Default, "Do ME reboots to default failed");
}
int bmc_NMUpdateMode() { return nmActionCommand(nmUpdateMode, "Force ME to update mode failed"); }

int bmc_ListImagesInfo() {
    static constexpr const char* kHeadings[3] = {"Recovery Image:", "\n1st Operational Image:",
                                                 "\n2nd Operational Image:"};
    struct Known {
        BYTE cc;
        const char* text;
    };
    static constexpr Known kKnown[] = {
        {0x80, "Operation refused (too many requests)"},
        {0x81, "Flash error)"},
        {0x82, "Operation in progress (flash erase)"},
        {0x83, "Operation not supported for specific image ID"},
        {0x84, "Area not present"},
        {0xC9, "Parameter out of range. image ID out of range"},
    };
    detectNMStatus();
    // The image number is also the index into kHeadings. A code found in kKnown prints its text
    // and the loop goes on; one that is not found ends the command. For example, 84h for image 1
    // prints "Area not present", image 2 is still requested, and the status can still be
    // kStatusOk.
    for (BYTE image = 0; image < 3; ++image) {
        std::puts(kHeadings[image]);
        const BYTE cc = listImagesInfo(image);
        if (cc == 0) {
            printImagesInfo();
            continue;
        }
        const Known* known = nullptr;
        for (const Known& k : kKnown)
            if (k.cc == cc) known = &k;
        if (known == nullptr) {
            std::fflush(stdout);
            return failedOther("List ME image information failed", cc);
        }
        std::puts(known->text);
    }
    return kStatusOk;
}

int bmc_GetPTState(char state) {
    detectNMStatus();
    BYTE cc = getMaxCPUState();
    if (cc != 0) return failedGet("max CPU allowed CPU P-State/T-State", cc);
    // Element 0 of each array is read after the maximum request and element 1 after the count
    // request. A letter other than P selects the T-state array.
    std::printf("Current max allowed %c-State = %d\n", state, state == 'P' ? pState[0] : tState[0]);
    cc = getNumberOfCPUStates();
    if (cc != 0) {
        std::fflush(stdout);
        return failedGet("number of P-State/T-State", cc);
    }
    std::printf("Number of %c-State = %d\n", state, state == 'P' ? pState[1] : tState[1]);
    return kStatusOk;
}

int bmc_CPUMemTemp() {
    detectNMStatus();
    BYTE cc = getDeviceID();
    if (cc != 0) return failedGet("Device ID", cc);
    // The platform is judged from byte 10 of the device ID reply, so getDeviceID must have
    // succeeded first. A value of 9 stops here, before the CPU and temperature requests.
    if (nmDeviceID[10] == kGreenlowPlatform) {
        std::fputs("Not supported Greenlow\n", stderr);
        return kStatusUnsupported;
    }
    cc = getHostCPUData();
    // The CPU count is reply byte 6.
    if (cc == 0 && hostCPUDataLength < 7 + 1) cc = kCcDriverFailure;
    // A zero code with fewer than 8 reply bytes was changed to a driver failure above, so past
    // this line index 7 exists.
    if (cc != 0) return failedGet("Host CPU Data", cc);
    cpuSocketCount = hostCPUData[7];
    // The socket count comes from the reply, so the second test caps the loop at four entries
    // whatever the reply says.
    for (int c = 0; c < cpuSocketCount && c < 4; ++c) {
        const BYTE cpu = static_cast<BYTE>(c);
        // sendRawPECI is the fallback: the && skips it when getTjMax succeeds. When both fail the
        // entry becomes 0 and the command carries on to the temperature request.
        if (getTjMax(cpu) != 0 && sendRawPECI(cpu) != 0) tjMax[c] = 0;
    }
    cc = getCPUMemTemp();
    if (cc == 0) {
        printCPUMEMTemp();
        return kStatusOk;
    }
    if (cc == kCcInvalidCommand) {
        printNotSupportedMessage();
        return kStatusUnsupported;
    }
    return failedGet("CPU/Memory temperature", cc);
}

int bmc_OEMGetPower() {
    const BYTE cc = oemGetPower();
    if (cc != 0) return failedGet("Power Watts Level", cc);
    printOEMPower();
    return kStatusOk;
}

int bmc_OEMGetTemp() {
    const BYTE cc = oemGetTemp();
    if (cc != 0) return failedGet("OEM Temperature", cc);
    printOEMTemp();
    return kStatusOk;
}

int nmForms(int argc, char** argv) {
    struct SubWord {
        const char* word;
        int (*handler)();
    };
    // A lambda without captures converts to a plain function pointer, which lets pstate and tstate
    // share one handler while fitting the no-argument column.
    static const SubWord kSubWords[] = {
        {"nmsdr", bmc_GetNMSDR},
        {"seltime", bmc_GetSELTime},
        {"deviceid", bmc_GetDeviceID},
        {"reset", bmc_NMReset},
        {"reset2default", bmc_NMReset2Default},
        {"updatemode", bmc_NMUpdateMode},
        {"selftest", bmc_NMSelfTest},
        {"listimagesinfo", bmc_ListImagesInfo},
        {"oemgetpower", bmc_OEMGetPower},
        {"oemgettemp", bmc_OEMGetTemp},
        {"pstate", [] { return bmc_GetPTState('P'); }},
        {"tstate", [] { return bmc_GetPTState('T'); }},
        {"cpumemtemp", bmc_CPUMemTemp},
        {"hostcpudata", bmc_GetHostCPUData},
    };
    const int words = argc - 2;
    if (words == 0) return optionHelp(argv[1]);
    if (words == 1) {
        confirmParmIsHelpAndExit(3, argv);
        for (const SubWord& sub : kSubWords)
            if (std::strcmp(sub.word, argv[2]) == 0) return sub.handler();
    }
    // Reached by an unknown single word and by surplus words alike: "-nm reset now" has words
    // equal to 2 and never gets to the table.
    return usageError(argv[1]);
}
