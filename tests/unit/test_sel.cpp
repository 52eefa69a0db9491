// The event description tables, the event decoder with its OEM detail texts,
// the board classes of the DIMM notation and the SEL listing texts.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "sdr_util.h"
#include "sel_util.h"
#include "varnolt_sel.h"

namespace {

// Copies of what the decoder writes into its buffers. The severity is held as an int so that a
// failed check prints a number.
struct Decoded {
    std::string type;
    int severity;
    std::string eventID;
    std::string desc;
};

// The context of a board of DIMM notation class `cls`.
EventContext board(int cls, bool onlyOneCpu = false) {
    EventContext context;
    context.onlyOneCpu = onlyOneCpu;
    // The class is a callable, not a value, so that the decoder can ask for it only when needed.
    // The lambda copies cls, because the context outlives this call.
    context.dimmClass = [cls] { return cls; };
    return context;
}

// Decodes the way the listing does: the type buffer starts with the sensor
// type name for the named types.
Decoded decode(BYTE sensorNumber, BYTE sensorType, BYTE dirType, BYTE ed1, BYTE ed2, BYTE ed3,
               const EventContext& context = board(0)) {
    // All outputs start empty or 0, so an event without a table row shows up as severity 0 and an
    // empty event ID.
    char type[kEventTypeBufferSize] = {};
    char eventID[kEventIdSize] = {};
    char desc[kEventDescSize] = {};
    BYTE severity = 0;
    // Only types below 2Dh have a name to start with. For the others the buffer stays empty, and
    // the type text has to come from the decoder.
    if (sensorType < 0x2D) getSensorTypeStr(sensorType, type);
    decodeEventDesc(context, sensorNumber, sensorType, dirType, ed1, ed2, ed3, type, &severity,
                    eventID, desc);
    // Each buffer is copied up to its first zero byte, so the texts do not depend on the local
    // arrays after the return.
    return {type, severity, eventID, desc};
}


struct DecodeCase {
    const char* what;
    // In dir, bit 7 marks a deassertion and the lower seven bits are the reading type: 81h is a
    // deasserted threshold event, EFh a deasserted 6Fh one.
    BYTE sn, st, dir, ed1, ed2, ed3;
    // An event that finds no row keeps the name of its sensor type if it has one, like "Voltage";
    // for an unnamed type the text is "Others".
    const char* type;
    // A deasserted event drops to 1, which the listing shows as "OK"; 0 is shown as "N/A" and 3 as
    // "Critical".
    int severity;
    // For threshold events the first digit follows the sensor type while the rest comes from the
    // offset: 09h is IPMI-2009 on a fan and IPMI-0009 on a voltage sensor.
    const char* eventID;
    // Without a matching row the text lists the three data bytes in hex, so that no information is
    // lost.
    const char* desc;
};

// Many texts are built from the data bytes. Over power joins them low byte first: 2Ch and 01h are
// 012Ch, 300 W. Others split a byte into nibbles: 32h on a storage slot is physical slot 2 and
// logical slot 3, and 12h on a FRU state is cause 1 and previous state 2. The sensor number can
// choose the row: type C4h with A0h gives KVD-0005 on sensor FFh but KVD-0001 on sensor 10h. For
// type CCh it chooses the memory code table: FFh grantley, FEh purley, 00h greenlow, while 01h has
// none.
const DecodeCase kDecodeCases[] = {
    {"temperature threshold", 0x01, 0x01, 0x01, 0x01, 0x20, 0x25, "Temperature", 2, "IPMI-1001",
     "Lower Non-critical - going high"},
    {"fan threshold", 0x41, 0x04, 0x01, 0x09, 0x00, 0x00, "Fan", 3, "IPMI-2009",
     "Upper Critical - going high"},
    {"voltage threshold keeps 0", 0x30, 0x02, 0x01, 0x09, 0x00, 0x00, "Voltage", 3, "IPMI-0009",
     "Upper Critical - going high"},
    {"threshold deassertion", 0x30, 0x02, 0x81, 0x07, 0x00, 0x00, "Voltage", 1, "IPMI-0007",
     "Upper Non-critical - going high"},
    {"threshold without a row", 0x30, 0x02, 0x01, 0x0C, 0x12, 0x34, "Voltage", 0, "",
     "OEM Type ED1: 0x0C, ED2: 0x12, ED3: 0x34"},
    {"generic install error", 0x50, 0x0B, 0x0A, 0x08, 0x00, 0x00, "Other Units-based Sensor", 2,
     "IPMI-9032", "Install Error"},
    {"storage, sensor FFh takes the second row", 0xFF, 0xC4, 0x6F, 0xA0, 0x00, 0x00, "KVD Storage",
     3, "KVD-0005", "Drive Presence"},
    {"storage, other sensor the first", 0x10, 0xC4, 0x6F, 0xA0, 0x00, 0x00, "KVD Storage", 3,
     "KVD-0001", "not present"},
    {"storage slot texts", 0xFF, 0xC4, 0x70, 0xA3, 0x32, 0x00, "KVD Storage", 1, "KVD-0008",
     "Hot Spare @physical slot2 @logical slot3"},
    {"storage, PD slot rebuilt", 0x5F, 0xC4, 0x70, 0xA1, 0x07, 0x42, "KVD Storage", 3, "KVD-0002",
     "PDSlot7 (Enclosure2, StorageController1) error"},
    {"BBU on the OEM reading type", 0x20, 0x29, 0x70, 0x01, 0x03, 0x00, "Battery", 3, "BAT-0004",
     "BBU failed (StorageController3)"},
    {"battery deasserted", 0x20, 0x29, 0xF0, 0x01, 0x03, 0x00, "Battery", 1, "BAT-0001",
     "Battery failed"},
    {"management health, OEM reading type, no second row", 0x20, 0x28, 0x70, 0x00, 0x00, 0x00,
     "Management Subsystem Health", 0, "", "OEM Type ED1: 0x00, ED2: 0x00, ED3: 0x00"},
    {"management health, OEM reading type, second row", 0x20, 0x28, 0x70, 0x01, 0x02, 0x00,
     "Management Subsystem Health", 2, "SUB-0006", "StorageController2 access degraded or unavailable"},
    {"BMC OEM event without ID or type", 0x20, 0xCE, 0x6F, 0x03, 0x00, 0x00, "Others", 0, "",
     "Reset BMC to factory default"},
    {"GPU card", 0x20, 0xCE, 0x6F, 0xA0, 0x01, 0x02, "GPU", 3, "GPU-0000",
     "Habana GPU card (2) is nonoperational"},
    {"power supply keeps the sensor type name", 0x61, 0x08, 0x6F, 0x01, 0xFF, 0xFF, "Power Supply",
     3, "PWR-0001", "Power Supply Failure detected"},
    {"power supply configuration error by ED3", 0x61, 0x08, 0x6F, 0x06, 0xFF, 0x03, "Power Supply",
     2, "PWR-0009", "Configuration error - Power Supply rating mismatch"},
    {"firmware progress never a BIOS message", 0x20, 0x0F, 0x6F, 0xA0, 0x40, 0x00,
     "System Firmware Progress", 0, "", "OEM Type ED1: 0xA0, ED2: 0x40, ED3: 0x00"},
    {"firmware progress", 0x20, 0x0F, 0x6F, 0x02, 0x80, 0x00, "System Firmware Progress", 1,
     "SYSFW-0070", "System Firmware Progress - BIOS handover to OS"},
    {"chip set by both states", 0x20, 0x19, 0x6F, 0x00, 0x03, 0x02, "Chip Set", 3, "CHPS-0044",
     "Soft Power Control Failure - Requested power state: S3, Power state at time of request: S2"},
    {"memory code, grantley", 0xFF, 0xCC, 0x6F, 0x07, 0x05, 0x21, "BIOS", 2, "",
     "The number of ranks on this device is not supported (P2-DIMME2)"},
    {"memory code, grantley any ED2, no DIMM", 0xFF, 0xCC, 0x6F, 0xE8, 0x33, 0xFF, "BIOS", 3, "",
     "No memory DIMM detected, install memory DIMMs"},
    {"memory code, purley catch-all", 0xFE, 0xCC, 0x6F, 0x5B, 0x00, 0xFF, "BIOS OEM Memory Event", 3,
     "BIOS-0096", "MajorCode: 0x5B"},
    {"memory code, purley with DIMM", 0xFE, 0xCC, 0x6F, 0xCC, 0x00, 0x25, "BIOS OEM Memory Event", 3,
     "BIOS-0095", "DIMM mapped out. (P2-DIMMB2)"},
    {"memory code, greenlow", 0x00, 0xCC, 0x6F, 0x03, 0x00, 0x00, "BIOS", 0, "", "MRC CAS Error"},
    {"memory code, other sensor", 0x01, 0xCC, 0x6F, 0x07, 0x02, 0x03, "Others", 0, "",
     "Undefined MRC code (01 07 02 03)"},
    {"memory code, greenlow without row", 0x00, 0xCC, 0x6F, 0x40, 0x02, 0x03, "Others", 0, "",
     "Undefined MRC code (00 40 02 03)"},
    {"disk SMART failure", 0x20, 0xC0, 0x6F, 0x00, 0x03, 0x00, "HDD", 3, "HDD-0000",
     "Disk3 SMART failure"},
    {"disk SMART attribute", 0x20, 0xC0, 0x6F, 0x02, 0x05, 0x00, "HDD", 2, "HDD-0005",
     "Disk2 SMART Reallocated Sectors Count"},
    {"group sensor fan", 0x20, 0x04, 0x71, 0xA1, 0x80, 0x02, "Group Sensor", 3, "GS-0001",
     "GPU Tray FAN 2 is not present"},
    {"group sensor deasserted", 0x20, 0x04, 0xF1, 0xA0, 0x00, 0x01, "Group Sensor", 1, "GS-0000",
     "FAN 1 touched the threshold"},
    {"group sensor DIMM", 0x20, 0x0C, 0x71, 0xA2, 0x0F, 0x00, "Group Sensor", 3, "GS-0002",
     "DIMM H2 has an invalid reading"},
    {"group sensor of another type", 0x20, 0x07, 0x71, 0xA2, 0x0F, 0x00, "Group Sensor", 3,
     "GS-0002", "OEM Type ED1: 0xA2, ED2: 0x0F, ED3: 0x00"},
    {"PIE", 0x20, 0xD4, 0x6F, 0xB5, 0x11, 0x32, "ProcessorConfiguration", 1, "PC-0148",
     "Configuration error - CPU 2 PIE Correctable error (GMI)"},
    {"SMN", 0x20, 0xD4, 0x6F, 0xB5, 0x12, 0x61, "ProcessorConfiguration", 3, "PC-0149",
     "Configuration error - NBIO Bus 1 SMN Uncorrectable error (SMN Timeouts: PSP)"},
    {"PMIC", 0x20, 0xD4, 0xEF, 0xB5, 0x93, 0x95, "ProcessorConfiguration", 1, "PC-0151",
     "Configuration error - CPU 1 Pmic Uncorrectable error on DIMM-D2"},
    {"processor block", 0x20, 0xD4, 0x6F, 0xB5, 0x01, 0x81, "ProcessorConfiguration", 1, "PC-0154",
     "Configuration error - CPU 1 Processor Core Correctable error"},
    {"processor block, neither kind", 0x20, 0xD4, 0x6F, 0xB5, 0x03, 0x21, "ProcessorConfiguration",
     0, "", "Configuration error - CPU 1 Unknow. ( Detail BankType refer to F1 - F28)  error"},
    {"slot with its number", 0x20, 0x21, 0x6F, 0x02, 0x09, 0x04, "Slot / Connector", 1, "SLOT-0033",
     "Slot / Connector Device installed/attached - slot type: PCI Express, slot number: 4"},
    {"LAN leash", 0x20, 0x05, 0x6F, 0x04, 0x00, 0x02, "Physical Chassis Security", 2, "SEC-0004",
     "LAN Leash Lost (system is unplugged from LAN, network controller: 0x02)"},
    {"FRU state cause", 0x20, 0x2C, 0x6F, 0x04, 0x12, 0x00, "FRU State", 1, "FRU-0005",
     "FRU Active. Cause of State change: Change Commanded by software external to FRU, Previous "
     "state offset value: 0x02"},
    {"FRU state reserved cause", 0x20, 0x2C, 0x6F, 0x04, 0xB3, 0x00, "FRU State", 1, "FRU-0005",
     "FRU Active. Cause of State change: Reserved (0x0B), Previous state offset value: 0x03"},
    {"system NIC link", 0x20, 0xD0, 0x6F, 0xA2, 0x03, 0x00, "System NIC", 2, "LAN-0004",
     "System NIC (3) Link Down"},
    {"components changed on a slot chain", 0x20, 0xDC, 0x6F, 0x60, 0x25, 0x13, "Components Changed",
     1, "COMP-0028", "Device removed on TQX2->Slot5->Slot1->Slot3"},
    {"components changed on a DIMM", 0x20, 0xDC, 0x6F, 0x21, 0x25, 0x00, "Components Changed", 1,
     "COMP-0011", "DIMM installed on P2-DIMMB2"},
    {"NIC health", 0x20, 0xC5, 0x70, 0x10, 0x03, 0x01, "KVD Network", 1, "KVD-1001",
     "System NIC in Slot 3, Health transition to Normal from Normal"},
    {"NIC port", 0x20, 0xC5, 0x70, 0xA2, 0x01, 0x04, "KVD Network", 2, "KVD-1012",
     "System NIC (4, Port1) Link Down"},
    {"over power value", 0x20, 0xEA, 0x6F, 0x05, 0x2C, 0x01, "Over Power", 2, "PWR-0023",
     "Power capping engaged at 300 W"},
    {"NVMe location", 0x20, 0xD1, 0x6F, 0xA2, 0x21, 0x05, "NVMe", 2, "NVME-0002",
     "Device @ 2 CPLD @ 1 Slot @ 5 NVMe drive fault"},
    {"NVMe out of spec", 0x20, 0xD1, 0x6F, 0xA2, 0x21, 0x18, "NVMe", 2, "NVME-0002",
     "Out of Spec Definition NVMe drive fault"},
    {"critical interrupt bus", 0x20, 0x13, 0x6F, 0x08, 0x3A, 0x10, "Critical Interrupt", 3, "CI-0008",
     "Bus Uncorrectable Error @Bus3A(DevFn10)"},
    {"SEL almost full", 0x20, 0x10, 0x6F, 0x05, 0x00, 0x5A, "Event Logging Disabled", 2, "EVNT-0005",
     "SEL Almost Full: 90 percent full"},
    {"FRB2 POST code", 0x20, 0x07, 0x6F, 0x03, 0x00, 0xB2, "Processor", 3, "CPU-0003",
     "FRB2/Hang in POST Failure, Last POST Code before FRB-2 reset was 0xB2"},
    {"fan OEM", 0x20, 0xD9, 0x6F, 0x00, 0x04, 0x00, "Fan OEM", 2, "FAN-0001", "Fan4 is unplugged"},
    {"liquid cooling leak", 0x20, 0xEB, 0x6F, 0x00, 0x01, 0x03, "Liquid cooling Error Location", 3,
     "LCD-0001", "Liquid cooling device, PCIE3 Switch Cold Plate, has leakage"},
    {"memory physical location", 0x20, 0xF0, 0x6F, 0x17, 0x00, 0x00,
     "BIOS OEM Memory Physical Error Location", 3, "BIOS-0148", "0x17 No Memory Detected"},
    {"RAID virtual drive", 0x20, 0xD5, 0x6F, 0xA0, 0x45, 0x02, "SATARaid", 2, "RAID-0002",
     "Device1 VD5 Virtual drive event 0x02"},
    {"unnamed OEM type", 0x20, 0xE5, 0x6F, 0x04, 0x11, 0x22, "Others", 0, "",
     "OEM Type ED1: 0x04, ED2: 0x11, ED3: 0x22"},
    {"type 2Dh-BFh has no table", 0x20, 0x50, 0x6F, 0x00, 0x00, 0x00, "Others", 0, "",
     "OEM Type ED1: 0x00, ED2: 0x00, ED3: 0x00"},
    {"other reading type", 0x20, 0x01, 0x20, 0x00, 0x00, 0x00, "Temperature", 0, "",
     "OEM Type ED1: 0x00, ED2: 0x00, ED3: 0x00"},
};

// Turns each table row into a test of its own, so one failing row does not hide the others.
class DecoderTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecoderTest, Decodes) {
    const DecodeCase& c = GetParam();
    // Uses the default context: a board of class 0 with more than one CPU. Texts that depend on
    // either are tested further down.
    const Decoded d = decode(c.sn, c.st, c.dir, c.ed1, c.ed2, c.ed3);
    EXPECT_EQ(d.type, c.type) << c.what;
    EXPECT_EQ(d.severity, c.severity) << c.what;
    EXPECT_EQ(d.eventID, c.eventID) << c.what;
    EXPECT_EQ(d.desc, c.desc) << c.what;
}

