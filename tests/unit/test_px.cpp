// Chassis controller: node counts and slots, commit bytes, text fields,
// node labels, cells and the printed tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "px_util.h"

namespace {

// Checks how a chassis controller record becomes text, in the order the data travels: a
// configuration ID gives the node count and slots, backplane location and position give a label,
// and presence, power and reading bytes give the cells of a row. The table tests then join these
// steps by filling a zeroed PlexonMCU by hand and comparing the printed result character by
// character. Commit bytes, stored text fields and the parsing of typed IDs and hex pairs are
// tested apart from the record.
TEST(PxRecord, NodeCountBySlotsOfTheConfiguration) {
    // The count can't be derived from the ID: 7 has 3 nodes, 9 has 5, and 21h has 2 while 20h has
    // none. An unknown ID gives 0, which later leaves the tables without rows.
    const struct { int config; int size; } cases[] = {
        {1, 1}, {2, 2}, {3, 2}, {5, 2}, {0x21, 2}, {4, 4}, {6, 4}, {0x41, 4}, {7, 3},
        {8, 8}, {9, 5}, {10, 10}, {12, 12}, {0, 0}, {0x0B, 0}, {11, 0}, {0x20, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(pxNodeSize(c.config), c.size) << c.config;
}

TEST(PxRecord, TwoNodeConfigurationsSkipSlotOne) {
    // The two nodes sit in slots 0 and 2, so the second is reported as node ID 3 and must be
    // lowered to 2. Configuration 3 also has two nodes but uses slots 0 and 1, so the choice goes
    // by ID and not by node count.
    for (int config : {2, 5, 0x21}) {
        EXPECT_EQ(pxNodeSlot(config, 0), 0);
        EXPECT_EQ(pxNodeSlot(config, 1), 2);
        EXPECT_EQ(pxLoweredNodeID(config, 3), 2);
        EXPECT_EQ(pxLoweredNodeID(config, 1), 1);
    }
    EXPECT_EQ(pxNodeSlot(3, 1), 1);
    EXPECT_EQ(pxLoweredNodeID(3, 3), 3);
    EXPECT_EQ(pxLoweredNodeID(0x41, 2), 2);
}

TEST(PxCommit, BytesByChassisKindAndMcuId) {
    // The chassis kind is looked at before the MCU ID: A5h gives 3Fh/00h on one kind, but on the
    // other the register just below the start, written with its own number, as 41h gives 40h/40h.
    // The other IDs use 3Fh whatever the start, as A7h shows with 29h, and differ in value. Only
    // B3h asks for a wait first.
    const struct { bool nimbrel; BYTE id; BYTE start; BYTE reg; BYTE value; bool wait; } cases[] = {
        {true, 0xA5, 0x41, 0x3F, 0x00, false},  {false, 0xA6, 0x41, 0x3F, 0x0B, false},
        {false, 0xA7, 0x29, 0x3F, 0x0B, false}, {false, 0xA8, 0x41, 0x3F, 0x0B, false},
        {false, 0xB2, 0x41, 0x3F, 0x0B, false}, {false, 0xC0, 0x41, 0x3F, 0x0B, false},
        {false, 0xB1, 0x41, 0x3F, 0x01, false}, {false, 0xB3, 0x41, 0x3F, 0x0A, true},
        {false, 0xA5, 0x41, 0x40, 0x40, false}, {false, 0xA5, 0x29, 0x28, 0x28, false},
        {false, 0xA5, 0x81, 0x80, 0x80, false},
    };
    for (const auto& c : cases) {
        const PxCommit commit = pxCommitFor(c.nimbrel, c.id, c.start);
        EXPECT_EQ(commit.reg, c.reg) << int(c.id);
        EXPECT_EQ(commit.value, c.value) << int(c.id);
        EXPECT_EQ(commit.waitFirst, c.wait) << int(c.id);
    }
}

TEST(PxText, ChassisStringsEmptyOrCutAtUnwrittenBytes) {
    BYTE raw[24];
    // One byte more than the longest text, for the terminator.
    BYTE field[25];
    std::memset(raw, 0xFF, sizeof raw);
    std::memset(field, 'x', sizeof field);
    pxChassisText(raw, 24, field);
    EXPECT_STREQ(reinterpret_cast<char*>(field), "(Empty)");

    // The remaining bytes are still FFh, so the text ends after the second character.
    raw[0] = 'A';
    raw[1] = 'B';
    pxChassisText(raw, 24, field);
    EXPECT_STREQ(reinterpret_cast<char*>(field), "AB");

    std::memset(raw, 'Z', sizeof raw);
    // Filling with x first proves that the function writes the terminator itself.
    std::memset(field, 'x', sizeof field);
    pxChassisText(raw, 24, field);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(field)), std::string(24, 'Z'));

    // The system name is 20 bytes wide; the terminator sits at byte 20.
    std::memset(field, 'x', sizeof field);
    pxChassisText(raw, 20, field);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(field)), std::string(20, 'Z'));
}

