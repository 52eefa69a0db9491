// FRU commands: -fru (info, list, fields, backup files, DMI, version, help),
// -sbbfru and -sbbinfo.
#include "varnolt_fru.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <strings.h>

#include "fru_util.h"
#include "generic_util.h"
#include "signal_hold.h"
#include "varnolt.h"

// Reads, edits, backs up and restores the FRU image, and shows the SBB mid-plane fields and node
// information. Field commands read the whole image into fruData, parse it, change the parsed
// fields, then write a rebuilt image between unlock and lock and list the result. Restores fill
// fruWriteBuffer from a binary or text file instead and write that. The buffers and their lengths
// are globals, so each step depends on the one before it having succeeded. The option forms at the
// end match the words and return the handler's status.
const char* const sbbFRUShortFields[10] = {"UDN", "SPN", "SSN", "CPN", "CSN", "BMN", "BSN", "BR", "BBD", "UDS"};
// Runs parallel to sbbFRUShortFields. The shared index is also the slot number given to readSBBFRU
// and writeSBBFRU, so reordering the entries would attach names to the wrong slots.
const char* const sbbFRUFields[10] = {"User Defined System Name", "System Part Number",
                                      "System Serial Number",     "Chassis Part Number",
                                      "Chassis Serial Number",    "Backplane Model Name",
                                      "Backplane Serial Number",  "Backplane Revision",
                                      "Backplane Build Date",     "User Defined Serial Number"};

