// OEM event detail texts: what only the event data can add to a description
// taken from a table (slots, buses, CPUs, DIMM positions, power values), and
// the board identification that decides the DIMM notation.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "generic_util.h"
#include "sdr_util.h"
#include "sel_util.h"

// Adds to an event description what the table row cannot know: slots, buses, CPUs, DIMM positions
// and readings taken from the data bytes. getOEMSensorTypeDesc enters with the row's text in desc,
// and detailBody switches on the sensor type to append to it, put a prefix before it or rebuild
// it. DIMM positions depend on the board, so the first such event asks the BMC for the board ID
// and keeps the name and format class in boardName and boardType. Later events reuse them as long
// as the name is not empty.
char boardName[32] = "";
int boardType = 0;

namespace {

constexpr std::size_t kBoardIdBytesRead = 2;  // low byte, high byte



// Rebuilds the description as prefix, a space and the former description,
// which is first cut to fit a buffer of formerSize bytes.
void prefixWith(char* desc, const char* prefix, std::size_t formerSize) {
    // The copy is needed because desc is both source and target of the second call, and snprintf
    // must not read from the buffer it writes. formerSize may be at most 64, the size of this
    // array.
    char former[64];
    std::snprintf(former, formerSize, "%s", desc);
    std::snprintf(desc, kEventDescSize, "%s %s", prefix, former);
}

// The former description, cut to fit formerSize bytes.
struct Former {
    // Holds the text while desc is rewritten. The constructor cuts to formerSize - 1 characters,
    // and formerSize must not exceed this array.
    char text[64];
    Former(const char* desc, std::size_t formerSize) {
        std::snprintf(text, formerSize, "%s", desc);
    }
};

// Sixteen entries, one for each value of the nibble used as index, so no range check is needed. A
// null entry is a reserved value that the caller must replace with text.
constexpr const char* kStateCauses[16] = {
    "Normal State Change",
    "Change Commanded by software external to FRU",
    "State Change due to operator changing a Handle latch",
    "State Change due to operator pressing the hot swap push button",
    "State Change due to FRU programmatic action",
    "Communication Lost",
    "Communication Lost due to local failure",
    "State Change due to unexpected extraction",
    "State Change due to operator intervention/update",
    "Unable to compute IPMB address",
    "Unexpected Deactivation",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "State Change, Cause Unknown",
};

constexpr const char* kRailNames[] = {"PE_RT_1V2_B_PG",  "PE_RT_1V2_A_PG",  "PE_RT_0V9_D2_PG",
                                      "PE_RT_0V9_D1_PG", "PE_RT_0V9_A2_PG", "PE_RT_0V9_A1_PG",
                                      "P1V8_PCIE_D_PG"};

constexpr const char* kHealthStates[] = {"Unknown",        "Normal",          "Non-Critical",
                                         "Critical",       "Fatal",           "Upper Non-Critical",
                                         "Lower Non-Critical", "Upper Critical", "Lower Critical",
                                         "Upper Fatal",    "Lower Fatal"};

// Entries 0 and 8 are null because their names depend on ed1; the caller handles both before it
// indexes the list.
constexpr const char* kBankTypes[] = {nullptr, "IFU", "DCU", "DTLB", "MLC", "PCU", "IIO", "CHA", nullptr};

constexpr const char* kCoolingParts[] = {"CPU", "PCIE", "GPU", "MEM", "PLX"};

char chr(int value) { return static_cast<char>(value); }

void dimmLocation(const EventContext& context, BYTE ed2, BYTE ed3, char* desc) {
    const int boardClass = context.dimmClass ? context.dimmClass() : 0;
    if (boardClass == kDimmClassUnset) {
        const int p = (ed3 & 3) + 1;
        const char c = chr(0x27 + (ed2 & 0x0F));
        appendf(desc,
                " [@DIMM%c%c(CPU%x)Yd5,Yd4 Romley EP,EX][@DIMM%c%c(CPU%x)Yd4 Romley EN]"
                "[@DIMM%2X(CPU%x)Yd3]",
                chr(0x40 + (ed2 >> 4) + 4 * (ed3 & 3)), c, p,
                chr(0x40 + (ed2 >> 4) + 3 * (ed3 & 3)), c, p, ed2, ed3 & 3);
        return;
    }
    char text[kEventDescSize];
    dimmLocationText(boardClass, ed2, ed3, text, sizeof text);
    strAppend(desc, kEventDescSize, text);
}

void storageSlot(BYTE sensorNumber, BYTE ed1, BYTE ed2, BYTE ed3, char* desc) {
    if (sensorNumber == 0x5F) {
        // Both bit 7 and bit 5 must be set. Then ed3 carries the enclosure in bits 0-4 and the
        // controller in bits 6-7: ed2 4 and ed3 0x42 give "PDSlot4 (Enclosure2,
        // StorageController1)" before the former text.
        if ((ed1 & 0xA0) == 0xA0) {
            const Former former(desc, 64);
            std::snprintf(desc, kEventDescSize, "PDSlot%d (Enclosure%d, StorageController%d) %s",
                          ed2, ed3 & 0x1F, ed3 >> 6, former.text);
        } else {
            appendf(desc, " @ PDSlot%d", ed2);
        }
    } else if (sensorNumber == 0xFF) {
        // The low nibble of ed2 is the physical slot; codes 0xA3 to 0xA8 also use the high nibble
        // as logical slot. ed1 0xA5 with ed2 0x31 appends " @physical slot1 @logical slot3".
        if (ed1 >= 0xA0 && ed1 <= 0xA2)
            appendf(desc, " @physical slot%d", ed2 & 0x0F);
        else if (ed1 >= 0xA3 && ed1 <= 0xA8)
            appendf(desc, " @physical slot%d @logical slot%d", ed2 & 0x0F, ed2 >> 4);
    }
}

void networkCard(BYTE ed1, BYTE ed2, BYTE ed3, char* desc) {
    // Taken before either branch, since both rewrite desc completely. At most 31 characters of the
    // table text survive.
    const Former former(desc, 32);
    if (ed1 > 0xA0) {
        std::snprintf(desc, kEventDescSize, "System NIC (%d, Port%d) %s", ed3, ed2, former.text);
    } else {
        // Here the table text names the new health state and ed3 the previous one, so ed3 1 ends
        // the sentence with "from Normal". Values from 11 up have no name and leave it blank.
        const char* state = ed3 < 11 ? kHealthStates[ed3] : "";
        std::snprintf(desc, kEventDescSize, "System NIC in Slot %d, Health transition to %s from %s",
                      ed2, former.text, state);
    }
}

// The high nibble of ed1 tells what kind of place ed2 and ed3 describe. The result is put together
// from a cut copy of the description and a suffix, and written back in one step at the end.
void componentLocation(BYTE ed1, BYTE ed2, BYTE ed3, char* desc) {
    char copy[64];
    std::snprintf(copy, sizeof copy, "%s", desc);
    char suffix[64] = "";
    char text[64];
    switch (ed1 & 0xF0) {
        case 0x10:
            std::snprintf(suffix, sizeof suffix, " on CPU Slot%d", ed2 >> 4);
            break;
        case 0x20:
            // CPU in bits 5-7, channel in bits 2-4, slot in bits 0-1: ed2 0x25 gives " on
            // P2-DIMMB2".
            std::snprintf(suffix, sizeof suffix, " on P%d-DIMM%c%d", (ed2 >> 5) + 1,
                          chr('A' + ((ed2 >> 2) & 7)), (ed2 & 3) + 1);
            break;
        case 0x30:
            std::snprintf(suffix, sizeof suffix, " on CPU PCI-E Slot%d", ed2 >> 4);
            break;
        case 0x40:
            std::snprintf(suffix, sizeof suffix, " on PCH PCI-E Slot%d", ed2 >> 4);
            break;
        case 0x50: {
            // The high nibble of ed2 names the controller type and the low nibble its number,
            // while the drive slot comes from ed3.
            const char* bus = (ed2 >= 0x10 && ed2 <= 0x1F)   ? "sSATA"
                              : (ed2 >= 0x20 && ed2 <= 0x2F) ? "SATA"
                                                             : "Other";
            std::snprintf(text, sizeof text, " on PCH HDD Slot%d on %s", ed3, bus);
            // Appended to the copy, which shares its 64 bytes with the former description, so a
            // long description leaves less room for the location.
            strAppend(copy, sizeof copy, text);
            std::snprintf(suffix, sizeof suffix, " controller %d", ed2 & 0x0F);
            break;
        }
        case 0x60: {
            const int tqx = ed2 >> 4;
            if (tqx < 7)
                std::snprintf(text, sizeof text, " on TQX%d", tqx);
            else
                std::snprintf(text, sizeof text, "%s",
                              tqx == 7 ? " on ZEM" : tqx == 8 ? " on WUMO" : " on Other OEM Slot");
            strAppend(copy, sizeof copy, text);
            // Three nibbles form a path through nested slots, and a zero means that level is not
            // used. ed2 0x23 with ed3 0x40 gives " on TQX2->Slot3->Slot4".
            const int slots[] = {ed2 & 0x0F, ed3 >> 4, ed3 & 0x0F};
            for (int slot : slots) {
                if (slot == 0) continue;
                std::snprintf(text, sizeof text, "->Slot%d", slot);
                strAppend(suffix, 32, text);
            }
            break;
        }
        default:
            break;
    }
    // Also runs for an unlisted kind of place, where the suffix is empty and the description is
    // merely cut to 63 characters.
    std::snprintf(desc, kEventDescSize, "%s%s", copy, suffix);
}

void detailBody(const EventContext& context, BYTE sensorType, BYTE sensorNumber, BYTE dirType,
                BYTE ed1, BYTE ed2, BYTE ed3, char* desc) {
    char text[128];
    switch (sensorType) {
        case 0x07:
            if ((ed1 & 0x0F) == 3) appendf(desc, ", Last POST Code before FRB-2 reset was 0x%02X", ed3);
            break;
        case 0x0C:
            if (ed2 != 0 || ed3 != 0) dimmLocation(context, ed2, ed3, desc);
            break;
        case 0xD3:
            dimmLocation(context, ed2, ed3, desc);
            break;
        case 0x10:
            if (ed1 == 0x01) appendf(desc, " Type Code 0x%02X, Offset 0x%02X", ed2, ed3);
            if (ed1 == 0x05) appendf(desc, ": %d percent full", ed3);
            break;
        case 0x13:
            if (ed1 == 0x04 || ed1 == 0x05 || ed1 == 0x07 || ed1 == 0x08 || ed1 == 0x0A)
                appendf(desc, " @Bus%02X(DevFn%02X)", ed2, ed3);
            break;
        case 0x21:
            appendf(desc, ", slot number: %d", ed3);
            break;
        case 0x28:
            if (dirType == kReadingOemSpecific) {
                std::snprintf(text, sizeof text, "StorageController%d", ed2 & 0x0F);
                prefixWith(desc, text, 64);
            }
            break;
        case 0x29:
            if (dirType == kReadingOemSpecific) appendf(desc, " (StorageController%d)", ed2 & 0x0F);
            break;
        case 0x2C: {
            const int cause = ed2 >> 4;
            char reserved[32];
            const char* name = kStateCauses[cause];
            if (name == nullptr) {
                std::snprintf(reserved, sizeof reserved, "Reserved (0x%02X)", cause);
                name = reserved;
            }
            strAppend(desc, kEventDescSize, ". Cause of State change: ");
            strAppend(desc, kEventDescSize, name);
            strAppend(desc, kEventDescSize, ", Previous state offset value: ");
            appendf(desc, "0x%02X", ed2 & 0x0F);
            break;
        }
        case 0xC1:
            appendf(desc, " %d", ed2 - 16);
            break;
        case 0xC2:
            if (ed2 == 0x2B || ed2 == 0x2C) {
                const Former former(desc, 64);
                char built[32];
                formatCut(built, sizeof built, "CPU%d %s", ed2, former.text);
                std::snprintf(desc, kEventDescSize, "%s", built);
            } else if (ed2 >= 0x30 && ed2 <= 0x32) {
                char former[kEventDescSize];
                std::snprintf(former, sizeof former, "%s", desc);
                const char* rail = ed3 < 7 ? kRailNames[ed3] : "UNKNOWN";
                const char* fmt = ed2 == 0x30   ? "Hotswap Controller %s %s"
                                  : ed2 == 0x31 ? "Retimer %s %s"
                                                : "Intel OAM %s %s";
                std::snprintf(text, sizeof text, fmt, rail, former);
                std::snprintf(desc, kEventDescSize, "%s", text);
            }
            break;
        case 0xC3:
            if (ed1 == 0x06) {
                const Former former(desc, 64);
                char built[32];
                formatCut(built, sizeof built, "CPU %d UPI %d %s", ed2 & 0x0F, ed3 & 0x0F,
                              former.text);
                std::snprintf(desc, kEventDescSize, "%s", built);
            }
            break;
        case 0xC4:
            if (dirType == kReadingOemSpecific) storageSlot(sensorNumber, ed1, ed2, ed3, desc);
            break;
        case 0xC5:
            if (dirType == kReadingOemSpecific) networkCard(ed1, ed2, ed3, desc);
            break;
        case 0xC9:
            if (!context.onlyOneCpu && ed3 != 0xFF) appendf(desc, " (CPU%d)", (ed3 & 0x0F) + 1);
            break;
        case 0xCB:
            appendf(desc, " ED1: 0x%02X, ED2: 0x%02X, ED3: 0x%02X", ed1, ed2, ed3);
            break;
        case 0xCC:
            if (ed3 != 0xFF) {
                const char letter = chr('A' + ((ed3 >> 2) & 7));
                if (context.onlyOneCpu)
                    appendf(desc, ". (DIMM%c%d)", letter, (ed3 & 3) + 1);
                else
                    appendf(desc, ". (P%d-DIMM%c%d)", (ed3 >> 5) + 1, letter, (ed3 & 3) + 1);
            }
            break;
        case 0xCD:
            if (sensorNumber == 0xFE && ed3 != 0xFF) {
                const char letter = chr('A' + (ed3 >> 3));
                if (context.onlyOneCpu)
                    appendf(desc, " (DIMM%c%d)", letter, (ed3 & 7) + 1);
                else
                    appendf(desc, " (P%d-DIMM%c%d)", (ed2 & 7) + 1, letter, (ed3 & 7) + 1);
            }
            break;
        case 0xCE:
            if (ed1 == 0xA0 && ed2 == 0x01) {
                std::snprintf(text, sizeof text, "Habana GPU card (%d)", ed3);
                prefixWith(desc, text, 32);
            }
            break;
        case 0xD0: {
            const int kind = ed1 & 0x0F;
            const char* change = kind == 0   ? " IPv4 IP Change"
                                 : kind == 1 ? " Link Up"
                                 : kind == 2 ? " Link Down"
                                 : kind == 8 ? " IPv6 IP Change"
                                             : nullptr;
            if (change != nullptr) {
                appendf(desc, " (%d)", ed2);
                strAppend(desc, kEventDescSize, change);
            }
            break;
        }
        case 0xD1:
            if ((ed3 & 0x1F) > 23)
                std::snprintf(text, sizeof text, "Out of Spec Definition");
            else
                std::snprintf(text, sizeof text, "Device @ %d CPLD @ %d Slot @ %d", ed2 >> 4,
                              ed2 & 0x0F, ed3 & 0x1F);
            prefixWith(desc, text, 32);
            break;
        case 0xD4: {
            appendf(desc, ", CPUSocket#%d", (ed2 >> 4) & 7);
            if ((ed2 & 0x80) != 0) {
                appendf(desc, ", CPUStack#%d", ed2 & 0x0F);
            } else {
                const int bank = ed2 & 0x0F;
                const char* name = "";
                if (bank == 0)
                    name = ed1 == 0x04 ? "None" : "Unknown";
                else if (bank == 8)
                    name = ed1 == 0x04 ? "KTI" : "UPI";
                else if (bank < 8)
                    name = kBankTypes[bank];
                strAppend(desc, kEventDescSize, ", BankType: ");
                strAppend(desc, kEventDescSize, name);
            }
            break;
        }
        case 0xD5: {
            char prefix[32];
            if (ed1 == 0xA0)
                std::snprintf(prefix, sizeof prefix, "Device%d VD%d", ed2 >> 6, ed2 & 0x3F);
            else if (ed1 == 0xA1)
                std::snprintf(prefix, sizeof prefix, "Device%d PD%d", ed2 >> 6, ed2 & 0x3F);
            else
                std::snprintf(prefix, sizeof prefix, "Device%d", ed2 >> 6);
            prefixWith(desc, prefix, 64);
            break;
        }
        case 0xD9:
            std::snprintf(text, sizeof text, "Fan%d", ed2);
            prefixWith(desc, text, 32);
            break;
        case 0xDC:
            componentLocation(ed1, ed2, ed3, desc);
            break;
        case 0xEA:
            if (ed1 == 0x05) appendf(desc, " at %d W", ed3 * 256 + ed2);
            break;
        case 0xEB:
            if (ed1 == 0x00) {
                const char* part = ed2 < 5 ? kCoolingParts[ed2] : "Reserved";
                char number[8] = "";
                if (ed3 >= 1 && ed3 <= 15) std::snprintf(number, sizeof number, "%d", ed3);
                char built[48];
                std::snprintf(built, sizeof built,
                              ed2 == 0x01 ? ", %s%s Switch Cold Plate, has leakage"
                                          : ", %s%s Cold Plate, has leakage",
                              part, number);
                strAppend(desc, kEventDescSize, built);
            }
            break;
        case 0xF0:
            std::snprintf(text, sizeof text, "0x%02X", ed1);
            prefixWith(desc, text, 32);
            break;
        default:
            break;
    }
}

}  // namespace

