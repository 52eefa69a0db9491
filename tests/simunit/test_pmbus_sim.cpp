// Power-supply requests against the simulated BMC: retries on a device that
// does not acknowledge, and the routines that no option reaches.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "orvipmi.h"
#include "pmbus_util.h"

namespace {

using ControlFn = int (*)(const char*);
using CountFn = long (*)();
using LastFn = int (*)(unsigned char*, int);

class PmBusSim : public testing::Test {
protected:
    void SetUp() override {
        control_ = reinterpret_cast<ControlFn>(dlsym(RTLD_DEFAULT, "bmcsim_control"));
        count_ = reinterpret_cast<CountFn>(dlsym(RTLD_DEFAULT, "bmcsim_request_count"));
        last_ = reinterpret_cast<LastFn>(dlsym(RTLD_DEFAULT, "bmcsim_last_request"));
        ASSERT_NE(control_, nullptr) << "not running under the simulator";
        ASSERT_EQ(control_("--clear"), 0);
        ASSERT_EQ(control_("--reset-board"), 0);
        isValidate = 1;
        busID = 0x07;
    }
    void reply(const std::string& rule) { ASSERT_EQ(control_(("--reply " + rule).c_str()), 0); }
    long count() const { return count_(); }
    std::string last() const {
        unsigned char buf[256] = {0};
        last_(buf, sizeof buf);
        std::string line(reinterpret_cast<char*>(buf));
        return line.substr(0, line.find(" ;"));
    }

    ControlFn control_ = nullptr;
    CountFn count_ = nullptr;
    LastFn last_ = nullptr;
};

TEST_F(PmBusSim, MasterWriteReadIsSentThreeTimesWhileNotAcknowledged) {
    BYTE b[2] = {0, 0};
    reply("06 52 07 7C 01 20 => 83");
    EXPECT_EQ(runPMBusCmd(0x7C, 1, 0x20, b, 1), 0x83);
    EXPECT_EQ(count(), 3);

    ASSERT_EQ(control_("--clear"), 0);
    reply("06 52 07 7C 01 20 => 83 | 00 17");
    EXPECT_EQ(runPMBusCmd(0x7C, 1, 0x20, b, 1), 0x00);
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(b[0], 0x17);

    ASSERT_EQ(control_("--clear"), 0);
    reply("06 52 07 7C 00 EA 01 => 83");
    const BYTE write[2] = {0xEA, 0x01};
    EXPECT_EQ(runRVQCmd(0x7C, 0, write, nullptr, 0), 0x83);
    EXPECT_EQ(count(), 3);

    ASSERT_EQ(control_("--clear"), 0);
    reply("06 52 07 7C 01 20 => C0");
    EXPECT_EQ(runPMBusCmd(0x7C, 1, 0x20, b, 1), 0xC0);
    EXPECT_EQ(count(), 1);
}

TEST_F(PmBusSim, OemBridgeIsSentOnceAndTakesAShortReply) {
    BYTE b[2] = {0xAA, 0xAA};
    reply("30 70 79 03 07 7C 01 20 => 83");
    EXPECT_EQ(runOEMPMBusCmd(0x7C, 3, 1, 0x20, b, 1), 0x83);
    EXPECT_EQ(count(), 1);

    reply("30 70 79 03 07 7C 02 88 => 00 3C");
    EXPECT_EQ(runOEMPMBusCmd(0x7C, 3, 2, 0x88, b, 2), 0x00);
    EXPECT_EQ(b[0], 0x3C);
    EXPECT_EQ(b[1], 0xAA);  // nothing beyond the reply is written
}

TEST_F(PmBusSim, WritesWithPacketErrorCode) {
    reply("06 52 => 00");
    EXPECT_EQ(writeByteWithPEC(0x78, 0x01, 0x80), 0x00);
    EXPECT_EQ(last(), "06 52 07 78 00 01 80 AA");

    reply("30 70 79 => 00");
    EXPECT_EQ(writeOEMByteWithPEC(0xB0, 5, 0x03, 0x00), 0x00);
    EXPECT_EQ(last(), "30 70 79 05 07 B0 00 03 00 D5");

    reply("06 52 07 7A 00 => CC");
    EXPECT_EQ(writeByteWithPEC(0x7A, 0x01, 0x00), 0xCC);
}

TEST_F(PmBusSim, ClassTestsSendOnlyForTheirAddresses) {
    reply("06 52 07 A8 01 0C => 00 00");
    EXPECT_EQ(isB0Addr(0xB8), 1);
    EXPECT_EQ(last(), "06 52 07 A8 01 0C");
    EXPECT_EQ(slaveAddrFRU, 0xA8);

    reply("06 52 07 A8 01 0C => 00 80");
    EXPECT_EQ(isB0Addr(0xB8), 0);

    const long before = count();
    EXPECT_EQ(isB0Addr(0xB1), 0);
    EXPECT_EQ(isB0Addr(0x78), 0);
    EXPECT_EQ(isA0Addr(0xA8), 0);
    EXPECT_EQ(count(), before);

    reply("06 52 07 B2 01 20 => C1");
    EXPECT_EQ(isA0Addr(0xA2), 1);
    EXPECT_EQ(last(), "06 52 07 B2 01 20");
}

TEST_F(PmBusSim, StatusByteOfAFruDeviceIsKeptOnFailure) {
    BYTE status = 0x55;
    reply("06 52 07 70 01 0C => C0");
    EXPECT_EQ(getStatusByteFRU(0x70, &status), 0xC0);
    EXPECT_EQ(status, 0x55);
    reply("06 52 07 70 01 0C => 00 81");
    EXPECT_EQ(getStatusByteFRU(0x70, &status), 0x00);
    EXPECT_EQ(status, 0x81);
}

}  // namespace
