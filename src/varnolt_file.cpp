// File transfer, maintenance event log and maintenance handlers, and the
// option forms that reach them.
#include "varnolt_file.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "generic_util.h"
#include "varnolt.h"

namespace {

constexpr BYTE kCcNotPresent = 0x83;

constexpr char kDownloadTimeout[] = "Prepare download file timeout\n";
constexpr char kNewFileLabel[] = "new file";
constexpr char kDownloadFailed[] = "Download file failed";
constexpr char kReleaseFailed[] = "Failed to clear the temp file";
constexpr char kDownloaded[] = "Downloaded file successfully";
constexpr char kRebootWarning[] = "This function may reboot the IPMI device.\n";
constexpr char kProceedQuestion[] = "Do you want to proceed?[y/n]: ";

constexpr char kMelNotSupported[] = "MEL is not supported on this device\n";
constexpr char kMelDownloadFailed[] = "Failed to download the maintenance event log";
constexpr char kMelClearFailed[] = "Failed to clear the management event log";
constexpr char kSelClearFailed[] = "Failed to clear the system event log";
constexpr char kInvalidParameter[] = "Invalid parameter.";
constexpr char kInvalidFileType[] = "Invalid file type.";

constexpr char kDump4kFailed[] = "Fail to dump 4k data.\n";
constexpr char kDump4kDone[] = "Dump 4k successfully.";
constexpr char kWrite4kFailed[] = "Fail to write 4k data.\n";
constexpr char kWrite4kDone[] = "Write 4k successfully.";
constexpr char kBPModelLabel[] = "BP model number";
constexpr char kChassisNameLabel[] = "chassis name of serial";

// Null matches nothing, so a caller need not test the word first.
bool wordIs(const char* word, const char* expected) {
    return word != nullptr && std::strcmp(word, expected) == 0;
}

// The flush puts text already printed to stdout ahead of the message when both streams go to the
// same place.
void errorText(const char* text) {
    std::fflush(stdout);
    std::fputs(text, stderr);
}

}  // namespace

// ---- File transfer -------------------------------------------------------

int bmc_ConfigurationDownload(const char* fileName, BYTE optionCode) {
    BYTE resv[kReservationIdSize] = {};
    BYTE cc = prepareFileDownload(optionCode, resv, sizeof resv);
    if (cc != 0) return failedGet(kFileReservationLabel, cc);
    std::uint32_t size = 0;
    if (!waitForDownloadReady(resv, &size)) {
        errorText(kDownloadTimeout);
        return kStatusFailed;
    }
    LocalFileWriter out;
    if (!out.open(fileName)) {
        std::fflush(stdout);
        printFailedToOpenMessage(kNewFileLabel);
        return kStatusFailed;
    }
    for (std::uint32_t offset = 0; offset < size;) {
        const std::uint16_t length = downloadChunkLength(size, offset);
        BYTE chunk[kDownloadChunkSize] = {};
        cc = fileDownload(resv, offset, length, chunk, sizeof chunk);
        if (cc == 0 && !out.write(chunk, length)) cc = kCcDriverFailure;
        if (cc != 0) {
            out.discard();
            return failedOther(kDownloadFailed, cc);
        }
        offset += length;
    }
    cc = fileDownloadDone(resv);
    if (cc != 0) {
        out.discard();
        return failedOther(kReleaseFailed, cc);
    }
    if (!out.commit()) return failedOther(kDownloadFailed, kCcDriverFailure);
    std::puts(kDownloaded);
    return kStatusOk;
}

int bmc_ConfigurationUpload(const char* fileName, BYTE optionCode) {
    return uploadFileToBMC(fileName, optionCode);
}

// The whole word must match, so "yes" is a refusal.
bool isUploadConsent(const char* word) { return wordIs(word, "y") || wordIs(word, "Y"); }

bool confirmConfigurationUpload() {
    std::fputs(kRebootWarning, stdout);
    std::fputs(kProceedQuestion, stdout);
    std::fflush(stdout);
    char word[8] = {};
    // Seven characters and the terminating zero fill the buffer. End of input yields no word and
    // counts as a refusal.
    if (std::scanf("%7s", word) != 1) return false;
    return isUploadConsent(word);
}