void getOEMSensorTypeDesc(BYTE sensorType, BYTE sensorNumber, BYTE eventDirType, BYTE ed1,
                          BYTE ed2, BYTE ed3, char* desc) {
    oemEventDetail(runEventContext(), sensorType, sensorNumber, eventDirType, ed1, ed2, ed3, desc);
}

void oemEventDetail(const EventContext& context, BYTE sensorType, BYTE sensorNumber,
                    BYTE eventDirType, BYTE ed1, BYTE ed2, BYTE ed3, char* desc) {
    if (desc == nullptr) return;
    if (sensorType == 0x05) {
        if (ed1 == 0x04)
            appendf(desc, " (system is unplugged from LAN, network controller: 0x%02X)", ed3);
        return;
    }
    detailBody(context, sensorType, sensorNumber, eventDirType, ed1, ed2, ed3, desc);
}

// ---- the run's context of the decoder ----

EventContext runEventContext() {
    EventContext context;
    context.onlyOneCpu = isOnlyOneCPU != 0;
    // A known board keeps its class; while none is known, every record that
    // names a DIMM asks the BMC again.
    context.dimmClass = [] {
        if (boardName[0] == '\0') {
            const BYTE rc = getBoardID();
            if (rc == kBoardIdUnset) return kDimmClassUnset;
            if (rc == 0) boardType = boardTypeOfName(boardName);
        }
        return boardType;
    };
    return context;
}

