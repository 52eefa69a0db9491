// NVMe bays through the BMC's PCIe SSD parameter request, the card list of a
// scan, and the SMART texts of the host agent.
#include "nvme_util.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "generic_util.h"
#include "hka_util.h"
#include "sel_util.h"
#include "varnolt.h"

// Scans the bays into an owned list of cards, groups and per-slot VPD records, reads each drive's
// SMART text in chunks, and ties the two together by serial number. The layout globals are shared
// state: getAllNVMEInfo fills them, and the group readers, eject lookup, bay numbering and serial
// search use them afterwards, so the scan has to run first. SMART text passes from the chunk
// reader through the item splitter into fixed-width record fields. A matched record borrows its
// VPD pointer from the card list, so the list must outlive the records. Several helpers end the
// process on failure instead of returning an error.
int kvdSize = 0;
int groupSize = 0;
int slotSize = 0;
// Set when the summary reply describes one flat row of bays. Requests then carry FFh for card and
// group, and the bitmaps come from the summary instead of the per-card metadata.
BOOL nonGroup = 0;
// Set when a group has more than 12 slots. The replies then have to be long enough to hold a
// second pair of bitmap bytes for slots 16 to 31.
BOOL nvmeExtended = 0;
BOOL groupingWithCPU = 0;
BOOL waitHKA = 0;

// Indexed by SlotMapping::message, so the order is tied to the numbers mapUserSlot returns: 1 for
// a CPU mismatch, 2 for a group mismatch.
const char* const nvmeErrorMessage[3] = {
    "Failed to get slot size.\n",
    "Slot-CPU mismatch.\n",
    "Slot-Group mismatch.\n",
};

namespace {

constexpr BYTE kSsdSubCommand = 0x6C;
constexpr BYTE kTypeMetadata = 0;
constexpr BYTE kTypeVpd = 1;
constexpr BYTE kTypeEject = 2;
constexpr BYTE kTypeSummary = 3;
constexpr int kDefaultSlots = 12;

// Reply lengths that the readers need.
constexpr DWORD kSummaryCountBytes = 2;
// Each minimum is the end of the last field read. Here two leading bytes plus two 8-byte bitmaps
// give 18, and the eject bitmap behind them ends at 26. Metadata needs 17 because the 11 firmware
// bytes start at 6, and 21 because the second presence pair starts at 19.
constexpr DWORD kSummaryBitmapBytes = 18;
constexpr DWORD kSummaryEjectBytes = 26;
constexpr DWORD kMetaCardBytes = 17;
constexpr DWORD kMetaGroupBytes = 6;
constexpr DWORD kMetaExtendedBytes = 21;
constexpr DWORD kEjectBytes = 6;
constexpr DWORD kEjectExtendedBytes = 14;

constexpr char kCommandAbort[] = "Command abort due to HKA update, please try again";
constexpr int kProgressBudget = 120;
constexpr int kProgressLine = 40;
// Step of the text offset between two SMART requests. It is fixed and does not follow the number
// of bytes a reply really carried.
constexpr int kSmartChunk = 32;
constexpr BYTE kCcRetryBusy = 0xC8;
constexpr BYTE kCcRetryInvalid = 0xCC;

[[noreturn]] void exitWith(int status) {
    std::fflush(stdout);
    std::exit(status);
}

// When anyRevision is true the revision value is ignored, so such a row must stand behind the
// exact rows of the same type or it would hide them.
struct CardType {
    BYTE type;
    bool anyRevision;
    BYTE revision;
    int slots;
};
// Rows in lookup order; the first match decides.
constexpr CardType kCardTypes[] = {
    {0x3D, false, 0x00, 24}, {0x3D, true, 0, 12}, {0x3E, false, 0x00, 24}, {0x3E, true, 0, 12},
    {0x54, false, 0x10, 24}, {0x54, true, 0, 12}, {0x30, false, 0x02, 24}, {0x30, false, 0x15, 24},
    {0x30, true, 0, 12},     {0x13, false, 0x04, 8}, {0x13, true, 0, 12},  {0x29, false, 0x19, 8},
    {0x29, false, 0x20, 4},  {0x29, true, 0, 12},
};

// Copies a fixed-width field and turns padding blanks into zero bytes while keeping single blanks
// between words. A blank is dropped when it is the last byte of the field or is followed by a
// blank or zero, so "A B  " is stored as "A B" and two zeros. The first blank of a double blank
// inside the text also becomes zero, which is where fieldText later stops.
void storeBlankRule(BYTE* field, const BYTE* area, std::size_t areaSize, std::size_t start,
                    std::size_t width) {
    // Positions past the area read as zero, which also covers the look at the byte after the
    // field.
    auto at = [&](std::size_t pos) -> BYTE { return pos < areaSize ? area[pos] : 0; };
    for (std::size_t i = 0; i < width; ++i) {
        BYTE b = at(start + i);
        if (b == ' ') {
            const BYTE following = at(start + i + 1);
            if (i + 1 == width || following == ' ' || following == 0) b = 0;
        }
        field[i] = b;
    }
}

void setBitmapBits(BYTE* bitmap, int firstByte, const BYTE* source, int bytes) {
    for (int i = 0; i < bytes; ++i) bitmap[firstByte + i] = source[i];
}

}  // namespace