namespace {


constexpr char kPartlyWritten[] =
    "FRU data partly written: the data it held before could not be written back.\n";
constexpr char kReadBackDiffers[] = "FRU data read back differs from the data written.\n";

// Lets the void printers end with a status, since they have no return value to hand to the option
// form.
[[noreturn]] void exitWith(int status) {
    std::fflush(stdout);
    std::exit(status);
}

// Does not return, so the restore writers need no result value of their own for an oversized
// image.
[[noreturn]] void sizeOverflow() {
    std::fflush(stdout);
    std::fputs("FRU size overflow.\n", stderr);
    std::exit(kStatusBadInput);
}

// entry is an index into fruErrorMessage, one of the fruerr constants. The flush keeps earlier
// output ahead of the message.
int getFailure(int entry, BYTE cc) {
    std::fflush(stdout);
    return failedGet(fruErrorMessage[entry], cc);
}

int otherFailure(int entry, BYTE cc) {
    std::fflush(stdout);
    return failedOther(fruErrorMessage[entry], cc);
}

// Information, then the whole image; 0 or the exit status of the failure.
int readWholeFru() {
    // A nonzero result has already printed its message, so callers only pass the status on.
    BYTE cc = getFRUInventoryAreaInfo();
    if (cc != 0) return getFailure(fruerr::kInventory, cc);
    cc = readFRUbySegment(fruData, &fruDataLength);
    if (cc != 0) return getFailure(fruerr::kData, cc);
    return 0;
}

// Unlock, write, read back, lock.  Once the unlock has gone through, the
// lock is switched on again whatever happens, and a terminating signal waits
// until it is.  `previous` is what the device held, for putting back the
// bytes of a failed write; `success` is printed once the write is verified.
int writeUnlocked(const BYTE* image, std::size_t length, const BYTE* previous, std::size_t previousLength,
                  const char* success) {
    SignalHold hold;
    BYTE cc = unlockFRU();
    if (cc != 0) return otherFailure(fruerr::kUnlock, cc);
    const FruWriteResult result = writeFRUImage(image, length, previous, previousLength);
    int status = 0;
    switch (result.stage) {
        case FruWriteResult::Write:
            status = otherFailure(fruerr::kWrite, result.cc);
            if (!result.restored) std::fputs(kPartlyWritten, stderr);
            break;
        case FruWriteResult::ReadBack: status = getFailure(fruerr::kData, result.cc); break;
        case FruWriteResult::Mismatch:
            std::fflush(stdout);
            std::fputs(kReadBackDiffers, stderr);
            if (!result.restored) std::fputs(kPartlyWritten, stderr);
            status = kStatusFailed;
            break;
        case FruWriteResult::Done:
            if (success != nullptr) std::puts(success);
            break;
    }
    cc = lockFRU();
    if (cc != 0) status = otherFailure(fruerr::kLock, cc);
    return status;
}

// The rebuilt image, checked against the device before anything is sent,
// written, then listed: the end of every field write.
int writeRebuiltFru() {
    toFRURaw();
    if (!fruWriteBufferFits()) sizeOverflow();
    if (int status = writeUnlocked(fruWriteBuffer, fruWriteBufferLength, fruData,
                                   static_cast<std::size_t>(fruDataLength), nullptr))
        return status;
    return bmc_GetFRUList();
}

[[noreturn]] void damagedFile(const char* fileName, const std::string& problem) {
    std::fflush(stdout);
    std::fprintf(stderr, "FRU file %s is damaged: %s.\n", fileName, problem.c_str());
    std::exit(kStatusBadInput);
}

int loadFailed(const char* fileName) {
    std::fflush(stdout);
    std::fprintf(stderr, "Load %s file error.\n", fileName);
    return kStatusFailed;
}

int readingFailed() {
    std::fflush(stdout);
    std::fputs("Reading error.\n", stderr);
    return kStatusFailed;
}

// The checks every restore makes on the image collected from its file,
// then the write over what the device holds now.
int restoreCollectedImage(const char* fileName) {
    if (fruWriteBufferLength > fruDeviceSize()) sizeOverflow();
    const std::string problem = fruImageProblem(fruWriteBuffer, fruWriteBufferLength);
    if (!problem.empty()) damagedFile(fileName, problem);
    std::vector<BYTE> previous(fruWriteBufferLength);
    const BYTE cc = readFRURange(previous.data(), previous.size());
    if (cc != 0) return getFailure(fruerr::kData, cc);
    return writeUnlocked(fruWriteBuffer, fruWriteBufferLength, previous.data(), previous.size(),
                         "Restored FRU successfully.");
}

// The whole image for a backup, which holds the 4096 bytes read: a larger
// device is refused before anything is read.
int readFruForBackup() {
    const BYTE cc = getFRUInventoryAreaInfo();
    if (cc != 0) return getFailure(fruerr::kInventory, cc);
    if (fruDeviceSize() > kFruImageSize) {
        std::fflush(stdout);
        std::fprintf(stderr, "FRU of %zu bytes is larger than the %zu bytes a backup holds.\n", fruDeviceSize(),
                     kFruImageSize);
        return kStatusUnsupported;
    }
    const BYTE read = readFRUbySegment(fruData, &fruDataLength);
    if (read != 0) return getFailure(fruerr::kData, read);
    return 0;
}

// stat follows links, so a link to a regular file passes, while a directory, a pipe or a missing
// name does not.
bool isRegularFile(const char* fileName) {
    struct stat info {};
    return stat(fileName, &info) == 0 && S_ISREG(info.st_mode);
}

// Row i describes argument i + 1 and shares its index with kDmiCodes, so the two tables must
// change together. Index 6, for example, is $7, the board's Mfg Date, code BDT.
constexpr const char* kDmiRows[14][2] = {
    {"PRODUCT", "Manufacturer Name"},
    {"PRODUCT", "Product Name"},
    {"PRODUCT", "Part Number"},
    {"PRODUCT", "Product Version"},
    {"PRODUCT", "Serial Number"},
    {"PRODUCT", "Asset Tag"},
    {"BOARD", "Mfg Date"},
    {"BOARD", "Board Manufacturer"},
    {"BOARD", "Product Name"},
    {"BOARD", "Part Number"},
    {"BOARD", "Serial Number"},
    {"CHASSIS", "Type (HEX value, ex:01, 02, 03...)"},
    {"CHASSIS", "Part Number"},
    {"CHASSIS", "Serial Number"},
};
constexpr const char* kDmiCodes[14] = {"PM", "PN", "PPM", "PV", "PS", "PAT", "BDT",
                                       "BM", "BPN", "BP", "BS", "CT", "CP", "CS"};

int printDmiHelp() {
    std::puts("Updated DMI map to FRU command:");
    std::puts(" -fru dmi <$1> <$2> <$3> <$4> <$5> <$6> <$7> <$8> <$9> <$10> <$11> <$12> <$13> <$14>");
    for (int i = 0; i < 14; ++i) {
        char position[8];
        std::snprintf(position, sizeof position, "$%d", i + 1);
        std::printf(" %3s %-7s  %s\n", position, kDmiRows[i][0], kDmiRows[i][1]);
    }
    std::printf(" Example: -fru dmi Orvane \"\" SYS-Q100A-ZZ01+ \"\" S1234567890 \"\" ...\n\n");
    // The map counts as a usage outcome, whereas the "help" and "cthelp" words return 0.
    return kStatusUsage;
}

// showFRUHelp selects by these texts: a leading C marks the chassis block, and the exact BP line
// is the anchor after which BV is inserted. Rewording a line can therefore change which lines are
// shown.
constexpr const char* kFruHelpLines[] = {
    "Available Fields for FRU",
    "Chassis Info Fields:",
    "CT  ;Chassis Type",
    "CP  ;Chassis Part Number",
    "CS  ;Chassis Serial Number",
    "Board Info Fields:",
    "BDT ;Board Mfg. Date/Time (YYYYMMDDhhmm)",
    "BM  ;Board Manufacturer",
    "BPN ;Board Product Name",
    "BS  ;Board Serial Name",
    "BP  ;Board Part Number",
    "Product Info Fields:",
    "PM  ;Product Manufacturer",
    "PN  ;Product Name",
    "PPM ;Product Part/Model Number",
    "PV  ;Product Version",
    "PS  ;Product Serial Number",
    "PAT ;Asset Tag",
    "Example:",
};

}  // namespace

