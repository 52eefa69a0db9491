// The transport, detection and sleep helpers against the simulated driver and
// BMC.  The process runs under the launcher; each test sets up the replies it
// needs through the simulator's run-time controls.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "generic_util.h"
#include "orvipmi.h"
#include "sim_fixture.h"

namespace {

using ControlFn = SimTest::ControlFn;

// No reply in these tests carries this value as data, so a buffer byte that still reads 5Ah was
// not written.
constexpr BYTE kSentinel = 0x5A;
// A completion code of 00h, then 16 GUID bytes; the first six are the ASCII text 7001RO, which
// detection maps to platform code 15.
constexpr char kGuid7001[] = "06 37 => 00 37 30 30 31 52 4F 00 00 00 00 00 00 00 00 00 00";

// The IPMB switch and target are globals that reroute requests, so each test starts with both at
// 0.
class Transport : public SimTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimTest::SetUp());
        ipmb_switch = 0;
        ipmb_target_addr = 0;
    }
};

// Gives upper-case pairs separated by single spaces. The buffer b has room for a space, two digits
// and the terminator.
std::string hex(const BYTE* bytes, std::size_t n) {
    std::string s;
    char b[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", bytes[i]);
        s += b;
    }
    return s;
}

TEST_F(Transport, FullReplyOf99BytesWithoutTheCompletionCode) {
    std::string answer = "06 04 => 00";
    // The bytes run from 80h to E2h and are all different, so a copy shifted by one position
    // cannot pass.
    std::array<BYTE, 99> expected{};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        expected[i] = static_cast<BYTE>(0x80 + i);
        char b[4];
        std::snprintf(b, sizeof b, " %02X", expected[i]);
        answer += b;
    }
    reply(answer);
    std::array<BYTE, 100> buf;
    buf.fill(kSentinel);
    DWORD length = 1234;
    EXPECT_EQ(runIpmiCmd(kBmcSlaveAddr, 0x06, 0x04, nullptr, 0, buf, &length), 0);
    EXPECT_EQ(length, 99u);
    EXPECT_EQ(std::memcmp(buf.data(), expected.data(), 99), 0);
    EXPECT_EQ(buf[99], kSentinel);  // no terminator written after the data
}

