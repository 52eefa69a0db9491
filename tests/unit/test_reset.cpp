// The pure decisions of the restart and boot commands: which factory-default
// request a platform takes, the boot flags of each boot device index, the
// index word and its bound, and the boot device list.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "generic_util.h"
#include "varnolt_reset.h"

namespace {

using FR = FactoryRequest;

// Checks the choices that come before a restart, factory default or boot request is sent, without
// sending one. The platform code and the result of checkLatestGUID() choose the factory request.
// For a boot device, the typed word passes through parseBootIndex, then bootIndexBoundMessage, and
// then bootFlagsFor, which also needs to know from isNewBootOrder which device order applies. The
// printed device list has to match the indexes the bound check accepts.
struct FactoryCase {
    BYTE code;
    FR fd;   // -fd -d
    FR fdl;  // -fdl
    FR fde;  // -fde
};

TEST(FactoryRoute, FollowsThePlatformFamily) {
    // The rows sit at the edges of the families, such as 9 and 10, 12 and 13, or 116 and 117, so a
    // shifted range shows up. 255 is an ordinary code here and differs from kVersionUnknown.
    const FactoryCase cases[] = {
        {0, FR::Unsupported, FR::Unsupported, FR::Unsupported},
        {1, FR::Ipmi20Factory, FR::Ipmi20Factory, FR::Ipmi20Factory},
        {2, FR::Ipmi20PlusFactory, FR::Ipmi20PlusFactory, FR::Ipmi20PlusFactory},
        {3, FR::VendorFactory, FR::VendorFactoryLan, FR::VendorFactoryAll},
        {9, FR::VendorFactory, FR::VendorFactoryLan, FR::VendorFactoryAll},
        // The AMI codes: vendor request for -fd -d, 30h/41h forms for -fdl/-fde.
        {10, FR::VendorFactory, FR::AmiFactoryAll, FR::AmiFactoryLan},
        {12, FR::VendorFactory, FR::AmiFactoryAll, FR::AmiFactoryLan},
        {17, FR::VendorFactory, FR::AmiFactoryAll, FR::AmiFactoryLan},
        // Renesas: no factory default at all.
        {13, FR::Unsupported, FR::Unsupported, FR::Unsupported},
        {14, FR::Unsupported, FR::Unsupported, FR::Unsupported},
        {15, FR::VendorFactory, FR::VendorFactoryLan, FR::VendorFactoryAll},
        {16, FR::VendorFactory, FR::VendorFactoryLan, FR::VendorFactoryAll},
        {18, FR::VendorFactory, FR::VendorFactoryLan, FR::VendorFactoryAll},
        {25, FR::VendorFactory, FR::VendorFactoryLan, FR::VendorFactoryAll},
        {26, FR::VendorFactory, FR::VendorFactoryLan, FR::VendorFactoryAll},
        {80, FR::VendorFactory, FR::VendorFactoryLan, FR::VendorFactoryAll},
        {116, FR::VendorFactory, FR::VendorFactoryLan, FR::VendorFactoryAll},
        {117, FR::Unsupported, FR::Unsupported, FR::Unsupported},
        {kVersionUnknown, FR::Unsupported, FR::Unsupported, FR::Unsupported},
        {255, FR::VendorFactory, FR::VendorFactoryLan, FR::VendorFactoryAll},
    };
    // The global is changed for each row and put back at the end. Keep EXPECT in the loop: a
    // failing ASSERT would return early and leave the last code set for later tests.
    const BYTE saved = version;
    for (const FactoryCase& c : cases) {
        version = c.code;
        // checkLatestGUID() takes no argument, so the global must hold the row's code before it is
        // called.
        const bool latest = checkLatestGUID() != 0;
        EXPECT_EQ(factoryDefaultRequest(c.code, latest), c.fd) << int(c.code);
        // One function serves both options: true stands for -fdl, false for -fde.
        EXPECT_EQ(factoryDefaultAllRequest(c.code, latest, true), c.fdl) << int(c.code);
        EXPECT_EQ(factoryDefaultAllRequest(c.code, latest, false), c.fde) << int(c.code);
    }
    version = saved;
}

TEST(FactoryRoute, OnlyTheVendorRequestsAreVendorRequests) {
    EXPECT_TRUE(isVendorFactoryRequest(FR::VendorFactory));
    EXPECT_TRUE(isVendorFactoryRequest(FR::VendorFactoryLan));
    EXPECT_TRUE(isVendorFactoryRequest(FR::VendorFactoryAll));
    EXPECT_FALSE(isVendorFactoryRequest(FR::AmiFactoryAll));
    EXPECT_FALSE(isVendorFactoryRequest(FR::AmiFactoryLan));
    EXPECT_FALSE(isVendorFactoryRequest(FR::Ipmi20PlusFactory));
    EXPECT_FALSE(isVendorFactoryRequest(FR::Ipmi20Factory));
}

struct BootCase {
    BYTE index;
    BYTE flags;
    BYTE oldOrderDevice;
    BYTE newOrderDevice;
};

TEST(BootFlags, DeviceByteAndBootTypeByIndex) {
    // Indexes 0 to 8 use flags 80h; from 9 on, the UEFI entries add bit 5, giving A0h. The device
    // number sits from bit 2 upwards, so CD/DVD, 5, becomes 14h. The two orders differ only at 9
    // and 11, where 08h and 24h change places.
    const BootCase cases[] = {
        {0, 0x80, 0x00, 0x00},  {1, 0x80, 0x04, 0x04},  {2, 0x80, 0x08, 0x08},
        {3, 0x80, 0x14, 0x14},  {4, 0x80, 0x18, 0x18},  {5, 0x80, 0x24, 0x24},
        {6, 0x80, 0x2C, 0x2C},  {7, 0x80, 0x1C, 0x1C},  {8, 0x80, 0x20, 0x20},
        {9, 0xA0, 0x24, 0x08},  {10, 0xA0, 0x14, 0x14}, {11, 0xA0, 0x08, 0x24},
        {12, 0xA0, 0x2C, 0x2C}, {13, 0xA0, 0x20, 0x20}, {14, 0xA0, 0x04, 0x04},
    };
    for (const BootCase& c : cases) {
        BYTE flags = 0;
        // EEh is no device byte of the table, so an output left unwritten is noticed.
        BYTE device = 0xEE;
        // ASSERT, because after a refusal the two bytes below would be stale.
        ASSERT_TRUE(bootFlagsFor(c.index, false, &flags, &device)) << int(c.index);
        EXPECT_EQ(flags, c.flags) << int(c.index);
        EXPECT_EQ(device, c.oldOrderDevice) << int(c.index);
        ASSERT_TRUE(bootFlagsFor(c.index, true, &flags, &device)) << int(c.index);
        EXPECT_EQ(flags, c.flags) << int(c.index);
        EXPECT_EQ(device, c.newOrderDevice) << int(c.index);
    }
}

// A refused index must leave both outputs as they were.
TEST(BootFlags, NoDeviceBeyondIndex14) {
    BYTE flags = 0x11;
    BYTE device = 0x22;
    EXPECT_FALSE(bootFlagsFor(15, false, &flags, &device));
    EXPECT_FALSE(bootFlagsFor(255, true, &flags, &device));
    EXPECT_EQ(flags, 0x11);
    EXPECT_EQ(device, 0x22);
}

// The arguments are the completion code, the reply data and its length. Only the first data byte
// is compared with 2. The length must be checked before that: the empty reply points at a byte of
// 02h and still counts as the old order.
TEST(BootOrder, NewModeNeedsASuccessfulReplyOfTwoOrMore) {
    const BYTE two[] = {0x02};
    const BYTE three[] = {0x03, 0x00};
    const BYTE one[] = {0x01};
    const BYTE zero[] = {0x00};
    EXPECT_TRUE(isNewBootOrder(0, two, 1));
    EXPECT_TRUE(isNewBootOrder(0, three, 2));
    EXPECT_FALSE(isNewBootOrder(0, one, 1));
    EXPECT_FALSE(isNewBootOrder(0, zero, 1));
    EXPECT_FALSE(isNewBootOrder(0, two, 0));     // empty reply
    EXPECT_FALSE(isNewBootOrder(0xC1, two, 1));  // refused
}

struct IndexCase {
    const char* text;
    bool ok;
    long long value;
};

TEST(BootIndex, MustBeWhollyADecimalNumber) {
    // The parser checks form only: -1 and 15 pass here and are refused later by the bound check.
    // Numbers are decimal despite a leading zero; read as octal, 015 would be 13 and slip through
    // as a valid index.
    const IndexCase cases[] = {
        {"0", true, 0},
        {"14", true, 14},
        {"015", true, 15},
        {"-1", true, -1},
        {"4294967300", true, 4294967300LL},
        {"99999999999999999999", true, LLONG_MAX},
        {"", false, 0},
        {"x", false, 0},
        {"4x", false, 0},
        {"4 ", false, 0},
        {"0x4", false, 0},
        {"-", false, 0},
    };
    for (const IndexCase& c : cases) {
        long long value = -77;
        EXPECT_EQ(parseBootIndex(c.text, &value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

// A nullptr means the index is accepted; otherwise the result is the text to show.
TEST(BootIndex, BoundByPlatform) {
    const char* any = "Index out of bound! (0~14)";
    const char* uefiOnly = "Index out of bound! (0, 4, 9~14)";
    for (long long i = 0; i <= 14; ++i) EXPECT_EQ(bootIndexBoundMessage(i, 80), nullptr) << i;
    EXPECT_STREQ(bootIndexBoundMessage(15, 15), any);
    EXPECT_STREQ(bootIndexBoundMessage(-1, 80), any);
    // 4294967300 is 2^32 + 4. Narrowed to 32 bits or a byte before this check it would become 4, a
    // valid index, so the value must stay a long long until here.
    EXPECT_STREQ(bootIndexBoundMessage(4294967300LL, 80), any);
    EXPECT_STREQ(bootIndexBoundMessage(LLONG_MIN, 80), any);
    // Platform 47 has gaps in its range, so both the accepted and the refused indexes are listed,
    // including those next to each gap.
    const long long allowed47[] = {0, 4, 9, 10, 11, 12, 13, 14};
    for (long long i : allowed47) EXPECT_EQ(bootIndexBoundMessage(i, 47), nullptr) << i;
    const long long refused47[] = {-1, 1, 2, 3, 5, 6, 7, 8, 15, 4294967300LL};
    for (long long i : refused47) EXPECT_STREQ(bootIndexBoundMessage(i, 47), uefiOnly) << i;
}

// The text is compared exactly. From 10 on there is no space after the colon, which keeps the
// names of both columns aligned.
TEST(BootDeviceList, EveryDeviceOnMostPlatforms) {
    const std::string expected =
        "For reboot device index :\n"
        "0: Default boot device\n"
        "1: PXE             2: Hard-drive\n"
        "3: CD/DVD          4: Bios\n"
        "5: USB KEY         6: USB HDD\n"
        "7: USB Floppy      8: USB CD/DVD\n"
        "9: UEFI Hard-drive 10:UEFI CD/DVD\n"
        "11:UEFI USB KEY    12:UEFI USB HDD\n"
        "13:UEFI USB CD/DVD 14:UEFI PXE\n";
    EXPECT_EQ(bootDeviceListText(80), expected);
    EXPECT_EQ(bootDeviceListText(2), expected);
}

// Leaves out 1 to 3 and 5 to 8, the same indexes that bootIndexBoundMessage refuses for 47; change
// both together.
TEST(BootDeviceList, DefaultBiosAndUefiOnPlatform47) {
    EXPECT_EQ(bootDeviceListText(47),
              "For reboot device index :\n"
              "0: Default boot device\n"
              "4: Bios\n"
              "9: UEFI Hard-drive 10:UEFI CD/DVD\n"
              "11:UEFI USB KEY    12:UEFI USB HDD\n"
              "13:UEFI USB CD/DVD 14:UEFI PXE\n");
}

}  // namespace
