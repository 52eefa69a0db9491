// Address text and record conversions of the network area, and the pure
// decisions of the network commands.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "generic_util.h"
#include "varnolt_lan.h"

namespace {

using Record4 = std::array<BYTE, 4>;

// An address text and whether it is accepted. The record is compared only for accepted texts.
struct IPv4Case {
    const char* text;
    bool ok;
    Record4 record;
};

// The text is split at the dots, empty pieces are skipped, and the first four pieces must be plain
// decimal digits with a value up to 255. So 1..2.3.4 still has four pieces, but 1.2.3. has only
// three and is refused. Leading zeros don't switch to octal. 4294967296 is 2^32 and would pass as
// 0 if the value wrapped at 32 bits.
TEST(IPv4Text, ToRecord) {
    const IPv4Case cases[] = {
        {"192.168.1.10", true, {0xC0, 0xA8, 0x01, 0x0A}},
        {"0.0.0.0", true, {0, 0, 0, 0}},
        {"255.255.255.255", true, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"001.002.003.004", true, {1, 2, 3, 4}},
        // Pieces after the fourth are not looked at; empty pieces are skipped.
        {"1.2.3.4.5", true, {1, 2, 3, 4}},
        {"1.2.3.4.999", true, {1, 2, 3, 4}},
        {"1..2.3.4", true, {1, 2, 3, 4}},
        {".1.2.3.4.", true, {1, 2, 3, 4}},
        {"192.168.1", false, {}},
        {"1.2.3.", false, {}},
        {"", false, {}},
        {"....", false, {}},
        {"256.1.1.1", false, {}},
        {"1.1.1.256", false, {}},
        {"4294967296.1.1.1", false, {}},
        {"99999999999999999999999999.1.1.1", false, {}},
        {"1.2.3.-4", false, {}},
        {"+1.2.3.4", false, {}},
        {"1.2.3.4 ", false, {}},
        {" 1.2.3.4", false, {}},
        {"1.2.3.4x", false, {}},
        {"0x1.2.3.4", false, {}},
        {"1,2,3,4", false, {}},
    };
    for (const IPv4Case& c : cases) {
        Record4 record = {0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_EQ(ip_addr2ip_record(c.text, record.data()), c.ok ? 0 : 1) << c.text;
        if (c.ok) {
            EXPECT_EQ(record, c.record) << c.text;
        } else {
            EXPECT_EQ(record, (Record4{0xEE, 0xEE, 0xEE, 0xEE})) << "record touched: " << c.text;
        }
    }
}

// One piece of 100000 digits must neither overflow the value nor a buffer, and runs of dots of
// that length are just empty pieces. The record is shared by the calls, so each success is
// followed by a check for its own new values.
TEST(IPv4Text, VeryLongTextIsRefusedWithoutOverflow) {
    const std::string digits(100000, '9');
    Record4 record{};
    EXPECT_EQ(ip_addr2ip_record(("1.2.3." + digits).c_str(), record.data()), 1);
    const std::string dots(100000, '.');
    EXPECT_EQ(ip_addr2ip_record((dots + "1.2.3.4" + dots).c_str(), record.data()), 0);
    EXPECT_EQ(record, (Record4{1, 2, 3, 4}));
    // The value decides, not the digit count: a long run of leading zeros is fine.
    const std::string zeros(100000, '0');
    EXPECT_EQ(ip_addr2ip_record(("1.2.3." + zeros + "255").c_str(), record.data()), 0);
    EXPECT_EQ(record, (Record4{1, 2, 3, 255}));
    EXPECT_EQ(ip_addr2ip_record(("1.2.3." + zeros + "256").c_str(), record.data()), 1);
    // Pieces after the fourth are not looked at, however long.
    EXPECT_EQ(ip_addr2ip_record(("9.8.7.6." + digits).c_str(), record.data()), 0);
    EXPECT_EQ(record, (Record4{9, 8, 7, 6}));
}

// The widest address has 15 characters, which leaves one of the sixteen bytes for the terminator.
// The X filling exposes a missing one. The second call writes a shorter text over the longer one,
// so the terminator has to be placed anew rather than left over from the first call.
TEST(IPv4Text, FromRecordIsTerminatedInSixteenBytes) {
    char text[kIPv4TextSize];
    std::memset(text, 'X', sizeof text);
    const BYTE widest[] = {255, 255, 255, 255};
    ip_record2ip_addr(widest, text);
    EXPECT_STREQ(text, "255.255.255.255");
    const BYTE some[] = {10, 0, 0, 5};
    ip_record2ip_addr(some, text);
    EXPECT_STREQ(text, "10.0.0.5");
}

// An address from the 2001:db8 documentation range, high byte first. Both directions of the
// conversion are checked against it.
const BYTE kDocAddress[16] = {0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};

// The accepted form is eight groups of four hexadecimal digits with colons between them, 39
// characters in all, and upper and lower case may be mixed. The last address has a different digit
// in each group, so groups stored in the wrong order would show at the first or last byte.
TEST(IPv6Text, FullFormInEitherCaseIsAccepted) {
    for (const char* text : {"2001:0db8:0000:0000:0000:0000:0000:0001",
                             "2001:0DB8:0000:0000:0000:0000:0000:0001",
                             "2001:0Db8:0000:0000:0000:0000:0000:0001"}) {
        BYTE record[16] = {};
        ASSERT_EQ(ipv6_addr2ip_record(text, record), 0) << text;
        EXPECT_EQ(0, std::memcmp(record, kDocAddress, 16)) << text;
    }
    BYTE record[16] = {};
    ASSERT_EQ(ipv6_addr2ip_record("FFFF:EEEE:DDDD:CCCC:BBBB:AAAA:9999:8888", record), 0);
    EXPECT_EQ(record[0], 0xFF);
    EXPECT_EQ(record[15], 0x88);
}

// A length check alone isn't enough: the forms with a bad digit, dashes, a sign or a radix prefix
// also have 39 characters. The sign and the prefix matter because strtol in base 16 would accept
// +001 and 0x01 as a group.
TEST(IPv6Text, EveryOtherFormIsRefusedAndTheRecordKept) {
    const std::string longText(5000, 'a');
    const char* refused[] = {
        "",
        "2001:db8::1",
        "2001:0DB8:0:0:0:0:0:1",
        "::1",
        "2001:0db8:0000:0000:0000:0000:0000",            // seven groups
        "2001:0db8:0000:0000:0000:0000:0000:0001:0002",  // nine groups
        "2001:0db8:0000:0000:0000:0000:0000:0001 ",      // trailing blank
        " 2001:0db8:0000:0000:0000:0000:0000:0001",      // leading blank
        "2001:0db8:0000:0000:0000:0000:0000:00012",      // five digits
        "2001:0db8:0000:0000:0000:0000:0000:000g",       // not hexadecimal
        "2001-0db8-0000-0000-0000-0000-0000-0001",       // wrong separator
        "2001:0db8:0000:0000:0000:ffff:1.2.3.4",         // embedded IPv4
        "+001:0db8:0000:0000:0000:0000:0000:0001",       // sign
        "0x01:0db8:0000:0000:0000:0000:0000:0001",       // radix prefix
        longText.c_str(),
    };
    for (const char* text : refused) {
        BYTE record[16];
        std::memset(record, 0xEE, sizeof record);
        EXPECT_EQ(ipv6_addr2ip_record(text, record), 1) << text;
        // The group 000g is wrong only in its very last character, so the whole text has to be
        // checked before the first byte is stored.
        for (BYTE b : record) EXPECT_EQ(b, 0xEE) << text;
    }
}

// The output is one of the forms accepted above, so a record turned into text can be read back.
// The buffer needs one byte more than the 39 characters for the terminator.
TEST(IPv6Text, FromRecordIsThirtyNineUpperCaseCharactersTerminated) {
    char text[kIPv6TextSize];
    std::memset(text, 'X', sizeof text);
    EXPECT_EQ(ipv6_record2ipv6_addr(kDocAddress, text), 0);
    EXPECT_STREQ(text, "2001:0DB8:0000:0000:0000:0000:0000:0001");
    EXPECT_EQ(std::strlen(text), kIPv6TextLength);
}

// There is no record here because the accepted texts all spell the same address.
struct MacCase {
    const char* text;
    bool ok;
};

// Two forms are accepted: 17 characters with a colon after every second digit, or twelve digits
// alone. The rows 0030:48ABCDEF:::: and 003048ABCDEF::::: have 17 characters, twelve digits and
// five colons, so counting would let them pass and only the positions tell them apart. As with the
// other conversions, a refused text must leave the record untouched.
TEST(MacText, ToRecord) {
    const BYTE expected[6] = {0x00, 0x30, 0x48, 0xAB, 0xCD, 0xEF};
    const std::string longText(3000, 'A');
    const MacCase cases[] = {
        {"00:30:48:AB:cd:EF", true},
        {"003048ABCDEF", true},
        {"003048abcdef", true},
        {"00-30-48-AB-CD-EF", false},
        {"0:30:48:AB:CD:EF", false},      // 16 characters
        {"0030:48ABCDEF::::", false},     // colon at position 4
        {"003048ABCDEF:::::", false},     // twelve digits, then colons only
        {"00:30:48:AB:CD:EF0", false},    // 18 characters
        {"00:30:48:AB:CD:E", false},      // 16 characters
        {"0030.48AB.CDEF", false},
        {"00:30:48:AB:CD:EG", false},
        {"00303048ABCDEF000", false},     // 17 digits
        {":0:30:48:AB:CD:EF", false},
        {"", false},
        {"003048ABCDE", false},
        {"003048ABCDEF0", false},
        {longText.c_str(), false},
    };
    for (const MacCase& c : cases) {
        BYTE record[6];
        std::memset(record, 0xEE, sizeof record);
        EXPECT_EQ(mac_addr2mac_record(c.text, record), c.ok ? 0 : 1) << c.text;
        if (c.ok) {
            EXPECT_EQ(0, std::memcmp(record, expected, 6)) << c.text;
        } else {
            for (BYTE b : record) EXPECT_EQ(b, 0xEE) << c.text;
        }
    }
}

// The text has 17 characters and a terminator, with upper-case digits and colons, whichever
// accepted form the record was read from.
TEST(MacText, FromRecordIsTerminatedInEighteenBytes) {
    char text[kMacTextSize];
    std::memset(text, 'X', sizeof text);
    const BYTE record[6] = {0x00, 0x30, 0x48, 0xAB, 0xCD, 0xEF};
    mac_record2mac_addr(record, text);
    EXPECT_STREQ(text, "00:30:48:AB:CD:EF");
}

// A prefix runs from 1 to 128, which leaves 0 free to mark the refused rows. A leading blank or
// plus sign is accepted, as strtol would, but anything after the number is refused, even a single
// blank.
TEST(IPv6Prefix, RangeAndTrailingCharacters) {
    struct Case {
        const char* text;
        int value;  // 0: refused
    };
    const Case cases[] = {
        {"64", 64},  {"1", 1},     {"128", 128}, {" 64", 64}, {"+64", 64}, {"0", 0},
        {"129", 0},  {"-1", 0},    {"64a", 0},   {"64 ", 0},  {"", 0},     {"abc", 0},
        {"4294967360", 0},  // 64 more than 2^32: no wrap to 64
        {"99999999999999999999999", 0},
    };
    for (const Case& c : cases) {
        BYTE prefix = 0;
        EXPECT_EQ(parseIPv6Prefix(c.text, &prefix), c.value != 0) << c.text;
        if (c.value != 0) {
            EXPECT_EQ(prefix, c.value) << c.text;
        }
    }
}

// The test library runs the call in a child process, so the exit ends only that process. The
// pattern is matched against standard error, which means the message has to be written there.
TEST(IPv6Prefix, CheckEndsTheProcessWithTwelve) {
    EXPECT_EXIT(ipv6PrefixCheck("0"), ::testing::ExitedWithCode(12), "Prefix format error\\.");
    EXPECT_EXIT(ipv6PrefixCheck("64a"), ::testing::ExitedWithCode(12), "Prefix format error\\.");
}

// Channels 1 to 15 are valid, and unlike the prefix, text after the number is ignored: 2x is 2.
// Cut down to one byte before the check, 257 and -255 would both become 1, and 4294967298, which
// is 2^32 + 2, would become 2. Text without a number reads as 0 and fails the range check.
TEST(LanChannel, WholeValueIsCheckedBeforeNarrowing) {
    struct Case {
        const char* text;
        int channel;  // 0: refused
    };
    const Case cases[] = {
        {"1", 1}, {"2", 2}, {"3", 3}, {"15", 15}, {"2x", 2},  // strtol reading
        {"0", 0}, {"16", 0}, {"257", 0}, {"-255", 0}, {"abc", 0}, {"", 0},
        {"4294967298", 0},
    };
    for (const Case& c : cases) {
        BYTE channel = 0;
        EXPECT_EQ(parseLanChannel(c.text, &channel), c.channel != 0) << c.text;
        if (c.channel != 0) {
            EXPECT_EQ(channel, c.channel) << c.text;
        }
    }
}

// Byte 0 has one bit for each of the modes 0 to 7, and bit 0 of byte 1 stands for mode 8. 0Bh has
// bits 0, 1 and 3 set, so mode 2 is refused, and 87h has bit 7 set for mode 7. A one-byte reply
// can't offer mode 8.
TEST(LanMode, SettableByCapability) {
    const BYTE none[] = {0x00};
    const BYTE eleven[] = {0x0B, 0x01};
    const BYTE oneByte[] = {0x87};
    const BYTE noEight[] = {0xFF, 0x00};
    // Capability byte 0 of 0: every mode 0..7; mode 8 needs byte 1.
    for (int m = 0; m <= 7; ++m) EXPECT_TRUE(isLanModeSettable(none, 1, m)) << m;
    EXPECT_FALSE(isLanModeSettable(none, 1, 8));
    EXPECT_TRUE(isLanModeSettable(eleven, 2, 0));
    EXPECT_TRUE(isLanModeSettable(eleven, 2, 1));
    EXPECT_FALSE(isLanModeSettable(eleven, 2, 2));
    EXPECT_TRUE(isLanModeSettable(eleven, 2, 3));
    EXPECT_TRUE(isLanModeSettable(eleven, 2, 8));
    EXPECT_TRUE(isLanModeSettable(oneByte, 1, 7));
    EXPECT_FALSE(isLanModeSettable(oneByte, 1, 8));
    EXPECT_FALSE(isLanModeSettable(noEight, 2, 8));
    // The byte in the array is 0, which would allow mode 0. With a length of 0 it must not be
    // looked at, and the answer is no.
    EXPECT_FALSE(isLanModeSettable(none, 0, 0));  // empty reply
    // The mode is compared at full width. Narrowed first, 256 and 4294967296 would become 0, a
    // mode this capability allows. A negative mode has to be turned away before it is used as a
    // bit number, since shifting by it is undefined.
    for (long long m : {-1LL, 9LL, 256LL, 4294967296LL}) {
        EXPECT_FALSE(isLanModeSettable(noEight, 2, m)) << m;
    }
}

// Speed and duplex are looked up with the same code, so 4 reads as 100M and Full Duplex together.
// Code 9 is Reserved, while 0 and codes from 10 up are Unknown.
TEST(LinkStatusText, Tables) {
    EXPECT_STREQ(sharePortSpeedName(4), "100M");
    EXPECT_STREQ(sharePortDuplexName(4), "Full Duplex");
    EXPECT_STREQ(sharePortSpeedName(5), "100M");
    EXPECT_STREQ(sharePortDuplexName(1), "Half Duplex");
    EXPECT_STREQ(sharePortSpeedName(8), "10G");
    EXPECT_STREQ(sharePortSpeedName(9), "Reserved");
    EXPECT_STREQ(sharePortDuplexName(9), "Reserved");
    EXPECT_STREQ(sharePortSpeedName(0), "Unknown");
    EXPECT_STREQ(sharePortSpeedName(10), "Unknown");
    EXPECT_STREQ(sharePortDuplexName(255), "Unknown");
    // With a first argument of 0 the second is ignored: 6 gives Auto Negotiation here but 1G Full
    // Duplex when the first is 1. Only then does the second argument select a speed, and 0 and 7
    // lie just outside its range.
    EXPECT_STREQ(linkConfigurationName(0, 6), "Auto Negotiation");
    EXPECT_STREQ(linkConfigurationName(1, 1), "10M Half Duplex");
    EXPECT_STREQ(linkConfigurationName(1, 6), "1G Full Duplex");
    EXPECT_STREQ(linkConfigurationName(1, 7), "Unknown");
    EXPECT_STREQ(linkConfigurationName(1, 0), "Unknown");
    EXPECT_STREQ(linkInterfaceName(2), "Failover");
    EXPECT_STREQ(linkInterfaceName(3), "Unknown");
    // The active interface is worded Share, while lanInterfaceName says Shared for the same
    // number, so the two tables can't be merged without changing the output.
    EXPECT_STREQ(linkActiveInterfaceName(1), "Share");
    EXPECT_STREQ(linkActiveInterfaceName(2), "Unknown");
    EXPECT_STREQ(lanInterfaceName(1), "Shared");
    EXPECT_STREQ(lanInterfaceName(3), "Unknown");
    EXPECT_STREQ(dedicatedSpeedName(3), "10G");
    EXPECT_STREQ(dedicatedSpeedName(4), "Unknown");
    EXPECT_STREQ(linkStateName(2), "Unknown");
}

TEST(ThreeLanPlatform, OnlyTheThreeCodes) {
    // Every byte value is tried, so a code added to the function by mistake fails here. The
    // counter is an int because a one-byte counter would wrap before reaching 256 and the loop
    // would not end.
    for (int code = 0; code < 256; ++code) {
        const bool expected = code == 71 || code == 72 || code == 87;
        EXPECT_EQ(isThreeLanPlatform(static_cast<BYTE>(code)), expected) << code;
    }
}

}  // namespace