bool isHexadecimalWord(const char* word) {
    if (word == nullptr) return false;
    if (word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) word += 2;
    if (*word == '\0') return false;
    for (; *word != '\0'; ++word)
        if (std::isxdigit(static_cast<unsigned char>(*word)) == 0) return false;
    return true;
}

BYTE fileTypeFromWord(const char* word) {
    if (word == nullptr) return 0;
    // Read as the standard hexadecimal reading takes a word (blanks, a sign,
    // "0x", digits up to the first that is none), but only the low byte is
    // kept while reading: a word of any length gives its own low byte, on
    // both builds, where a saturated long would give FFh.
    const char* p = word;
    while (std::isspace(static_cast<unsigned char>(*p)) != 0) ++p;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
        std::isxdigit(static_cast<unsigned char>(p[2])) != 0)
        p += 2;
    unsigned int low = 0;
    for (; std::isxdigit(static_cast<unsigned char>(*p)) != 0; ++p) {
        const unsigned int digit = std::isdigit(static_cast<unsigned char>(*p)) != 0
                                       ? static_cast<unsigned int>(*p - '0')
                                       : static_cast<unsigned int>(std::tolower(*p) - 'a' + 10);
        low = ((low << 4) | digit) & 0xFFu;
    }
    return static_cast<BYTE>(negative ? (0x100u - low) & 0xFFu : low);
}

// ---- Maintenance event log -----------------------------------------------

void printMEL(long long index, const char* melStr, const char* filterDateStr) {
    MelEvent event;
    // The listing sets isQZR when it meets a short line; the flag decides both how the line is
    // parsed and how it is numbered.
    const bool spaceLayout = isQZR != 0;
    const MelParse result = parseMelLine(melStr, filterDateStr, spaceLayout, &event);
    // NoYear ends the whole process here, not just this line, because the call does not return.
    if (result == MelParse::NoYear) printUnknownErrorAndExit();
    if (result == MelParse::Filtered) return;
    // The header waits for the first event that passes the filter, so a listing without a match
    // prints none and leaves printEventLogHeader at 0.
    if (!printEventLogHeader) {
        std::fputs(melRule().c_str(), stdout);
        printEventLogHeader = 1;
    }
    // Index 4 is shown as 5 in the usual layout and as 4 in the space layout.
    std::fputs(formatMelEvent(spaceLayout ? index : index + 1, event).c_str(), stdout);
}

int bmc_ListSysLog(time_t filterTimeStamp) {
    isQZR = 0;
    printEventLogHeader = 0;
    const std::string filterDate =
        filterTimeStamp > 0 ? melFilterDate(static_cast<std::int64_t>(filterTimeStamp)) : "";

    BYTE resv[kReservationIdSize] = {};
    BYTE cc = prepareFileDownload(filetype::kMaintenanceEventLog, resv, sizeof resv);
    if (cc != 0) return failedGet(kFileReservationLabel, cc);
    std::uint32_t size = 0;
    if (!waitForDownloadReady(resv, &size)) {
        errorText(kMelNotSupported);
        return kStatusUnsupported;
    }
    MelLineSplitter lines;
    const auto onLine = [&filterDate](long long index, const char* line) {
        if (std::strlen(line) >= kMelShortLine) {
            printMEL(index, line, filterDate.c_str());
        } else {
            isQZR = 1;
        }
    };
    for (std::uint32_t offset = 0; offset < size;) {
        const std::uint16_t length = downloadChunkLength(size, offset);
        BYTE chunk[kDownloadChunkSize] = {};
        cc = fileDownload(resv, offset, length, chunk, sizeof chunk);
        if (cc != 0) return failedOther(kMelDownloadFailed, cc);
        if (!lines.feed(chunk, length, onLine)) printUnknownErrorAndExit();
        offset += length;
    }
    cc = fileDownloadDone(resv);
    if (cc != 0) return failedOther(kReleaseFailed, cc);
    return kStatusOk;
}

// Only 0 picks the plain clear; any other value takes the command that also logs. fileForms_mel
// lets just 0 and 1 through.
int bmc_ClearManagementEventLog(int withLog) {
    const BYTE cc = withLog == 0 ? clearSystemLog() : clearSystemLogWithLog();
    if (cc != 0) return failedOther(kMelClearFailed, cc);
    return doneAndReturnZero();
}

