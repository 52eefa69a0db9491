// Entry point: matches the option word and hands the words after it to that
// option's forms, which run their pre-checks and call one handler.
#include <cstdio>
#include <cstring>

#include "fru_util.h"
#include "generic_util.h"
#include "varnolt_fru.h"
#include "varnolt.h"
#include "varnolt_fw.h"
#include "varnolt_lan.h"
#include "varnolt_nm.h"
#include "varnolt_nvme.h"
#include "varnolt_px.h"
#include "varnolt_pmbus.h"
#include "varnolt_file.h"
#include "varnolt_reset.h"
#include "varnolt_sel.h"
#include "varnolt_sdr.h"
#include "varnolt_user.h"

namespace {

// The forms of one option word: checks the words after it, runs the
// pre-checks they ask for and returns the handler's exit status.
using OptionForms = int (*)(int argc, char** argv);

struct OptionStep {
    const char* word;
    OptionForms forms;
};

// -raw NETFN CMD [DATA...]
int rawForms(int argc, char** argv) {
    if (argc == 2) return optionHelp(argv[1]);
    if (argc == 3) {
        confirmParmIsHelpAndExit(3, argv);
        return usageError(argv[1]);
    }
    return bmc_ExecRawCmd(argc, argv + 2);
}

// -v
int versionForms(int argc, char** /*argv*/) {
    if (argc != 2) return invalidOption();
    std::printf("%s\n", kProgramVersion);
    return 0;
}

// Option words in the order main tests them, up to the "-fru" rule.
const OptionStep kStepsBeforeFru[] = {
    {"-m", lanForms_m_g_k},             // step 1 (LAN)
    {"-g", lanForms_m_g_k},             // step 1 (LAN)
    {"-k", lanForms_m_g_k},             // step 1 (LAN)
    {"-a", lanForms_a},                 // step 2 (LAN)
    {"-dhcp", lanForms_dhcp},           // step 3 (LAN)
    {"-r", resetForms_r},               // step 4 (reset)
    {"-garp", lanForms_garp},           // step 5 (LAN)
    {"-fd", resetForms_fd},             // step 6 (reset)
    {"-fdl", resetForms_fdl_fde},       // step 7 (reset)
    {"-fde", resetForms_fdl_fde},       // step 7 (reset)
    {"-ver", fwForms_ver},              // step 8 (identification)
    {"-vlan", lanForms_vlan},           // step 9 (LAN)
    {"-selftest", fwForms_selftest},    // step 10 (identification)
    {"-raw", rawForms},                 // step 11
};

// Step 12: the forms of "-fru" itself (FRU).
constexpr OptionForms kFruForms = fruForms;

// The option words after the "-fru" rule; none of them contains "-fru".
const OptionStep kStepsAfterFru[] = {
    {"-sel", selForms},                 // step 13 (event log)
    {"-sdr", sdrForms},                 // step 14 (sensor repository)
    {"-nm", nmForms},                   // step 15 (Node Manager)
    {"-fan", fwForms_fan},              // step 16 (fan mode)
    {"-pminfo", pmbusForms_pminfo},     // step 17 (power supplies)
    {"-psfruinfo", pmbusForms_psfruinfo}, // step 17 (power supplies)
    {"-psrvqinfo", pmbusForms_psrvqinfo}, // step 17 (battery)
    {"-autodischarge", pmbusForms_autodischarge}, // step 17 (battery)
    {"-discharge", pmbusForms_discharge}, // step 17 (battery)
    {"-user", userForms},               // step 18 (users)
    {"-conf", fileForms_conf},          // step 19 (file transfer)
    {"-clrint", fwForms_clrint},        // step 19 (chassis intrusion)
    {"-reset", resetForms_reset_soft},  // step 20 (boot device)
    {"-soft", resetForms_reset_soft},   // step 20 (boot device)
    {"-ipv6", lanForms_ipv6},           // step 21 (IPv6)
    {"-nvme", nvmeForms},               // step 22 (NVMe)
    {"-px", pxForms},                   // step 22 (chassis controller)
    {"-hka", hkaForms},                 // step 22 (host agent)
    {"-summary", fwForms_summary},      // step 23 (summary)
    {"-hostname", lanForms_hostname},   // step 23 (LAN)
    {"-dcmi", dcmiForms},               // step 24 (DCMI)
    {"-mel", fileForms_mel},            // step 24 (maintenance event log)
    {"-addrptl", lanForms_addrptl},     // step 25 (LAN)
    {"-lockdown", fwForms_lockdown},    // step 25 (lockdown)
    {"-lani", lanForms_lani},           // step 25 (LAN)
    {"-linkstatus", lanForms_linkstatus}, // step 25 (LAN)
    {"-sbbfru", sbbForms_sbbfru},       // step 26 (SBB)
    {"-sbbinfo", sbbForms_sbbinfo},     // step 26 (SBB)
    {"-v", versionForms},               // step 27
    {"-generalfiledownload", fileForms_generalfiledownload}, // step 28 (file transfer)
    {"-generalfileupload", fileForms_generalfileupload}, // step 28 (file transfer)
};

// The step whose word is exactly `word`, or null.
template <std::size_t N>
const OptionStep* findStep(const OptionStep (&steps)[N], const char* word) {
    for (const OptionStep& step : steps)
        if (std::strcmp(step.word, word) == 0) return &step;
    return nullptr;
}

int runStep(const OptionStep* step, int argc, char** argv) { return step->forms(argc, argv); }

}  // namespace

int main(int argc, char** argv) {
    waitBMCWakeupFlag = 0;
    if (argc < 2 || argv[1] == nullptr) {
        showApplicationInfo(0);
        return kStatusUsage;
    }
    const char* word = argv[1];
    if (std::strcmp(word, "-help") == 0) {
        showApplicationInfo(0);
        printAllArgument();
        return kStatusUsage;
    }

    if (const OptionStep* step = findStep(kStepsBeforeFru, word)) return runStep(step, argc, argv);

    if (std::strstr(word, "-fru") != nullptr) {
        isMidFRU = 0;
        vrxFlag = 0;
        if (std::strcmp(word, "-fru") != 0) return invalidOption();
        fruFlag = 0;
        return kFruForms(argc, argv);
    }

    if (const OptionStep* step = findStep(kStepsAfterFru, word)) return runStep(step, argc, argv);

    return invalidOption();
}
