// The -nvme and -hka commands: drive listings and bay operations through the
// BMC, SMART data and in-band drive commands through the host agent, and the
// agent's own controls.
#include "varnolt_nvme.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "generic_util.h"
#include "hka_util.h"
#include "nvme_util.h"
#include "varnolt.h"

namespace {

constexpr BYTE kActionLocate = 0;
constexpr BYTE kActionStopLocate = 1;
constexpr BYTE kActionEject = 2;
constexpr std::size_t kMaxDriveName = 31;

constexpr char kNoDevices[] = "No NVME devices.";
constexpr char kNotSupported[] = "Not supported NVME.";
constexpr char kNoInfo[] = "No NVME info.";
constexpr char kAlreadyRemoved[] = "This device has been removed.";
constexpr char kAlreadyInserted[] = "This device has been inserted already.";
constexpr char kSendingEject[] = "Sending OOB eject command...";
constexpr char kSsdParameter[] = "PCIe SSD parameter";
constexpr char kInBand[] = "NVME in band function";
constexpr char kNoDeviceName[] = "Can't find device name.";
constexpr char kSerialMismatch[] =
    "In band locate/stopLocate function fail due to serial number mismatch.";
constexpr char kPeriodRange[] = "Period value is out of range.\n";
constexpr char kListHeader[] = " %-8s | %20s | %10s | %10s | %8s | %6s\n";
constexpr char kInfoText[] = " %-30s | %25s\n";
constexpr char kInfoNumber[] = " %-30s | %25d\n";

// D4h on the command area gets the agent's own exit status, so a script can tell it from other
// refusals.
int statusOfAreaRefusal(BYTE cc) { return cc == kCcInsufficientPrivilege ? kStatusHka : kStatusFailed; }

// The agent's drive count; a refused read is no "no drives".  Returns 0 with
// *count set, or the exit status after the failure message.
int driveCountOrReport(int* count) {
    const BYTE cc = readNVMEDeviceCount(count);
    if (cc == 0) return 0;
    std::fflush(stdout);
    printGetErrorMessage("NVME device count", cc);
    return statusOfAreaRefusal(cc);
}

// Folds only A to Z, so the locale plays no part. The loop stops at the end of the shorter string
// and the last comparison is true only if both ended there: "NVME1" equals "nvme1" but not
// "nvme10".
bool equalsIgnoringCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return *a == *b;
}

void printNVMEList(SmartInfo* records, NVMENode* /*list*/, int count) {
    std::printf(kListHeader, "Name", "Vendor", "Capacity", "IB Temp.", "Locate", "Slot");
    std::printf(kListHeader, "----", "------", "--------", "--------", "------", "----");
    // The records are sorted through the caller's pointer, so the caller's array changes order
    // too.
    sortSmartInfo(records, count);
    for (int i = 0; i < count; ++i) {
        const SmartInfo& r = records[i];
        std::printf(" %-8s | %20s | %10s | %10s", r.name, parseVendor(r.vendor).c_str(),
                    readableFileSizeText(r.capacity).c_str(), r.temperature);
        // A record without bay data still gets its row, with "unknown" in the two columns that
        // depend on the bay.
        if (r.vpd != nullptr)
            std::printf(" | %8s | %6d\n", isLocated(r.vpd) ? "Yes" : "No", bayNumber(r.vpd));
        else
            std::printf(" | %8s | %6s\n", "unknown", "unknown");
    }
}