TEST(PxText, NodeStringsHaveNoEmptyText) {
    BYTE raw[24];
    // No byte is left for a terminator: a text of 24 characters fills the field completely, so
    // readers must limit the length themselves.
    BYTE field[24];
    std::memset(raw, 0xFF, sizeof raw);
    pxNodeText(raw, field);
    for (BYTE b : field) EXPECT_EQ(b, 0x00);
    raw[0] = 'N';
    // Each FFh is replaced on its own, and copying goes on behind it, unlike in the chassis texts.
    raw[2] = 'Q';  // an FFh before it becomes 00h as well
    pxNodeText(raw, field);
    EXPECT_EQ(field[0], 'N');
    EXPECT_EQ(field[1], 0x00);
    EXPECT_EQ(field[2], 'Q');
}

// Joins the labels of all positions, counted from 0, with a comma after each one, so one string
// compares a whole table column.
std::string tableLabels(int config, int size, BYTE bp) {
    std::string labels;
    for (int p = 0; p < size; ++p) labels += pxLabelText(pxTablePositionLabel(config, size, bp, p)) + ",";
    return labels;
}

TEST(PxLabels, NodeTablePositions) {
    // With 1, 2 or 4 nodes the right backplane (01h) continues after the left: the label is size +
    // position + 1, so four nodes start at 5 and two at 3. The left one (10h) counts from 1, and
    // other locations give letters. IDs 21h and 41h use letters on both sides, while 8 and 12
    // ignore the location.
    EXPECT_EQ(tableLabels(4, 4, 0x01), "5,6,7,8,");
    EXPECT_EQ(tableLabels(2, 2, 0x01), "3,4,");
    EXPECT_EQ(tableLabels(1, 1, 0x01), "2,");
    EXPECT_EQ(tableLabels(4, 4, 0x10), "1,2,3,4,");
    EXPECT_EQ(tableLabels(4, 4, 0x00), "A,B,C,D,");
    EXPECT_EQ(tableLabels(0x21, 2, 0x01), "C,D,");
    EXPECT_EQ(tableLabels(0x21, 2, 0x10), "A,B,");
    EXPECT_EQ(tableLabels(0x41, 4, 0x01), "E,F,G,H,");
    EXPECT_EQ(tableLabels(0x41, 4, 0x03), "A,B,C,D,");
    EXPECT_EQ(tableLabels(12, 12, 0x01), "1,2,3,4,5,6,7,8,9,10,11,12,");
    EXPECT_EQ(tableLabels(8, 8, 0x00), "1,2,3,4,5,6,7,8,");
    // An unusual node count on the right backplane counts from 0.
    EXPECT_EQ(tableLabels(7, 3, 0x01), "0,1,2,");
    EXPECT_EQ(tableLabels(9, 5, 0x01), "0,1,2,3,4,");
}