// ---- pure pieces ----

bool bitmapBit(const BYTE* bitmap, int slot) {
    // The bitmaps are 8 bytes long, so 63 is the last valid slot; anything outside reads as not
    // set. Slot 13, for example, is bit 5 of byte 1.
    if (slot < 0 || slot >= 64) return false;
    return ((bitmap[slot / 8] >> (slot % 8)) & 1) != 0;
}

// Byte 0 of the area is the length and the VPD proper starts at 1, so all positions here are one
// higher than in the VPD itself. A zeroed area yields a blank record, which readGroup relies on
// for bays whose request failed.
VPD vpdFromArea(const BYTE* area, std::size_t areaSize) {
    auto at = [&](std::size_t pos) -> BYTE { return pos < areaSize ? area[pos] : 0; };
    VPD v{};
    v.totalDataLength = at(0);
    for (std::size_t i = 0; i < 3; ++i) v.classCode[i] = at(1 + i);
    // The two id bytes are stored in swapped order, so id[0] comes from position 5 and id[1] from
    // position 4.
    v.id[0] = at(5);
    v.id[1] = at(4);
    storeBlankRule(v.serialNumber, area, areaSize, 6, sizeof v.serialNumber);
    storeBlankRule(v.modelNumber, area, areaSize, 26, sizeof v.modelNumber);
    v.pciePort0MaxLinkSpeed = at(66);
    v.pciePort0MaxLinkWidth = at(67);
    v.pciePort1MaxLinkSpeed = at(68);
    v.pciePort1MaxLinkWidth = at(69);
    v.iniPower = at(70);
    v.maxPower = at(73);
    v.ssdTemp = at(103);
    v.capListPointer[0] = at(73);
    v.capListPointer[1] = at(74);
    return v;
}

// Type 30h with revision 15h hits an exact row and gives 24, while 30h with revision 07h falls
// through to the any-revision row and gives 12. A type that is not in the table also gives 12.
int slotsForCardType(BYTE type, BYTE revision) {
    for (const CardType& row : kCardTypes)
        if (row.type == type && (row.anyRevision || row.revision == revision)) return row.slots;
    return kDefaultSlots;
}

const char* indexLinkSpeed(BYTE code) {
    switch (code) {
    case 1: return "2.5 GT/s";
    case 2: return "5.0 GT/s";
    case 3: return "8.0 GT/s";
    case 4: return "16.0 GT/s";
    case 5: return "32.0 GT/s";
    default: return "N/A";
    }
}

const char* indexLinkWidth(BYTE code) {
    switch (code) {
    case 1: return "x1";
    case 2: return "x2";
    case 4: return "x4";
    case 8: return "x8";
    default: return "Unknown";
    }
}

std::string parseVendor(const char* vendor) {
    if (vendor == nullptr) return "";
    if (std::strstr(vendor, "INTEL") != nullptr) return "INTEL";
    if (std::strstr(vendor, "SAMSUNG") != nullptr) return "SAMSUNG";
    return vendor;
}

std::string readableFileSizeText(std::int64_t kb) {
    static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
    long double value = static_cast<long double>(kb);
    int unit = 0;
    // Dividing stops below 1024 or at TB, so 1536 becomes "1.5 MB". Rounding happens only when
    // printing, so 1048575 stops at 1023.999 and shows as "1024.0 MB".
    if (kb > 1023) {
        while (unit < 3 && (unit == 0 || value >= 1024.0L)) {
            value /= 1024.0L;
            ++unit;
        }
    }
    char text[16];
    std::snprintf(text, sizeof text, "%.1Lf %s", value, kUnits[unit]);
    return text;
}

char* readableFileSize(std::int64_t kb) {
    const std::string text = readableFileSizeText(kb);
    char* result = new char[16]();
    std::snprintf(result, 16, "%s", text.c_str());
    return result;
}

int driveNumberOfName(const char* name) {
    if (name == nullptr) return 0;
    const std::size_t n = std::strlen(name);
    if (n == 0) return 0;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // "nvme12" gives 12 and "nvme1" gives 1 through the last line. With a digit followed by a
    // non-digit, as in "nvme1n", only the digit counts. Earlier digits are ignored, so "disk123"
    // gives 23.
    if (n >= 2 && digit(name[n - 2])) {
        int value = name[n - 2] - '0';
        if (digit(name[n - 1])) value = value * 10 + (name[n - 1] - '0');
        return value;
    }
    return digit(name[n - 1]) ? name[n - 1] - '0' : 0;
}