int bmc_ClearSystemEventLog() {
    const BYTE cc = clearSystemEventLog();
    if (cc != 0) return failedOther(kSelClearFailed, cc);
    return doneAndReturnZero();
}

// ---- Other maintenance handlers ------------------------------------------

int bmc_4kdump(const char* filename) {
    if (dump4kToFile(filename) != 0) {
        errorText(kDump4kFailed);
        return kStatusFailed;
    }
    std::puts(kDump4kDone);
    return kStatusOk;
}

int bmc_4kwrite(const char* filename) {
    if (write4kFromFile(filename) != 0) {
        errorText(kWrite4kFailed);
        return kStatusFailed;
    }
    std::puts(kWrite4kDone);
    return kStatusOk;
}

namespace {

// Common body of the two text getters, which supply the controller call and the label for the
// failure message. The extra zeroed byte keeps the text terminated even when the getter fills all
// kControllerTextSize bytes.
int showControllerText(BYTE (*get)(char*), const char* label) {
    char text[kControllerTextSize + 1] = {};
    const BYTE cc = get(text);
    // This one code means that the item does not exist on the device, so it ends as unsupported
    // instead of as a failed read.
    if (cc == kCcNotPresent) {
        printNotSupportedMessage();
        return kStatusUnsupported;
    }
    if (cc != 0) return failedGet(label, cc);
    std::printf("%s\n", text);
    return kStatusOk;
}

// Write side of showControllerText, with the same split between a missing item and a real failure.
int storeControllerText(BYTE (*set)(const char*), const char* text, const char* label) {
    const BYTE cc = set(text);
    if (cc == kCcNotPresent) {
        printNotSupportedMessage();
        return kStatusUnsupported;
    }
    if (cc != 0) return failedSet(label, cc);
    return doneAndReturnZero();
}

// count says how many of the three slots are used. A zero cannot mark an unused slot, because 0x00
// is itself a register that is read.
struct RegisterLine {
    const char* label;
    BYTE registers[3];
    std::size_t count;
};
constexpr RegisterLine kRegisterLines[] = {
    {"Read LPC host control registers: ", {0x00, 0x04, 0x08}, 3},
    {"Read KCS1 Status: ", {0x3C}, 1},
    {"Read KCS3 Status: ", {0x44}, 1},
    {"Read KCS1 in-data: ", {0x24}, 1},
    {"Read KCS3 in-data: ", {0x2C}, 1},
    {"Read KCS1 out-data: ", {0x30}, 1},
    {"Read KCS3 out-data: ", {0x38}, 1},
};

}  // namespace

int bmc_GetBPModelNumber() { return showControllerText(getBPModelNumber, kBPModelLabel); }
int bmc_SetBPModelNumber(const char* modelNumber) {
    return storeControllerText(setBPModelNumber, modelNumber, kBPModelLabel);
}
int bmc_GetChassisNameOfSerial() {
    return showControllerText(getChassisNameOfSerial, kChassisNameLabel);
}
int bmc_SetChassisNameOfSerial(const char* chassisName) {
    return storeControllerText(setChassisNameOfSerial, chassisName, kChassisNameLabel);
}

// Reading stops at the first register that fails; the values printed before it stay on the screen.
int bmc_ReadingRegisters() {
    bool first = true;
    for (const RegisterLine& line : kRegisterLines) {
        std::fputs(line.label, stdout);
        for (std::size_t i = 0; i < line.count; ++i) {
            BYTE value = 0;
            const BYTE cc = getRegister(line.registers[i], &value);
            if (cc != 0) {
                // Only a privilege refusal on the very first read gets the full message. After one
                // success, or with another code, just "Failed" is printed, and its leading newline
                // closes the unfinished label line.
                if (first && cc == kCcInsufficientPrivilege) {
                    std::fflush(stdout);
                    printGetErrorMessage("KCS register", cc);
                } else {
                    std::puts("\nFailed");
                }
                return kStatusFailed;
            }
            first = false;
            // With three registers, the first two values are followed by a space and the third by
            // the newline.
            std::printf(i + 1 < line.count ? "%02X " : "%02X\n", value);
        }
    }
    return kStatusOk;
}

// ---- Option forms --------------------------------------------------------

