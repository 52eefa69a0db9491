// The FRU paths that no command takes (the EEPROM behind master write-read,
// the mid-plane FRU behind the OEM request, the SEL time), and a field write
// cut into by a terminating signal, against the simulated BMC.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "fru_util.h"
#include "orvipmi.h"
#include "sim_fixture.h"
#include "varnolt_fru.h"

namespace {

// The FRU routines work on globals, so each test starts with empty records, an empty image and an
// EEPROM size of 0, whatever ran before it.
class FruSim : public SimTest {
protected:
    void SetUp() override {
        // A fatal failure in the base SetUp returns from that function alone; the macro makes this
        // one return as well.
        ASSERT_NO_FATAL_FAILURE(SimTest::SetUp());
        std::memset(&fruRecords, 0, sizeof fruRecords);
        std::memset(fruData, 0, sizeof fruData);
        frumDefaultSize = 0;
    }
    void TearDown() override { frumDefaultSize = 0; }
    // The records of an empty FRU with the product serial 123: a 24-byte image.
    static void productSerial123() {
        fruRecords.chassis.type = 2;
        hasProduct = 1;
        std::strcpy(product.serial, "123");
    }
};

TEST_F(FruSim, EepromOfSizeZeroSendsNothing) {
    // 77 is a marker: with size 0 the read succeeds without touching the caller's length.
    int length = 77;
    EXPECT_EQ(readFRUbyMasterWriteRead(fruData, &length), 0);
    EXPECT_EQ(requests(), 0);
    EXPECT_EQ(length, 77);
}

// A request holds bus 07, address AC, the read count 08 and a two-byte offset, so 16 bytes take
// reads at 0000 and 0008.
TEST_F(FruSim, EepromIsReadInEightByteSteps) {
    frumDefaultSize = 16;
    reply("06 52 07 AC 08 00 00 => 00 01 02 03 04 05 06 07 08");
    reply("06 52 07 AC 08 00 08 => 00 11 12 13 14 15 16 17 18");
    int length = 0;
    EXPECT_EQ(readFRUbyMasterWriteRead(fruData, &length), 0);
    EXPECT_EQ(requests(), 2);
    EXPECT_EQ(lastRequest(), "06 52 07 AC 08 00 08");
    EXPECT_EQ(fruData[0], 0x01);
    EXPECT_EQ(fruData[15], 0x18);
}

TEST_F(FruSim, EepromShortReplyIsAFailedRead) {
    frumDefaultSize = 8;
    // The pattern stops before the offset, so it matches a read at any offset. Three bytes come
    // back for the eight asked, and none of them is copied.
    reply("06 52 07 AC 08 => 00 01 02 03");
    int length = 0;
    EXPECT_EQ(readFRUbyMasterWriteRead(fruData, &length), 0xFF);
    EXPECT_EQ(fruData[0], 0x00);
}

// The 24 bytes go out at offsets 0, 8 and 16 (00 10). The last chunk holds "123", two empty fields
// (C0), the end mark C1, a pad byte and the checksum 63, which brings the product area's sum to 0
// modulo 256.
TEST_F(FruSim, EepromWriteInChunksWithTheOffsetHighByteFirst) {
    frumDefaultSize = 24;
    reply("06 52 07 AC 00 => 00");
    productSerial123();
    EXPECT_EQ(writeFRUM(), 0);
    EXPECT_EQ(requests(), 3);
    EXPECT_EQ(lastRequest(), "06 52 07 AC 00 00 10 31 32 33 C0 C0 C1 00 63");
}

// The chunk at offset 16 is not sent once offset 8 is refused.
TEST_F(FruSim, EepromWriteStopsAtTheFirstFailure) {
    frumDefaultSize = 24;
    reply("06 52 07 AC 00 00 00 => 00");
    reply("06 52 07 AC 00 00 08 => C3");
    productSerial123();
    EXPECT_EQ(writeFRUM(), 0xC3);
    EXPECT_EQ(requests(), 2);
}

// Device offset 0100 maps to fruData[0], so the retried segment at 0108 lands at index 8 and the
// last one, 02F8, at 504.
TEST_F(FruSim, MidPlaneReadRetriesOnceAndFillsFrom256) {
    reply("30 70 90 04 => 00 A0 A1 A2 A3 A4 A5 A6 A7");
    reply("30 70 90 04 01 08 => C3 | 00 B0 B1 B2 B3 B4 B5 B6 B7");
    int length = 0;
    EXPECT_EQ(readMidFRU(fruData, &length), 0);
    EXPECT_EQ(length, 512);
    EXPECT_EQ(requests(), 65);  // 64 segments, one of them twice
    EXPECT_EQ(lastRequest(), "30 70 90 04 02 F8 08");
    EXPECT_EQ(fruData[0], 0xA0);
    EXPECT_EQ(fruData[8], 0xB0);
    EXPECT_EQ(fruData[511], 0xA7);
}

// Segments 0100 and 0108 take one request each and 0110 takes two. The second refusal's code is
// returned and length stays 0.
TEST_F(FruSim, MidPlaneReadGivesUpAfterTwoFailures) {
    reply("30 70 90 04 => 00 A0 A1 A2 A3 A4 A5 A6 A7");
    reply("30 70 90 04 01 10 => C3 | CC");
    int length = 0;
    EXPECT_EQ(readMidFRU(fruData, &length), 0xCC);
    EXPECT_EQ(requests(), 2 + 2);
    EXPECT_EQ(length, 0);
}

TEST_F(FruSim, MidPlaneWriteAtDeviceOffset256) {
    reply("30 70 90 05 => 00");
    productSerial123();
    EXPECT_EQ(writeMidFRU(), 0);
    EXPECT_EQ(requests(), 3);
    EXPECT_EQ(lastRequest(), "30 70 90 05 01 10 31 32 33 C0 C0 C1 00 63");
}

// The first segment succeeds on its second try, the next is refused twice, and the third is never
// sent.
TEST_F(FruSim, MidPlaneWriteRetriesOnce) {
    reply("30 70 90 05 01 00 => C0 | 00");
    reply("30 70 90 05 01 08 => C0 | C0");
    productSerial123();
    EXPECT_EQ(writeMidFRU(), 0xC0);
    EXPECT_EQ(requests(), 4);
}

TEST_F(FruSim, SelTimeIsCopied) {
    reply("0A 48 => 00 11 22 33 44");
    BYTE buffer[4] = {};
    EXPECT_EQ(getSELTime_(buffer, sizeof buffer), 0);
    EXPECT_EQ(buffer[3], 0x44);
    // A later reply for the same request takes the place of the earlier one.
    reply("0A 48 => C1");
    EXPECT_EQ(getSELTime_(buffer, sizeof buffer), 0xC1);
}

// A SIGTERM that arrives while the write lock is off waits until the lock is
// on again; then the command ends by that signal, before its listing.
TEST_F(FruSim, TerminatingSignalDuringAWriteWaitsForTheLock) {
    int lockStates[2];
    ASSERT_EQ(pipe(lockStates), 0);
    // Board values are hex bytes.
    char value[8];
    std::snprintf(value, sizeof value, "%02X", lockStates[1]);
    set(std::string("fru.lock.fd=") + value);
    std::snprintf(value, sizeof value, "%02X", SIGTERM);
    set(std::string("fru.write.raise=") + value);
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(lockStates[0]);
        std::freopen("/dev/null", "w", stdout);
        bmc_SetFRUField("PS", "S1234567899");
        _exit(0);
    }
    close(lockStates[1]);
    std::string seen;
    unsigned char b;
    while (read(lockStates[0], &b, 1) == 1) seen += static_cast<char>('0' + b);
    close(lockStates[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(seen, "01");  // unlocked, then locked again
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

}  // namespace