// The fields carry no terminator when they are full, so the scan is bounded by width.
std::string fieldText(const BYTE* field, std::size_t width) {
    std::size_t n = 0;
    while (n < width && field[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(field), n);
}

SlotMapping mapUserSlot(const NvmeLayout& layout, BYTE kvd, BYTE group, BYTE slot) {
    // Starts as a refusal with the group mismatch message; the branches below overwrite it. The
    // member order is ok, message, card, slot, group.
    SlotMapping m{false, 2, 0, 0, 0};
    if (layout.nonGroup) {
        if (slot < layout.slotSize) m = {true, 0, 0xFF, slot, 0xFF};
        return m;
    }
    if (layout.groupingWithCPU) {
        // Users count CPUs from 1 and the request counts from 0. Group 0 wraps to 255 and is then
        // refused by the comparison with groupSize.
        const BYTE cpu = static_cast<BYTE>(group - 1);
        if (kvd < layout.kvdSize && cpu < layout.groupSize && slot < layout.slotSize)
            return {true, 0, kvd, slot, cpu};
        m.message = 1;
        return m;
    }
    // Here the user's slot runs on across the groups. With 12 slots per group, slot 27 belongs to
    // group 2 and becomes slot 3 there; any other group given with it is refused. The first test
    // also prevents a division by zero.
    if (layout.slotSize > 0 && slot / layout.slotSize == group)
        m = {true, 0, kvd, static_cast<BYTE>(slot % layout.slotSize), group};
    return m;
}

NvmeLayout currentLayout() {
    return {kvdSize, groupSize, slotSize, nonGroup != 0, groupingWithCPU != 0};
}

// Counterpart of mapUserSlot: with 12 slots per group, group 2 and slot 3 show as 27. On the
// CPU-grouped layout the number restarts for each CPU, so it identifies a bay only together with
// its group.
int bayNumber(const VPD* vpd) {
    if (groupingWithCPU) return vpd->slot;
    return vpd->group * slotSize + vpd->slot;
}

// ---- requests ----

namespace {

// Every drive request is one OEM request whose sub-command opens its data;
// the readers check the reply bytes they need, which differ by layout.
IpmiRequest pcieSsdRequest(const BYTE* data, std::size_t length) {
    return {kNetFnOem, kCmdOemExtended, data, length, 0};
}

}  // namespace

BYTE getPCIeSSDParameterCommand(BYTE card, BYTE slot, BYTE type, BYTE group, BYTE* respBuf,
                                std::size_t respBufSize, DWORD* respLength) {
    int offset = 0;
    int length = 16;
    int total = 0;
    DWORD lastLength = 0;
    do {
        const BYTE request[8] = {kSsdSubCommand,
                                 0x00,
                                 card,
                                 slot,
                                 type,
                                 group,
                                 static_cast<BYTE>(offset),
                                 static_cast<BYTE>(length)};
        ReplyBuffer reply{};
        DWORD n = 0;
        const BYTE cc = sendRequest(pcieSsdRequest(request, sizeof request), reply, &n);
        if (cc != 0) return cc;
        if (n > respBufSize) printUnknownErrorAndExit();
        if (type == kTypeSummary) {
            std::memcpy(respBuf, reply.data(), n);
            *respLength = n;
            return 0;
        }
        if (type == kTypeVpd && offset == 0 && n >= 1) {
            total = reply[0];
            respBuf[0] = reply[0];
        }
        for (DWORD i = 1; i < n; ++i) {
            const std::size_t pos = static_cast<std::size_t>(offset) + i;
            if (pos >= respBufSize) printUnknownErrorAndExit();
            respBuf[pos] = reply[i];
        }
        lastLength = n;
        offset += length;
        if (offset + length > total) length = total - offset;
    } while (static_cast<BYTE>(offset) < total);
    *respLength = type == kTypeMetadata ? lastLength : static_cast<DWORD>(total + 1);
    return 0;
}

BYTE getEjectFlagCommand(BYTE card, BYTE group, BYTE* respBuf, std::size_t respBufSize,
                         DWORD* respLength) {
    const BYTE request[6] = {kSsdSubCommand, 0x00, card, 0x00, kTypeEject, group};
    return sendRequestInto(pcieSsdRequest(request, sizeof request), respBuf, respBufSize, respLength);
}

BYTE setPCIeSSDParameterCommand(BYTE card, BYTE slot, BYTE action, BYTE group, BYTE* respBuf,
                                std::size_t respBufSize, DWORD* respLength) {
    const BYTE request[6] = {kSsdSubCommand, 0x01, card, slot, action, group};
    return sendRequestInto(pcieSsdRequest(request, sizeof request), respBuf, respBufSize, respLength);
}

BYTE setLocate(BYTE card, BYTE slot, BYTE action, BYTE group, BYTE* respBuf,
               std::size_t respBufSize, DWORD* respLength) {
    return setPCIeSSDParameterCommand(card, slot, action, group, respBuf, respBufSize, respLength);
}

BYTE setNVMELocate(BYTE card, BYTE slot, BYTE action, BYTE group) {
    ReplyBuffer reply{};
    DWORD length = 0;
    return setLocate(card, slot, action, group, reply.data(), reply.size(), &length);
}

BYTE getQZRMaximumSSD(BYTE* respBuf, std::size_t respBufSize, DWORD* respLength) {
    return getPCIeSSDParameterCommand(0, 0, kTypeSummary, 0, respBuf, respBufSize, respLength);
}

BYTE getNVMEKVDMetaData(BYTE card, BYTE group, BYTE* respBuf, std::size_t respBufSize,
                        DWORD* respLength) {
    return getPCIeSSDParameterCommand(card, 0, kTypeMetadata, group, respBuf, respBufSize,
                                      respLength);
}

BYTE getNVMERaw(BYTE card, BYTE slot, BYTE group, BYTE* respBuf, std::size_t respBufSize,
                DWORD* respLength) {
    // A flat layout is addressed by slot alone, so the caller's card and group are replaced by
    // FFh, the same values mapUserSlot returns for it.
    if (nonGroup) card = group = 0xFF;
    return getPCIeSSDParameterCommand(card, slot, kTypeVpd, group, respBuf, respBufSize,
                                      respLength);
}

// Tries the summary first, whose first byte is 1 on a flat layout, and otherwise derives the count
// from the type and revision of card 0. Returns 0 when that metadata cannot be read, which the
// scan treats as nothing to list. Missing privilege ends the run, so it is not mistaken for an
// absence of bays.
int getMaximumSSDCount() {
    nonGroup = 0;
    ReplyBuffer reply{};
    DWORD length = 0;
    BYTE cc = getQZRMaximumSSD(reply.data(), reply.size(), &length);
    if (cc == 0 && length >= kSummaryCountBytes && reply[0] == 1) {
        nonGroup = 1;
        return reply[1];
    }
    if (cc == kCcInsufficientPrivilege) {
        printGetErrorMessage("NVME slot size", cc);
        exitWith(kStatusFailed);
    }
    // Clears what the summary request may have left, so the metadata is read from a clean buffer.
    reply.fill(0);
    length = 0;
    cc = getNVMEKVDMetaData(0, 0, reply.data(), reply.size(), &length);
    if (cc == kCcInsufficientPrivilege) {
        printGetErrorMessage("NVME slot size", cc);
        exitWith(kStatusFailed);
    }
    if (cc != 0) return 0;
    if (length <= kMetaCardBytes) return kDefaultSlots;
    return slotsForCardType(reply[6], reply[7]);
}

void applyBoardLayout() {
    const BYTE cc = getBoardID();
    if (cc != 0) {
        printGetErrorMessage("BoardID", cc);
        exitWith(kStatusFailed);
    }
    // boardName is compared only after the board request has succeeded. A match overrides the
    // sizes already found, so this must run after them: one card, eight groups of four slots.
    if (std::strcmp(boardName, kCpuGroupedBoard) == 0) {
        groupingWithCPU = 1;
        kvdSize = 1;
        groupSize = kMaxGroups;
        slotSize = 4;
    }
}

namespace {

// Returns null when the group's bitmaps cannot be read. Otherwise it builds an owned group with
// one VPD for each slot below slotSize. The caller must have checked slotSize against kMaxSlots,
// as vpds is filled without a further test.
KVDGroupInfo* readGroup(BYTE card, BYTE group) {
    ReplyBuffer reply{};
    DWORD length = 0;
    KVDGroupInfo info{};
    if (nonGroup) {
        if (getQZRMaximumSSD(reply.data(), reply.size(), &length) != 0 ||
            length < kSummaryBitmapBytes)
            return nullptr;
        setBitmapBits(info.locateStatus, 0, reply.data() + 2, 8);
        setBitmapBits(info.ssdPresentStatus, 0, reply.data() + 10, 8);
    } else {
        const DWORD needed = nvmeExtended ? kMetaExtendedBytes : kMetaGroupBytes;
        if (getNVMEKVDMetaData(card, group, reply.data(), reply.size(), &length) != 0 ||
            length < needed)
            return nullptr;
        // Bytes 2 to 5 cover slots 0 to 15. The extended pairs at 17 and 19 go to bitmap byte 2
        // onwards, so slot 16 is bit 0 of that byte.
        setBitmapBits(info.locateStatus, 0, reply.data() + 2, 2);
        setBitmapBits(info.ssdPresentStatus, 0, reply.data() + 4, 2);
        if (nvmeExtended) {
            setBitmapBits(info.locateStatus, 2, reply.data() + 17, 2);
            setBitmapBits(info.ssdPresentStatus, 2, reply.data() + 19, 2);
        }
    }
    info.group = group;
    KVDGroupInfo* result = new KVDGroupInfo(info);
    for (int s = 0; s < slotSize; ++s) {
        BYTE area[kVpdAreaSize] = {};
        DWORD areaLength = 0;
        // A failed read may have filled part of the area, so it is cleared and the slot still gets
        // a blank record. The slot positions in vpds thus stay complete.
        if (getNVMERaw(card, static_cast<BYTE>(s), group, area, sizeof area, &areaLength) != 0)
            std::memset(area, 0, sizeof area);
        VPD* v = new VPD(vpdFromArea(area, sizeof area));
        // Every VPD carries its own copy of the group bitmaps, so vpdIsPresented and isLocated
        // need no access to the group.
        std::memcpy(v->locateStatus, info.locateStatus, sizeof v->locateStatus);
        std::memcpy(v->ssdPresentStatus, info.ssdPresentStatus, sizeof v->ssdPresentStatus);
        v->group = group;
        v->slot = static_cast<BYTE>(s);
        result->vpds[s] = v;
    }
    return result;
}

}  // namespace

// Returns null when no slot count is found, otherwise a list that always ends in an empty node,
// even when no card is present. The caller releases it with freeNVMENode.
NVMENode* getAllNVMEInfo() {
    kvdSize = 4;
    groupSize = 4;
    slotSize = kDefaultSlots;
    slotSize = getMaximumSSDCount();
    if (slotSize == 0) return nullptr;
    // Decided from the detected count, before applyBoardLayout may replace slotSize.
    if (slotSize > kDefaultSlots) nvmeExtended = 1;
    if (nonGroup) {
        kvdSize = 1;
        groupSize = 1;
    }
    applyBoardLayout();
    NVMENode* head = new NVMENode{nullptr, nullptr};
    for (int c = 0; c < kvdSize; ++c) {
        // vpds holds 32 entries while a flat layout can report up to 255 slots, so larger counts
        // must stop here, before readGroup runs.
        if (slotSize > kMaxSlots) {
            freeNVMENode(head);
            printUnknownErrorAndExit();
        }
        ReplyBuffer reply{};
        DWORD length = 0;
        const BYTE card = static_cast<BYTE>(c);
        if (getNVMEKVDMetaData(card, 0, reply.data(), reply.size(), &length) != 0 ||
            length < kMetaCardBytes || !checkIfCardPresentedFromRawData(reply.data()))
            continue;
        NVMEKVDInfo* info = new NVMEKVDInfo{};
        info->kvd = card;
        info->isCardPresented = reply[1];
        std::memcpy(info->firmwareInfo, reply.data() + 6, sizeof info->firmwareInfo);
        for (int g = 0; g < groupSize && g < kMaxGroups; ++g)
            info->kvdGroups[g] = readGroup(card, static_cast<BYTE>(g));
        // The old head is copied into a new second node and the head takes the new card, so the
        // head pointer never changes. Cards 0 and 2 end up as 2, 0, empty node.
        head->next = new NVMENode(*head);
        head->nvmeKVDInfo = info;
    }
    return head;
}

// Frees the cards, groups and VPDs along with the nodes; deleting null slots is harmless.
// SmartInfo records that were matched against this list must not use their vpd afterwards.
void freeNVMENode(NVMENode* list) {
    while (list != nullptr) {
        NVMENode* next = list->next;
        if (NVMEKVDInfo* info = list->nvmeKVDInfo) {
            for (KVDGroupInfo* group : info->kvdGroups) {
                if (group == nullptr) continue;
                for (VPD* v : group->vpds) delete v;
                delete group;
            }
            delete info;
        }
        delete list;
        list = next;
    }
}

// Counts only nodes that hold a card, which leaves out the empty node at the end.
int nvmeNodeLength(const NVMENode* list) {
    int n = 0;
    for (; list != nullptr; list = list->next)
        if (list->nvmeKVDInfo != nullptr) ++n;
    return n;
}

// Undoes the reversed order of the list, so index 0 is the card found first. With two cards, index
// 0 takes one step and index 1 is the head. An index out of range also returns the head, which may
// be the empty node.
NVMENode* getNVMENodeByIndex(NVMENode* list, int i) {
    const int n = nvmeNodeLength(list);
    if (i < 0 || i >= n - 1) return list;
    for (int steps = n - 1 - i; steps > 0 && list != nullptr; --steps) list = list->next;
    return list;
}

// A failed or short reply reads as not ejected, so callers cannot tell the two apart.
BOOL isEjected(BYTE card, BYTE slot, BYTE group) {
    ReplyBuffer reply{};
    DWORD length = 0;
    BYTE bitmap[8] = {};
    if (nonGroup) {
        if (getQZRMaximumSSD(reply.data(), reply.size(), &length) != 0 ||
            length < kSummaryEjectBytes)
            return 0;
        setBitmapBits(bitmap, 0, reply.data() + 18, 8);
    } else {
        const DWORD needed = nvmeExtended ? kEjectExtendedBytes : kEjectBytes;
        if (getEjectFlagCommand(card, group, reply.data(), reply.size(), &length) != 0 ||
            length < needed || length > reply.size())
            return 0;
        setBitmapBits(bitmap, 0, reply.data() + 4, 2);
        if (nvmeExtended) setBitmapBits(bitmap, 2, reply.data() + 12, 2);
    }
    return bitmapBit(bitmap, slot);
}

BOOL vpdIsPresented(const VPD* vpd) { return bitmapBit(vpd->ssdPresentStatus, vpd->slot); }

BOOL isLocated(const VPD* vpd) { return bitmapBit(vpd->locateStatus, vpd->slot); }

BOOL checkIfCardPresentedFromRawData(const BYTE* metadata) { return metadata[1] == 1; }

// ---- SMART data ----

namespace {

// Items of a SMART text: the runs between ';', empty runs skipped.
std::vector<std::string> smartItems(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) items.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

// Value of an item: after its first ':' up to the next ':' or the end.
bool itemValue(const std::string& item, std::string* value) {
    // "18:AB:C" gives "AB": a second colon ends the value.
    const std::size_t colon = item.find(':');
    if (colon == std::string::npos) return false;
    const std::size_t next = item.find(':', colon + 1);
    *value = item.substr(colon + 1, next == std::string::npos ? std::string::npos : next - colon - 1);
    return true;
}

// Skips leading white space, takes an optional sign and stops at the first non-digit, so " -5x"
// gives -5. Text without digits gives 0.
std::int64_t leadingDecimal(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t value = 0;
    constexpr std::int64_t kLimit = INT64_MAX / 10;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Above a tenth of the maximum another digit cannot fit. The value is pinned to the
        // maximum, and each further digit lands here again and keeps it there.
        if (value > kLimit) {
            value = INT64_MAX;
            continue;
        }
        value = value * 10 + (text[i] - '0');
        if (value < 0) value = INT64_MAX;
    }
    return negative ? -value : value;
}

std::string textOf(const BYTE* bytes, std::size_t n) {
    std::string text(reinterpret_cast<const char*>(bytes), n);
    return text.substr(0, text.find('\0'));
}

}  // namespace