TEST_F(Transport, FailuresAndEmptyRepliesLeaveTheBufferUntouched) {
    std::string tooLong = "06 04 => 00";
    // With its completion code this reply is 101 bytes long, one more than the 100 bytes that the
    // full-reply test shows to be accepted.
    for (int i = 0; i < 100; ++i) tooLong += " 11";
    const struct {
        const char* name;
        std::string answer;
        const char* mutate;
        BYTE cc;
    } rows[] = {
        {"completion code C1h", "06 04 => C1 01 02 03", nullptr, 0xC1},
        {"success without data", "06 04 => 00", nullptr, 0x00},
        {"reply longer than the receive area", tooLong, nullptr, 0xFF},
        {"completion code replaced by the BMC", "06 04 => 00 01 02", "cc:D5", 0xD5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each request function runs against freshly installed replies: the clear drops the
        // previous row's reply and mutation, which would otherwise carry over.
        const auto arm = [&] {
            control("--clear");
            reply(row.answer);
            if (row.mutate != nullptr) control(std::string("--mutate 0:") + row.mutate);
        };
        ReplyBuffer buf;
        // A nonzero start value shows that the call itself writes the 0 to the length instead of
        // leaving it alone.
        DWORD length = 1234;

        arm();
        buf.fill(kSentinel);
        EXPECT_EQ(runIpmiCmd(kBmcSlaveAddr, 0x06, 0x04, nullptr, 0, buf, &length), row.cc);
        EXPECT_EQ(length, 0u);
        EXPECT_EQ(buf[0], kSentinel);
        EXPECT_EQ(resp_data_len, 0);

        arm();
        buf.fill(kSentinel);
        length = 1234;
        EXPECT_EQ(runIpmiCmdWithResponseSizeCheck(kBmcSlaveAddr, 0x06, 0x04, nullptr, 0,
                                                  buf.data(), buf.size(), &length),
                  row.cc);
        EXPECT_EQ(length, 0u);
        EXPECT_EQ(buf[0], kSentinel);
    }
}

TEST_F(Transport, SizeCheckCopiesWhatFitsAndReportsTheFullLength) {
    reply("06 37 => 00 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F");
    std::array<BYTE, 8> small;
    small.fill(kSentinel);
    DWORD length = 0;
    // Size 4 is smaller than the array of 8, so the fifth byte can prove that copying stops at the
    // given size. The length still reports all 16 bytes, which is how a caller notices truncation.
    EXPECT_EQ(runIpmiCmdWithResponseSizeCheck(kBmcSlaveAddr, 0x06, 0x37, nullptr, 0, small.data(),
                                              4, &length),
              0);
    EXPECT_EQ(length, 16u);
    EXPECT_EQ(hex(small.data(), 5), "10 11 12 13 5A");

    length = 0;
    // A null buffer with a nonzero size and, below, a real buffer with size 0 both copy nothing,
    // yet the call succeeds and reports 16.
    EXPECT_EQ(runIpmiCmdWithResponseSizeCheck(kBmcSlaveAddr, 0x06, 0x37, nullptr, 0, nullptr, 16,
                                              &length),
              0);
    EXPECT_EQ(length, 16u);
    small.fill(kSentinel);
    length = 0;
    EXPECT_EQ(runIpmiCmdWithResponseSizeCheck(kBmcSlaveAddr, 0x06, 0x37, nullptr, 0, small.data(),
                                              0, &length),
              0);
    EXPECT_EQ(length, 16u);
    EXPECT_EQ(small[0], kSentinel);

    // The GUID request without the gate copies the same way.
    small.fill(kSentinel);
    length = 0;
    EXPECT_EQ(getSystemGUIDCommand(small.data(), 2, &length), 0);
    EXPECT_EQ(length, 16u);
    EXPECT_EQ(hex(small.data(), 3), "10 11 5A");
}

TEST_F(Transport, SendRequestRefusesAShortSuccess) {
    reply("30 A0 => 00 01");
    ReplyBuffer buf{};
    buf.fill(kSentinel);
    DWORD length = 99;
    const BYTE data[] = {0x35, 0x00};
    EXPECT_EQ(sendRequest({0x30, 0xA0, data, 2, 2}, buf, &length), 0xFF);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(buf[0], kSentinel);  // the short reply is not handed over
    EXPECT_EQ(sendRequest({0x30, 0xA0, data, 2, 1}, buf, &length), 0);
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(buf[0], 0x01);
    EXPECT_EQ(buf[1], kSentinel);
    control("--clear");
    reply("30 A0 => C9");
    length = 7;
    EXPECT_EQ(sendRequest({0x30, 0xA0, data, 2, 0}, buf, &length), 0xC9);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(buf[0], 0x01);
}

TEST_F(Transport, RequestsBeyond126DataBytesAreNeverSent) {
    reply("2E 01 => 00 AA");
    std::array<BYTE, 127> data{};
    data.fill(0x01);
    ReplyBuffer buf{};
    DWORD length = 7;
    const long before = requests();
    // The refusal is local: FFh comes back, the length is zeroed and the simulator's request count
    // stays the same.
    EXPECT_EQ(runIpmiCmd(kBmcSlaveAddr, 0x2E, 0x01, data.data(), 127, buf, &length), 0xFF);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(requests(), before);
    EXPECT_EQ(runIpmiCmd(kBmcSlaveAddr, 0x2E, 0x01, data.data(), 126, buf, &length), 0);
    EXPECT_EQ(requests(), before + 1);
    EXPECT_EQ(length, 1u);
}

TEST_F(Transport, IpmbAddressingWhileTheSwitchIsOn) {
    reply("2E 01 => 00 57 01 00");
    const BYTE data[] = {0x57, 0x01, 0x00};
    ReplyBuffer buf{};
    DWORD length = 0;
    ipmb_target_addr = 0x2C;
    ipmb_switch = 1;
    EXPECT_EQ(runIpmiCmdWithResponseSizeCheck(kBmcSlaveAddr, 0x2E, 0x01, data, 3, buf.data(),
                                              buf.size(), &length),
              0);
    // An EXPECT failure above does not return early, so the switch is turned off either way and
    // the second request goes direct.
    ipmb_switch = 0;
    // The logged line goes on after the semicolon, so only the part before it is compared. 2C is
    // the target address.
    EXPECT_EQ(lastRequestLine().substr(0, lastRequestLine().find(" ;")), "ipmb 2C 2E 01 57 01 00");
    EXPECT_EQ(length, 3u);

    EXPECT_EQ(runIpmiCmdWithResponseSizeCheck(kBmcSlaveAddr, 0x2E, 0x01, data, 3, buf.data(),
                                              buf.size(), &length),
              0);
    EXPECT_EQ(lastRequestLine().substr(0, lastRequestLine().find(" ;")), "2E 01 57 01 00");
}

TEST_F(Transport, MessageIdAdvancesPerRequest) {
    reply("06 04 => 00 55");
    ReplyBuffer buf{};
    DWORD length = 0;
    runIpmiCmd(kBmcSlaveAddr, 0x06, 0x04, nullptr, 0, buf, &length);
    const std::string first = lastRequestLine();
    runIpmiCmd(kBmcSlaveAddr, 0x06, 0x04, nullptr, 0, buf, &length);
    const std::string second = lastRequestLine();
    // Adding 3 skips the text id= itself, and atol stops at the first character that is not a
    // digit.
    const long id1 = std::atol(first.substr(first.find("id=") + 3).c_str());
    const long id2 = std::atol(second.substr(second.find("id=") + 3).c_str());
    EXPECT_EQ(id2, id1 + 1);
}

TEST_F(Transport, DeviceOpensOnceAndStaysOpen) {
    reply("06 04 => 00 55");
    ReplyBuffer buf{};
    DWORD length = 0;
    ASSERT_EQ(runIpmiCmd(kBmcSlaveAddr, 0x06, 0x04, nullptr, 0, buf, &length), 0);
    const int opened = fd;
    EXPECT_GE(opened, 0);
    EXPECT_EQ(open_ipmi_drv, 1);
    EXPECT_EQ(initKCS, 0);
    ASSERT_EQ(runIpmiCmd(kBmcSlaveAddr, 0x06, 0x04, nullptr, 0, buf, &length), 0);
    EXPECT_EQ(fd, opened);
}

// A missing device is found once: later requests fail without a new open,
// even when a node would open by then.
TEST_F(Transport, MissingDeviceIsNeverOpenedAgain) {
    // The value -1 makes the next request try to open the device. The attempt sets it to 0 whether
    // the open succeeds or fails, which is why a failure sticks.
    initKCS = -1;
    control("--no-device");
    reply("06 04 => 00 55");
    ReplyBuffer buf;
    buf.fill(kSentinel);
    DWORD length = 1234;
    const long before = requests();
    EXPECT_EQ(runIpmiCmd(kBmcSlaveAddr, 0x06, 0x04, nullptr, 0, buf, &length), 0xFF);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(buf[0], kSentinel);
    EXPECT_LT(fd, 0);
    EXPECT_EQ(open_ipmi_drv, 0);
    EXPECT_EQ(initKCS, 0);
    EXPECT_EQ(requests(), before);

    // This lifts the missing-device setting, so the failure that follows comes from the remembered
    // state and not from the driver.
    control("--clear");
    reply("06 04 => 00 55");
    const long afterClear = requests();
    length = 1234;
    EXPECT_EQ(runIpmiCmd(kBmcSlaveAddr, 0x06, 0x04, nullptr, 0, buf, &length), 0xFF);
    EXPECT_EQ(length, 0u);
    EXPECT_LT(fd, 0);
    EXPECT_EQ(requests(), afterClear);

    // Let the tests that follow open the device again.
    initKCS = -1;
    ASSERT_EQ(runIpmiCmd(kBmcSlaveAddr, 0x06, 0x04, nullptr, 0, buf, &length), 0);
    EXPECT_EQ(open_ipmi_drv, 1);
}

TEST_F(Transport, ValidationRunsOnceAtTheFirstGatedRequest) {
    // Clearing the flag makes the next gated request fetch the GUID first, which also fills in
    // version. The second request adds just itself, giving 3 in total.
    isValidate = 0;
    reply(kGuid7001);
    reply("06 04 => 00 55");
    ReplyBuffer buf{};
    DWORD length = 0;
    const long before = requests();
    EXPECT_EQ(runIpmiCmd(kBmcSlaveAddr, 0x06, 0x04, nullptr, 0, buf, &length), 0);
    EXPECT_EQ(requests(), before + 2);  // the GUID, then the request itself
    EXPECT_EQ(version, 15);
    EXPECT_EQ(runIpmiCmd(kBmcSlaveAddr, 0x06, 0x04, nullptr, 0, buf, &length), 0);
    EXPECT_EQ(requests(), before + 3);
    // The ungated request never starts it.
    isValidate = 0;
    EXPECT_EQ(runIpmiCmd2(kBmcSlaveAddr, 0x06, 0x04, nullptr, 0, buf, &length), 0);
    EXPECT_EQ(requests(), before + 4);
    EXPECT_EQ(isValidate, 0);
}

// Detection asks the BMC even when the first gated request is one the Node
// Manager bridge sends to the Management Engine.
TEST_F(Transport, ValidationRunsOutsideTheBridgesWindow) {
    isValidate = 0;
    version = 0;
    // Only the board's own BMC answers the GUID: sent over IPMB it would find
    // no device there, and detection would fall back to further requests.
    reply("ipmb 2C 2E 01 => 00 57 01 00");
    const BYTE data[] = {0x57, 0x01, 0x00};
    ReplyBuffer buf{};
    DWORD length = 0;
    const long before = requests();
    ipmb_target_addr = 0x2C;
    ipmb_switch = 1;
    EXPECT_EQ(runIpmiCmdWithResponseSizeCheck(kBmcSlaveAddr, 0x2E, 0x01, data, 3, buf.data(),
                                              buf.size(), &length),
              0);
    EXPECT_EQ(ipmb_switch, 1);  // the window is the caller's to close
    ipmb_switch = 0;
    EXPECT_EQ(version, 80);     // the default board's GUID, read from the BMC
    EXPECT_EQ(requests(), before + 2);
    EXPECT_EQ(lastRequest(), "ipmb 2C 2E 01 57 01 00");
}

// getIPMIVersion's fallback order, its result and the platform code.
TEST_F(Transport, DetectionFallbacks) {
    // The replies cover the GUID (37h), the capabilities asked with 81h, the device identity (01h)
    // and the capabilities asked with 01h. The result and the platform code are separate: when
    // every request fails the result is C3h, the device identity's code, while version becomes
    // 79h. In the last row the GUID spells 7001RO but has only 7 bytes, so it does not yield 15.
    const struct {
        const char* name;
        const char* guid;
        const char* capsPlus;
        const char* devid;
        const char* caps;
        BYTE result;
        BYTE code;
        long requests;
    } rows[] = {
        {"family GUID", kGuid7001, nullptr, nullptr, nullptr, 0, 15, 1},
        {"IPMI 2.0 capabilities", "06 37 => C1", "06 38 81 01 => 00 01 80 00 02", nullptr, nullptr,
         0, 2, 2},
        {"capabilities lacking the extended bit", "06 37 => C1", "06 38 81 01 => 00 01 00 00 02",
         nullptr, "06 38 01 01 => 00 01 00 00 00", 0, 0x79, 3},
        {"device identity of revision 2", "06 37 => C1", "06 38 81 01 => C1", "06 01 => 00 20 01 02",
         nullptr, 0, 2, 3},
        {"device identity of another revision", "06 37 => C1", "06 38 81 01 => C1",
         "06 01 => 00 20 01 03", "06 38 01 01 => 00 01 00 00 00", 0, 0x79, 4},
        {"every request failing", "06 37 => C1", "06 38 81 01 => CC", "06 01 => C3",
         "06 38 01 01 => D5", 0xC3, 0x79, 5},
        {"short GUID, capabilities and identity", "06 37 => 00 37 30 30 31 52 4F 00",
         "06 38 81 01 => 00 01 80 02", "06 01 => 00 20 02", "06 38 01 01 => C1", 0, 0x79, 5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        control("--clear");
        for (const char* answer : {row.guid, row.capsPlus, row.devid, row.caps})
            if (answer != nullptr) reply(answer);
        version = 0;
        const long before = requests();
        EXPECT_EQ(getIPMIVersion(), row.result);
        EXPECT_EQ(version, row.code);
        EXPECT_EQ(requests() - before, row.requests);
    }
}

TEST_F(Transport, PredicatesThatSendTheirOwnGuid) {
    // The two predicates are not opposites: A1 answers 0 to both and B1 answers 1 to both. Eight
    // GUID bytes are enough here for the family to be read, while three count as no GUID.
    const struct {
        const char* guid;
        int yd7;
        int beforeYd7;
        BYTE codeAfter;
    } rows[] = {
        {"06 37 => 00 45 31 30 31 52 4F 00 00", 0, 1, 34},    // E1
        {"06 37 => 00 46 31 30 31 52 4F 00 00", 1, 0, 35},    // F1
        {"06 37 => 00 41 31 30 31 52 4F 00 00", 0, 0, 30},    // A1
        {"06 37 => 00 42 31 30 31 52 4F 00 00", 1, 1, 31},    // B1
        {"06 37 => 00 30 32 30 31 52 4F 00 00", 1, 0, 36},    // 02
        {"06 37 => 00 37 30 30 31 52 4F 00 00", 0, 1, 15},    // 70
        {"06 37 => 00 30 30 30 31 52 4F 00 00", 0, 1, 5},     // Peppercon 00
        {"06 37 => 00 33 33 30 31 52 4F 00 00", 1, 0, 55},    // 33: above 62 no, not listed
        {"06 37 => 00 45 33 30 31 52 4F 00 00", 1, 0, 0xFF},  // E3: beyond the table
        {"06 37 => C1", 0, 0, 0},
        {"06 37 => 00 42 31", 0, 0, 0},  // too short to be a GUID
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.guid);
        control("--clear");
        reply(row.guid);
        EXPECT_EQ(isYd7Platform(), row.yd7);
        // isBeforeYd7 stores the code it finds. With a start value of 0, a failed or too short
        // GUID reply leaves 0 behind.
        version = 0;
        EXPECT_EQ(isBeforeYd7(), row.beforeYd7);
        EXPECT_EQ(version, row.codeAfter);
    }
}

TEST_F(Transport, SummarySupport) {
    const struct {
        const char* guid;
        int supported;
    } rows[] = {
        {"06 37 => 00 30 30 30 31 52 4F 00 00", 0},  // Peppercon 5
        {"06 37 => 00 44 30 30 31 52 4F 00 00", 0},  // AMI 17
        {"06 37 => 00 41 30 30 31 52 4F 00 00", 1},  // Renesas ATEN 13
        {"06 37 => 00 37 30 30 31 52 4F 00 00", 1},  // ATEN 15
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.guid);
        control("--clear");
        reply(row.guid);
        EXPECT_EQ(isSupportedIPMISummary(), row.supported);
    }
    control("--clear");
    reply("06 37 => C1");
    // The rule has no data bytes, so it matches both capability requests, with 81h and with 01h.
    // When no platform can be determined, the answer is 1, as for a supported one.
    reply("06 38 => C1");
    reply("06 01 => C1");
    EXPECT_EQ(isSupportedIPMISummary(), 1);  // detection failed
}

