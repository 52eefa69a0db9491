// System event log: the SEL requests and record cache, and the event decoder
// that turns one record's event fields into a severity, an event ID, a type
// name and a description.
#include "sel_util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "generic_util.h"
#include "sdr_util.h"
#include "varnolt.h"

// Fetches the BMC's system event log into fixed globals and turns the fields of one event into
// readable output. A caller refreshes the info block, takes a reservation and then loads the
// records; the record loop relies on the count in selInfo and the ID in selReserveID, so those two
// requests must come first. The decoder works without these globals. getEventDesc splits the event
// direction byte, routes the event to a generic, sensor-specific or group decoder, and fills
// whatever text is still empty with fallbacks. The decoders share the caller's output buffers
// through Outputs and find their rows by scanning tables in order.
BYTE selInfo[kSelInfoSize] = {};
std::size_t selInfoLength = 0;
BYTE selAllocationInfo[kSelAllocationInfoSize] = {};
BYTE selReserveID[2] = {};
int selRecordCount = 0;
BYTE selRecords[kSelCacheRows][kSelRecordSize] = {};

namespace {

constexpr BYTE kCmdGetSelInfo = 0x40;
constexpr BYTE kCmdGetSelAllocationInfo = 0x41;
constexpr BYTE kCmdReserveSel = 0x42;
constexpr BYTE kCmdGetSelEntry = 0x43;
constexpr BYTE kCmdClearSel = 0x47;

constexpr int kEntryAttempts = 4;
constexpr BYTE kInitiateErase = 0xAA;

// What each reader needs of its reply.  Get SEL Info: through the entry
// count, which every caller reads (the info page checks for the stamps
// itself, by selInfoLength).  Get SEL Entry: the next record ID and the
// 16-byte record.
constexpr std::size_t kSelInfoCountBytes = 3;
struct SelEntryReply {
    BYTE nextId[2];
    BYTE record[kSelRecordSize];
};
static_assert(sizeof(SelEntryReply) == 2 + kSelRecordSize, "next record ID, then the record");

constexpr IpmiRequest kGetSelInfo{kNetFnStorage, kCmdGetSelInfo, nullptr, 0, kSelInfoCountBytes};
constexpr IpmiRequest kGetSelAllocationInfo{kNetFnStorage, kCmdGetSelAllocationInfo, nullptr, 0,
                                            kSelAllocationInfoSize};
constexpr IpmiRequest kReserveSel{kNetFnStorage, kCmdReserveSel, nullptr, 0, sizeof selReserveID};

}  // namespace

BYTE getSELInfo() { return sendRequestIntoGlobal(kGetSelInfo, selInfo, sizeof selInfo, &selInfoLength); }

BYTE getSELAllocationInfo() {
    return sendRequestIntoGlobal(kGetSelAllocationInfo, selAllocationInfo, sizeof selAllocationInfo);
}

BYTE getReserveSELID() { return sendRequestIntoGlobal(kReserveSel, selReserveID, sizeof selReserveID); }

// The count is stored low byte first: bytes 0x34 and 0x02 give 2 * 256 + 52 = 564. It is read from
// the cached info block, so it is as old as the last successful getSELInfo and zero before the
// first one.
int getSELRecordCount() { return selInfo[2] * 256 + selInfo[1]; }

BYTE getSELs() {
    BYTE request[6] = {selReserveID[0], selReserveID[1], 0x00, 0x00, 0x00, 0xFF};
    const IpmiRequest getEntry{kNetFnStorage, kCmdGetSelEntry, request, sizeof request,
                               sizeof(SelEntryReply)};
    selRecordCount = getSELRecordCount();
    if (selRecordCount < 1) return 0;
    // The cache has a fixed number of rows; a larger count reads that many.
    if (selRecordCount > kSelCacheRows) selRecordCount = kSelCacheRows;
    for (int i = 0; i < selRecordCount; ++i) {
        for (int attempt = 1;; ++attempt) {
            ReplyBuffer reply{};
            const BYTE cc = sendRequest(getEntry, reply);
            if (cc == kCcReservationCancelled) {
                if (attempt >= kEntryAttempts) return cc;
                const BYTE rc = getReserveSELID();
                if (rc != 0) {
                    printGetErrorMessage("reserve SEL", rc);
                    std::exit(kStatusFailed);
                }
                request[0] = selReserveID[0];
                request[1] = selReserveID[1];
                continue;
            }
            if (cc != 0) return cc;
            SelEntryReply entry;
            std::memcpy(&entry, reply.data(), sizeof entry);
            std::memcpy(request + 2, entry.nextId, sizeof entry.nextId);
            std::memcpy(selRecords[i], entry.record, kSelRecordSize);
            break;
        }
    }
    return 0;
}