// ---- FRU inventory commands ----------------------------------------------------

int bmc_GetFRUInfo() {
    const BYTE cc = getFRUInventoryAreaInfo();
    if (cc != 0) return getFailure(fruerr::kInventory, cc);
    printFRUInventoryAreaInfo();
    return 0;
}

int bmc_GetFRUList() {
    if (int status = readWholeFru()) return status;
    // The 1 makes the parse print what it finds, as this handler prints nothing itself. The field
    // commands pass 0 and work on the parsed fields afterwards.
    parseFRUData(fruData, kFruImageSize, 1);
    return 0;
}

int bmc_GetFRUField(const char* field) {
    if (int status = readWholeFru()) return status;
    parseFRUData(fruData, kFruImageSize, 0);
    getFRUField(field);
    return 0;
}

int bmc_SetFRUField(const char* field, const char* value) {
    if (int status = readWholeFru()) return status;
    // The present contents are parsed before the new value is set, because the image written back
    // is rebuilt from all the fields and not from this one alone.
    parseFRUData(fruData, kFruImageSize, 0);
    setFRUField(field, value);
    return writeRebuiltFru();
}

void writeDMIToFRU(char* const* values) {
    // values must hold 14 entries in the order of kDmiCodes, so values[0] goes to PM and
    // values[13] to CS. fruForms makes sure of the number by asking for exactly 15 words.
    for (int i = 0; i < 14; ++i) setFRUField(kDmiCodes[i], values[i]);
}

// All fourteen fields go into one rebuilt image, so a single unlock, write and lock covers them.
int bmc_DMIToFRU(char* const* values) {
    if (int status = readWholeFru()) return status;
    parseFRUData(fruData, kFruImageSize, 0);
    writeDMIToFRU(values);
    return writeRebuiltFru();
}

// ---- Backup files ----------------------------------------------------------------

int bmc_BackupFRU(const char* fileName) {
    if (int status = readFruForBackup()) return status;
    LocalFileWriter file;
    if (!file.open(fileName) ||
        !file.write(fruData, static_cast<std::size_t>(fruDataLength)) || !file.commit()) {
        std::fflush(stdout);
        std::fprintf(stderr, "New %s file error\n", fileName);
        return kStatusFailed;
    }
    std::puts("Backuped FRU successfully.");
    return 0;
}

int loadFRUfromFile(const char* fileName) {
    if (!isRegularFile(fileName)) return loadFailed(fileName);
    std::FILE* file = std::fopen(fileName, "rb");
    if (file == nullptr) return loadFailed(fileName);
    loadFRUSourceSetting();
    std::memset(fruWriteBuffer, 0, sizeof fruWriteBuffer);
    long length = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) length = std::ftell(file);
    if (length < 0) length = 0;
    if (static_cast<unsigned long>(length) > kFruWriteBufferSize) {
        std::fclose(file);
        sizeOverflow();
    }
    std::rewind(file);
    const std::size_t read = std::fread(fruWriteBuffer, 1, static_cast<std::size_t>(length), file);
    fruWriteBufferLength = read;
    std::fclose(file);
    if (read != static_cast<std::size_t>(length)) return readingFailed();
    return 0;
}