// The full reader: retry once on C8h/CCh.
std::string readSmartText(int drive) {
    const int total = getSmartTotalDataLength(drive);
    // A failed length request also arrives here as 0, so both cases end with the same message.
    if (total == 0) {
        std::printf("%s\n", kCommandAbort);
        exitWith(kStatusFailed);
    }
    std::string text;
    int collected = 0;
    int offset = 0;
    bool retry = true;
    while (collected < total) {
        ReplyBuffer reply{};
        DWORD length = 0;
        BYTE cc = getSmartReturnInfo(drive, offset, reply.data(), reply.size(), &length);
        // The text starts at byte 7 and byte 6 gives its size, so at least 7 bytes are needed and
        // the announced size must lie within the reply. Otherwise a reply with a good completion
        // code is handled as a failure.
        if (cc == 0 && (length < 7 || length > reply.size() || 7u + reply[6] > length)) cc = kCcDriverFailure;
        if (cc != 0) {
            if ((cc == kCcRetryBusy || cc == kCcRetryInvalid) && retry) {
                orv_sleep(500);
                retry = false;
                continue;
            }
            std::fflush(stdout);
            std::fprintf(stderr, "Failed to get S.M.A.R.T info, Completion Code=%02Xh\n", cc);
            exitWith(kStatusFailed);
        }
        // For a total of 70 the offsets are 0, 32 and 64 with pieces of 32, 32 and 6. The offset
        // limit matters because getSmartReturnInfo narrows it to 16 bits, where it would wrap.
        const int n = reply[6];
        // An empty chunk before the total would only ask for ever larger offsets.
        if (collected + n > total || n == 0 || offset + kSmartChunk > 0xFFFF)
            printUnknownErrorAndExit();
        text.append(reinterpret_cast<const char*>(reply.data() + 7), static_cast<std::size_t>(n));
        collected += n;
        offset += kSmartChunk;
        // The single retry is granted per piece, not per text.
        retry = true;
    }
    return text.substr(0, text.find('\0'));
}