void printDriveBlock(const VPD* v) {
    std::printf(kInfoText, "Item", "Value");
    std::printf(kInfoText, "----", "-----");
    std::printf(kInfoNumber, "Slot", bayNumber(v));
    std::printf(kInfoText, "Located", isLocated(v) ? "Yes" : "No");
    // 23 digits plus " C" fill the 25 columns of kInfoText; the Watts rows do the same with 19
    // plus 6. Change the widths together or the table loses its right edge.
    std::printf(" %-30s | %23d C\n", "OOB Temp.", v->ssdTemp);
    std::printf(" %-30s |                  %02X %02X %02X\n", "Class Code", v->classCode[0],
                v->classCode[1], v->classCode[2]);
    std::printf(" %-30s |                     %02X %02X\n", "ID", v->id[0], v->id[1]);
    std::printf(kInfoText, "Serial Number", fieldText(v->serialNumber, 20).c_str());
    std::printf(kInfoText, "Model Number", fieldText(v->modelNumber, 40).c_str());
    std::printf(kInfoText, "Port0 Max Link Speed", indexLinkSpeed(v->pciePort0MaxLinkSpeed));
    std::printf(kInfoText, "Port0 Max Link Width", indexLinkWidth(v->pciePort0MaxLinkWidth));
    std::printf(kInfoText, "Port1 Max Link Speed", indexLinkSpeed(v->pciePort1MaxLinkSpeed));
    std::printf(kInfoText, "Port1 Max Link Width", indexLinkWidth(v->pciePort1MaxLinkWidth));
    std::printf(" %-30s | %19d Watts\n", "Init Power Requirement", v->iniPower);
    std::printf(" %-30s | %19d Watts\n", "Max Power Requirement", v->maxPower);
}

void printNVMEInfo(const NVMENode* node) {
    const NVMEKVDInfo* card = node->nvmeKVDInfo;
    if (card == nullptr) return;
    const BYTE* fw = card->firmwareInfo;
    if (nonGroup)
        std::printf("[Firmware Info: %02X %02X][Rev: %02X]\n", fw[0], fw[1], fw[2]);
    else if (groupingWithCPU)
        std::printf("[Device Number: %d] [Firmware Info: %02X %02X][Rev: %02X]\n", card->kvd, fw[0],
                    fw[1], fw[2]);
    else
        std::printf("[KVD Number: %d] [Firmware Info: %02X %02X][Rev: %02X]\n", card->kvd, fw[0],
                    fw[1], fw[2]);
    // groupSize is set at run time, so the second test keeps the index inside the fixed kvdGroups
    // array. The slot loop does the same with kMaxSlots.
    for (int g = 0; g < groupSize && g < kMaxGroups; ++g) {
        const KVDGroupInfo* group = card->kvdGroups[g];
        if (group == nullptr) continue;
        bool printed = false;
        for (int s = 0; s < slotSize && s < kMaxSlots; ++s) {
            const VPD* v = group->vpds[s];
            // The null test must precede vpdIsPresented, which is handed the pointer.
            if (v == nullptr || !vpdIsPresented(v)) continue;
            // A bay recorded as ejected is left out even though its drive data is still present.
            if (isEjected(card->kvd, static_cast<BYTE>(s), static_cast<BYTE>(g))) continue;
            if (s != 0) std::putchar('\n');
            printDriveBlock(v);
            printed = true;
        }
        // The closing line is printed only for a group that showed a drive, and not at all on
        // boards without groups. CPUs count from 1 and groups from 0: g = 0 ends as "CPU (1)" or
        // "Group (0)".
        if (!printed || nonGroup) continue;
        if (groupingWithCPU)
            std::printf("---------------------------End of CPU (%d)--------------------\n\n", g + 1);
        else
            std::printf("--------------------------End of Group (%d)-------------------\n\n", g);
    }
}

// Maps the user's bay; prints the mismatch text when it fails.
bool mapOrReport(BYTE kvd, BYTE group, BYTE slot, SlotMapping* mapping) {
    *mapping = mapUserSlot(currentLayout(), kvd, group, slot);
    if (mapping->ok) return true;
    std::fflush(stdout);
    std::fputs(nvmeErrorMessage[mapping->message], stderr);
    return false;
}