int bmc_RestoreFRU(const char* fileName) {
    const BYTE cc = getFRUInventoryAreaInfo();
    if (cc != 0) return getFailure(fruerr::kInventory, cc);
    if (int status = loadFRUfromFile(fileName)) return status;
    return restoreCollectedImage(fileName);
}

int parseFRUDataToText(const BYTE* image, const char* fileName) {
    LocalFileWriter file;
    if (!file.open(fileName)) {
        std::printf("new %s file error\n", fileName);
        return kStatusFailed;
    }
    std::string text;
    const std::size_t size = static_cast<std::size_t>(fruDataLength);
    if (!fruImageToText(image, size, text, fruFlag == 1)) {
        // Nothing is left behind for an image that cannot be described.
        file.discard();
        std::puts("FRU data error!");
        return kStatusFailed;
    }
    // A backup that would restore to other bytes is no backup.
    if (!fruTextHoldsImage(image, size, text)) {
        file.discard();
        std::fflush(stdout);
        std::fputs("FRU data cannot be kept exactly in a text backup.\n", stderr);
        return kStatusFailed;
    }
    if (!file.write(reinterpret_cast<const BYTE*>(text.data()), text.size()) || !file.commit()) {
        std::printf("new %s file error\n", fileName);
        return kStatusFailed;
    }
    return 0;
}

int bmc_BackupFRUToText(const char* fileName) {
    if (int status = readFruForBackup()) return status;
    if (int status = parseFRUDataToText(fruData, fileName)) return status;
    std::puts("Backuped FRU successfully.");
    return 0;
}

int loadFRUfromTextFile(const char* fileName) {
    loadFRUSourceSetting();
    std::memset(fruWriteBuffer, 0, sizeof fruWriteBuffer);
    if (!isRegularFile(fileName)) return loadFailed(fileName);
    std::FILE* file = std::fopen(fileName, "rb");
    if (file == nullptr) return loadFailed(fileName);
    // Every byte as it stands, NULs and carriage returns included: the line
    // rules are the text reader's.
    std::string text;
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, got);
    const bool readFailed = std::ferror(file) != 0;
    std::fclose(file);
    if (readFailed) return readingFailed();
    std::size_t length = 0;
    bool overflow = false;
    std::size_t badLine = 0;
    if (!fruTextToImage(text, fruWriteBuffer, kFruWriteBufferSize, &length, &overflow, &badLine)) {
        if (overflow) sizeOverflow();
        damagedFile(fileName, "line " + std::to_string(badLine) + " is malformed");
    }
    fruWriteBufferLength = length;
    return 0;
}

int bmc_RestoreFRUFromText(const char* fileName) {
    const BYTE cc = getFRUInventoryAreaInfo();
    if (cc != 0) return getFailure(fruerr::kInventory, cc);
    if (int status = loadFRUfromTextFile(fileName)) return status;
    return restoreCollectedImage(fileName);
}

// ---- Version and help ----------------------------------------------------------

int bmc_GetFRUVer() {
    const BYTE cc = getFRUVer();
    if (cc != 0) {
        std::fflush(stdout);
        return failedGet("FRU version", cc);
    }
    // Both parts are shown in hexadecimal, so a major byte of 1 and a minor byte of 16 print as
    // 01.10.
    std::printf("FRU version is %02X.%02X\n", fruVer[0], fruVer[1]);
    return 0;
}

int bmc_SetFRUVer(BYTE major, BYTE minor) {
    const BYTE cc = setFRUVer(major, minor);
    if (cc != 0) {
        std::fflush(stdout);
        return failedSet("FRU version", cc);
    }
    std::puts("Done.");
    // The version is read back from the device, so the final status is that of the read: it can be
    // a failure even though "Done." was printed.
    return bmc_GetFRUVer();
}

void showChassisTypeHelp() {
    for (int code = 0x01; code <= 0x1E; ++code) std::printf("%02Xh = %s\n", code, getChassisType(code));
    // 27h lies outside the run from 01h to 1Eh and is printed on its own; the codes 1Fh to 26h are
    // not listed.
    std::printf("%02Xh = %s\n", 0x27, getChassisType(0x27));
}

