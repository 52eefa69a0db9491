// Power-supply requests against the simulated BMC: retries on a device that
// does not acknowledge, and the routines that no option reaches.
#include <gtest/gtest.h>

#include <string>

#include "orvipmi.h"
#include "pmbus_util.h"
#include "sim_fixture.h"

namespace {

class PmBusSim : public SimTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimTest::SetUp());
        // The bus number is a global that the routines put into the request, as the 07 after 06
        // 52.
        busID = 0x07;
    }
};

// 83h alone is sent again, up to three times in all, and an answer in between ends the retries. C0
// is returned after a single request.
TEST_F(PmBusSim, MasterWriteReadIsSentThreeTimesWhileNotAcknowledged) {
    BYTE b[2] = {0, 0};
    reply("06 52 07 7C 01 20 => 83");
    EXPECT_EQ(runPMBusCmd(0x7C, 1, 0x20, b, 1), 0x83);
    EXPECT_EQ(requests(), 3);

    // Clearing also restarts the request count, so the expected 2 does not include the three sends
    // above.
    ASSERT_EQ(control_("--clear"), 0);
    reply("06 52 07 7C 01 20 => 83 | 00 17");
    EXPECT_EQ(runPMBusCmd(0x7C, 1, 0x20, b, 1), 0x00);
    EXPECT_EQ(requests(), 2);
    EXPECT_EQ(b[0], 0x17);

    ASSERT_EQ(control_("--clear"), 0);
    reply("06 52 07 7C 00 EA 01 => 83");
    // A write, with read count 00, follows the same retry rule.
    const BYTE write[2] = {0xEA, 0x01};
    EXPECT_EQ(runRVQCmd(0x7C, 0, write, nullptr, 0), 0x83);
    EXPECT_EQ(requests(), 3);

    ASSERT_EQ(control_("--clear"), 0);
    reply("06 52 07 7C 01 20 => C0");
    EXPECT_EQ(runPMBusCmd(0x7C, 1, 0x20, b, 1), 0xC0);
    EXPECT_EQ(requests(), 1);
}

// Through the OEM bridge 83h is final after one send. A one-byte reply to a two-byte read is still
// a success, so a caller must preset the buffer to notice it.
TEST_F(PmBusSim, OemBridgeIsSentOnceAndTakesAShortReply) {
    BYTE b[2] = {0xAA, 0xAA};
    reply("30 70 79 03 07 7C 01 20 => 83");
    EXPECT_EQ(runOEMPMBusCmd(0x7C, 3, 1, 0x20, b, 1), 0x83);
    EXPECT_EQ(requests(), 1);

    reply("30 70 79 03 07 7C 02 88 => 00 3C");
    EXPECT_EQ(runOEMPMBusCmd(0x7C, 3, 2, 0x88, b, 2), 0x00);
    EXPECT_EQ(b[0], 0x3C);
    EXPECT_EQ(b[1], 0xAA);  // nothing beyond the reply is written
}

// The last byte is the SMBus CRC-8 over address, command and data: 78 01 80 gives AA and B0 03 00
// gives D5. The bus number and the read count are not part of it.
TEST_F(PmBusSim, WritesWithPacketErrorCode) {
    reply("06 52 => 00");
    EXPECT_EQ(writeByteWithPEC(0x78, 0x01, 0x80), 0x00);
    EXPECT_EQ(lastRequest(), "06 52 07 78 00 01 80 AA");

    reply("30 70 79 => 00");
    EXPECT_EQ(writeOEMByteWithPEC(0xB0, 5, 0x03, 0x00), 0x00);
    EXPECT_EQ(lastRequest(), "30 70 79 05 07 B0 00 03 00 D5");

    reply("06 52 07 7A 00 => CC");
    EXPECT_EQ(writeByteWithPEC(0x7A, 0x01, 0x00), 0xCC);
}

// Each test asks the partner address 10h away: B8 looks at A8, and A2 looks at B2. A status of 00
// confirms the B0 class and 80 denies it, while the A0 class is confirmed when the partner
// refuses.
TEST_F(PmBusSim, ClassTestsSendOnlyForTheirAddresses) {
    reply("06 52 07 A8 01 0C => 00 00");
    EXPECT_EQ(isB0Addr(0xB8), 1);
    EXPECT_EQ(lastRequest(), "06 52 07 A8 01 0C");
    EXPECT_EQ(slaveAddrFRU, 0xA8);

    reply("06 52 07 A8 01 0C => 00 80");
    EXPECT_EQ(isB0Addr(0xB8), 0);

    // Addresses outside a class are turned down without a request, so the count must stay the
    // same.
    const long before = requests();
    EXPECT_EQ(isB0Addr(0xB1), 0);
    EXPECT_EQ(isB0Addr(0x78), 0);
    EXPECT_EQ(isA0Addr(0xA8), 0);
    EXPECT_EQ(requests(), before);

    reply("06 52 07 B2 01 20 => C1");
    EXPECT_EQ(isA0Addr(0xA2), 1);
    EXPECT_EQ(lastRequest(), "06 52 07 B2 01 20");
}

TEST_F(PmBusSim, StatusByteOfAFruDeviceIsKeptOnFailure) {
    // 0x55 is a marker: a refused read must leave the caller's byte alone.
    BYTE status = 0x55;
    reply("06 52 07 70 01 0C => C0");
    EXPECT_EQ(getStatusByteFRU(0x70, &status), 0xC0);
    EXPECT_EQ(status, 0x55);
    reply("06 52 07 70 01 0C => 00 81");
    EXPECT_EQ(getStatusByteFRU(0x70, &status), 0x00);
    EXPECT_EQ(status, 0x81);
}

}  // namespace
