// The program-wide messages, the KCS privilege report and the exits of the
// core, against the simulated BMC.
#include <gtest/gtest.h>

#include <string>

#include "generic_util.h"
#include "orvipmi.h"
#include "sim_fixture.h"
#include "varnolt.h"

namespace {

// These tests read no board values: the board is not reloaded.
class Messages : public SimTest {
protected:
    Messages() : SimTest(Board::keep) {}
};

// The three printers share one signature, so a table of function pointers can drive them. The same
// name and code C1 show that just the opening words differ.
TEST_F(Messages, TextsOfTheHelpers) {
    const struct {
        void (*print)(const char*, BYTE);
        const char* expected;
    } rows[] = {
        {printGetErrorMessage, "Failed to get the LAN MAC. Completion Code=C1h\n"},
        {printSetErrorMessage, "Failed to set the LAN MAC. Completion Code=C1h\n"},
        {printOtherErrorMessage, "LAN MAC. Completion Code=C1h\n"},
    };
    for (const auto& row : rows) {
        testing::internal::CaptureStderr();
        row.print("LAN MAC", 0xC1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), row.expected);
    }
    // One capture spans both calls, so their order and line ends are checked together.
    testing::internal::CaptureStderr();
    printNotSupportedMessage();
    printOtherNotSupportedMessage("fan mode");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "This command is not supported.\nThis fan mode is not supported.\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(doneAndReturnZero(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Done.\n");
}

// On D4 the printer sends a query of its own (30 82 40) and names the level from the data byte: 4,
// 3 and 2 have names, while 5 or a missing byte gives "Unknown". If the query itself is refused
// with D4 the level is "Callback"; after C1 or FF the extra line is left out.
TEST_F(Messages, InsufficientPrivilegeAddsTheKcsLevel) {
    const struct {
        const char* kcsReply;
        const char* line;
    } rows[] = {
        {"30 82 40 => 00 04", "The KCS control privilege level is \"Administrator\".\n"},
        {"30 82 40 => 00 03", "The KCS control privilege level is \"Operator\".\n"},
        {"30 82 40 => 00 02", "The KCS control privilege level is \"User\".\n"},
        {"30 82 40 => 00 05 01", "The KCS control privilege level is \"Unknown\".\n"},
        {"30 82 40 => 00", "The KCS control privilege level is \"Unknown\".\n"},
        {"30 82 40 => D4", "The KCS control privilege level is \"Callback\".\n"},
        {"30 82 40 => C1", ""},
        {"30 82 40 => FF", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kcsReply);
        // Drops the reply of the previous row, so each row is answered by its own.
        ASSERT_EQ(control_("--clear"), 0);
        reply(row.kcsReply);
        testing::internal::CaptureStderr();
        printSetErrorMessage("user name", 0xD4);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("Failed to set the user name. Completion Code=D4h\n") + row.line);
    }
}

// With the GUID (06 37), the authentication capabilities (06 38) and the device ID (06 01) all
// refused, the message carries the device ID's code, C3. EXPECT_EXIT runs the call in a child
// process, so the exit does not end the test program.
TEST_F(Messages, IdentityPreCheckEndsTheRunWhenDetectionFails) {
    reply("06 37 => C1");
    reply("06 38 => C1");
    reply("06 01 => C3");
    EXPECT_EXIT(confirmIPMIFirmwareRev(), testing::ExitedWithCode(11),
                "^Failed to get the IPMI Firmware Revision. Completion Code=C3h\n$");
}

TEST_F(Messages, IdentityPreCheckSetsTheCode) {
    reply("06 37 => 00 36 34 30 31 52 4F 00 00 00 00 00 00 00 00 00 00");
    // Cleared first, so the 71 must come from this call and not from a platform detected earlier.
    version = 0;
    confirmIPMIFirmwareRev();
    EXPECT_EQ(version, 71);
}

TEST_F(Messages, UnknownErrorExits) {
    EXPECT_EXIT(printUnknownErrorAndExit(), testing::ExitedWithCode(11), "^Unknown Error.\n$");
}

// The simulated user ID 1000 is not root. The run ends with 42, a status of its own, instead of
// handing a completion code back to the caller.
TEST_F(Messages, NotRootEndsBeforeTheRequest) {
    ASSERT_EQ(control_("--uid 1000"), 0);
    ReplyBuffer buf{};
    DWORD length = 0;
    EXPECT_EXIT(runIpmiCmd(kBmcSlaveAddr, 0x06, 0x01, nullptr, 0, buf, &length),
                testing::ExitedWithCode(42), "^Please use root permission to launch VARNOLT.\n$");
}

// This printer returns to its caller, so the check runs in the same process, without EXPECT_EXIT.
TEST_F(Messages, FailedToOpenNamesTheFile) {
    testing::internal::CaptureStderr();
    printFailedToOpenMessage("bmc.bin");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to open bmc.bin.\n");
}

}  // namespace
