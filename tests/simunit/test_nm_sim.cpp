// The bridged Node Manager request against the simulated BMC and the
// Management Engine on its IPMB.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "nm_util.h"
#include "orvipmi.h"
#include "sim_fixture.h"

namespace {

class NmSim : public SimTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimTest::SetUp());
        // The open interface is a global that outlives a test, so it is opened just when no
        // earlier test has done so.
        if (open_ipmi_drv != 1) initIPMIInterface();
        ASSERT_EQ(open_ipmi_drv, 1);
        // Set by hand, so that the request tests do not depend on discovery.
        nmSlaveAddress = 0x2C;
    }
};

// The 16 bytes of the reply include the completion code in buf[0], so data starts at buf[1]. The
// target address 0x44 set beforehand must be back afterwards, and the switch must be 0, or later
// requests would go to the bridge.
TEST_F(NmSim, ReplyFollowsTheSlotAndTheSwitchIsOffAfterwards) {
    reply("ipmb 2C 06 01 => 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");
    ipmb_target_addr = 0x44;
    BYTE buf[64] = {};
    DWORD length = 99;
    ASSERT_EQ(runNMCmd(0x06, 0x01, nullptr, 0, buf, sizeof buf, &length), 0);
    EXPECT_EQ(lastRequest(), "ipmb 2C 06 01");
    EXPECT_EQ(length, 16u);
    for (int p = 1; p <= 15; ++p) EXPECT_EQ(buf[p], p) << p;
    EXPECT_EQ(ipmb_switch, 0);
    EXPECT_EQ(ipmb_target_addr, 0x44);

    // The next request goes to the BMC on the system interface.
    reply("06 01 => 00 20");
    ReplyBuffer bmc{};
    DWORD bmcLength = 0;
    ASSERT_EQ(runIpmiCmd(kBmcSlaveAddr, 0x06, 0x01, nullptr, 0, bmc, &bmcLength), 0);
    EXPECT_EQ(lastRequest(), "06 01");
}

// The first answer is a refusal, the second a completion code with no data. Both set length to 0,
// so the lone code is not counted as 1.
TEST_F(NmSim, RefusalAndEmptyReply) {
    reply("ipmb 2C 06 04 => C1 | 00");
    BYTE buf[16] = {};
    DWORD length = 7;
    EXPECT_EQ(runNMCmd(0x06, 0x04, nullptr, 0, buf, sizeof buf, &length), 0xC1);
    EXPECT_EQ(length, 0u);
    length = 7;
    EXPECT_EQ(runNMCmd(0x06, 0x04, nullptr, 0, buf, sizeof buf, &length), 0);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(ipmb_switch, 0);
}

// Nine bytes with the completion code do not fit into eight. The exact error code is left open,
// but the switch must be off on this path too.
TEST_F(NmSim, AReplyLargerThanTheBufferFails) {
    reply("ipmb 2C 06 01 => 00 01 02 03 04 05 06 07 08");
    BYTE buf[8] = {};
    DWORD length = 0;
    EXPECT_NE(runNMCmd(0x06, 0x01, nullptr, 0, buf, sizeof buf, &length), 0);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(ipmb_switch, 0);
}

TEST_F(NmSim, RequestValuesCountTheReplyBytesWithoutTheSlot) {
    reply("ipmb 2C 06 04 => 00 55 00 | 00 55 00 | 00");
    const struct {
        std::size_t minReply;
        BYTE code;
        DWORD length;
    } kCases[] = {{2, 0x00, 3}, {3, 0xFF, 0}, {0, 0x00, 0}};
    for (const auto& c : kCases) {
        ReplyBuffer buf{};
        buf.fill(0xAA);
        DWORD length = 9;
        EXPECT_EQ(runNMCmd({0x06, 0x04, nullptr, 0, c.minReply}, buf, &length), c.code)
            << c.minReply;
        EXPECT_EQ(length, c.length) << c.minReply;
        if (c.length == 3) {
            EXPECT_EQ(buf[1], 0x55);
            EXPECT_EQ(buf[2], 0x00);
        } else {
            EXPECT_EQ(buf[0], 0xAA) << "nothing came to write";
        }
        EXPECT_EQ(ipmb_switch, 0);
    }
}

TEST_F(NmSim, DiscoveryFindsTheBoardsRecord) {
    // Undoes the preset of SetUp, so 0x2C can come from the discovery alone.
    nmSlaveAddress = 0;
    ASSERT_EQ(detectNM(), 0);
    EXPECT_EQ(nmSlaveAddress, 0x2C);
    EXPECT_EQ(nmChannel, 0x60);
    EXPECT_EQ(nmData[5], 0xC0);
    EXPECT_EQ(nmData[17], 0x1A);
}

}  // namespace