// Marks the result as incomplete through waitHKA and uses up one dot. From 120 the line breaks
// fall at 80, 40 and 0, giving three lines of 40 dots; the 121st call prints the abort message and
// ends the run.
void progressDot(int* budget) {
    waitHKA = 1;
    if (*budget < kProgressBudget && *budget % kProgressLine == 0) std::putchar('\n');
    if (*budget == 0) {
        std::printf("%s\n", kCommandAbort);
        exitWith(kStatusFailed);
    }
    std::putchar('.');
    std::fflush(stdout);
    --*budget;
}

// Item 18 is the last one the record takes, so its presence means the text has reached the end.
bool smartTextComplete(const std::string& text) { return text.find(";18:") != std::string::npos; }

SmartInfo smartInfoFromText(const std::string& text) {
    SmartInfo r{};
    // Values are assigned by position in the text; the number before the colon is not compared.
    // The empty entry at 17 is the capacity, which is stored as a number and must be handled
    // before fields[i] is used.
    char* const fields[19] = {r.name,          r.criticalWarning, r.temperature,
                              r.spare,         r.spareThreshold,  r.percentageUsed,
                              r.dataUnitsRead, r.dataUnitWrite,   r.hostRead,
                              r.hostWrite,     r.controllerBusyTime, r.powerCycle,
                              r.powerOnHours,  r.unsafeShutDowns, r.mediaErrors,
                              r.errorEntries,  r.vendor,          nullptr,
                              r.serialNumber};
    const std::vector<std::string> items = smartItems(text);
    for (std::size_t i = 0; i < items.size() && i < 19; ++i) {
        std::string value;
        if (!itemValue(items[i], &value)) continue;
        if (i == 17) {
            r.capacity = leadingDecimal(value);
            continue;
        }
        // Each field is 32 bytes, so longer values are cut to 31 characters. Items that are
        // missing or lack a colon leave their field empty.
        std::snprintf(fields[i], 32, "%s", value.substr(0, 31).c_str());
    }
    return r;
}