// The layout steps shared by remove and insert: slot count, board, mapping.
// Returns 0 when the bay is mapped, else the exit status.
int layoutWithoutScan(BYTE kvd, BYTE group, BYTE slot, SlotMapping* mapping) {
    slotSize = getMaximumSSDCount();
    // Without a slot count there is no layout to map against, so the command ends before any bay
    // is touched.
    if (slotSize == 0) {
        std::fflush(stdout);
        std::fputs(nvmeErrorMessage[0], stderr);
        return kStatusFailed;
    }
    // These globals are set before applyBoardLayout runs, and the mapping comes last because it
    // reads the resulting layout. The limit is exclusive: 12 slots leave nvmeExtended as it was,
    // 13 set it.
    if (slotSize > 12) nvmeExtended = 1;
    // A board without groups is handled as one card with one group, which lets the loops and the
    // mapping work unchanged.
    if (nonGroup) {
        kvdSize = 1;
        groupSize = 1;
    }
    applyBoardLayout();
    return mapOrReport(kvd, group, slot, mapping) ? 0 : kStatusBadInput;
}

int sendBayAction(const SlotMapping& m, BYTE action) {
    // The argument order is card, slot, action, group. All of them are bytes, so the compiler
    // would not notice a swap.
    const BYTE cc = setNVMELocate(m.card, m.slot, action, m.group);
    if (cc != 0) return failedSet(kSsdParameter, cc);
    return doneAndReturnZero();
}

// A keyed -hka command: key, command area, message, response.
int hkaKeyed(const std::function<BOOL(const BYTE*, int)>& send) {
    BYTE key[kHkaKeyLength] = {};
    getModifiedMacAsKey(key);
    BYTE cc = 0;
    if (!isFlagAvailable(&cc)) return statusOfAreaRefusal(cc);
    HkaResponseBaseline baseline;
    if (const int status = prepareResponseArea(&baseline)) return status;
    if (!send(key, kHkaKeyLength)) {
        std::fflush(stdout);
        std::fputs("Failed.\n", stderr);
        return kStatusFailed;
    }
    const int status = pollKeyedResponse(key, baseline);
    return status != 0 ? status : doneAndReturnZero();
}

// In-band locate or stop locate of the drive the host names `name`.
int inBandByName(const char* name, BYTE (*send)(const BYTE*, int, BYTE)) {
    if (!checkHKAAlive()) return kStatusFailed;
    BYTE cc = 0;
    if (!isFlagAvailable(&cc)) return statusOfAreaRefusal(cc);
    NVMENode* list = getAllNVMEInfo();
    BYTE key[kHkaKeyLength] = {};
    getModifiedMacAsKey(key);
    int count = 0;
    if (const int status = driveCountOrReport(&count)) {
        freeNVMENode(list);
        return status;
    }
    const BYTE number = static_cast<BYTE>(driveNumberOfName(name));
    int selected = -1;
    for (int i = 0; i < count && selected < 0; ++i) {
        char* deviceName = getNVMEDeviceName(i);
        if (deviceName == nullptr || std::strlen(deviceName) > kMaxDriveName) {
            delete[] deviceName;
            freeNVMENode(list);
            printUnknownErrorAndExit();
        }
        if (equalsIgnoringCase(deviceName, name)) selected = i;
        delete[] deviceName;
    }
    if (selected < 0) {
        freeNVMENode(list);
        std::puts(kNoDeviceName);
        return 0;
    }
    const SmartInfo record = smartInfoFromText(readSmartTextOnce(selected));
    bool matched = false;
    const int cards = nvmeNodeLength(list);
    for (int c = 0; c < cards && !matched; ++c) {
        NVMEKVDInfo* info = getNVMENodeByIndex(list, c)->nvmeKVDInfo;
        if (info == nullptr) continue;
        for (int g = 0; g < groupSize && g < kMaxGroups && !matched; ++g)
            matched = isMatchSerialNumber(info->kvdGroups[g], record.serialNumber);
    }
    freeNVMENode(list);
    if (!matched) {
        std::puts(kSerialMismatch);
        return 0;
    }
    HkaResponseBaseline baseline;
    if (const int status = prepareResponseArea(&baseline)) return status;
    cc = send(key, kHkaKeyLength, number);
    if (cc != 0) return failedSet(kInBand, cc);
    const int status = pollKeyedResponse(key, baseline);
    return status != 0 ? status : doneAndReturnZero();
}

