// The lockdown and IPv4-only pre-checks against the simulated BMC: the query
// each sends, and which answers stop the command.
#include <gtest/gtest.h>

#include <string>

#include "orvipmi.h"
#include "sim_fixture.h"
#include "varnolt.h"

namespace {

using PreCheck = SimTest;

TEST_F(PreCheck, LockdownQueryReadsTheModeByte) {
    reply("30 A0 35 00 => 00 01");
    // 0x5A is neither locked nor unlocked, so the 1 must come from the reply.
    BYTE mode = 0x5A;
    EXPECT_EQ(getSystemLockdownMode(&mode), 0);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(lastRequest(), "30 A0 35 00");
}

// A completion code 00 without data is turned into FF, so a caller that checks just the result
// never takes the unset byte for a mode.
TEST_F(PreCheck, LockdownQueryWithoutTheModeByteFails) {
    reply("30 A0 35 00 => 00");
    BYTE mode = 0x5A;
    EXPECT_EQ(getSystemLockdownMode(&mode), 0xFF);
    EXPECT_EQ(mode, 0x5A);
}

// The first data byte (11) is the parameter revision and the protocol follows it. A reply that
// ends after the revision fails with FF and leaves the caller's byte unchanged.
TEST_F(PreCheck, AddressProtocolQueryReadsTheByteAfterTheRevision) {
    reply("0C 02 01 33 00 00 => 00 11 02");
    BYTE protocol = 0x5A;
    EXPECT_EQ(getAddressProtocol(&protocol), 0);
    EXPECT_EQ(protocol, 2);
    EXPECT_EQ(lastRequest(), "0C 02 01 33 00 00");
    reply("0C 02 01 33 00 00 => 00 11");  // the revision alone
    protocol = 0x5A;
    EXPECT_EQ(getAddressProtocol(&protocol), 0xFF);
    EXPECT_EQ(protocol, 0x5A);
}

// Answers to the lockdown query that let the command go on.
TEST_F(PreCheck, LockdownGoesOnUnlessTheQueryReportsLocked) {
    // The value 1 after a completion code of 00 is what stops a command. Other values, refusals
    // and a missing byte let it go on, and in "FF 01" the byte is ignored because the query
    // failed.
    for (const char* answer : {"00 00", "00 02", "C1", "D4", "00", "FF 01"}) {
        SCOPED_TRACE(answer);
        reply(std::string("30 A0 35 00 => ") + answer);
        testing::internal::CaptureStderr();
        // Called in the test process itself: if the check stopped here, the whole test program
        // would end.
        checkSystemLockdownMode();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

// The anchored pattern requires this line to be the entire error output of the child process.
TEST_F(PreCheck, LockedSystemEndsWith16) {
    reply("30 A0 35 00 => 00 01");
    EXPECT_EXIT(checkSystemLockdownMode(), testing::ExitedWithCode(16),
                "^Since the system lock mode is turned on, the command cannot be executed.\n$");
}

// Protocols 1 and 2 go on, and so does a query that is refused or returns the revision alone.
TEST_F(PreCheck, AddressProtocolGoesOnUnlessIPv4Only) {
    for (const char* answer : {"00 11 01", "00 11 02", "C1", "80", "00 11"}) {
        SCOPED_TRACE(answer);
        reply(std::string("0C 02 01 33 00 00 => ") + answer);
        testing::internal::CaptureStderr();
        checkAddressfProtocol();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

// The protocol byte 00 means IPv4 only, and it is the one value that ends the run.
TEST_F(PreCheck, IPv4OnlyEndsWith11) {
    reply("0C 02 01 33 00 00 => 00 11 00");
    EXPECT_EXIT(checkAddressfProtocol(), testing::ExitedWithCode(11),
                "^Current protocol is IPv4 only\n$");
}

}  // namespace