// ---- board identification ----

const char* findBoardName(BYTE ms, BYTE ls) {
    // Scans from the top and stops at the first hit, so for ID 01h 29h the result is "Yh2TSR" and
    // the row after it is not reached. The returned pointer refers to the constant table and must
    // not be freed.
    for (std::size_t i = 0; i < kBoardIdCount; ++i)
        if (orv_board_id[i].ms == ms && orv_board_id[i].ls == ls) return orv_board_id[i].board_name;
    return nullptr;
}

BYTE getBoardID() {
    ReplyBuffer reply{};
    const BYTE cc = sendRequest({kNetFnOem, kCmdGetBoardId, nullptr, 0, kBoardIdBytesRead}, reply);
    if (cc != 0) return cc;
    if (reply[0] == 0 && reply[1] == 0) return kBoardIdUnset;
    const char* name = findBoardName(reply[1], reply[0]);
    if (name != nullptr) std::snprintf(boardName, sizeof boardName, "%s", name);
    return 0;
}

// Classifies by parts of the name, from the newest test order downwards: the list for class 6 is
// checked first, then a second list admits names to classes 1 to 5. An empty or unlisted name
// gives 0, the plain hexadecimal notation.
int boardTypeOfName(const char* name) {
    auto holdsAny = [name](std::initializer_list<const char*> parts) {
        for (const char* part : parts)
            if (std::strstr(name, part) != nullptr) return true;
        return false;
    };
    if (name == nullptr) return 0;
    if (holdsAny({"Yh3", "Yh4", "Yf6", "Yf7", "Yf8", "Yf9", "Yg6", "Yg7", "Yg8", "Yg9", "Yj6", "Yj7",
                  "Yd6", "Yd7", "Yd8", "Yd9"}))
        return 6;
    // This list is a gate for the narrower tests inside it. A new prefix for classes 2 to 5 has no
    // effect unless an entry here also matches the name.
    if (holdsAny({"Yh1D", "Yh2", "Yf4D", "Yf5D", "Yd4D", "Yd4Q", "Yd4SK", "Yd4SN", "Yd5"})) {
        if (holdsAny({"Yd5OMU"})) return 5;
        if (holdsAny({"Yd5QTV", "Yd5QJZ"})) return 4;
        if (holdsAny({"Yd5QJP", "Yd5DKW"})) return 3;
        if (holdsAny({"Yd4DEW", "Yd4DF", "Yd4SK"})) return 2;
        // Left over for names that passed the gate but none of the narrower tests: "Yh2TSR" ends
        // here, whereas "Yd5QTV-T" has already returned 4.
        return 1;
    }
    return 0;
}