// The body above runs only for the rows named here; a new row in the table is picked up without a
// change.
INSTANTIATE_TEST_SUITE_P(Events, DecoderTest, ::testing::ValuesIn(kDecodeCases));

TEST(Decoder, CpuSuffixFollowsTheOneCpuFlag) {
    // The CPU in ED3 counts from zero, so 01h is CPU2, while FFh stands for no CPU and drops the
    // suffix.
    EXPECT_EQ(decode(0xFF, 0xC9, 0x6F, 0xDC, 0x03, 0x01).desc, "CPU error (code 3) (CPU2)");
    EXPECT_EQ(decode(0xFF, 0xC9, 0x6F, 0xDC, 0x03, 0xFF).desc, "CPU error (code 3)");
    EXPECT_EQ(decode(0xFE, 0xCD, 0x6F, 0x35, 0x01, 0x0A).desc, "Memory ECC error (P2-DIMMB3)");
    // With one CPU its number says nothing: the suffix goes away here, and the DIMM texts below
    // lose their "P2-" prefix.
    const EventContext oneCpu = board(0, true);
    EXPECT_EQ(decode(0xFF, 0xC9, 0x6F, 0xDC, 0x03, 0x01, oneCpu).desc, "CPU error (code 3)");
    EXPECT_EQ(decode(0xFE, 0xCC, 0x6F, 0xCC, 0x00, 0x25, oneCpu).desc, "DIMM mapped out. (DIMMB2)");
    EXPECT_EQ(decode(0xFE, 0xCD, 0x6F, 0x35, 0x01, 0x0A, oneCpu).desc, "Memory ECC error (DIMMB3)");
}