BYTE clearAllSEL() {
    const BYTE request[6] = {selReserveID[0], selReserveID[1], 'C', 'L', 'R', kInitiateErase};
    ReplyBuffer reply{};
    return sendRequest({kNetFnStorage, kCmdClearSel, request, sizeof request, 0}, reply);
}

// ---- tables ----

int getGenericEventCount() { return kGenericEventCount; }
int getSpecEvent1Count() { return kSpecEvent1Count; }
int getSpecEvent2Count() { return kSpecEvent2Count; }
int getSpecEvent3Count() { return kSpecEvent3Count; }
int getSpecEvent4Count() { return kSpecEvent4Count; }
int getSpecEvent5Count() { return kSpecEvent5Count; }

void getSensorTypeStr(BYTE type, char* buffer) {
    if (buffer == nullptr) return;
    for (const sensor_type& row : sensor_type_desc) {
        if (row.index == type) {
            // The bound is the size of the table field, not of the buffer, so the destination must
            // hold at least that many bytes.
            std::snprintf(buffer, sizeof row.sensorType, "%s", row.sensorType);
            return;
        }
    }
}

// ---- decoder ----

namespace {

constexpr BYTE kDeassertionBit = 0x80;
constexpr BYTE kReadingTypeMask = 0x7F;

constexpr char kOthers[] = "Others";
constexpr char kFallbackDesc[] = "OEM Type ED1: 0x%02X, ED2: 0x%02X, ED3: 0x%02X";
constexpr char kUndefinedMrc[] = "Undefined MRC code (%02X %02X %02X %02X)";

struct Outputs {
    const EventContext& context;
    char* type;
    BYTE* severity;
    char* eventID;
    char* desc;
    bool deassertion;
};

// Works for both row layouts because their output fields share names. Without withType the type
// buffer keeps the sensor type name that the caller put there.
template <typename Row>
void copyRow(const Row& row, const Outputs& out, bool withType) {
    *out.severity = out.deassertion ? row.de_severity : row.severity;
    std::snprintf(out.eventID, kEventIdSize, "%s", row.eventID);
    std::snprintf(out.desc, kEventDescSize, "%s", row.desc);
    if (withType) std::snprintf(out.type, kEventTypeBufferSize, "%s", row.type);
}


// Returns the match numbered by which, counting from 1 in table order, or null when there are
// fewer. Because which drops only on a match, a value of 2 skips the first matching row. Row order
// therefore matters wherever an exact row and a wildcard row can both match.
template <std::size_t N, typename Match>
const ipmi_event_sensor_types* findRow(const ipmi_event_sensor_types (&table)[N], Match match,
                                       int which = 1) {
    for (const ipmi_event_sensor_types& row : table)
        if (match(row) && --which == 0) return &row;
    return nullptr;
}

// Same counting search as findRow, but on the OEM table, whose rows have a different layout with a
// second data byte.
template <typename Match>
const ipmi_oem_event_sensor_types* findOemRow(Match match, int which = 1) {
    for (const ipmi_oem_event_sensor_types& row : oem_event_types)
        if (match(row) && --which == 0) return &row;
    return nullptr;
}

void getGenericEventDesc(BYTE readingType, BYTE sensorType, BYTE ed1, const Outputs& out) {
    // The low nibble of the first event byte is the event offset; the high nibble describes how
    // the other two bytes are used. 0x57 therefore looks up offset 7.
    const BYTE offset = ed1 & 0x0F;
    const ipmi_event_sensor_types* row = findRow(generic_event_types, [&](const auto& r) {
        return r.code == readingType && r.offset == offset;
    });
    if (row == nullptr) return;
    copyRow(*row, out, false);
    // Temperature (0x01) and fan (0x04) share the threshold rows, so the sixth character of the
    // event ID is patched to tell them apart. The length check keeps the patch inside the text
    // instead of overwriting its terminator.
    if (readingType == kReadingThreshold && std::strlen(out.eventID) >= 6) {
        if (sensorType == 0x01) out.eventID[5] = '1';
        if (sensorType == 0x04) out.eventID[5] = '2';
    }
}

void memoryReferenceCodes(BYTE sensorNumber, BYTE dirType, BYTE ed1, BYTE ed2, BYTE ed3,
                          const Outputs& out) {
    if (sensorNumber == 0xFF) {
        const auto* row = findRow(mrc_code_grantley, [&](const auto& r) {
            return r.code == ed1 && (r.offset == ed2 || r.offset == kAnyValue);
        });
        if (row != nullptr) {
            copyRow(*row, out, true);
            if (ed3 != 0xFF) {
                char text[16];
                std::snprintf(text, sizeof text, " (P%d-DIMM%c%d)", (ed3 >> 5) + 1,
                              static_cast<char>('A' + 4 * (ed3 >> 5) + ((ed3 >> 2) & 7)),
                              (ed3 & 3) + 1);
                strAppend(out.desc, kEventDescSize, text);
            }
        }
    } else if (sensorNumber == 0xFE) {
        const auto* row = findRow(mrc_code_purley,
                                  [&](const auto& r) { return r.code == ed1 || r.code == 0xFF; });
        if (row != nullptr) {
            copyRow(*row, out, true);
            if (row->code == 0xFF) appendf(out.desc, ": 0x%02X", ed1);
            oemEventDetail(out.context, 0xCC, 0xFE, dirType, ed1, ed2, ed3, out.desc);
        }
    } else if (sensorNumber == 0x00) {
        const auto* row = findRow(mrc_code_greenlow, [&](const auto& r) { return r.code == ed1; });
        if (row != nullptr) copyRow(*row, out, true);
    }
    if (out.desc[0] == '\0')
        std::snprintf(out.desc, kEventDescSize, kUndefinedMrc, sensorNumber, ed1, ed2, ed3);
}

void diskSmart(BYTE ed1, BYTE ed2, const Outputs& out) {
    auto take = [&](const ipmi_event_sensor_types& row, bool numbered, int disk) {
        *out.severity = out.deassertion ? row.de_severity : row.severity;
        std::snprintf(out.type, kEventTypeBufferSize, "%s", row.type);
        std::snprintf(out.eventID, kEventIdSize, "%s", row.eventID);
        if (numbered)
            formatCut(out.desc, kEventDescSize, "Disk%d SMART %s", disk, row.desc);
        else
            std::snprintf(out.desc, kEventDescSize, "%s", row.desc);
    };
    // Offset 0 always uses the first row of the table and takes the disk number from ed2. For
    // other offsets the disk number is the low nibble of ed1 and ed2 selects the row instead.
    if ((ed1 & 0x0F) == 0) {
        take(sensor_specific_types5[0], true, ed2);
        return;
    }
    for (const ipmi_event_sensor_types& row : sensor_specific_types5) {
        if (row.code != 0xC0) continue;
        if (row.data == ed2) {
            take(row, true, ed1 & 0x0F);
            return;
        }
        // A wildcard row is matched on the whole of ed1 and its text is copied without a disk
        // number. The first row that passes either test ends the scan, so table order decides.
        if (row.offset == ed1 && row.data == kAnyValue) {
            take(row, false, 0);
            return;
        }
    }
}

constexpr const char* kPieNames[] = {"HW_ASSERT", "CSW", "GMI", "FTI_DAT_STAT", "DEF", "WDT", "CNLI"};
constexpr const char* kSmnNames[] = {"SMN Parity",
                                     "SMN Timeouts: PSP",
                                     "SMU Parity and ECC",
                                     "SMN On-Package Link Error",
                                     "PSP Parity and ECC",
                                     "SMN Timeouts: SMU",
                                     "SMN Off-Package Link Packet Error"};

// The index comes from a nibble and can reach 15 while the lists hold seven names; beyond the end
// the result is an empty string, which leaves empty parentheses in the text.
template <std::size_t N>
const char* nameAt(const char* const (&names)[N], unsigned index) {
    return index < N ? names[index] : "";
}

// Builds the whole result from the data bytes without a table. With ed2 0x12 and ed3 0x32, kind is
// 2, the CPU is 2 and the high nibble of ed3 is 3, so the text is "Configuration error - CPU 2 PIE
// Uncorrectable error (GMI)" and the ID is PC-0147.
void processorConfiguration(BYTE ed2, BYTE ed3, const Outputs& out) {
    std::snprintf(out.type, kEventTypeBufferSize, "%s", "ProcessorConfiguration");
    // 0x95 is tested ahead of the high nibble, because its nibble 9 would otherwise select
    // "Controller". In this form ed2 also has another layout, with the error kind in bit 7.
    const bool pmic = ed3 == 0x95;
    // 1 correctable, 2 uncorrectable, anything else neither.
    const int kind = pmic ? ((ed2 & 0x80) != 0 ? 2 : 1) : (ed2 & 7);
    const char* word = "";
    if (kind == 1) {
        *out.severity = SEVERITY_INFORMATION;
        word = "Correctable";
    } else if (kind == 2) {
        *out.severity = out.deassertion ? SEVERITY_INFORMATION : SEVERITY_CRITICAL;
        word = "Uncorrectable";
    }
    const int cpu = ((ed2 >> 4) & 7) + 1;
    int idCorrectable = 154;
    const int nibble = ed3 >> 4;
    // ed2 holds the kind in bit 7, the CPU in bits 5-6, the slot in bit 4 and the channel in the
    // low nibble. 0xB2 reads as uncorrectable, CPU 2, DIMM-C2.
    if (pmic) {
        idCorrectable = 152;
        std::snprintf(out.desc, kEventDescSize,
                      "Configuration error - CPU %d Pmic %s error on DIMM-%c%d",
                      ((ed2 >> 5) & 3) + 1, word, static_cast<char>('A' + (ed2 & 0x0F)),
                      1 + ((ed2 >> 4) & 1));
    } else if (nibble == 3) {
        idCorrectable = 148;
        std::snprintf(out.desc, kEventDescSize, "Configuration error - CPU %d PIE %s error (%s)",
                      cpu, word, nameAt(kPieNames, ed3 & 0x0F));
    } else if (nibble == 6) {
        idCorrectable = 150;
        std::snprintf(out.desc, kEventDescSize,
                      "Configuration error - NBIO Bus %d SMN %s error (%s)", ed2 >> 4, word,
                      nameAt(kSmnNames, ed3 & 0x0F));
    } else {
        const char* block = "Unknow. ( Detail BankType refer to F1 - F28)";
        switch (nibble) {
            case 4: block = "NBIO"; break;
            case 5: block = "NBIF"; break;
            case 7: block = "SATA"; break;
            case 8: block = "Processor Core"; break;
            case 9: block = "Controller"; break;
            default: break;
        }
        std::snprintf(out.desc, kEventDescSize, "Configuration error - CPU %d %s %s error", cpu,
                      block, word);
    }
    // The IDs come in pairs, with the uncorrectable one just below the correctable one: 148 and
    // 147 for PIE. When kind is neither, event ID and severity keep the values the caller passed
    // in.
    if (kind == 1) std::snprintf(out.eventID, kEventIdSize, "PC-%04d", idCorrectable);
    if (kind == 2) std::snprintf(out.eventID, kEventIdSize, "PC-%04d", idCorrectable - 1);
}

void getSensorTypeDesc(BYTE sensorNumber, BYTE s, BYTE dirType, BYTE ed1, BYTE ed2, BYTE ed3,
                       const Outputs& out) {
    const BYTE offset = ed1 & 0x0F;
    auto detail = [&]() {
        oemEventDetail(out.context, s, sensorNumber, dirType, ed1, ed2, ed3, out.desc);
    };
    auto oemTaken = [&](const ipmi_oem_event_sensor_types* row, bool withType, bool withDetail) {
        if (row == nullptr) return;
        copyRow(*row, out, withType);
        if (withDetail) detail();
    };
    auto specific = [&](const auto& table, int which) {
        const ipmi_event_sensor_types* row = findRow(
            table,
            [&](const auto& r) {
                return r.code == s && r.offset == offset && (r.data == ed2 || r.data == kAnyValue);
            },
            which);
        if (row == nullptr) return;
        copyRow(*row, out, false);
        detail();
    };

    if (s == 0x08) {
        oemTaken(findOemRow([&](const auto& r) {
                     return r.sensorType == s && r.offset == offset &&
                            (r.data2 == ed2 || r.data2 == kAnyValue) &&
                            (ed1 != 0x06 || r.data3 == ed3);
                 }),
                 false, false);
    } else if (s == 0xC4) {
        const bool second = sensorNumber == 0xFF &&
                            (ed1 == 0xA0 || ed1 == 0xA1 || ed1 == 0xA5 || ed1 == 0xA7);
        oemTaken(findOemRow([&](const auto& r) { return r.sensorType == s && r.offset == ed1; },
                            second ? 2 : 1),
                 true, true);
    } else if (s == 0xC5 || s == 0x0E) {
        oemTaken(findOemRow([&](const auto& r) { return r.sensorType == s && r.offset == ed1; }),
                 true, true);
    } else if (s == 0x19) {
        oemTaken(findOemRow([&](const auto& r) {
                     return r.sensorType == s && r.offset == offset && r.data2 == ed2 &&
                            r.data3 == ed3;
                 }),
                 false, false);
    } else if (s == 0xCC) {
        memoryReferenceCodes(sensorNumber, dirType, ed1, ed2, ed3, out);
    } else if (s == 0xCE && ed1 != 0xA0) {
        oemTaken(findOemRow([&](const auto& r) { return r.sensorType == s && r.offset == ed1; }),
                 false, false);
    } else if ((s == 0xD4 && ed1 != 0xB5) || s == 0xD5) {
        oemTaken(findOemRow([&](const auto& r) {
                     return r.sensorType == s && r.offset == ed1 && r.data3 == ed3;
                 }),
                 true, true);
    } else if (s <= 0x0E) {
        specific(sensor_specific_types1, 1);
    } else if (s == 0x0F) {
        specific(sensor_specific_types2, 1);
    } else if (s <= 0x1F) {
        specific(sensor_specific_types3, 1);
    } else if (s <= 0x2C) {
        const bool second = (s == 0x28 || s == 0x29) && dirType == kReadingOemSpecific;
        specific(sensor_specific_types4, second ? 2 : 1);
    } else if (s == 0xC0) {
        diskSmart(ed1, ed2, out);
    } else if (s == 0xC3 || s == 0xCD) {
        const auto* row =
            findRow(sensor_specific_types5, [&](const auto& r) { return r.code == s && r.offset == ed1; });
        if (row == nullptr) return;
        copyRow(*row, out, true);
        detail();
    } else if (s == 0xD4) {
        processorConfiguration(ed2, ed3, out);
    } else if (s >= 0xC1) {
        const auto* row = findRow(sensor_specific_types5, [&](const auto& r) {
            return r.code == s && (r.offset == ed1 || r.offset == kAnyValue) &&
                   (r.data == ed2 || r.data == kAnyValue);
        });
        if (row == nullptr) return;
        copyRow(*row, out, true);
        detail();
    }
}

// The name of the part comes from the sensor type and ed2, the wording and event ID from ed1. For
// a sensor type without a branch the description stays empty and the general fallback fills it.
void getGroupSensorDesc(BYTE sensorType, BYTE ed1, BYTE ed2, BYTE ed3, const Outputs& out) {
    std::snprintf(out.type, kEventTypeBufferSize, "%s", "Group Sensor");
    *out.severity = out.deassertion ? SEVERITY_INFORMATION : SEVERITY_CRITICAL;
    const char* text = "";
    if (ed1 == 0xA0) {
        std::snprintf(out.eventID, kEventIdSize, "GS-0000");
        text = "touched the threshold";
    } else if (ed1 == 0xA1) {
        std::snprintf(out.eventID, kEventIdSize, "GS-0001");
        text = "is not present";
    } else if (ed1 == 0xA2) {
        std::snprintf(out.eventID, kEventIdSize, "GS-0002");
        text = "has an invalid reading";
    }
    if (sensorType == 0x04) {
        constexpr const char* kFans[] = {"FAN", "MB Tray FAN", "GPU Tray FAN", "PS FAN"};
        // The top two bits of ed2 give an index of 0 to 3, which is why the name lists have four
        // entries. ed2 0x40 with ed3 2 and ed1 0xA1 gives "MB Tray FAN 2 is not present".
        std::snprintf(out.desc, kEventDescSize, "%s %d %s", kFans[ed2 >> 6], ed3, text);
    } else if (sensorType == 0x0A) {
        constexpr const char* kPumps[] = {"CPU PUMP", "GPU PUMP", "", ""};
        std::snprintf(out.desc, kEventDescSize, "%s %d %s", kPumps[ed2 >> 6], ed3, text);
    } else if (sensorType == 0x0C) {
        const char* name = ed2 < 0x40 ? "DIMM" : "";
        const int n = ed2 & 0x3F;
        char slot[3] = "";
        // Two slots per letter: n = 5 gives letter A + 2 = C and digit 1 + 1 = 2, so "C2". Above
        // 15 the slot text stays empty.
        if (n <= 15) {
            slot[0] = static_cast<char>('A' + n / 2);
            slot[1] = static_cast<char>('1' + n % 2);
        }
        std::snprintf(out.desc, kEventDescSize, "%s %s %s", name, slot, text);
    }
}

}  // namespace

