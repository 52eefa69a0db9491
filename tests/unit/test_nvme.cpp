// Pure pieces of the NVMe and host agent area: VPD records, layout tables,
// texts, bay mapping, SMART texts, the agent's information text and the
// keyed command message.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hka_util.h"
#include "nvme_util.h"

namespace {

// Builds a zeroed area with the text at the given offset. The terminator is not copied, and text
// that runs past the end is cut.
std::vector<BYTE> areaWith(std::size_t at, const char* text, std::size_t size = kVpdAreaSize) {
    std::vector<BYTE> area(size, 0);
    for (std::size_t i = 0; text[i] != '\0' && at + i < size; ++i) area[at + i] = static_cast<BYTE>(text[i]);
    return area;
}

TEST(NvmeVpd, FieldPositionsOfTheArea) {
    std::vector<BYTE> area(kVpdAreaSize, 0);
    // The pattern repeats after 112 bytes, so the offsets checked below, up to 103, all hold
    // different values and a field read from a wrong one fails. No value is zero or a blank, which
    // would end a text field.
    for (std::size_t i = 0; i < area.size(); ++i) area[i] = static_cast<BYTE>(0x80 + i % 0x70);
    const VPD v = vpdFromArea(area.data(), area.size());
    EXPECT_EQ(v.totalDataLength, area[0]);
    EXPECT_EQ(v.classCode[0], area[1]);
    EXPECT_EQ(v.classCode[2], area[3]);
    EXPECT_EQ(v.id[0], area[5]);  // the two ID bytes are swapped
    EXPECT_EQ(v.id[1], area[4]);
    EXPECT_EQ(v.serialNumber[0], area[6]);
    EXPECT_EQ(v.serialNumber[19], area[25]);
    EXPECT_EQ(v.modelNumber[0], area[26]);
    EXPECT_EQ(v.modelNumber[39], area[65]);
    EXPECT_EQ(v.pciePort0MaxLinkSpeed, area[66]);
    EXPECT_EQ(v.pciePort1MaxLinkWidth, area[69]);
    EXPECT_EQ(v.iniPower, area[70]);
    EXPECT_EQ(v.maxPower, area[73]);
    EXPECT_EQ(v.capListPointer[0], area[73]);
    EXPECT_EQ(v.capListPointer[1], area[74]);
    EXPECT_EQ(v.ssdTemp, area[103]);
}

// A blank ends the text when another blank follows or when it is in the field's last position; a
// single blank inside stays. So "AB12  XY" stops at "AB12", while "A B C D E F G H I J " loses
// just its 20th character. A field filled to the end has no terminator, so the length must bound
// the read.
TEST(NvmeVpd, BlankRuleOfSerialAndModel) {
    struct Case {
        const char* serial;
        const char* expected;
    } cases[] = {
        {"AB12  XY            ", "AB12"},
        {"AB 12               ", "AB 12"},
        {"A B C D E F G H I J ", "A B C D E F G H I J"},
        {"12345678901234567890", "12345678901234567890"},
        {"                    ", ""},
    };
    for (const Case& c : cases) {
        const std::vector<BYTE> area = areaWith(6, c.serial);
        const VPD v = vpdFromArea(area.data(), area.size());
        EXPECT_EQ(fieldText(v.serialNumber, 20), c.expected) << c.serial;
    }
    // The model's last position is a field end even when the next area byte is text.
    std::string model(40, 'M');
    // The Z lands at offset 66, just behind the 40-byte model. A look at that byte would take the
    // blank for an inner one and keep it.
    model[39] = ' ';
    std::vector<BYTE> area = areaWith(26, (model + "Z").c_str());
    const VPD v = vpdFromArea(area.data(), area.size());
    EXPECT_EQ(fieldText(v.modelNumber, 40), std::string(39, 'M'));
}

TEST(NvmeVpd, ShortAreaReadsZero) {
    // With 10 bytes and the serial at offset 6, four characters fit; later positions must read as
    // zero without touching memory past the vector.
    const std::vector<BYTE> area = areaWith(6, "SERIAL", 10);
    const VPD v = vpdFromArea(area.data(), area.size());
    EXPECT_EQ(fieldText(v.serialNumber, 20), "SERI");
    EXPECT_EQ(v.ssdTemp, 0);
}

// The slot count depends on type and revision together: revision 0x00 means 24 slots for type 0x3D
// but 12 for 0x54. Unlisted pairs fall back to 12, as 0x99 does even with revision 0x20, which
// gives 4 for type 0x29.
TEST(NvmeLayout, CardTypeTable) {
    struct Case {
        BYTE type, revision;
        int slots;
    } cases[] = {
        {0x3D, 0x00, 24}, {0x3D, 0x01, 12}, {0x3E, 0x00, 24}, {0x3E, 0x10, 12}, {0x54, 0x10, 24},
        {0x54, 0x00, 12}, {0x30, 0x02, 24}, {0x30, 0x15, 24}, {0x30, 0x00, 12}, {0x13, 0x04, 8},
        {0x13, 0x05, 12}, {0x29, 0x19, 8},  {0x29, 0x20, 4},  {0x29, 0x00, 12}, {0x99, 0x20, 12},
    };
    for (const Case& c : cases)
        EXPECT_EQ(slotsForCardType(c.type, c.revision), c.slots)
            << std::hex << int(c.type) << " " << int(c.revision);
}

TEST(NvmeLayout, BitmapsAreLeastSignificantBitFirst) {
    // Bit n is bit n % 8 of byte n / 8, so 0x80 in byte 1 is bit 15 and 0x80 in byte 7 is bit 63.
    const BYTE bitmap[8] = {0x01, 0x80, 0, 0, 0, 0, 0, 0x80};
    EXPECT_TRUE(bitmapBit(bitmap, 0));
    EXPECT_FALSE(bitmapBit(bitmap, 1));
    EXPECT_TRUE(bitmapBit(bitmap, 15));
    EXPECT_TRUE(bitmapBit(bitmap, 63));
    // Indexes outside 0 to 63 answer false rather than reading beside the eight bytes.
    EXPECT_FALSE(bitmapBit(bitmap, 64));
    EXPECT_FALSE(bitmapBit(bitmap, -1));
}

TEST(NvmeTexts, LinkSpeedWidthAndVendor) {
    EXPECT_STREQ(indexLinkSpeed(1), "2.5 GT/s");
    EXPECT_STREQ(indexLinkSpeed(4), "16.0 GT/s");
    EXPECT_STREQ(indexLinkSpeed(5), "32.0 GT/s");
    EXPECT_STREQ(indexLinkSpeed(0), "N/A");
    EXPECT_STREQ(indexLinkSpeed(6), "N/A");
    EXPECT_STREQ(indexLinkWidth(8), "x8");
    EXPECT_STREQ(indexLinkWidth(3), "Unknown");
    EXPECT_STREQ(indexLinkWidth(16), "Unknown");
    EXPECT_EQ(parseVendor("INTEL SSDPE2KX010T8"), "INTEL");
    EXPECT_EQ(parseVendor("SAMSUNG MZQL"), "SAMSUNG");
    // INTEL wins although SAMSUNG comes first in the text, so the order of the checks matters, not
    // the position. The match is case-sensitive, and a text without a match is returned whole.
    EXPECT_EQ(parseVendor("A SAMSUNG-INTEL mix"), "INTEL");
    EXPECT_EQ(parseVendor("intel lower case"), "intel lower case");
}

TEST(NvmeTexts, ReadableFileSize) {
    // Sizes are in KB and divide by 1024 per unit. TB is the last unit, so larger values keep
    // growing there. The LL suffix is needed because 1024 to the fourth power does not fit a
    // 32-bit int.
    struct Case {
        std::int64_t kb;
        const char* text;
    } cases[] = {
        {0, "0.0 KB"},
        {1023, "1023.0 KB"},
        {1024, "1.0 MB"},
        {1536, "1.5 MB"},
        {1024 * 1024, "1.0 GB"},
        {1024LL * 1024 * 1024, "1.0 TB"},
        {1024LL * 1024 * 1024 * 1024, "1024.0 TB"},
        {976762584, "931.5 GB"},
    };
    for (const Case& c : cases) EXPECT_EQ(readableFileSizeText(c.kb), c.text) << c.kb;
    // This variant returns an array the caller owns and must release with delete[].
    char* text = readableFileSize(1023);
    EXPECT_STREQ(text, "1023.0 KB");
    delete[] text;
}

// The number is the first run of digits, so "nvme1n1" is 1 and not 11; a name without digits
// counts as 0.
TEST(NvmeTexts, DriveNumberOfName) {
    struct Case {
        const char* name;
        int number;
    } cases[] = {
        {"nvme12", 12}, {"NVME12", 12}, {"nvme1n1", 1}, {"nvme10", 10}, {"nvme2", 2},
        {"7", 7},       {"", 0},        {"sda", 0},     {"x9a", 9},
    };
    for (const Case& c : cases) EXPECT_EQ(driveNumberOfName(c.name), c.number) << c.name;
}

// In the grouped layout slots are numbered across groups of 24: slot 30 belongs to group 1 and is
// sent as 30 - 24 = 6, and naming group 0 for it gives message 2. The CPU layout takes groups from
// 1 and sends them from 0, so group 2 goes out as 1. The flat layout ignores card and group, sends
// 0xFF for both and checks just the slot against its 8.
TEST(NvmeMapping, GroupedFlatAndCpuGrouped) {
    const NvmeLayout grouped{4, 4, 24, false, false};
    const NvmeLayout cpu{1, 8, 4, false, true};
    const NvmeLayout flat{1, 1, 8, true, false};
    struct Case {
        const NvmeLayout* layout;
        BYTE kvd, group, slot;
        bool ok;
        int message;
        BYTE card, sentSlot, sentGroup;
    } cases[] = {
        {&grouped, 0, 1, 30, true, 0, 0, 6, 1},
        {&grouped, 0, 0, 30, false, 2, 0, 0, 0},
        {&grouped, 7, 0, 23, true, 0, 7, 23, 0},  // the card is not checked
        {&cpu, 0, 2, 3, true, 0, 0, 3, 1},
        {&cpu, 0, 0, 3, false, 1, 0, 0, 0},
        {&cpu, 1, 1, 3, false, 1, 0, 0, 0},
        {&cpu, 0, 9, 0, false, 1, 0, 0, 0},
        {&cpu, 0, 8, 4, false, 1, 0, 0, 0},
        {&flat, 5, 5, 7, true, 0, 0xFF, 7, 0xFF},
        {&flat, 0, 0, 8, false, 2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const SlotMapping m = mapUserSlot(*c.layout, c.kvd, c.group, c.slot);
        EXPECT_EQ(m.ok, c.ok) << int(c.kvd) << " " << int(c.group) << " " << int(c.slot);
        // A refused mapping is judged by its message alone; the card, slot and group fields count
        // when ok is true.
        if (!c.ok) {
            EXPECT_EQ(m.message, c.message);
            continue;
        }
        EXPECT_EQ(m.card, c.card);
        EXPECT_EQ(m.slot, c.sentSlot);
        EXPECT_EQ(m.group, c.sentGroup);
    }
    EXPECT_STREQ(nvmeErrorMessage[1], "Slot-CPU mismatch.\n");
    EXPECT_STREQ(nvmeErrorMessage[2], "Slot-Group mismatch.\n");
}

// Item 7 holds a second ':' and item 17 a leading blank and trailing letters, to test where a
// value ends and how the capacity is read as 2048.
const char kFullText[] =
    "0:nvme0n1;1:0;2:35 C;3:100%;4:10%;5:1%;6:11;7:12:34;8:13;9:14;10:15;11:16;12:17;13:18;"
    "14:19;15:20;16:INTEL X;17: 2048xyz;18:S3XYZ";

TEST(NvmeSmart, RecordFromACompleteText) {
    ASSERT_TRUE(smartTextComplete(kFullText));
    const SmartInfo r = smartInfoFromText(kFullText);
    EXPECT_STREQ(r.name, "nvme0n1");
    EXPECT_STREQ(r.temperature, "35 C");
    EXPECT_STREQ(r.dataUnitWrite, "12");  // the value ends at the next ':'
    EXPECT_STREQ(r.errorEntries, "20");
    EXPECT_STREQ(r.vendor, "INTEL X");
    EXPECT_EQ(r.capacity, 2048);
    EXPECT_STREQ(r.serialNumber, "S3XYZ");
    EXPECT_EQ(r.vpd, nullptr);
}

TEST(NvmeSmart, CompletenessEmptyItemsAndLimits) {
    // The nine characters removed are ";18:S3XYZ", so the text lacks its last item and must count
    // as incomplete.
    const std::string withoutLast = std::string(kFullText).substr(0, std::strlen(kFullText) - 9);
    EXPECT_FALSE(smartTextComplete(withoutLast));
    // Empty runs are skipped; an item without ':' leaves its field empty.
    const SmartInfo r = smartInfoFromText(";;0:sda;;1;2:40 C;" + std::string(40, 'x'));
    EXPECT_STREQ(r.name, "sda");
    EXPECT_STREQ(r.criticalWarning, "");
    EXPECT_STREQ(r.temperature, "40 C");
    EXPECT_STREQ(r.spare, "");
    // A value is at most 31 characters; a capacity of no digits is 0; items past 19 are ignored.
    const SmartInfo longer = smartInfoFromText("0:" + std::string(40, 'n') +
                                               ";1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17:-x;18:S;19:T");
    EXPECT_EQ(std::string(longer.name), std::string(31, 'n'));
    EXPECT_EQ(longer.capacity, 0);
    EXPECT_STREQ(longer.serialNumber, "S");
}

// The search must stay within the first item: in "nvme3n1;1:0" the ':' belongs to the second, so
// the call fails. An empty key or an empty value fails as well.
TEST(NvmeSmart, FirstItemNeedsKeyAndValue) {
    std::string value;
    EXPECT_TRUE(firstItemValue("0:nvme3n1;1:0", &value));
    EXPECT_EQ(value, "nvme3n1");
    EXPECT_FALSE(firstItemValue("nvme3n1;1:0", &value));
    EXPECT_FALSE(firstItemValue(":nvme3n1;1:0", &value));
    EXPECT_FALSE(firstItemValue("0:;1:0", &value));
    EXPECT_FALSE(firstItemValue("", &value));
}

// Order follows the number in the name; a plain text sort would put nvme10 before nvme2. The empty
// name counts as 0 and comes first.
TEST(NvmeSmart, SortByDriveNumberKeepsEqualOrder) {
    SmartInfo r[4] = {};
    std::strcpy(r[0].name, "nvme10");
    std::strcpy(r[1].name, "nvme2");
    std::strcpy(r[2].name, "nvme1");
    std::strcpy(r[3].name, "");
    r[1].capacity = 2;
    sortSmartInfo(r, 4);
    EXPECT_STREQ(r[0].name, "");
    EXPECT_STREQ(r[1].name, "nvme1");
    EXPECT_STREQ(r[2].name, "nvme2");
    EXPECT_EQ(r[2].capacity, 2);  // whole records move
    EXPECT_STREQ(r[3].name, "nvme10");
}

TEST(NvmeSmart, SerialMatchWithLetterOForZero) {
    auto bay = [](const char* s) {
        static BYTE field[20];
        std::memset(field, 0, sizeof field);
        std::memcpy(field, s, std::strlen(s));
        return field;
    };
    EXPECT_TRUE(serialMatches(bay("S12ON5"), "S120N5"));
    EXPECT_TRUE(serialMatches(bay("S12ON5"), "S12ON5"));
    EXPECT_FALSE(serialMatches(bay("X12ON5"), "X120N5"));
    EXPECT_FALSE(serialMatches(bay("S12OM5"), "S120M5"));
    EXPECT_FALSE(serialMatches(bay("PHLJ0001"), "PHLJ0002"));
    // A bay whose VPD read failed has no serial; a drive without one must not match it.
    EXPECT_FALSE(serialMatches(bay(""), ""));
    EXPECT_TRUE(serialMatches(bay("12345678901234567890"), "12345678901234567890"));
}

// The tail is binary and may hold zeros, so the text is built as bytes with a size and not as a C
// string.
std::vector<BYTE> infoText(const std::string& parts, std::vector<BYTE> tail) {
    std::vector<BYTE> text(parts.begin(), parts.end());
    text.insert(text.end(), tail.begin(), tail.end());
    return text;
}

TEST(HkaInfo, ParsesFiveParts) {
    const std::vector<BYTE> raw = infoText("1.2;7;3;1;", {0, 0, 0, 0, 0x55});
    HKAInfo info{};
    ASSERT_EQ(parseHKAInfo(raw.data(), raw.size(), &info), HkaParse::Ok);
    EXPECT_FALSE(info.isNULL);
    EXPECT_STREQ(info.version, "1.2");
    EXPECT_STREQ(info.build, "7");
    EXPECT_STREQ(info.protocol_version, "3");
    EXPECT_STREQ(info.status, "Running");
    EXPECT_STREQ(info.startTime, "Thu Jan  1 00:00:00 1970");
}

TEST(HkaInfo, StartTimeIsTheFifthPartNotTheEndOfTheText) {
    // More bytes after the time part: the end of the text is no longer the time.
    const std::vector<BYTE> longer = infoText("1.2;7;3;1;", {0x80, 0x1A, 0x27, 0x6B, 0x00, 'x', 'y'});
    HKAInfo info{};
    ASSERT_EQ(parseHKAInfo(longer.data(), longer.size(), &info), HkaParse::Ok);
    EXPECT_FALSE(info.isNULL);
    EXPECT_STREQ(info.startTime, "Sun Dec 20 00:00:00 2026");
    // ';' inside the time bytes are time bytes, not separators.
    const std::vector<BYTE> withSeparator = infoText("a;b;c;1;", {';', 0, 0, 0, 0});
    ASSERT_EQ(parseHKAInfo(withSeparator.data(), withSeparator.size(), &info), HkaParse::Ok);
    EXPECT_STREQ(info.startTime, "Thu Jan  1 00:00:59 1970");
    // Fewer than four bytes after the fourth ';' hold no start time.
    const std::vector<BYTE> cut = infoText("a;b;c;1;", {1, 2, 3});
    ASSERT_EQ(parseHKAInfo(cut.data(), cut.size(), &info), HkaParse::Ok);
    EXPECT_TRUE(info.isNULL);
}

// The first character of the fourth part decides the status, so "1x" is still Running; an empty
// part or another digit gives Unknown, and extra separators do no harm.
TEST(HkaInfo, StatusWordsAndMissingParts) {
    struct Case {
        const char* parts;
        const char* status;
    } cases[] = {{"a;b;c;1x;", "Running"}, {"a;b;c;2;", "Stopped"}, {"a;b;c;0;", "Paused"},
                 {"a;b;c;7;", "Unknown"},  {"a;b;c;;", "Unknown"},  {"a;b;c;1;;;", "Running"}};
    for (const Case& c : cases) {
        const std::vector<BYTE> raw = infoText(c.parts, {1, 0, 0, 0, 0});
        HKAInfo info{};
        ASSERT_EQ(parseHKAInfo(raw.data(), raw.size(), &info), HkaParse::Ok) << c.parts;
        EXPECT_STREQ(info.status, c.status) << c.parts;
    }
    // Too few parts are no parse error: the result is Ok with isNULL set and the fields left
    // empty, so a caller must test both.
    const std::vector<BYTE> three = infoText("1.2;7;3;", {0, 0, 0, 0, 0});
    HKAInfo info{};
    ASSERT_EQ(parseHKAInfo(three.data(), three.size(), &info), HkaParse::Ok);
    EXPECT_TRUE(info.isNULL);
    EXPECT_STREQ(info.version, "");
}

TEST(HkaInfo, MalformedTexts) {
    HKAInfo info{};
    const BYTE four[4] = {'a', ';', 'b', ';'};
    EXPECT_EQ(parseHKAInfo(four, sizeof four, &info), HkaParse::Malformed);
    // A part may have up to 32 characters; the 33rd makes the whole text malformed instead of
    // being cut off.
    const std::vector<BYTE> ok32 = infoText(std::string(32, 'v') + ";b;c;1;", {0, 0, 0, 0, 0});
    ASSERT_EQ(parseHKAInfo(ok32.data(), ok32.size(), &info), HkaParse::Ok);
    EXPECT_EQ(std::string(info.version), std::string(32, 'v'));
    const std::vector<BYTE> bad33 = infoText(std::string(33, 'v') + ";b;c;1;", {0, 0, 0, 0, 0});
    EXPECT_EQ(parseHKAInfo(bad33.data(), bad33.size(), &info), HkaParse::Malformed);
}

TEST(HkaInfo, CalendarText) {
    EXPECT_EQ(ascTimeUtc(0), "Thu Jan  1 00:00:00 1970");
    EXPECT_EQ(ascTimeUtc(1798200000), "Fri Dec 25 12:00:00 2026");
    EXPECT_EQ(ascTimeUtc(951782400), "Tue Feb 29 00:00:00 2000");
    EXPECT_EQ(ascTimeUtc(0xFFFFFFFFu), "Sun Feb  7 06:28:15 2106");
    HKAInfo info{};
    const BYTE time4[4] = {0x00, 0x00, 0x00, 0x80};  // beyond 2038 on every build
    setLastUpdateTime(&info, time4);
    EXPECT_STREQ(info.lastUpdateTime, "Tue Jan 19 03:14:08 2038");
}

TEST(HkaMessage, KeyedMessageLayout) {
    const BYTE key[6] = {0x3C, 0xEC, 0xEF, 0x12, 0x34, 0x56};
    const std::vector<BYTE> rescan = buildKeyedMessage(key, 6, kHkaCmdRescan, nullptr, 0);
    // The length 0x0A stands at indexes 1 and 5 and counts what follows the seven-byte header:
    // '1', ';', six key bytes, ';' and the command, 10 in all. One byte of payload makes it 0x0B.
    const std::vector<BYTE> expectedRescan = {0x10, 0x0A, 0, 0, 0, 0x0A, 0, '1', ';', 0x3C,
                                              0xEC, 0xEF, 0x12, 0x34, 0x56, ';', 0x09};
    EXPECT_EQ(rescan, expectedRescan);
    const BYTE seconds = 60;
    const std::vector<BYTE> period = buildKeyedMessage(key, 6, kHkaCmdPeriod, &seconds, 1);
    ASSERT_EQ(period.size(), 18u);
    EXPECT_EQ(period[1], 0x0B);
    EXPECT_EQ(period[5], 0x0B);
    EXPECT_EQ(period[16], 0x02);
    EXPECT_EQ(period[17], 0x3C);
}

TEST(HkaMessage, KeyNeverHoldsZeroOrSeparator) {
    // 0x3B is ';', which separates the message parts, so it moves up to 0x3C, and zero becomes 1.
    // The neighbours 0x3A and 0x3C and the top value 0xFF must stay as they are.
    BYTE key[6] = {0x00, 0x3B, 0x3A, 0x3C, 0xFF, 0x01};
    adjustKey(key, 6);
    const BYTE expected[6] = {0x01, 0x3C, 0x3A, 0x3C, 0xFF, 0x01};
    EXPECT_EQ(std::memcmp(key, expected, 6), 0);
}

}  // namespace