// The smartdata listing; name null prints every record.
int smartData(const char* name) {
    if (!checkHKAAlive()) return kStatusFailed;
    int count = 0;
    if (const int status = driveCountOrReport(&count)) return status;
    if (count == 0) {
        std::puts(kNoDevices);
        return 0;
    }
    std::vector<SmartInfo> records(static_cast<std::size_t>(count));
    getSmartInfo(records.data(), count);
    if (waitHKA) std::putchar('\n');
    for (const SmartInfo& r : records) {
        if (name == nullptr) {
            printSmartInfo(&r);
        } else if (equalsIgnoringCase(r.name, name)) {
            printSmartInfo(&r);
            break;
        }
    }
    return 0;
}

// A card, group or slot word: its value must fit the byte that the request
// carries, else a wider number would act on another bay.
bool bayWord(const char* text, const char* what, BYTE* value) {
    errno = 0;
    const long long n = std::strtoll(text, nullptr, 10);
    if (errno == ERANGE || n < 0 || n > 0xFF) {
        std::printf("%s number out of range.\n", what);
        return false;
    }
    *value = static_cast<BYTE>(n);
    return true;
}

bool bayWords(char** words, BYTE* card, BYTE* group, BYTE* slot) {
    return bayWord(words[0], "Card", card) && bayWord(words[1], "Group", group) &&
           bayWord(words[2], "Slot", slot);
}

}  // namespace

// ---- -nvme ----

int bmc_NVMEList() {
    if (!checkHKAAlive()) return kStatusFailed;
    int count = 0;
    if (const int status = driveCountOrReport(&count)) return status;
    if (count == 0) {
        std::puts(kNoDevices);
        return 0;
    }
    std::vector<SmartInfo> records(static_cast<std::size_t>(count));
    NVMENode* list = getAllNVMEInfo();
    getNVMEList(records.data(), list, count);
    if (waitHKA) std::putchar('\n');
    printNVMEList(records.data(), list, count);
    freeNVMENode(list);
    return 0;
}

int bmc_NVMEInfo() {
    NVMENode* list = getAllNVMEInfo();
    // A null list means no support and gets its own status, while a list with no cards is a normal
    // result with status 0. The empty list still has to be freed.
    if (list == nullptr) {
        std::puts(kNotSupported);
        return kStatusUnsupported;
    }
    const int cards = nvmeNodeLength(list);
    if (cards == 0) {
        freeNVMENode(list);
        std::puts(kNoInfo);
        return 0;
    }
    for (int i = 0; i < cards; ++i) printNVMEInfo(getNVMENodeByIndex(list, i));
    freeNVMENode(list);
    return 0;
}

// The inventory scan that a bay action starts with: the status to end the
// command with, or -1 when there are cards to act on.
int scanBeforeBayAction() {
    NVMENode* list = getAllNVMEInfo();
    if (list == nullptr) {
        std::puts(kNotSupported);
        return kStatusUnsupported;
    }
    const int cards = nvmeNodeLength(list);
    // Only the number of cards matters to the callers, so the list goes at once.
    freeNVMENode(list);
    if (cards == 0) {
        std::puts(kNoInfo);
        return 0;
    }
    // Exit statuses are zero or more, which is why callers compare with >= 0: a plain truth test
    // would take status 0, "no cards", for permission to go on.
    return -1;
}

int bmc_NVMELocate(BYTE kvd, BYTE slot, BYTE action, BYTE group) {
    // The scan comes before the mapping, which works from the current layout. A scan that finds
    // nothing ends the command with its own status.
    if (const int status = scanBeforeBayAction(); status >= 0) return status;
    SlotMapping m{};
    if (!mapOrReport(kvd, group, slot, &m)) return kStatusBadInput;
    return sendBayAction(m, action);
}

BYTE eject(BYTE kvd, BYTE slot, BYTE group) {
    NVMENode* list = getAllNVMEInfo();
    if (list == nullptr) {
        std::puts(kNoInfo);
        return kStatusUnsupported;
    }
    // The scan served only to confirm that an inventory exists; its contents are not used for the
    // eject.
    freeNVMENode(list);
    std::puts(kSendingEject);
    // The caller's bay is already in card terms, so the mapping is filled in by hand. Passing it
    // through mapUserSlot would translate it a second time.
    return static_cast<BYTE>(sendBayAction({true, 0, kvd, slot, group}, kActionEject));
}