TEST(VirtualClock, SleepTakesWholeSeconds) {
    // These tests have no fixture, so they look up the simulator's control function themselves,
    // among the symbols loaded in the process. The null check ends the test when it is not there.
    const auto control = reinterpret_cast<ControlFn>(dlsym(RTLD_DEFAULT, "bmcsim_control"));
    ASSERT_NE(control, nullptr);
    ASSERT_EQ(control("--clock 1798200000"), 0);
    const struct {
        unsigned int ms;
        // Milliseconds are cut down to whole seconds, not rounded: 999 gives 0 and 1999 gives 1.
        time_t seconds;
    } rows[] = {{0, 0}, {500, 0}, {999, 0}, {1000, 1}, {1999, 1}, {2500, 2}, {60000, 60}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.ms);
        const time_t before = std::time(nullptr);
        orv_sleep(row.ms);
        EXPECT_EQ(std::time(nullptr) - before, row.seconds);
    }
}

TEST(VirtualClock, DateCalcReadsTheClock) {
    const auto control = reinterpret_cast<ControlFn>(dlsym(RTLD_DEFAULT, "bmcsim_control"));
    ASSERT_NE(control, nullptr);
    // The expected values are midnights in UTC; tzset makes the C library take up the new zone
    // before dateCalc runs.
    setenv("TZ", "UTC", 1);
    tzset();
    ASSERT_EQ(control("--clock 1798200000"), 0);  // 2026-12-25 12:00:00 UTC
    // Taking the 12 hours (43200 s) and one day (86400 s) from 1798200000 gives 1798070400.
    EXPECT_EQ(dateCalc("-d", 1), static_cast<time_t>(1798070400));  // 2026-12-24 00:00
    EXPECT_EQ(dateCalc("-y", 1), static_cast<time_t>(1766620800));  // 2025-12-25 00:00
    // 2027 has no 29 February, so going back a year from the leap day must land on the 28th and
    // not roll over to 1 March.
    ASSERT_EQ(control("--clock 1835438400"), 0);  // 2028-02-29 12:00:00 UTC
    EXPECT_EQ(dateCalc("-y", 1), static_cast<time_t>(1803772800));  // 2027-02-28 00:00
}

}  // namespace
