// The CPLD version sources and the routines that no option reaches (the CPLD
// version printer, the lockdown setter), against the simulated BMC.
#include <gtest/gtest.h>

#include <string>

#include "generic_util.h"
#include "orvipmi.h"
#include "sim_fixture.h"
#include "varnolt.h"
#include "varnolt_fw.h"

namespace {

// A GUID that no family claims: with the board's IPMI 2.0 capabilities the
// platform code becomes 2, whose CPLD is read by master write-read at 72h.
constexpr char kGenericGuid[] = "--set guid=00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF";

using FwSim = SimTest;

// No reply is set here, so both versions come from the simulated board's own values. The labels
// appear when the golden version can be read as well.
TEST_F(FwSim, CpldVersionWithTheGoldenImage) {
    std::string out, err;
    EXPECT_EQ(run(bmc_GetCPLDVersion, &out, &err), 0);
    EXPECT_EQ(out, "CPLD version       : 01.0A.03\nGolden CPLD version: 01.00.05\n");
    EXPECT_EQ(err, "");
}

TEST_F(FwSim, CpldVersionAloneWithoutAThreeByteGoldenReply) {
    // A refusal, two data bytes and four data bytes: the golden version counts with exactly three.
    // Without it the board's version is printed bare, with no label.
    for (const char* golden : {"C1", "00 01 00", "00 05 00 01 00"}) {
        SCOPED_TRACE(golden);
        reply(std::string("30 68 28 06 02 02 => ") + golden);
        std::string out, err;
        EXPECT_EQ(run(bmc_GetCPLDVersion, &out, &err), 0);
        EXPECT_EQ(out, "01.0A.03\n");
    }
}

// Both sources are refused here, the OEM query (30 68 29) and the master write-read (06 52). The
// result is 13 and nothing goes to standard output.
TEST_F(FwSim, NoCpldSourceIsNotSupported) {
    reply("30 68 29 => C1");
    reply("06 52 => 83");
    std::string out, err;
    EXPECT_EQ(run(bmc_GetCPLDVersion, &out, &err), 13);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "This command is not supported.\n");
}

// getIPMIVersion() must run first: it derives the global version from the GUID, and
// getMBCPLDBytes() picks its source by that. Register 2 goes to cpld[0] and register 0 to cpld[2].
TEST_F(FwSim, OlderBoardsReadRegistersTwoOneZero) {
    control(kGenericGuid);
    ASSERT_EQ(getIPMIVersion(), 0);
    ASSERT_EQ(version, 2);
    BYTE cpld[3] = {};
    getMBCPLDBytes(cpld);
    EXPECT_EQ(cpld[0], 0x02);
    EXPECT_EQ(cpld[1], 0x01);
    EXPECT_EQ(cpld[2], 0x07);
}

// The bytes AA BB CC are markers. Register 2 is read first, and its failure leaves the whole array
// as the caller filled it.
TEST_F(FwSim, OlderBoardsStopWhenRegisterTwoFails) {
    control(kGenericGuid);
    ASSERT_EQ(getIPMIVersion(), 0);
    reply("06 52 03 72 01 02 => C1");
    BYTE cpld[3] = {0xAA, 0xBB, 0xCC};
    getMBCPLDBytes(cpld);
    EXPECT_EQ(cpld[0], 0xAA);
    EXPECT_EQ(cpld[1], 0xBB);
    EXPECT_EQ(cpld[2], 0xCC);
}

// A refused register 1 and a register 0 reply without data are treated alike: the caller's byte
// stays, while the byte already read from register 2 is kept.
TEST_F(FwSim, OlderBoardsKeepTheBytesOfFailedLaterRegisters) {
    control(kGenericGuid);
    ASSERT_EQ(getIPMIVersion(), 0);
    reply("06 52 03 72 01 01 => C1");
    reply("06 52 03 72 01 00 => 00");  // no byte in the reply
    BYTE cpld[3] = {0xAA, 0xBB, 0xCC};
    getMBCPLDBytes(cpld);
    EXPECT_EQ(cpld[0], 0x02);
    EXPECT_EQ(cpld[1], 0xBB);
    EXPECT_EQ(cpld[2], 0xCC);
}

// The OEM reply carries the version in reverse order, so 33 22 11 is stored as 11 22 33.
TEST_F(FwSim, Platform24AsksTheOemQueryFirst) {
    control("--set guid=34 31 30 31 52 4F 4D 00 25 90 5A 3C 11 E6 B8 02");
    ASSERT_EQ(getIPMIVersion(), 0);
    ASSERT_EQ(version, 24);
    reply("30 68 29 => 00 33 22 11");
    BYTE cpld[3] = {};
    getMBCPLDBytes(cpld);
    EXPECT_EQ(cpld[0], 0x11);
    EXPECT_EQ(cpld[1], 0x22);
    EXPECT_EQ(cpld[2], 0x33);
}

TEST_F(FwSim, LockdownSetter) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(bmc_SetSystemLockdownMode(1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Done.\n");
    BYTE mode = 0;
    // The mode is read back from the simulated BMC, which has stored the set request, so the 1
    // does not come from a prepared reply.
    ASSERT_EQ(getSystemLockdownMode(&mode), 0);
    EXPECT_EQ(mode, 1);

    // The pattern leaves out the mode byte. The privilege refusal D4 ends as "not supported" with
    // 13, without a completion code in the text.
    reply("30 A0 35 01 => D4");
    testing::internal::CaptureStderr();
    EXPECT_EQ(bmc_SetSystemLockdownMode(0), 13);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "This command is not supported.\n");
}

}  // namespace