int bmc_NVMERemove(BYTE kvd, BYTE group, BYTE slot) {
    SlotMapping m{};
    if (const int status = layoutWithoutScan(kvd, group, slot, &m)) return status;
    // The ejected state is looked up with the mapped position, not the numbers the user typed. A
    // bay already removed gives a message and status 0, with no command sent.
    if (isEjected(m.card, m.slot, m.group)) {
        std::puts(kAlreadyRemoved);
        return 0;
    }
    return eject(m.card, m.slot, m.group);
}

int bmc_NVMEInsert(BYTE kvd, BYTE group, BYTE slot) {
    SlotMapping m{};
    if (const int status = layoutWithoutScan(kvd, group, slot, &m)) return status;
    // The bay is mapped before this scan, so a bay that does not exist is refused without waiting
    // for the inventory.
    if (const int status = scanBeforeBayAction(); status >= 0) return status;
    if (!isEjected(m.card, m.slot, m.group)) {
        std::puts(kAlreadyInserted);
        return 0;
    }
    return sendBayAction(m, kActionEject);
}

int bmc_NVMESmartData() { return smartData(nullptr); }

int bmc_NVMESmartDataByHDDName(const char* name) { return smartData(name); }

int bmc_NVMELocateByHDDName(const char* name) { return inBandByName(name, setNVMELocateByKey); }

int bmc_NVMEStopLocateByHDDName(const char* name) { return inBandByName(name, setNVMEStopLocateByKey); }

int bmc_NVMERescan() {
    if (!checkHKAAlive()) return kStatusFailed;
    BYTE cc = 0;
    if (!isFlagAvailable(&cc)) return statusOfAreaRefusal(cc);
    BYTE key[kHkaKeyLength] = {};
    getModifiedMacAsKey(key);
    HkaResponseBaseline baseline;
    if (const int status = prepareResponseArea(&baseline)) return status;
    cc = rescanByKey(key, kHkaKeyLength);
    if (cc != 0) return failedSet(kInBand, cc);
    const int status = pollKeyedResponse(key, baseline);
    return status != 0 ? status : doneAndReturnZero();
}

// ---- in-band remove (no command reaches these) ----

BOOL removeNVMEDevice(const char* name) {
    if (!checkHKAAlive()) return 0;
    const BYTE number = static_cast<BYTE>(driveNumberOfName(name));
    BYTE key[kHkaKeyLength] = {};
    getModifiedMacAsKey(key);
    const int count = getNVMEDeviceCount();
    bool found = false;
    for (int i = 0; i < count && !found; ++i) {
        char* deviceName = getNVMEDeviceName(i);
        if (deviceName == nullptr) return 0;
        found = std::strlen(deviceName) <= kMaxDriveName && equalsIgnoringCase(deviceName, name);
        delete[] deviceName;
    }
    if (!found) {
        std::puts(kNoDeviceName);
        return 0;
    }
    std::puts("Sending in band remove command...");
    HkaResponseBaseline baseline;
    if (prepareResponseArea(&baseline) != 0) return 0;
    const BYTE cc = setNVMERemoveByKey(key, kHkaKeyLength, number);
    if (cc != 0) {
        printSetErrorMessage(kInBand, cc);
        return 0;
    }
    BYTE response[256] = {};
    int responseLength = 0;
    if (awaitFreshResponse(baseline, response, &responseLength) != 0) return 0;
    if (responseLength == 0) {
        std::fputs(hkaErrorMessage[0], stdout);
        return 0;
    }
    if (responseLength < kHkaKeyLength || std::memcmp(response, key, kHkaKeyLength) != 0) {
        std::fputs(hkaErrorMessage[1], stdout);
        return 0;
    }
    std::puts("Done.");
    return 1;
}