int fileForms_conf(int argc, char** argv) {
    const char* option = argv[1];
    // Counts the words after the option: "-conf download a.bin" gives argc 4 and words 2.
    const int words = argc - 2;
    if (words == 0) return optionHelp(option);
    if (words == 1) {
        // The check looks at argv[argc-1], so passing 3 points it at argv[2]. It returns only when
        // that word does not ask for help.
        confirmParmIsHelpAndExit(3, argv);
        return usageError(option);
    }
    const char* action = argv[2];
    const char* file = argv[3];
    const bool binaryUpload = wordIs(action, "upload");
    const bool textUpload = wordIs(action, "tupload");
    // For a word that is no upload this still yields the text type, so it may be used only after
    // one of the two flags has been tested.
    const BYTE uploadType =
        binaryUpload ? filetype::kBinaryConfiguration : filetype::kTextConfiguration;
    if (words == 2) {
        if (wordIs(action, "download"))
            return bmc_ConfigurationDownload(file, filetype::kBinaryConfiguration);
        if (wordIs(action, "tdownload"))
            return bmc_ConfigurationDownload(file, filetype::kTextConfiguration);
        if (!binaryUpload && !textUpload) return usageError(option);
        // Lockdown is checked before the question, so nobody is asked to confirm an upload that is
        // then refused. Declining is no failure and returns kStatusOk.
        checkSystemLockdownMode();
        if (!confirmConfigurationUpload()) return kStatusOk;
        return bmc_ConfigurationUpload(file, uploadType);
    }
    // "-p" skips the question but not the lockdown check.
    if (words == 3 && (binaryUpload || textUpload) && wordIs(argv[4], "-p")) {
        checkSystemLockdownMode();
        return bmc_ConfigurationUpload(file, uploadType);
    }
    return usageError(option);
}

int fileForms_mel(int argc, char** argv) {
    const char* option = argv[1];
    const int words = argc - 2;
    if (words == 0) return optionHelp(option);
    const char* action = argv[2];
    if (words == 1) {
        confirmParmIsHelpAndExit(3, argv);
        if (wordIs(action, "list")) return bmc_ListSysLog(0);
        if (wordIs(action, "clear")) {
            checkSystemLockdownMode();
            return bmc_ClearManagementEventLog(0);
        }
        return usageError(option);
    }
    if (words == 2) {
        if (wordIs(action, "download"))
            return bmc_ConfigurationDownload(argv[3], filetype::kMaintenanceEventLog);
        if (wordIs(action, "clear")) {
            long long withLog = -1;
            if (!scanNumber(argv[3], &withLog) || (withLog != 0 && withLog != 1)) {
                std::printf("%s\n", kInvalidParameter);
                return kStatusBadInput;
            }
            // Clearing the log with or without its own entry is still a
            // change a locked-down system must refuse.
            checkSystemLockdownMode();
            return bmc_ClearManagementEventLog(static_cast<int>(withLog));
        }
        return usageError(option);
    }
    if (words == 3 && wordIs(action, "list")) return runFilteredListing(argc, argv, bmc_ListSysLog);
    return usageError(option);
}

// The word checks that both general transfer options make ("TYPE FILE"):
// the status to end with, or -1 when the two words are there.
static int generalFileWords(int argc, char** argv) {
    const int words = argc - 2;
    if (words == 0) return optionHelp(argv[1]);
    if (words == 1) {
        confirmParmIsHelpAndExit(3, argv);
        return usageError(argv[1]);
    }
    if (words != 2) return usageError(argv[1]);
    // Negative so that it cannot be confused with an exit status; both callers go on only when the
    // result is below 0.
    return -1;
}

int fileForms_generalfiledownload(int argc, char** argv) {
    if (const int status = generalFileWords(argc, argv); status >= 0) return status;
    return bmc_ConfigurationDownload(argv[3], fileTypeFromWord(argv[2]));
}

int fileForms_generalfileupload(int argc, char** argv) {
    if (const int status = generalFileWords(argc, argv); status >= 0) return status;
    // An upload is applied by the BMC: a mistyped type must not become 00h.
    if (!isHexadecimalWord(argv[2])) {
        std::printf("%s\n", kInvalidFileType);
        return kStatusBadInput;
    }
    checkSystemLockdownMode();
    return bmc_ConfigurationUpload(argv[3], fileTypeFromWord(argv[2]));
}