// ed2 holds the channel in its high nibble, counted from 1, and the slot in its low nibble,
// counted from 0x0A. The low bits of ed3 are the CPU, counted from 0. The classes differ in how
// they combine these.
void dimmLocationText(int boardClass, BYTE ed2, BYTE ed3, char* text, std::size_t size) {
    const int hi = ed2 >> 4;
    const char digit = chr(0x27 + (ed2 & 0x0F));
    switch (boardClass) {
        case 1:
            // Letters run on across CPUs, four for each: ed2 0x1A gives " @DIMMA1(CPU1)" with ed3
            // 0 and " @DIMME1(CPU2)" with ed3 1. Class 2 differs only in its step of three, so its
            // second CPU starts at D.
            std::snprintf(text, size, " @DIMM%c%c(CPU%X)", chr(0x40 + hi + 4 * (ed3 & 3)), digit,
                          (ed3 & 3) + 1);
            break;
        case 2:
            std::snprintf(text, size, " @DIMM%c%c(CPU%X)", chr(0x40 + hi + 3 * (ed3 & 3)), digit,
                          (ed3 & 3) + 1);
            break;
        case 3:
            // Letters start again at the fifth channel, which belongs to the second module: high
            // nibble 1 gives A with M1, and 5 gives 0x3C + 5 = 0x41, again A, with M2.
            std::snprintf(text, size, " @DIMM%c%d(P%dM%d)", chr(hi < 5 ? 0x40 + hi : 0x3C + hi),
                          (ed2 & 0x0F) - 9, (ed3 & 0x0F) + 1, hi < 5 ? 1 : 2);
            break;
        case 4:
            std::snprintf(text, size, " @DIMM%c%c(CPU%X)", chr(0x40 + hi), digit, (ed3 & 3) + 1);
            break;
        case 5:
        case 6:
            // The letter does not depend on the CPU, as in class 4, but three bits of ed3 are
            // used, so CPU numbers run up to 8 instead of 4.
            std::snprintf(text, size, " @DIMM%c%c(CPU%X)", chr(0x40 + hi), digit, (ed3 & 7) + 1);
            break;
        default:
            // Without a known layout ed2 is printed as raw hexadecimal, so no wrong slot name is
            // suggested.
            std::snprintf(text, size, " @DIMM%2X(CPU%X)", ed2, (ed3 & 3) + 1);
            break;
    }
}