BOOL setKVDAndSlotBySerial(const char* name, BYTE* card, BYTE* slot, BYTE* group) {
    // Cleared so that the caller's later test of waitHKA reflects this search and not an earlier
    // one.
    waitHKA = 0;
    const int count = getNVMEDeviceCount();
    int budget = kSmartProgressBudget;
    for (int d = 0; d < count; ++d) {
        char* deviceName = getNVMEDeviceName(d);
        if (deviceName == nullptr) return 0;
        const bool tooLong = std::strlen(deviceName) > kMaxDriveName;
        const bool same = !tooLong && equalsIgnoringCase(deviceName, name);
        delete[] deviceName;
        // The comparison was done and the name freed beforehand, so nothing is read from it after
        // delete[].
        if (tooLong) printUnknownErrorAndExit();
        if (!same) continue;
        const std::string text = readSmartText(d);
        if (!smartTextComplete(text)) {
            progressDot(&budget);
            continue;
        }
        const SmartInfo record = smartInfoFromText(text);
        NVMENode* list = getAllNVMEInfo();
        const int cards = nvmeNodeLength(list);
        for (int c = 0; c < cards; ++c) {
            NVMEKVDInfo* info = getNVMENodeByIndex(list, c)->nvmeKVDInfo;
            if (info == nullptr) continue;
            for (int g = 0; g < groupSize && g < kMaxGroups; ++g) {
                const VPD* v = getMatchVPD(info->kvdGroups[g], record.serialNumber);
                if (v == nullptr) continue;
                *card = info->kvd;
                *slot = v->slot;
                *group = static_cast<BYTE>(g);
                // info and v point into the list, so card, slot and group are copied out before it
                // is freed. The outputs are written only on this path, the one that returns 1.
                freeNVMENode(list);
                return 1;
            }
        }
        freeNVMENode(list);
    }
    return 0;
}

int bmc_NVMERemoveByHDDName(const char* name) {
    BYTE card = 0, slot = 0, group = 0;
    // The bay is looked up before the in-band remove, because the search needs the drive's name
    // and SMART text, which call for a drive the host still sees. The result is kept and judged
    // only after the removal.
    const BOOL bayFound = setKVDAndSlotBySerial(name, &card, &slot, &group);
    if (waitHKA) std::putchar('\n');
    BYTE cc = 0;
    if (!isFlagAvailable(&cc)) return statusOfAreaRefusal(cc);
    if (!removeNVMEDevice(name)) return 0;
    if (!bayFound) {
        std::puts("OOB eject fail due to serial number mismatch.");
        return 0;
    }
    std::puts("Waiting for 10 secs to remove device...");
    // The host gets ten seconds to let go of the drive before the BMC ejects its bay.
    orv_sleep(10000);
    return eject(card, slot, group);
}

int bmc_NVMERemoveByHDDNameAndOption(const char* name, int option) {
    // Option 0 removes the drive in band and then ejects its bay; option 1 does only the in-band
    // part. Other values are refused before anything is sent.
    if (option != 0 && option != 1) {
        std::fflush(stdout);
        std::fputs("Option error.\n", stderr);
        return kStatusBadInput;
    }
    if (option == 0) return bmc_NVMERemoveByHDDName(name);
    BYTE cc = 0;
    if (!isFlagAvailable(&cc)) return statusOfAreaRefusal(cc);
    removeNVMEDevice(name);
    return 0;
}

// ---- -hka ----

int bmc_HKAInfo() {
    BYTE raw[256] = {};
    int rawLength = 0;
    BYTE cc = getHKAInfoArray(raw, &rawLength);
    if (cc != 0) return statusOfAreaRefusal(cc);
    BYTE time4[256] = {};
    int timeLength = 0;
    cc = getHKALastUpdateTime(time4, &timeLength);
    if (cc != 0) return statusOfAreaRefusal(cc);
    // An empty time reply is handled like missing agent information, so the four time bytes are
    // not used when none arrived.
    if (timeLength == 0) {
        std::fflush(stdout);
        std::fputs(hkaErrorMessage[2], stderr);
        return kStatusFailed;
    }
    // The object is owned here and is deleted on both ways out below. Missing data is signalled by
    // its isNULL member, not by a null pointer.
    HKAInfo* info = hkaInfoFromRaw(raw, rawLength);
    if (info->isNULL) {
        delete info;
        std::fflush(stdout);
        std::fputs(hkaErrorMessage[2], stderr);
        return kStatusFailed;
    }
    // The update time comes from a separate read, so it has to be put into the object before
    // printing.
    setLastUpdateTime(info, time4);
    printHKAInfo(info);
    delete info;
    return 0;
}

