// Sensor repository commands and the option forms that reach them.
#include "varnolt_sdr.h"
#include "generic_util.h"

#include <cstdio>
#include <cstring>

#include "sdr_util.h"
#include "varnolt.h"

namespace {


constexpr long long kLastSdrRecordId = 0xFFFF;
// Reads, prints and edits the BMC's sensor data records. sdrForms turns the words after the option
// into a call of one handler, which asks the BMC first and prints its result only after a zero
// completion code. Deleting a record and setting the version pass the lockdown check first; the
// reading forms do not.
constexpr char kSensorIdMessage[] = "Please enter an integer inclusive for sensor ID.";
constexpr char kInvalidVersion[] = "Invalid version number.";

bool wordIs(const char* word, const char* expected) {
    return word != nullptr && std::strcmp(word, expected) == 0;
}

}  // namespace

// The three requests run in this order and stop at the first failure, so no listing is printed
// from a partly read repository.
int bmc_GetSDR(BOOL isFull) {
    BYTE cc = getSDRRepositoryInfo();
    if (cc != 0) return failedGet("SDR repository info", cc);
    cc = getReserveSDRID();
    if (cc != 0) return failedGet("reserve SDR", cc);
    cc = getSDRs();
    if (cc != 0) return failedGet("SDR data", cc);
    if (isFull)
        printFullSDR();
    else
        printSDR();
    return kStatusOk;
}

int bmc_GetSDRVer() {
    const BYTE cc = getSDRVer();
    if (cc != 0) return failedGet("SDR version", cc);
    // Printed in hexadecimal: a version byte of 10 shows as 0A.
    std::printf("SDR version is %02X.%02X\n", sdrVer[0], sdrVer[1]);
    return kStatusOk;
}

int bmc_SetSDRVer(BYTE majorVer, BYTE minorVer) {
    const BYTE cc = setSDRVer(majorVer, minorVer);
    if (cc != 0) return failedSet("SDR version", cc);
    std::printf("Done.\n");
    // Reads the version back, so the printed pair is what the BMC now reports, and a failed read
    // makes the command fail even though the set went through.
    return bmc_GetSDRVer();
}

int bmc_DeleteSDRRecord(int sdrRecord) {
    const BYTE cc = deleteSDRRecord(sdrRecord);
    if (cc != 0) return failedOther("Failed to delete the SDR record", cc);
    std::printf("Delete SDR Record (%d) successfully.\n", sdrRecord);
    return kStatusOk;
}

int sdrForms(int argc, char** argv) {
    const char* option = argv[1];
    const int words = argc - 2;
    if (words == 0) return bmc_GetSDR(0);
    if (words == 1) {
        if (wordIs(argv[2], "ver")) return bmc_GetSDRVer();
        if (wordIs(argv[2], "full")) return bmc_GetSDR(1);
        confirmParmIsHelpAndExit(3, argv);
        return usageError(option);
    }
    if (words == 2 && wordIs(argv[2], "del")) {
        long long id = 0;
        // Record IDs are 16 bits: a larger number would delete the record
        // its low bits name.
        if (!scanNumber(argv[3], &id) || id < 0 || id > kLastSdrRecordId) {
            std::printf("%s\n", kSensorIdMessage);
            return kStatusBadInput;
        }
        checkSystemLockdownMode();
        return bmc_DeleteSDRRecord(static_cast<int>(id));
    }
    if (words == 3 && wordIs(argv[2], "ver")) {
        long long major = 0;
        long long minor = 0;
        if (!scanNumber(argv[3], &major) || !scanNumber(argv[4], &minor)) {
            std::printf("%s\n", kInvalidVersion);
            return kStatusBadInput;
        }
        checkSystemLockdownMode();
        // Each version number is passed as its low byte.
        return bmc_SetSDRVer(static_cast<BYTE>(major & 0xFF), static_cast<BYTE>(minor & 0xFF));
    }
    return usageError(option);
}