// The caller owns the returned record; null is read as an empty text and gives a blank record.
SmartInfo* smartInfoFromStr(const char* text) {
    return new SmartInfo(smartInfoFromText(text != nullptr ? text : ""));
}

bool firstItemValue(const std::string& text, std::string* value) {
    const std::vector<std::string> items = smartItems(text);
    if (items.empty()) return false;
    const std::size_t colon = items[0].find(':');
    if (colon == std::string::npos || colon == 0) return false;
    return itemValue(items[0], value) && !value->empty();
}

void sortSmartInfo(SmartInfo* records, int count) {
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
            if (driveNumberOfName(records[i].name) > driveNumberOfName(records[j].name)) {
                // Whole records are exchanged, so a vpd pointer stays with its drive. Names
                // without a usable number count as 0 and move to the front.
                const SmartInfo held = records[i];
                records[i] = records[j];
                records[j] = held;
            }
}

bool serialMatches(const BYTE* baySerial, const char* serial) {
    // A drive without a serial names no bay; it would match every bay whose VPD read failed.
    if (serial == nullptr || serial[0] == '\0') return false;
    std::string bay = fieldText(baySerial, 20);
    if (bay == serial) return true;
    if (bay.size() > 4 && bay[0] == 'S' && bay[3] == 'O' && bay[4] == 'N') {
        bay[3] = '0';
        return bay == serial;
    }
    return false;
}

