// The CPLD version sources and the routines that no option reaches (the CPLD
// version printer, the lockdown setter), against the simulated BMC.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "generic_util.h"
#include "orvipmi.h"
#include "varnolt.h"
#include "varnolt_fw.h"

namespace {

using ControlFn = int (*)(const char*);

// A GUID that no family claims: with the board's IPMI 2.0 capabilities the
// platform code becomes 2, whose CPLD is read by master write-read at 72h.
constexpr char kGenericGuid[] = "--set guid=00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF";

class FwSim : public testing::Test {
protected:
    void SetUp() override {
        control_ = reinterpret_cast<ControlFn>(dlsym(RTLD_DEFAULT, "bmcsim_control"));
        ASSERT_NE(control_, nullptr) << "not running under the simulator";
        ASSERT_EQ(control_("--clear"), 0);
        ASSERT_EQ(control_("--reset-board"), 0);
        isValidate = 1;
    }
    void reply(const std::string& rule) { ASSERT_EQ(control_(("--reply " + rule).c_str()), 0); }
    void control(const char* option) { ASSERT_EQ(control_(option), 0); }

    // Runs a handler, returning its status and what it printed.
    int run(int (*handler)(), std::string* out, std::string* err) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = handler();
        std::fflush(stdout);
        *out = testing::internal::GetCapturedStdout();
        *err = testing::internal::GetCapturedStderr();
        return status;
    }

    ControlFn control_ = nullptr;
};

TEST_F(FwSim, CpldVersionWithTheGoldenImage) {
    std::string out, err;
    EXPECT_EQ(run(bmc_GetCPLDVersion, &out, &err), 0);
    EXPECT_EQ(out, "CPLD version       : 01.0A.03\nGolden CPLD version: 01.00.05\n");
    EXPECT_EQ(err, "");
}

TEST_F(FwSim, CpldVersionAloneWithoutAThreeByteGoldenReply) {
    for (const char* golden : {"C1", "00 01 00", "00 05 00 01 00"}) {
        SCOPED_TRACE(golden);
        reply(std::string("30 68 28 06 02 02 => ") + golden);
        std::string out, err;
        EXPECT_EQ(run(bmc_GetCPLDVersion, &out, &err), 0);
        EXPECT_EQ(out, "01.0A.03\n");
    }
}

TEST_F(FwSim, NoCpldSourceIsNotSupported) {
    reply("30 68 29 => C1");
    reply("06 52 => 83");
    std::string out, err;
    EXPECT_EQ(run(bmc_GetCPLDVersion, &out, &err), 13);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "This command is not supported.\n");
}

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
    ASSERT_EQ(getSystemLockdownMode(&mode), 0);
    EXPECT_EQ(mode, 1);

    reply("30 A0 35 01 => D4");
    testing::internal::CaptureStderr();
    EXPECT_EQ(bmc_SetSystemLockdownMode(0), 13);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "This command is not supported.\n");
}

}  // namespace
