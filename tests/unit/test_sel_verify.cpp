// Decoder paths at the edges of their rules: matches that fall through to the
// fall-back text, names that run out, and locations built from every bit.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "sdr_util.h"
#include "sel_util.h"

namespace {

// Each row holds raw event bytes and the decoder output they must give. The test hands the bytes
// to getEventDesc in field order, with fresh zeroed buffers, then compares the type text,
// severity, event ID and description with the rest of the row. The decoder also reads global board
// settings, so these have to be in place before the first row runs.
struct Case {
    const char* what;
    BYTE sn, st, dir, ed1, ed2, ed3;
    const char* type;  // the type buffer after decoding; it starts empty here
    int severity;
    // An empty string here means that the decoder must leave the ID buffer empty for this event.
    const char* eventID;
    // Compared character by character, so gaps left by a missing name count: "DIMM  is not
    // present" needs its two spaces.
    const char* desc;
};

// The inputs sit on boundaries. ED2 2Ah names controller 10 through its low nibble, and ED2 F2h
// names bus 15 through its high nibble. In the grantley row the first two CPUs use up letters A to
// H, so L is the fourth letter of P3.
const Case kCases[] = {
    {"disk SMART: a row whose data equals ED2 is taken before the offset rule", 0x20, 0xC0, 0x6F,
     0x02, 0xFF, 0x00, "CPU Temp", 0, "",
     "Disk2 SMART CPU Temperature is over the warning level"},
    {"PIE with a name index past the list", 0x20, 0xD4, 0x6F, 0xB5, 0x11, 0x37,
     "ProcessorConfiguration", 1, "PC-0148", "Configuration error - CPU 2 PIE Correctable error ()"},
    {"SMN bus is ED2's high nibble, not plus one", 0x20, 0xD4, 0xEF, 0xB5, 0xF2, 0x65,
     "ProcessorConfiguration", 1, "PC-0149",
     "Configuration error - NBIO Bus 15 SMN Uncorrectable error (SMN Timeouts: SMU)"},
    {"PMIC kind from bit 7, correctable", 0x20, 0xD4, 0x6F, 0xB5, 0x4F, 0x95,
     "ProcessorConfiguration", 1, "PC-0152",
     "Configuration error - CPU 3 Pmic Correctable error on DIMM-P1"},
    {"HDD component on a SATA controller", 0x20, 0xDC, 0x6F, 0x51, 0x2A, 0x04,
     "Components Changed", 1, "COMP-0024", "HDD installed on PCH HDD Slot4 on SATA controller 10"},
    {"HDD component: ED2 1Fh takes its own row", 0x20, 0xDC, 0x6F, 0x50, 0x1F, 0x02,
     "Components Changed", 1, "COMP-0019", "HDD removed on PCH HDD Slot2 on sSATA controller 15"},
    {"component on another OEM slot, zero slots left out", 0x20, 0xDC, 0x6F, 0x61, 0x90, 0x0F,
     "Components Changed", 1, "COMP-0029", "Device installed on Other OEM Slot->Slot15"},
    {"group DIMM at 40h and up has no name", 0x20, 0x0C, 0x71, 0xA0, 0x45, 0x00, "Group Sensor", 3,
     "GS-0000", " C2 touched the threshold"},
    {"group DIMM slot above 15 is empty", 0x20, 0x0C, 0x71, 0xA1, 0x10, 0x00, "Group Sensor", 3,
     "GS-0001", "DIMM  is not present"},
    {"group pump of an unnamed kind, deasserted", 0x20, 0x0A, 0xF1, 0xA1, 0x80, 0x03,
     "Group Sensor", 1, "GS-0001", " 3 is not present"},
    {"group sensor with another ED1 has no ID and no text", 0x20, 0x04, 0x71, 0x05, 0x40, 0x01,
     "Group Sensor", 3, "", "MB Tray FAN 1 "},
    {"chip set needs both states exactly", 0x20, 0x19, 0x6F, 0x01, 0x00, 0x00, "Others", 0, "",
     "OEM Type ED1: 0x01, ED2: 0x00, ED3: 0x00"},
    {"chip set thermal trip", 0x20, 0x19, 0x6F, 0x01, 0xFF, 0xFF, "Others", 3, "CHPS-0196",
     "Thermal Trip"},
    {"power supply configuration error without its ED3 row", 0x20, 0x08, 0x6F, 0x06, 0x00, 0x07,
     "Others", 0, "", "OEM Type ED1: 0x06, ED2: 0x00, ED3: 0x07"},
    {"CPU/GPU temperature falls to the any-offset row", 0x20, 0xC7, 0x6F, 0x05, 0x07, 0x00,
     "CPU/GPU Temperature", 2, "TEMP-0007", "Temperature event"},
    {"AMD memory event off sensor FEh gets no DIMM", 0x10, 0xCD, 0x6F, 0x35, 0x01, 0x1A,
     "BIOS OEM Memory Event (AMD-specific)", 3, "BIOS-9001", "Memory ECC error"},
    {"grantley DIMM letter counts four per CPU", 0xFF, 0xCC, 0x6F, 0x09, 0x02, 0x4E, "BIOS", 2, "",
     "Failed to honor Lockstep mode (P3-DIMML3)"},
    {"POST memory resize has no OEM row", 0x20, 0x0E, 0x6F, 0x00, 0x00, 0x00, "Others", 0, "",
     "OEM Type ED1: 0x00, ED2: 0x00, ED3: 0x00"},
    {"sensor-specific lookup on the OEM reading type", 0x20, 0x01, 0x70, 0x01, 0x00, 0x00, "Others",
     0, "", "OEM Type ED1: 0x01, ED2: 0x00, ED3: 0x00"},
    {"reading type 00h takes the generic last row", 0x20, 0x50, 0x00, 0x00, 0x00, 0x00, "Others", 0,
     "", "Unknown event"},
};

TEST(DecoderEdges, FollowTheirRules) {
    const EventContext context;  // several CPUs, DIMM notation class 0
    for (const Case& c : kCases) {
        char type[kEventTypeBufferSize] = {};
        char eventID[kEventIdSize] = {};
        char desc[kEventDescSize] = {};
        BYTE severity = 0;
        decodeEventDesc(context, c.sn, c.st, c.dir, c.ed1, c.ed2, c.ed3, type, &severity, eventID,
                        desc);
        EXPECT_STREQ(type, c.type) << c.what;
        EXPECT_EQ(severity, c.severity) << c.what;
        EXPECT_STREQ(eventID, c.eventID) << c.what;
        EXPECT_STREQ(desc, c.desc) << c.what;
    }
}

}  // namespace