TEST(PxLabels, OwnNodeInTheFieldTableAndForNodeId) {
    // Here n counts from 1, unlike the table position: node 2 of four on the right is 4 + 2 = 6.
    // The two label functions agree except for configurations 9 and 5, so one can't replace the
    // other.
    const struct { int config; int size; BYTE bp; int n; const char* field; const char* own; } cases[] = {
        {4, 4, 0x01, 2, "6", "6"},    {7, 3, 0x01, 2, "2", "2"},    {4, 4, 0x10, 3, "3", "3"},
        {4, 4, 0x00, 3, "C", "C"},    {0x21, 2, 0x01, 1, "C", "C"}, {0x21, 2, 0x00, 2, "B", "B"},
        {0x41, 4, 0x01, 1, "E", "E"}, {0x41, 4, 0x10, 4, "D", "D"}, {12, 12, 0x00, 11, "11", "11"},
        {10, 10, 0x01, 7, "7", "7"},  {8, 8, 0x05, 3, "3", "3"},
        // Configuration 9 is numbered and 5 lettered only by the own node label.
        {9, 5, 0x00, 4, "D", "4"},    {9, 5, 0x10, 4, "4", "4"},   {5, 2, 0x10, 2, "2", "B"},
        {5, 2, 0x01, 1, "3", "A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        EXPECT_EQ(pxLabelText(pxFieldNodeLabel(c.config, c.size, c.bp, c.n)), c.field);
        EXPECT_EQ(pxLabelText(pxOwnNodeLabel(c.config, c.size, c.bp, c.n)), c.own);
    }
}

TEST(PxLabels, BackplaneLocationText) {
    // Configurations 8 and 12 show the raw byte. Configuration 10 names the side, although its
    // node numbers don't depend on it.
    EXPECT_EQ(pxBPLocationText(12, 0x03), "03h");
    EXPECT_EQ(pxBPLocationText(8, 0x10), "10h");
    EXPECT_EQ(pxBPLocationText(4, 0x10), "Left");
    EXPECT_EQ(pxBPLocationText(4, 0x01), "Right");
    EXPECT_EQ(pxBPLocationText(10, 0x01), "Right");
    EXPECT_EQ(pxBPLocationText(4, 0x05), "N/A (05h)");
}

// Both arguments are bit masks by slot; the only node is bit 0. The address is set even for an
// absent node, so that an empty cell proves the presence check.
PlexonMCU oneNode(BYTE present, BYTE pson) {
    PlexonMCU m{};
    m.configID = 1;
    m.nodeSize = 1;
    m.bpLocation = 0x10;
    m.present = present;
    m.pson = pson;
    const BYTE ip[4] = {192, 168, 0, 7};
    std::memcpy(m.ip[0], ip, 4);
    return m;
}

TEST(PxCells, ByPresenceAndPower) {
    PlexonMCU m = oneNode(0x00, 0x01);
    PxNodeCells c = pxNodeCells(m, false, 0);
    // Joining the cells checks in one step that each of them is empty, although the power bit is
    // set.
    EXPECT_EQ(c.power + c.ip + c.watts + c.current + c.cpu1 + c.cpu2 + c.system, "");

    m = oneNode(0x01, 0x00);
    // The readings are filled in on purpose: without power they must be hidden, while the address
    // is still shown.
    m.power[0][0] = 0x2C;
    m.power[0][1] = 0x01;
    m.cpu1Temp[0] = 0x30;
    c = pxNodeCells(m, false, 0);
    EXPECT_EQ(c.power, "Inactive");
    EXPECT_EQ(c.ip, "192.168.0.7");
    for (const std::string& s : {c.watts, c.current, c.cpu1, c.cpu2, c.system}) EXPECT_EQ(s, "N/A");
}

TEST(PxCells, ReadingsOfAPoweredNode) {
    PlexonMCU m = oneNode(0x01, 0x01);
    // Words come low byte first: 2Ch 01h is 012Ch, 300 W, and current counts in tenths, so 7Bh is
    // 12.3 A. Only FFFFh means no reading; a single FFh byte doesn't. Temperatures are signed
    // bytes, F6h being -10, with 00h and FFh both meaning no reading, whereas a current of 0 is a
    // real value.
    const struct { BYTE p0, p1, c0, c1, t1, t2, ts; const char *w, *a, *x, *y, *z; } cases[] = {
        {0x2C, 0x01, 0x7B, 0x00, 0xF6, 0x00, 0xFF, "300W", "12.3A", "-10C", "N/A", "N/A"},
        {0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x7F, 0x80, "N/A", "N/A", "1C", "127C", "-128C"},
        {0xFF, 0x00, 0x00, 0x00, 0x2D, 0xFE, 0x1E, "255W", "0.0A", "45C", "-2C", "30C"},
        {0xFF, 0xFE, 0xFF, 0xFE, 0x2D, 0xFE, 0x1E, "65279W", "6527.9A", "45C", "-2C", "30C"},
        {0x05, 0x00, 0x05, 0x00, 0x2D, 0xFE, 0x1E, "5W", "0.5A", "45C", "-2C", "30C"},
    };
    for (const auto& k : cases) {
        m.power[0][0] = k.p0;
        m.power[0][1] = k.p1;
        m.current[0][0] = k.c0;
        m.current[0][1] = k.c1;
        m.cpu1Temp[0] = k.t1;
        m.cpu2Temp[0] = k.t2;
        m.systemTemp[0] = k.ts;
        const PxNodeCells c = pxNodeCells(m, false, 0);
        EXPECT_EQ(c.power, "Active");
        EXPECT_EQ(c.watts, k.w);
        EXPECT_EQ(c.current, k.a);
        EXPECT_EQ(c.cpu1, k.x);
        EXPECT_EQ(c.cpu2, k.y);
        EXPECT_EQ(c.system, k.z);
    }
}

TEST(PxCells, PresenceBitsOfPositions) {
    PlexonMCU m{};
    m.configID = 0x21;
    m.nodeSize = 2;
    // The position is turned into a slot before the bit is tested: position 1 is slot 2 under 21h,
    // but slot 1 under configuration 3, whose bit is clear.
    m.present = 0x04;  // slot 2 only: the second position
    EXPECT_FALSE(pxIsPresent(m, false, 0));
    EXPECT_TRUE(pxIsPresent(m, false, 1));
    m.configID = 3;
    EXPECT_FALSE(pxIsPresent(m, false, 1));

    // Here the position is the bit number itself, eight to a byte: position 9 is bit 1 of the
    // second byte. Power has its own array, so node 7 is present but off.
    m.nimbrelPresent[0] = 0x80;
    m.nimbrelPresent[1] = 0x02;
    m.nimbrelNodePSOn[1] = 0x02;
    EXPECT_TRUE(pxIsPresent(m, true, 7));
    EXPECT_TRUE(pxIsPresent(m, true, 9));
    EXPECT_FALSE(pxIsPresent(m, true, 8));
    EXPECT_TRUE(pxIsPoweredOn(m, true, 9));
    EXPECT_FALSE(pxIsPoweredOn(m, true, 7));
}

// Shared by the tests of the node table; column widths here must match those of the rows.
const char kNodeHeading[] =
    " Node | Power    | IP              | Watts | Current | CPU1 | CPU2 | System\n"
    " ---- | -------- | --------------- | ----- | ------- | ---- | ---- | ------\n";

TEST(PxTables, NodeTableOfTwoLetteredNodes) {
    PlexonMCU m{};
    m.configID = 0x21;
    m.nodeSize = 2;
    m.bpLocation = 0x01;
    // Presence and power go by slot, but addresses and readings go by position: the node in slot 2
    // takes its address from ip[1].
    m.present = 0x05;  // slots 0 and 2
    m.pson = 0x01;
    const BYTE ip0[4] = {10, 1, 2, 3};
    const BYTE ip1[4] = {10, 1, 2, 4};
    std::memcpy(m.ip[0], ip0, 4);
    std::memcpy(m.ip[1], ip1, 4);
    m.power[0][0] = 0x2C;
    m.power[0][1] = 0x01;
    m.current[0][0] = 0x7B;
    m.cpu1Temp[0] = 0x2D;
    m.cpu2Temp[0] = 0xF6;
    m.systemTemp[0] = 0x1E;
    EXPECT_EQ(pxNodeTableText(m, false),
              std::string(kNodeHeading) +
                  "    C | Active   | 10.1.2.3        |  300W |   12.3A |  45C | -10C |    30C\n"
                  "    D | Inactive | 10.1.2.4        |   N/A |     N/A |  N/A |  N/A |    N/A\n"
                  "\n");
}

TEST(PxTables, NoNodesLeaveTheHeadingsAndAnEmptyLine) {
    PlexonMCU m{};
    m.configID = 0x0B;
    EXPECT_EQ(pxNodeTableText(m, false), std::string(kNodeHeading) + "\n");
    EXPECT_EQ(pxNodePNTableText(m, false),
              " Node | Node P/N                 | Node S/N                \n"
              " ---- | --------                 | --------                \n"
              "\n");
    EXPECT_EQ(pxNodePNTableText(m, true),
              "No | Node P/N       | Node S/N        | IPv6                                   \n"
              "-- | --------       | --------        | ----                                   \n"
              "\n");
}

TEST(PxTables, NodeNumbersOfTwentyFourCharacters) {
    PlexonMCU m{};
    m.configID = 1;
    m.nodeSize = 1;
    m.bpLocation = 0x00;
    std::memcpy(m.nodePN[0], "ABCDEFGHIJKLMNOPQRSTUVWX", 24);
    std::memcpy(m.nodeSN[0], "SN1", 3);
    // Skips the two heading lines of 60 characters each, newline included. The row appears
    // although no presence bit is set, and the number fills its column without running into the
    // next one.
    EXPECT_EQ(pxNodePNTableText(m, false).substr(2 * 60),
              "    A | ABCDEFGHIJKLMNOPQRSTUVWX | SN1                     \n\n");
}

TEST(PxTables, NimbrelNodeNumbersWithIPv6) {
    PlexonMCU m{};
    m.configID = 4;
    m.nodeSize = 4;
    m.bpLocation = 0x10;
    // Only position 1 is present; the other rows keep their label and have blank cells of full
    // width.
    m.nimbrelPresent[0] = 0x02;
    std::memcpy(m.nodePN[1], "PN-2", 4);
    std::memcpy(m.nodeSN[1], "SN-2", 4);
    m.ipV6[1][0] = 0xFE;
    m.ipV6[1][1] = 0x80;
    m.ipV6[1][15] = 0x2A;
    const std::string text = pxNodePNTableText(m, true);
    // The address is printed as eight full groups, without shortening runs of zeros. Only part of
    // the table is compared, from the first row to the start of the third.
    EXPECT_NE(text.find(" 1 |                |                 |                                        \n"
                        " 2 | PN-2           | SN-2            | FE80:0000:0000:0000:0000:0000:0000:002A\n"
                        " 3 |"),
              std::string::npos)
        << text;
}

TEST(PxTables, FieldTable) {
    PlexonMCU m{};
    m.configID = 0x21;
    m.nodeSize = 2;
    m.nodeID = 2;
    m.bpLocation = 0x01;
    std::strcpy(reinterpret_cast<char*>(m.userDefineSystemName), "NAME");
    std::strcpy(reinterpret_cast<char*>(m.systemPN), "(Empty)");
    std::strcpy(reinterpret_cast<char*>(m.backplaneSN), "BSN");
    // Printed as plain bytes in hex; FFh is not treated as unwritten here.
    const BYTE loc[5] = {0x01, 0xAB, 0x00, 0x10, 0xFF};
    std::memcpy(m.chassisLocation, loc, 5);
    // The two versions are formatted differently: the MCU's first byte keeps two hex digits, while
    // the backplane's loses its leading zero, so 02h 10h reads 2.10.
    m.mcuVersion[0] = 0x1A;
    m.mcuVersion[1] = 0x05;
    m.bpnRevision[0] = 0x02;
    m.bpnRevision[1] = 0x10;
    EXPECT_EQ(pxFieldTableText(m),
              "Configuration ID   : 21\n"
              "Current Node ID    : D\n"
              "System Name        : NAME\n"
              "System P/N         : (Empty)\n"
              "System S/N         : \n"
              "Chassis P/N        : \n"
              "Chassis S/N        : \n"
              "BackPlane P/N      : \n"
              "BackPlane S/N      : BSN\n"
              "Chassis Location   : 01 AB 00 10 FF\n"
              "BP Location        : Right\n"
              "MCU Version        : 1A.05\n"
              "BPN Revision       : 2.10\n");
    // Configuration 21h prints in hex without a prefix, but this one prints as decimal 12, not 0C.
    // The node label also changes from a letter to a number.
    m.configID = 12;
    m.bpLocation = 0x03;
    const std::string text = pxFieldTableText(m);
    EXPECT_NE(text.find("Configuration ID   : 12\nCurrent Node ID    : 2\n"), std::string::npos);
    EXPECT_NE(text.find("BP Location        : 03h\n"), std::string::npos);
}

TEST(PxInput, ConfigurationIds) {
    // A 0x prefix means hex, otherwise the text is decimal: 33 is 21h, while 21 is 15h and
    // refused. Only the low byte counts, so 268 (10Ch) is taken as 12. A known node count isn't
    // enough for an ID to be accepted, as 9 shows.
    const struct { const char* text; bool ok; BYTE id; } cases[] = {
        {"0x21", true, 0x21}, {"33", true, 0x21}, {"0x41", true, 0x41}, {"12", true, 12},
        {"0x0C", true, 12},   {"268", true, 12},  {"1", true, 1},       {"8", true, 8},
        {"9", false, 0},      {"0", false, 0},    {"abc", false, 0},    {"0x22", false, 0},
        {"21", false, 0},
    };
    for (const auto& c : cases) {
        BYTE id = 0;
        EXPECT_EQ(pxParseConfigID(c.text, &id), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(id, c.id) << c.text;
        }
    }
}

TEST(PxInput, HexPairsCountTheTextLengthLessOne) {
    BYTE bytes[4] = {};
    // The count is (length - 1) / 2: five characters give 2 pairs, and four give only 1. The last
    // character is never used, so a caller who wants all pairs needs one more behind them.
    EXPECT_EQ(hexToBytes("A1B2C", bytes, sizeof bytes), 2);
    EXPECT_EQ(bytes[0], 0xA1);
    EXPECT_EQ(bytes[1], 0xB2);
    EXPECT_EQ(hexToBytes("0F1E", bytes, sizeof bytes), 1);
    EXPECT_EQ(bytes[0], 0x0F);
    // Length 0 less one must not wrap round to a huge count.
    EXPECT_EQ(hexToBytes("", bytes, sizeof bytes), 0);
    // Never beyond the caller's room.
    EXPECT_EQ(hexToBytes("0102030405060708090", bytes, sizeof bytes), 4);
    EXPECT_EQ(bytes[3], 0x04);
}

}  // namespace