int bmc_ShowChassisTypeHelp() {
    showChassisTypeHelp();
    return 0;
}

void showFRUHelp() {
    const bool vrx = vrxFlag == 1;
    // Either flag adds the BV line, but only vrxFlag drops the chassis block and changes the
    // option name in the examples.
    const bool version = vrx || fruFlag == 1;
    for (const char* line : kFruHelpLines) {
        // The board-version variant has no chassis block (its lines alone
        // begin with C) and lists BV.
        if (vrx && line[0] == 'C') continue;
        std::puts(line);
        if (version && std::strcmp(line, "BP  ;Board Part Number") == 0) std::puts("BV  ;Board Version");
    }
    const char* option = vrx ? "varnolt -vrxfru" : "varnolt -fru";
    char example[64];
    std::snprintf(example, sizeof example, "%s PS", option);
    // The padding lines up the semicolons: "varnolt -fru PS" has 15 characters and gets 21 spaces
    // to reach 36. The longest example, with -vrxfru and a value, has 28.
    std::printf("%-36s ;%s\n", example, "read product serial number");
    std::snprintf(example, sizeof example, "%s PS 123456789", option);
    std::printf("%-36s ;%s\n", example, "write product serial number");
}

int bmc_ShowFRUHelp() {
    showFRUHelp();
    return 0;
}

// ---- SBB mid-plane fields ------------------------------------------------------

int bmc_GetSBBFRUField(BYTE index) {
    char slot[kSbbValueSize] = {};
    const BYTE cc = readSBBFRU(index, slot);
    if (cc != 0) return getFailure(fruerr::kData, cc);
    std::printf("%s\n", slot);
    return 0;
}

void printSBBFRUList() {
    char values[10][kSbbValueSize] = {};
    for (BYTE i = 0; i < 10; ++i) {
        const BYTE cc = readSBBFRU(i, values[i]);
        // A slot that cannot be read ends the process, after the lines for the slots before it
        // have been printed.
        if (cc != 0) exitWith(getFailure(fruerr::kData, cc));
        // Room for 32 characters and the terminating zero. The longest label, "User Defined Serial
        // Number (UDS)", is 26 + 6 = 32, so a longer name would be cut.
        char label[33];
        std::snprintf(label, sizeof label, "%s (%s)", sbbFRUFields[i], sbbFRUShortFields[i]);
        std::printf("%-32s = %s\n", label, values[i]);
    }
}

int bmc_GetSBBFRUList() {
    printSBBFRUList();
    return 0;
}

int bmc_SetSBBFRUField(BYTE index, const char* value) {
    // Success is judged by reading the slot back after a pause and comparing it with the value,
    // not by the write call itself.
    writeSBBFRU(index, value);
    orv_sleep(1000);
    char slot[kSbbValueSize] = {};
    const BYTE cc = readSBBFRU(index, slot);
    if (cc != 0) return getFailure(fruerr::kData, cc);
    // Here the read succeeded but the text differs, so no completion code describes the failure
    // and 0 is passed.
    if (std::strcmp(slot, value) != 0) return otherFailure(fruerr::kWrite, 0);
    return bmc_GetSBBFRUList();
}

// ---- SBB node information ------------------------------------------------------