BYTE readNVMEDeviceCount(int* count) {
    *count = 0;
    ReplyBuffer reply{};
    DWORD length = 0;
    const BYTE cc = readSystemInfoParameter(kHkaSelDriveCount, 0, 0, 0x02, reply, &length);
    if (cc != 0) return cc;
    if (length < 9) return kCcDriverFailure;
    *count = reply[7] | reply[8] << 8;
    return 0;
}

int getNVMEDeviceCount() {
    int count = 0;
    readNVMEDeviceCount(&count);
    return count;
}

int getSmartTotalDataLength(int drive) {
    ReplyBuffer reply{};
    DWORD length = 0;
    if (readSystemInfoParameter(kHkaSelSmart, static_cast<std::uint16_t>(drive), 0, 0x20, reply,
                                &length) != 0 ||
        length < 4)
        return 0;
    return reply[2] | reply[3] << 8;
}

BYTE getSmartReturnInfo(int drive, int offset, BYTE* respBuf, std::size_t respBufSize,
                        DWORD* respLength) {
    ReplyBuffer reply{};
    const BYTE cc = readSystemInfoParameter(kHkaSelSmart, static_cast<std::uint16_t>(drive),
                                            static_cast<std::uint16_t>(offset), 0x20, reply,
                                            respLength);
    // Copies as much of the reply buffer as fits, regardless of the reported length, so callers
    // have to check respLength themselves. On failure respBuf is left untouched.
    if (cc == 0) std::memcpy(respBuf, reply.data(), std::min<std::size_t>(respBufSize, reply.size()));
    return cc;
}

// Reads only the piece at offset 0, so the name has to be complete within it. A refused request
// returns null, but a malformed piece or a missing name ends the run.
char* getNVMEDeviceName(int drive) {
    ReplyBuffer reply{};
    DWORD length = 0;
    if (getSmartReturnInfo(drive, 0, reply.data(), reply.size(), &length) != 0) return nullptr;
    if (length < 7 || length > reply.size() || 7u + reply[6] > length) printUnknownErrorAndExit();
    std::string value;
    if (!firstItemValue(textOf(reply.data() + 7, reply[6]), &value)) printUnknownErrorAndExit();
    char* name = new char[value.size() + 1];
    std::memcpy(name, value.c_str(), value.size() + 1);
    return name;
}

