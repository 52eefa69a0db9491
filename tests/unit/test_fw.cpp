// Texts and decisions of the identification, summary and fan mode commands.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "generic_util.h"
#include "varnolt_fw.h"

namespace {

// A Get Device ID reply: device revision, major, minor and the four
// auxiliary bytes (11..14) as given, the rest zero.
std::array<BYTE, 15> deviceId(BYTE revision, BYTE major, BYTE minor, BYTE aux1, BYTE aux3,
                              BYTE aux4) {
    std::array<BYTE, 15> d{};
    d[1] = revision;
    d[2] = major;
    d[3] = minor;
    d[11] = aux1;
    // Byte 12 is fixed at 77h and none of the expected texts contains 77, so a formatter that
    // picks up this byte instead of byte 11 or 13 fails the comparison.
    d[12] = 0x77;
    d[13] = aux3;
    d[14] = aux4;
    return d;
}

// One reply and the four texts expected from it. The first two end in a line feed, the summary
// ones do not. A null standard marks a reply too short for the line texts, and for that row only
// the summaries are compared.
struct VersionCase {
    BYTE revision;
    std::size_t length;
    const char* standard;
    const char* yn7Yn8;
    const char* summary;     // standard families
    const char* summaryYn7;  // three-adapter families
};

TEST(FirmwareVersion, ByReplyLengthAndRevisionBit) {
    // major 3, minor 45h (BCD), aux1 07h, aux3 09h, aux4 1Ah
    const VersionCase cases[] = {
        {0x00, 4, "03.45\n", "3.45\n", "03.45", "03.45"},
        {0x02, 11, "03.45\n", "3.45\n", "03.45", "03.45"},
        {0x00, 12, "03.45.07\n", "3.45\n", "03.45.07", "03.45.07"},
        {0x02, 13, "03.45.07\n", "3.45\n", "03.45.07", "03.45.07"},
        // 14 bytes: bit 1 set still gives three parts on a standard family.
        {0x02, 14, "03.45.07\n", "03.45.07.09\n", "03.45.07", "03.45.07.09"},
        {0x02, 15, "03.45.07.1a\n", "03.45.07.09\n", "03.45.07.1a", "03.45.07.09"},
        {0x01, 15, "03.45.07\n", "03.45.07.09\n", "03.45.07", "03.45.07.09"},
        {0x00, 3, nullptr, nullptr, "", ""},
        {0x00, 0, nullptr, nullptr, "", ""},
    };
    for (const VersionCase& c : cases) {
        // The array is 15 bytes long in every row, with nonzero values in bytes 11 to 14. A
        // function that ignores the length it is given therefore shows extra parts instead of
        // passing unnoticed.
        const auto d = deviceId(c.revision, 3, 0x45, 0x07, 0x09, 0x1A);
        SCOPED_TRACE(testing::Message() << "length " << c.length << " revision " << int(c.revision));
        // Replies of 0 and 3 bytes skip the two line texts, and comparing a string with a null
        // pointer would be undefined. The summaries must still cope with them and return an empty
        // text.
        if (c.standard != nullptr) {
            EXPECT_EQ(stdFirmwareVersionText(d.data(), c.length), c.standard);
            EXPECT_EQ(yn7Yn8FirmwareVersionText(d.data(), c.length), c.yn7Yn8);
        }
        EXPECT_EQ(summaryFirmwareRevision(d.data(), c.length, false), c.summary);
        EXPECT_EQ(summaryFirmwareRevision(d.data(), c.length, true), c.summaryYn7);
    }
}

// The major is printed in decimal from the whole byte, at least two digits wide: 81h becomes 129,
// with the top bit kept. The minor is lower-case hexadecimal, so A0h gives a0. Byte 11 is where
// the two formats part: FFh is ff in the standard text but 255 in the yd4 text, which also takes
// no length.
TEST(FirmwareVersion, WholeMajorAndHexMinor) {
    const auto d = deviceId(0x00, 0x81, 0xA0, 0xFF, 0, 0);
    EXPECT_EQ(stdFirmwareVersionText(d.data(), 12), "129.a0.ff\n");
    EXPECT_EQ(yd4FirmwareVersionText(d.data()), "129.a0.255\n");
    const auto small = deviceId(0x00, 1, 0x09, 0x05, 0, 0);
    EXPECT_EQ(yd4FirmwareVersionText(small.data()), "01.09.05\n");
}

// The twelve bytes are three 32-bit numbers, low byte first: 0B 01 00 00 is 10Bh, or 267. FF FF FF
// FF must print as 4294967295, so the value has to stay unsigned. Numbers are padded to two
// digits, which turns zeros into 00.00.00.
TEST(FirmwareVersion, OemRevisionNumbers) {
    const BYTE revision[12] = {0x03, 0, 0, 0, 0x0B, 0x01, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(oemFirmwareVersionText(revision), "03.267.4294967295");
    const BYTE zeros[12] = {};
    EXPECT_EQ(oemFirmwareVersionText(zeros), "00.00.00");
}

// Month and day are padded with zeros to two digits, but the year with blanks to four, so 26
// becomes two blanks and 26. Characters after the day, blanks or xx here, are dropped.
TEST(SummaryBuildTime, DatesAreReordered) {
    EXPECT_EQ(summaryBuildTime("2026-11-03"), "11/03/2026");
    EXPECT_EQ(summaryBuildTime("2026-1-2  "), "01/02/2026");
    EXPECT_EQ(summaryBuildTime("26-01-02xx"), "01/02/  26");
    // Not a date: as received.
    EXPECT_EQ(summaryBuildTime("11/03/2026"), "11/03/2026");
    EXPECT_EQ(summaryBuildTime("2026-11"), "2026-11");
    EXPECT_EQ(summaryBuildTime(""), "");
}

// For 57h the second byte is a bit mask with one line per set bit, printed from bit 7 down to bit
// 0. 81h sets bits 7 and 0, and 7Eh sets the six between them, so the two cases cover the whole
// mask. For 55h the second byte is ignored even when it is 12h, while 58h and the device specific
// code 01h print it as two upper-case hexadecimal digits.
TEST(SelfTest, Texts) {
    EXPECT_EQ(selfTestText(0x55, 0x12), "Selftest: Passed.\n");
    EXPECT_EQ(selfTestText(0x56, 0x00), "Selftest: Not implemented.\n");
    EXPECT_EQ(selfTestText(0x57, 0x00), "Selftest: Device corrupted.\n");
    EXPECT_EQ(selfTestText(0x57, 0x81),
              "Selftest: Device corrupted.\n"
              " -> SEL device not accessible.\n"
              " -> Controller operational firmware corrupted.\n");
    EXPECT_EQ(selfTestText(0x57, 0x7E),
              "Selftest: Device corrupted.\n"
              " -> SDR repository not accessible.\n"
              " -> FRU device not accessible.\n"
              " -> IPMB signal lines do not respond.\n"
              " -> SDR repository empty.\n"
              " -> Internal Use Area corrupted.\n"
              " -> Controller update boot block corrupted.\n");
    EXPECT_EQ(selfTestText(0x58, 0x0C), "Selftest: Fatal error.\nFailure code: 0Ch.\n");
    EXPECT_EQ(selfTestText(0xFF, 0x00), "Selftest: N/A.\n");
    EXPECT_EQ(selfTestText(0x01, 0xAB), "Selftest: Device specific.\nFailure code: ABh.\n");
}

// The two tables word the same mode differently, so one can't be built from the other. A mode
// beyond 7 gives an empty string, not a null pointer.
TEST(FanMode, NamesDifferFromListLines) {
    EXPECT_STREQ(fanModeName(4), "Heavy IO speed");
    EXPECT_STREQ(fanModeListLine(4), "4:Heavy IO");
    EXPECT_STREQ(fanModeName(5), "PUE3 IO speed");
    EXPECT_STREQ(fanModeListLine(5), "5:PUE3 Optimal");
    EXPECT_STREQ(fanModeName(7), "Smart Speed");
    EXPECT_STREQ(fanModeName(8), "");
    EXPECT_STREQ(fanModeName(0xFF), "");
}

// Bit n of the first mask byte stands for mode n: 05h has bits 0 and 2 set and lists modes 0 and
// 2. The heading tells the two forms apart. "Supported Fan modes:" goes with a filtered list, even
// an empty one, and "Fan Modes:" with the full list used for mask FFh, an empty reply or a nonzero
// first argument.
TEST(FanMode, ListingFromCapability) {
    const std::string all =
        "Fan Modes:\n0:Standard\n1:Full\n2:Optimal\n3:PUE2 Optimal\n4:Heavy IO\n"
        "5:PUE3 Optimal\n6:Liquid Cooling\n7:Smart Speed\n";
    const BYTE mask05[] = {0x05};
    EXPECT_EQ(fanModesText(0, mask05, 1), "Supported Fan modes:\n0:Standard\n2:Optimal\n");
    const BYTE mask00[] = {0x00};
    EXPECT_EQ(fanModesText(0, mask00, 1), "Supported Fan modes:\n");
    const BYTE maskFE[] = {0xFE, 0x00};
    EXPECT_EQ(fanModesText(0, maskFE, 2),
              "Supported Fan modes:\n1:Full\n2:Optimal\n3:PUE2 Optimal\n4:Heavy IO\n"
              "5:PUE3 Optimal\n6:Liquid Cooling\n7:Smart Speed\n");
    const BYTE maskFF[] = {0xFF};
    EXPECT_EQ(fanModesText(0, maskFF, 1), all);
    EXPECT_EQ(fanModesText(0, mask05, 0), all);
    EXPECT_EQ(fanModesText(0xC1, mask05, 1), all);
}

// The whole word has to be a number from 0 to 7, so 2x is refused and an overflowing number does
// not wrap into range. A minus sign alone is no ground for refusal: -0 is accepted as 0.
TEST(FanMode, WordParsing) {
    struct Case {
        const char* text;
        int mode;  // -1: refused
    };
    const Case cases[] = {
        {"0", 0},  {"7", 7},   {"3", 3},    {"8", -1},  {"-1", -1}, {"2x", -1},
        {"", -1},  {"x", -1},  {"99999999999999999999", -1},       {"-0", 0},
    };
    for (const Case& c : cases) {
        // EEh is no valid mode, so a parser that reports success without storing a value is caught
        // by the comparison below.
        BYTE mode = 0xEE;
        EXPECT_EQ(parseFanMode(c.text, &mode), c.mode >= 0) << c.text;
        if (c.mode >= 0) {
            EXPECT_EQ(mode, c.mode) << c.text;
        }
    }
}

// Mask 05h has bit 3 clear, so mode 3 is refused, but only if the query succeeded with a reply of
// exactly one byte. This is stricter than fanModesText, which still applies the mask of a two-byte
// reply.
TEST(FanMode, SettableByCapability) {
    const BYTE mask05[] = {0x05, 0x00};
    EXPECT_TRUE(isFanModeSettable(0, mask05, 1, 0));
    EXPECT_TRUE(isFanModeSettable(0, mask05, 1, 2));
    EXPECT_FALSE(isFanModeSettable(0, mask05, 1, 3));
    // A failed query, or a reply not exactly one byte, leaves it to the BMC.
    EXPECT_TRUE(isFanModeSettable(0xC1, mask05, 0, 3));
    EXPECT_TRUE(isFanModeSettable(0, mask05, 2, 3));
    EXPECT_TRUE(isFanModeSettable(0, mask05, 0, 3));
}

TEST(Lockdown, ModeNames) {
    EXPECT_STREQ(lockdownModeName(0), "Unlocked");
    EXPECT_STREQ(lockdownModeName(1), "Locked");
    EXPECT_STREQ(lockdownModeName(2), "Unknown");
    EXPECT_STREQ(lockdownModeName(0xFF), "Unknown");
}

// The offset is added to the last byte as a plain integer and printed with at least two digits:
// 10h plus 2 is 12h, but FEh plus 3 is 101h. Such a text is 18 characters long instead of 17,
// which matters to code that assumes a fixed width.
TEST(SystemMac, DerivedTextsKeepTheSum) {
    const BYTE mac[6] = {0x3C, 0xEC, 0xEF, 0xAB, 0xCD, 0x10};
    EXPECT_EQ(systemMacText(mac, 0), "3C:EC:EF:AB:CD:10");
    EXPECT_EQ(systemMacText(mac, 2), "3C:EC:EF:AB:CD:12");
    const BYTE high[6] = {0, 0, 0, 0, 0x07, 0xFE};
    EXPECT_EQ(systemMacText(high, 1), "00:00:00:00:07:FF");
    // No wrap and no carry into the fifth byte.
    EXPECT_EQ(systemMacText(high, 3), "00:00:00:00:07:101");
}

TEST(SystemMac, ListedTexts) {
    std::vector<BYTE> records;
    // The records lie back to back, six bytes each, and differ only in the last byte. A text thus
    // shows which record it came from: index 11 ends in 0B.
    for (BYTE i = 0; i < 12; ++i) {
        const BYTE rec[6] = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, i};
        records.insert(records.end(), rec, rec + 6);
    }
    std::vector<std::string> texts;
    EXPECT_TRUE(otherSystemMacTexts(2, records.data(), records.size(), &texts));
    EXPECT_EQ(texts, (std::vector<std::string>{"AA:BB:CC:DD:EE:00", "AA:BB:CC:DD:EE:01"}));

    texts.clear();
    EXPECT_TRUE(otherSystemMacTexts(12, records.data(), records.size(), &texts));
    ASSERT_EQ(texts.size(), 12u);
    EXPECT_EQ(texts[11], "AA:BB:CC:DD:EE:0B");

    // Both 0 and FFh mean that there is nothing to list. That counts as success, although FFh is
    // far above the limit of 12 and the range check alone would refuse it.
    for (BYTE none : {BYTE{0}, BYTE{0xFF}}) {
        texts.clear();
        EXPECT_TRUE(otherSystemMacTexts(none, records.data(), records.size(), &texts));
        EXPECT_TRUE(texts.empty());
    }
    // More than the BMC may list: the caller's unknown error.
    texts.clear();
    EXPECT_FALSE(otherSystemMacTexts(13, records.data(), records.size(), &texts));
    // Records missing from the reply: none listed, nothing read past it.
    texts.clear();
    // Three records need 18 bytes and only 17 are given. The two complete records are not listed
    // either: it is the full count or nothing, and still a success.
    EXPECT_TRUE(otherSystemMacTexts(3, records.data(), 17, &texts));
    EXPECT_TRUE(texts.empty());
}

// The bytes are printed as two upper-case hexadecimal digits in the order received, so 0Ah is 0A
// and not 10.
TEST(Cpld, VersionText) {
    const BYTE bytes[3] = {0x01, 0x0A, 0xFF};
    EXPECT_EQ(cpldVersionText(bytes), "01.0A.FF");
}

}  // namespace