namespace {

// One block read: count bytes starting at offset within a node's own register range.
struct NodeRegister {
    BYTE offset;
    BYTE count;
};
// Each block lands in regs at its own offset, so printSBBInfo can index regs by register number:
// {0x34, 2} fills 0x34 and 0x35, the output power. Registers in the gaps, such as 0x46 to 0x4F,
// are not read and stay 0. The highest end, 0x68 + 3 = 0x6B, stays within the 0x80 bytes of regs.
constexpr NodeRegister kNodeRegisters[16] = {
    {0x00, 24}, {0x18, 24}, {0x30, 4}, {0x34, 2}, {0x36, 2}, {0x38, 1}, {0x39, 1}, {0x3A, 1},
    {0x3B, 1},  {0x3C, 1},  {0x3D, 2}, {0x3F, 1}, {0x40, 6}, {0x50, 16}, {0x60, 8}, {0x68, 3},
};
constexpr BYTE kNodeBus = 0x07, kNodeAddress = 0x56;
constexpr BYTE kPresentBus = 0x0B, kPresentAddress = 0x72;

void row(const char* label, const char* value) { std::printf("%-24s | %s\n", label, value); }

// Stops at the first zero byte or after count bytes, so a 24-byte field without a terminator gives
// all 24 characters and the next field is not run into.
std::string registerText(const BYTE* bytes, std::size_t count) {
    std::size_t n = 0;
    while (n < count && bytes[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(bytes), n);
}

}  // namespace

void printSBBInfo(const char* productSerial) {
    // One byte describes both nodes, so it is read once, and a failure here ends the process
    // before any table is printed.
    BYTE present = 0;
    BYTE cc = getSBBInfoCommand(kPresentBus, kPresentAddress, 1, 0x00, &present);
    if (cc != 0) {
        std::fflush(stdout);
        printGetErrorMessage("node present", cc);
        exitWith(kStatusFailed);
    }
    for (int node = 0; node < 2; ++node) {
        // Both nodes have the same layout, shifted by 0x80 for the second: its output power is
        // read from 0x80 + 0x34 = 0xB4. The base is added only to the device offset, not to the
        // index into regs.
        const BYTE base = node == 0 ? 0x00 : 0x80;
        BYTE regs[0x80] = {};
        for (const NodeRegister& reg : kNodeRegisters) {
            cc = getSBBInfoCommand(kNodeBus, kNodeAddress, reg.count, static_cast<BYTE>(base + reg.offset),
                                   regs + reg.offset);
            if (cc != 0) {
                std::fflush(stdout);
                printGetErrorMessage("node information", cc);
                exitWith(kStatusFailed);
            }
        }
        std::printf("Node %c\n", node == 0 ? 'A' : 'B');
        row("------------------------", "--------");
        // Bit 0 holds the number of the node that gets the star; bit 4 tells whether the other one
        // is present. With 0x11, node B shows "Present (*)" and node A "Present"; with 0x01, node
        // A shows "Not Present".
        const char* status = (present & 0x01) == node ? "Present (*)" : (present & 0x10) ? "Present" : "Not Present";
        row("Status", status);
        row("Power State", regs[0x3B] == 1 ? "On" : "Off");
        // The low byte comes first: 0x2C and 0x01 give 44 + 256 = 300 W.
        std::printf("%-24s | %d %s\n", "DC Output Power", regs[0x34] + 256 * regs[0x35], "W");
        // The register pair counts tenths of an ampere, so 123 prints as 12.3 A.
        std::printf("%-24s | %.1f A\n", "DC Output Current", (regs[0x36] + 256 * regs[0x37]) / 10.0);
        std::printf("%-24s | %d %s\n", "CPU", regs[0x38], "C");
        std::printf("%-24s | %d %s\n", "System Temperature", regs[0x3A], "C");
        const std::string part = registerText(regs + 0x00, 24);
        row("Part Number", part.empty() ? "N/A" : part.c_str());
        const std::string serial = registerText(regs + 0x18, 24);
        row("Board Serial Number", serial.empty() ? "N/A" : serial.c_str());
        // This value comes from the caller and not from the node's registers, so both nodes show
        // the same one. It must not be null.
        row("Product Serial Number", productSerial[0] == '\0' ? "N/A" : productSerial);
        char ip[kIPv4TextSize] = {};
        ip_record2ip_addr(regs + 0x30, ip);
        row("IP Address", ip);
        row("BIOS Version", registerText(regs + 0x60, 8).c_str());
        // These three bytes are printed from the highest register down, while the BMC version
        // below is printed in register order.
        std::printf("%-24s | %02x.%02x.%02x\n", "CPLD Version", regs[0x6A], regs[0x69], regs[0x68]);
        std::printf("%-24s | %02x.%02x.%02x\n", "BMC Version", regs[0x3D], regs[0x3E], regs[0x3F]);
        std::printf("%-24s | %02x\n", "POST CODE", regs[0x3C]);
        if (node == 0) std::printf("\n");
    }
}

int bmc_GetSBBInfo() {
    char slot[kSbbValueSize] = {};
    // Slot 2 is SSN in sbbFRUShortFields; the node tables show it as the product serial number.
    const BYTE cc = readSBBFRU(2, slot);
    if (cc != 0) return getFailure(fruerr::kData, cc);
    printSBBInfo(slot);
    return 0;
}

// ---- Option forms ----------------------------------------------------------------

int fruForms(int argc, char** argv) {
    const int words = argc - 2;
    if (words == 0) return optionHelp(argv[1]);
    const char* word = argv[2];
    FruField field;
    if (words == 1) {
        confirmParmIsHelpAndExit(3, argv);
        if (std::strcmp(word, "info") == 0) return bmc_GetFRUInfo();
        if (std::strcmp(word, "list") == 0) return bmc_GetFRUList();
        if (std::strcmp(word, "cthelp") == 0) return bmc_ShowChassisTypeHelp();
        if (std::strcmp(word, "help") == 0) return bmc_ShowFRUHelp();
        if (std::strcmp(word, "ver") == 0) return bmc_GetFRUVer();
        if (std::strcmp(word, "dmi") == 0) return printDmiHelp();
        if (findFruField(word, &field)) return bmc_GetFRUField(word);
        return usageError(argv[1]);
    }
    if (words == 2) {
        const char* file = argv[3];
        if (std::strcmp(word, "backup") == 0) return bmc_BackupFRU(file);
        if (std::strcmp(word, "restore") == 0) {
            checkSystemLockdownMode();
            return bmc_RestoreFRU(file);
        }
        if (std::strcmp(word, "tbackup") == 0) return bmc_BackupFRUToText(file);
        if (std::strcmp(word, "trestore") == 0) {
            checkSystemLockdownMode();
            return bmc_RestoreFRUFromText(file);
        }
        if (findFruField(word, &field)) {
            checkSystemLockdownMode();
            return bmc_SetFRUField(word, argv[3]);
        }
        return usageError(argv[1]);
    }
    if (words == 3 && std::strcmp(word, "ver") == 0) {
        long long major = 0, minor = 0;
        // A version number is one byte: a larger one is no version.
        if (!scanNumber(argv[3], &major) || !scanNumber(argv[4], &minor) || major < 0 || major > 0xFF ||
            minor < 0 || minor > 0xFF) {
            std::puts("Invalid version number.");
            return kStatusBadInput;
        }
        checkSystemLockdownMode();
        return bmc_SetFRUVer(static_cast<BYTE>(major), static_cast<BYTE>(minor));
    }
    if (words == 15 && std::strcmp(word, "dmi") == 0) {
        checkSystemLockdownMode();
        return bmc_DMIToFRU(argv + 3);
    }
    return usageError(argv[1]);
}

int sbbForms_sbbfru(int argc, char** argv) {
    const int words = argc - 2;
    if (words == 0) return optionHelp(argv[1]);
    const char* word = argv[2];
    // Field names match in any letter case, so "udn" finds index 0, while "list" below must be
    // lower case. The value stays -1 when no name matches.
    int index = -1;
    for (int i = 0; i < 10; ++i)
        if (strcasecmp(word, sbbFRUShortFields[i]) == 0) index = i;
    if (words == 1) {
        confirmParmIsHelpAndExit(3, argv);
        if (std::strcmp(word, "list") == 0) return bmc_GetSBBFRUList();
        if (index >= 0) return bmc_GetSBBFRUField(static_cast<BYTE>(index));
        return usageError(argv[1]);
    }
    // Only UDN and UDS, the two user-defined fields, can be written; a value given for another
    // field ends as a usage error.
    if (words == 2 && (index == 0 || index == 9)) {
        // The last byte of a slot is kept for the terminating zero. The length is tested here,
        // before the value is passed on to be written and compared.
        const std::size_t limit = kSbbValueSize - 1;
        if (std::strlen(argv[3]) > limit) {
            std::fflush(stdout);
            std::fprintf(stderr, "FRU value must not exceed %d bytes.\n", static_cast<int>(limit));
            return kStatusBadInput;
        }
        checkSystemLockdownMode();
        return bmc_SetSBBFRUField(static_cast<BYTE>(index), argv[3]);
    }
    return usageError(argv[1]);
}

int sbbForms_sbbinfo(int argc, char** argv) {
    // Without further words this option runs its command, where the other forms here print their
    // help, so any extra word is a usage error.
    if (argc - 2 == 0) return bmc_GetSBBInfo();
    return usageError(argv[1]);
}