std::string readSmartTextOnce(int drive) {
    const int total = getSmartTotalDataLength(drive);
    std::string text;
    int collected = 0;
    int offset = 0;
    // The body runs at least once, so a drive whose length reads 0 still gets a request and its
    // completion code is reported. If that request succeeds with no data, the result is an empty
    // text.
    do {
        ReplyBuffer reply{};
        DWORD length = 0;
        BYTE cc = getSmartReturnInfo(drive, offset, reply.data(), reply.size(), &length);
        if (cc == 0 && (length < 7 || length > reply.size() || 7u + reply[6] > length)) cc = kCcDriverFailure;
        if (cc != 0) {
            printGetErrorMessage("S.M.A.R.T info", cc);
            exitWith(kStatusFailed);
        }
        const int n = reply[6];
        if (collected + n > total || (n == 0 && collected < total) || offset + kSmartChunk > 0xFFFF)
            printUnknownErrorAndExit();
        text.append(reinterpret_cast<const char*>(reply.data() + 7), static_cast<std::size_t>(n));
        collected += n;
        offset += kSmartChunk;
    } while (collected < total);
    return text.substr(0, text.find('\0'));
}

// Records with an incomplete text keep the caller's contents, so the array should arrive zeroed.
// waitHKA then tells the caller that at least one is missing.
void getSmartInfo(SmartInfo* records, int count) {
    waitHKA = 0;
    int budget = kProgressBudget;
    for (int d = 0; d < count; ++d) {
        const std::string text = readSmartText(d);
        if (smartTextComplete(text))
            records[d] = smartInfoFromText(text);
        else
            progressDot(&budget);
    }
    sortSmartInfo(records, count);
}

void getNVMEList(SmartInfo* records, NVMENode* list, int count) {
    waitHKA = 0;
    int budget = kProgressBudget;
    const int cards = nvmeNodeLength(list);
    for (int d = 0; d < count; ++d) {
        const std::string text = readSmartText(d);
        if (!smartTextComplete(text)) {
            progressDot(&budget);
            continue;
        }
        records[d] = smartInfoFromText(text);
        // The search ends at the first bay that matches, across cards and groups. Without a match
        // vpd stays null. Unlike getSmartInfo, the records stay in drive index order.
        for (int c = 0; c < cards && records[d].vpd == nullptr; ++c) {
            NVMEKVDInfo* info = getNVMENodeByIndex(list, c)->nvmeKVDInfo;
            if (info == nullptr) continue;
            for (int g = 0; g < groupSize && g < kMaxGroups && records[d].vpd == nullptr; ++g)
                records[d].vpd = getMatchVPD(info->kvdGroups[g], records[d].serialNumber);
        }
    }
}

VPD* getMatchVPD(KVDGroupInfo* group, const char* serial) {
    if (group == nullptr || slotSize < 1) return nullptr;
    for (int s = 0; s < slotSize && s < kMaxSlots; ++s) {
        VPD* v = group->vpds[s];
        // The presence test comes first because an absent bay can have a blank serial, which would
        // equal an empty one.
        if (v != nullptr && vpdIsPresented(v) && serialMatches(v->serialNumber, serial)) return v;
    }
    return nullptr;
}

BOOL isMatchSerialNumber(KVDGroupInfo* group, const char* serial) {
    return getMatchVPD(group, serial) != nullptr;
}

void printSmartInfo(const SmartInfo* r) {
    constexpr char kRow[] = " %-31s | %20s\n";
    // The rows print in this order, headings included. Vendor, capacity and serial number are not
    // part of the table.
    const struct {
        const char* label;
        const char* value;
    } rows[] = {
        {"Item", "Value"},
        {"----", "-----"},
        {"Device name", r->name},
        {"Critical warning", r->criticalWarning},
        {"IB Temp.", r->temperature},
        {"Available spare", r->spare},
        {"Available spare threshold", r->spareThreshold},
        {"Percentage", r->percentageUsed},
        {"Data units read (512k bytes)", r->dataUnitsRead},
        {"Data units written (512k bytes)", r->dataUnitWrite},
        {"Host read commands", r->hostRead},
        {"Host write commands", r->hostWrite},
        {"Controller busy time (minutes)", r->controllerBusyTime},
        {"Power cycles", r->powerCycle},
        {"Power on hours", r->powerOnHours},
        {"Unsafe shutdowns", r->unsafeShutDowns},
        {"Media errors", r->mediaErrors},
        {"Error log entries", r->errorEntries},
    };
    for (const auto& row : rows) std::printf(kRow, row.label, row.value);
    std::putchar('\n');
}