void getEventDir(BYTE eventDirType, char* buffer) {
    if (buffer == nullptr) return;
    std::strcpy(buffer, (eventDirType & kDeassertionBit) != 0 ? "Deassertion" : "Assertion");
}

void getEventDesc(BYTE sensorNumber, BYTE sensorType, BYTE eventDirType, BYTE ed1, BYTE ed2,
                  BYTE ed3, char* type, BYTE* severity, char* eventID, char* desc) {
    decodeEventDesc(runEventContext(), sensorNumber, sensorType, eventDirType, ed1, ed2, ed3, type,
                    severity, eventID, desc);
}

void decodeEventDesc(const EventContext& context, BYTE sensorNumber, BYTE sensorType,
                     BYTE eventDirType, BYTE ed1, BYTE ed2, BYTE ed3, char* type, BYTE* severity,
                     char* eventID, char* desc) {
    const Outputs out{context, type, severity, eventID, desc, (eventDirType & kDeassertionBit) != 0};
    const BYTE t = eventDirType & kReadingTypeMask;
    if (t < kReadingGenericEnd)
        getGenericEventDesc(t, sensorType, ed1, out);
    else if (t == kReadingSensorSpecific || t == kReadingOemSpecific)
        getSensorTypeDesc(sensorNumber, sensorType, eventDirType, ed1, ed2, ed3, out);
    else if (t == kReadingGroupSensor)
        getGroupSensorDesc(sensorType, ed1, ed2, ed3, out);
    if (type[0] == '\0') std::snprintf(type, kEventTypeBufferSize, "%s", kOthers);
    if (desc[0] == '\0') std::snprintf(desc, kEventDescSize, kFallbackDesc, ed1, ed2, ed3);
}