TEST(Decoder, MemoryLocationByBoardClass) {
    struct Case {
        const char* board;
        int cls;
        BYTE st, ed2, ed3;
        const char* desc;
    };
    // The same bytes 1Ah and 01h read DIMMA1 in class 6 and DIMM1A in class 0. With ED2 and ED3
    // both zero, type 0Ch leaves the location out, but type D3h still prints one.
    const Case cases[] = {
        {"Yd7ZKA", 6, 0x0C, 0x1A, 0x01, "Correctable ECC / other correctable memory error @DIMMA1(CPU2)"},
        {"Yc2PLN", 0, 0x0C, 0x1A, 0x01, "Correctable ECC / other correctable memory error @DIMM1A(CPU2)"},
        {"Yc2PLN", 0, 0x0C, 0x00, 0x00, "Correctable ECC / other correctable memory error"},
        {"Yc2PLN", 0, 0xD3, 0x00, 0x00, "Memory mirroring failover @DIMM 0(CPU1)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode(0x80, c.st, 0x6F, 0x00, c.ed2, c.ed3, board(c.cls)).desc, c.desc) << c.board;
}

// The board is asked for only by a record that names a DIMM; a BMC without
// a board ID gets every notation in one text.
TEST(Decoder, BoardIsAskedOnlyForADimm) {
    // Counts the calls through a reference, so the test sees not only the texts but also whether
    // the board was asked for.
    int asked = 0;
    EventContext context;
    context.dimmClass = [&asked] {
        // Must stay the only side effect: the checks below rely on the count being one per
        // question.
        ++asked;
        return kDimmClassUnset;
    };
    EXPECT_EQ(decode(0x01, 0x01, 0x01, 0x01, 0x20, 0x25, context).desc,
              "Lower Non-critical - going high");
    // Type 0Ch can name a DIMM, but here ED2 is 0 and there is nothing to locate, so the question
    // must not be asked.
    EXPECT_EQ(decode(0x80, 0x0C, 0x6F, 0x00, 0x00, 0x00, context).desc,
              "Correctable ECC / other correctable memory error");
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(decode(0x80, 0x0C, 0x6F, 0x00, 0x1A, 0x01, context).desc,
              "Correctable ECC / other correctable memory error"
              " [@DIMME1(CPU2)Yd5,Yd4 Romley EP,EX][@DIMMD1(CPU2)Yd4 Romley EN][@DIMM1A(CPU1)Yd3]");
    // One question is enough, although the text lists three notations.
    EXPECT_EQ(asked, 1);
}

// The detail step's rebuilt texts keep the cuts of their buffers.
TEST(DetailStep, RebuiltTextsAreCut) {
    struct Case {
        BYTE st, sn, dir, ed1, ed2, ed3;
        std::string before;
        std::string after;
    };
    // Longer than the cuts below, so the length of each result shows where its text ends: 63
    // characters of the old text for the storage controller, 31 for the fan and the NIC.
    const std::string longText(80, 'x');
    // The first row is cut as a whole: ED2 2Bh is CPU43, and "CPU43 " with 25 characters of the
    // old text makes 31, so the last word is lost. For type D4h, bit 7 of ED2 chooses the form:
    // 9Ah is socket 1 and stack 10, while 38h is socket 3 with a bank type from the low nibble.
    // Rows whose bytes call for no detail come back unchanged, such as C4h from sensor 10h.
    const Case cases[] = {
        {0xC2, 0x20, 0x6F, 0xA0, 0x2B, 0x00, "Hot-swap controller power fault",
         "CPU43 Hot-swap controller power"},
        {0xC2, 0x20, 0x6F, 0xA0, 0x31, 0x09, "fault", "Retimer UNKNOWN fault"},
        {0xC2, 0x20, 0x6F, 0xA0, 0x30, 0x02, "fault", "Hotswap Controller PE_RT_0V9_D2_PG fault"},
        {0xC3, 0x20, 0x6F, 0x06, 0x11, 0x22, "UPI link error", "CPU 1 UPI 2 UPI link error"},
        {0x28, 0x20, 0x70, 0x01, 0x01, 0x00, longText, "StorageController1 " + longText.substr(0, 63)},
        {0xD9, 0x20, 0x6F, 0x00, 0x02, 0x00, longText, "Fan2 " + longText.substr(0, 31)},
        {0xC5, 0x20, 0x70, 0xA1, 0x02, 0x01, longText, "System NIC (1, Port2) " + longText.substr(0, 31)},
        {0xC5, 0x20, 0x70, 0x30, 0x02, 0x0B, "Critical",
         "System NIC in Slot 2, Health transition to Critical from "},
        {0xC4, 0x5F, 0x70, 0x81, 0x04, 0x00, "Drive Fault", "Drive Fault @ PDSlot4"},
        {0xC4, 0x10, 0x70, 0xA0, 0x04, 0x00, "not present", "not present"},
        {0xD5, 0x20, 0x6F, 0xA2, 0x85, 0x00, "RAID controller event", "Device2 RAID controller event"},
        {0xD4, 0x20, 0x6F, 0x04, 0x38, 0x00, "bank", "bank, CPUSocket#3, BankType: KTI"},
        {0xD4, 0x20, 0x6F, 0x00, 0x30, 0x00, "bank", "bank, CPUSocket#3, BankType: Unknown"},
        {0xD4, 0x20, 0x6F, 0x00, 0x9A, 0x00, "bank", "bank, CPUSocket#1, CPUStack#10"},
        {0xD4, 0x20, 0x6F, 0x00, 0x0C, 0x00, "bank", "bank, CPUSocket#0, BankType: "},
        {0xEB, 0x20, 0x6F, 0x00, 0x07, 0x00, "leak", "leak, Reserved Cold Plate, has leakage"},
        {0xC1, 0x20, 0x6F, 0x00, 0x03, 0x00, "APML", "APML -13"},
        {0xCE, 0x20, 0x6F, 0xA0, 0x02, 0x01, "is nonoperational", "is nonoperational"},
    };
    const EventContext context = board(0);
    for (const Case& c : cases) {
        char desc[kEventDescSize] = {};
        // The detail step edits the description in place, so the buffer must hold the table text
        // before the call.
        std::snprintf(desc, sizeof desc, "%s", c.before.c_str());
        oemEventDetail(context, c.st, c.sn, c.dir, c.ed1, c.ed2, c.ed3, desc);
        EXPECT_EQ(std::string(desc), c.after) << std::hex << int(c.st);
    }
}

TEST(DetailStep, AppendsStopAtTheDescriptionSize) {
    char desc[kEventDescSize];
    // Fills the buffer to its last usable character; the append then has no room and must change
    // nothing.
    std::memset(desc, 'y', sizeof desc - 1);
    desc[sizeof desc - 1] = '\0';
    const EventContext context = board(0);
    oemEventDetail(context, 0x21, 0x20, 0x6F, 0x00, 0x00, 0x05, desc);
    EXPECT_EQ(std::strlen(desc), kEventDescSize - 1);
    // Shortens the text to 250 characters. The append gets as far as ", slo", five characters,
    // which makes 255 and leaves the last byte for the terminator.
    desc[250] = '\0';
    oemEventDetail(context, 0x21, 0x20, 0x6F, 0x00, 0x00, 0x05, desc);
    EXPECT_EQ(std::string(desc + 250), ", slo");
}

TEST(BoardClass, ByModelName) {
    struct Case {
        const char* name;
        int cls;
    };
    // The class goes by model, not by series alone: the Yd5 names here spread over classes 1, 3, 4
    // and 5, with the unlisted "Yd5XX" in 1. A suffix such as "-TN" or "-LN4F" does not stand in
    // the way, and an empty or foreign name ends in class 0.
    const Case cases[] = {{"Yd7ZKA", 6},   {"Yf6ANT-2", 6},    {"Yg8MRD-TN", 6}, {"Yd5OMU", 5},
                          {"Yd5QTV-T", 4}, {"Yd5QJZ", 4},      {"Yd5QJP", 3},    {"Yd5DKW-LN4F", 3},
                          {"Yd4DEW-TF", 2}, {"Yd4SK", 2},      {"Yd4QRT-F", 1},  {"Yh2TSR", 1},
                          {"Yd5XX", 1},    {"Yc2PLN", 0},      {"", 0},          {"QB4KT-R", 0}};
    for (const Case& c : cases) EXPECT_EQ(boardTypeOfName(c.name), c.cls) << c.name;
}

TEST(BoardClass, LocationFormats) {
    struct Case {
        int cls;
        BYTE ed2, ed3;
        const char* text;
    };
    // ED2 holds the channel in its high nibble and the slot in its low one, where Ah is slot 1 and
    // Bh slot 2; ED3 is the CPU from zero. In class 6, 2Bh and 07h are therefore DIMMB2 on CPU8.
    // Classes 1 and 2 let the letters run on over the CPUs, so channel 1 of the second CPU is E or
    // D. Class 3 adds a module: 5Bh is A2 on M2. For ED3 05h class 4 gives CPU2, but class 5 gives
    // CPU6.
    const Case cases[] = {
        {0, 0x1A, 0x01, " @DIMM1A(CPU2)"}, {1, 0x1A, 0x01, " @DIMME1(CPU2)"},
        {2, 0x1A, 0x01, " @DIMMD1(CPU2)"}, {3, 0x5B, 0x01, " @DIMMA2(P2M2)"},
        {3, 0x2A, 0x03, " @DIMMB1(P4M1)"}, {4, 0x1A, 0x05, " @DIMMA1(CPU2)"},
        {5, 0x1A, 0x05, " @DIMMA1(CPU6)"}, {6, 0x2B, 0x07, " @DIMMB2(CPU8)"},
    };
    for (const Case& c : cases) {
        char text[kEventDescSize];
        dimmLocationText(c.cls, c.ed2, c.ed3, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.cls;
    }
}

TEST(BoardTable, LookupTakesTheFirstRow) {
    ASSERT_NE(findBoardName(0x01, 0x29), nullptr);
    EXPECT_STREQ(findBoardName(0x01, 0x29), "Yh2TSR");
    EXPECT_STREQ(findBoardName(0x09, 0x30), "Yd7ZKA");
    // An ID of 00h 00h finds nothing. The loop below keeps it that way by refusing a table row
    // with both bytes zero.
    EXPECT_EQ(findBoardName(0x00, 0x00), nullptr);
    EXPECT_EQ(findBoardName(0x77, 0x77), nullptr);
    for (std::size_t i = 0; i < kBoardIdCount; ++i) {
        EXPECT_FALSE(orv_board_id[i].ms == 0 && orv_board_id[i].ls == 0);
        // At most 27 characters, so that a name and its terminator fit into 28 bytes.
        EXPECT_LT(std::strlen(orv_board_id[i].board_name), 28u);
    }
}

TEST(Tables, SensorTypeNames) {
    char buffer[36] = "unchanged";
    getSensorTypeStr(0x19, buffer);
    EXPECT_STREQ(buffer, "Chip Set");
    getSensorTypeStr(0x2C, buffer);
    EXPECT_STREQ(buffer, "FRU State");
    // The buffer holds "FRU State" by now, so it is reset; otherwise the checks below could not
    // show that nothing was written.
    std::strcpy(buffer, "unchanged");
    // 2Ch is the last named type. From 2Dh on the function leaves the buffer as it is, so a caller
    // must set it beforehand.
    getSensorTypeStr(0x2D, buffer);
    EXPECT_STREQ(buffer, "unchanged");
    getSensorTypeStr(0xC0, buffer);
    EXPECT_STREQ(buffer, "unchanged");
}

TEST(Tables, Counts) {
    // Fixed numbers on purpose: adding or removing a table row makes this test fail until the
    // count here is changed with it.
    EXPECT_EQ(getGenericEventCount(), 58);
    EXPECT_EQ(getSpecEvent1Count(), 64);
    EXPECT_EQ(getSpecEvent2Count(), 102);
    EXPECT_EQ(getSpecEvent3Count(), 107);
    EXPECT_EQ(getSpecEvent4Count(), 518);
    EXPECT_EQ(getSpecEvent5Count(), 323);
}

bool wellFormedId(const char* id) {
    // Rows without an event ID are allowed and hold an empty string.
    if (id[0] == '\0') return true;
    // Counts the capital letters, so that i ends on the character that has to be the dash. For
    // "IPMI-1009" i is 4, the digits are at 5 to 8 and the end is at 9, which is i + 5.
    std::size_t i = 0;
    while (std::isupper(static_cast<unsigned char>(id[i]))) ++i;
    if (i == 0 || id[i] != '-') return false;
    // Stops at the first character that is not a digit. The terminator is not one either, so a
    // short ID like "CI-08" returns before anything behind its end is read.
    for (int k = 1; k <= 4; ++k)
        if (!std::isdigit(static_cast<unsigned char>(id[i + k]))) return false;
    return id[i + 5] == '\0';
}

// Takes the table by reference to an array, so N is deduced and each row is visited, and works for
// any row type with these severity and event ID members.
template <typename Row, std::size_t N>
void checkConventions(const Row (&table)[N], const char* name) {
    for (std::size_t i = 0; i < N; ++i) {
        const Row& row = table[i];
        // A row either has no severity at all, for both directions, or its deassertion is plain
        // information. The critical level belongs to the assertion only.
        const BYTE expected = row.severity == SEVERITY_NULL ? SEVERITY_NULL : SEVERITY_INFORMATION;
        EXPECT_EQ(row.de_severity, expected) << name << " row " << i;
        EXPECT_LE(row.severity, SEVERITY_CRITICAL) << name << " row " << i;
        EXPECT_TRUE(wellFormedId(row.eventID)) << name << " row " << i << " " << row.eventID;
    }
}

// A new table has to be added here by hand to be covered by these rules.
TEST(Tables, RowConventions) {
    checkConventions(generic_event_types, "generic");
    checkConventions(sensor_specific_types1, "specific1");
    checkConventions(sensor_specific_types2, "specific2");
    checkConventions(sensor_specific_types3, "specific3");
    checkConventions(sensor_specific_types4, "specific4");
    checkConventions(sensor_specific_types5, "specific5");
    checkConventions(oem_event_types, "oem");
    checkConventions(mrc_code_purley, "purley");
    checkConventions(mrc_code_greenlow, "greenlow");
    checkConventions(mrc_code_grantley, "grantley");
}

TEST(Tables, EndRows) {
    // Points at the last row of each sensor-specific table. New rows must go in front of it, or
    // these checks fail.
    const ipmi_event_sensor_types* ends[] = {
        &sensor_specific_types1[kSpecEvent1Count - 1], &sensor_specific_types2[kSpecEvent2Count - 1],
        &sensor_specific_types3[kSpecEvent3Count - 1], &sensor_specific_types4[kSpecEvent4Count - 1],
        &sensor_specific_types5[kSpecEvent5Count - 1]};
    for (const ipmi_event_sensor_types* row : ends) {
        EXPECT_EQ(row->code, 0xFF);
        EXPECT_EQ(row->offset, 0x00);
        EXPECT_EQ(row->data, 0x00);
        EXPECT_STREQ(row->desc, "Unknown event");
        EXPECT_STREQ(row->eventID, "");
    }
    // The generic table closes differently: its last row has code 00h and data FFh, where the
    // others have code FFh and data 00h.
    const ipmi_event_sensor_types& last = generic_event_types[kGenericEventCount - 1];
    EXPECT_EQ(last.code, 0x00);
    EXPECT_EQ(last.data, 0xFF);
    EXPECT_STREQ(last.desc, "Unknown event");
}

TEST(Listing, TimeTexts) {
    EXPECT_EQ(selTimeText(0, '-'), "1970-01-01 00:00:00");
    EXPECT_EQ(selTimeText(1798200000u, '-'), "2026-12-25 12:00:00");
    EXPECT_EQ(selTimeText(951782400u, '/'), "2000/02/29 00:00:00");
    // The time is an unsigned 32-bit count of seconds. Read as signed, this value would be -1 and
    // land in 1969.
    EXPECT_EQ(selTimeText(0xFFFFFFFFu, '-'), "2106-02-07 06:28:15");
    EXPECT_EQ(selInfoStampText(0xFFFFFFFFu, true), "Not Available");
    // All ones mean "Not Available" only with the flag set. Without it they fall under "Pre-Init",
    // like the other values that are not shown as a date.
    EXPECT_EQ(selInfoStampText(0xFFFFFFFFu, false), "Pre-Init");
    EXPECT_EQ(selInfoStampText(0x1000u, true), "Pre-Init");
    EXPECT_EQ(selInfoStampText(0x80000000u, true), "Pre-Init");
    EXPECT_EQ(selInfoStampText(0x1FFFFFFFu, true), "Pre-Init");
    // The first value shown as a date; one second less is still "Pre-Init". The range also ends at
    // the top, since 80000000h above is "Pre-Init" again.
    EXPECT_EQ(selInfoStampText(0x20000000u, true), "1987/01/05 18:48:32");
}

const char kRule[] = "--------------------------------------------------------------------\n";

TEST(Listing, EntryTexts) {
    const EventContext context = board(0);
    // The bytes of a record: ID low byte first, record type, then the time in bytes 3-6, also low
    // byte first: 6B2E5AC0h is 1798200000. Bytes 10 to 12 are sensor type, sensor number and
    // direction with reading type, and the last three are the event data. Only the low nibble of
    // 59h, 9, picks the event.
    const BYTE temperature[16] = {0x01, 0x00, 0x02, 0xC0, 0x5A, 0x2E, 0x6B, 0x20,
                                  0x00, 0x04, 0x01, 0x01, 0x01, 0x59, 0x5A, 0x55};
    // The number after "Event:" is the first argument, not the ID in the record, which is 1. The
    // sensor name comes with spaces and a tab around it and is trimmed.
    EXPECT_EQ(selListingEntry(3, temperature, " CPU Temp\t", false, context),
              std::string(kRule) +
                  "Event:3 Time:2026-12-25 12:00:00 Severity:Critical SensorType:Temperature\n"
                  "| Msg = [IPMI-1009] CPU Temp, Upper Critical - going high - Assertion\n");
    // The flag drops the severity and the event ID in brackets. With an empty name the comma goes
    // as well.
    EXPECT_EQ(selListingEntry(3, temperature, "", true, context),
              std::string(kRule) +
                  "Event:3 Time:2026-12-25 12:00:00 SensorType:Temperature\n"
                  "| Msg = Upper Critical - going high - Assertion\n");
    // Unnamed OEM sensors stand in with their kind; the overflow count rides
    // in the record ID's upper six bits.
    const BYTE qpi[16] = {0x05, 0x00, 0x02, 0xC0, 0x5A, 0x2E, 0x6B, 0x20,
                          0x00, 0x04, 0xCB, 0xFF, 0xEF, 0x00, 0x01, 0x02};
    EXPECT_EQ(selListingEntry(1, qpi, "", false, context),
              std::string(kRule) +
                  "Event:1 Time:2026-12-25 12:00:00 Severity:OK SensorType:QPI Error\n"
                  "| Msg = [BIOS-0037] QPI Error, QPI link error ED1: 0x00, ED2: 0x01, ED3: 0x02 - "
                  "Deassertion\n");
    // The ID is 1234h, and shifted right by ten bits it gives 4, the number of overflows in the
    // text.
    const BYTE overflow[16] = {0x34, 0x12, 0x02, 0xC0, 0x5A, 0x2E, 0x6B, 0x20,
                               0x00, 0x04, 0xCE, 0x10, 0x6F, 0x07, 0xFF, 0xFF};
    EXPECT_EQ(selListingEntry(2, overflow, "", false, context),
              std::string(kRule) +
                  "Event:2 Time:2026-12-25 12:00:00 Severity:N/A SensorType:Others\n"
                  "| Msg = SEL table overflow 4 times - Assertion\n");
}

}  // namespace