int bmc_HKAPause() { return hkaKeyed(setHkaPauseByKey); }
int bmc_HKAResume() { return hkaKeyed(setHkaResumeByKey); }
int bmc_HKARefresh() { return hkaKeyed(setHkaRefreshByKey); }
int bmc_HKAClear() { return hkaKeyed(setHkaClearByKey); }

int bmc_HKAPeriod(BYTE seconds) {
    // seconds is captured by value, and the lambda is called only while hkaKeyed runs.
    return hkaKeyed([seconds](const BYTE* key, int keyLength) {
        return setHkaPeriodByKey(key, keyLength, seconds);
    });
}

// ---- forms ----

int nvmeForms(int argc, char** argv) {
    const int words = argc - 2;
    if (words == 0) return optionHelp(argv[1]);
    const std::string sub = argv[2];
    if (words == 1) {
        confirmParmIsHelpAndExit(3, argv);
        if (sub == "list") return bmc_NVMEList();
        if (sub == "info") return bmc_NVMEInfo();
        if (sub == "smartdata") return bmc_NVMESmartData();
        if (sub == "rescan") return bmc_NVMERescan();
        return usageError(argv[1]);
    }
    if (words == 2) {
        if (sub == "smartdata") return bmc_NVMESmartDataByHDDName(argv[3]);
        if (sub == "locate") return bmc_NVMELocateByHDDName(argv[3]);
        if (sub == "stoplocate") return bmc_NVMEStopLocateByHDDName(argv[3]);
        return usageError(argv[1]);
    }
    BYTE card = 0, group = 0, slot = 0;
    if (words == 4 && (sub == "locate" || sub == "stoplocate")) {
        if (!bayWords(argv + 3, &card, &group, &slot)) return kStatusBadInput;
        return bmc_NVMELocate(card, slot, sub == "locate" ? kActionLocate : kActionStopLocate,
                              group);
    }
    if (words == 5 && sub == "remove" && std::strcmp(argv[6], "-p") == 0) {
        if (!bayWords(argv + 3, &card, &group, &slot)) return kStatusBadInput;
        return bmc_NVMERemove(card, group, slot);
    }
    return usageError(argv[1]);
}

int hkaForms(int argc, char** argv) {
    const int words = argc - 2;
    if (words == 0) return optionHelp(argv[1]);
    const std::string sub = argv[2];
    if (words == 1) {
        confirmParmIsHelpAndExit(3, argv);
        if (sub == "info") return bmc_HKAInfo();
        if (sub == "pause") return bmc_HKAPause();
        if (sub == "resume") return bmc_HKAResume();
        if (sub == "refresh") return bmc_HKARefresh();
        if (sub == "clear") return bmc_HKAClear();
        return usageError(argv[1]);
    }
    if (words == 2 && sub == "period") {
        const char* text = argv[3];
        char* end = nullptr;
        // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
        // otherwise reject a good number.
        errno = 0;
        const long long n = std::strtoll(text, &end, 10);
        // The whole word must be a number from 1 to 60: no digits, trailing characters and
        // overflow are all refused. "60" passes, "61" and "5s" do not. The range also means the
        // cast to BYTE below cannot lose bits.
        if (end == text || *end != '\0' || errno == ERANGE || n < 1 || n > 60) {
            std::fflush(stdout);
            std::fputs(kPeriodRange, stderr);
            return kStatusBadInput;
        }
        return bmc_HKAPeriod(static_cast<BYTE>(n));
    }
    return usageError(argv[1]);
}
