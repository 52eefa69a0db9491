// The sensor repository request layer against the simulated BMC's default
// repository (17 records: 15 sensor records, a locator and an OEM record).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "orvipmi.h"
#include "sdr_util.h"
#include "sim_fixture.h"

namespace {

// The repository cache is global state, so the fixture empties the rows, the count and the loaded
// flag before each test. Without that, rows left by one test would satisfy the next.
class SdrSim : public SimTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimTest::SetUp());
        std::memset(sdrRecords, 0, sizeof sdrRecords);
        sdrRecordCount = 0;
        isSDRLoadedFlag = 0;
    }
};

// Works as a check for a skipped record because SetUp zeroed the rows: one nonzero byte means that
// the walk stored something there.
bool rowIsEmpty(int row) {
    for (int i = 0; i < kSdrRowSize; ++i) {
        if (sdrRecords[row][i] != 0) return false;
    }
    return true;
}

TEST_F(SdrSim, WalkFillsTheSensorRowsOnly) {
    // This call sets the count, and it comes before getSDRs in each test that walks the repository
    // directly.
    ASSERT_EQ(getSDRRepositoryInfo(), 0);
    EXPECT_EQ(sdrRecordCount, 17);
    EXPECT_EQ(sdrRepositry[0], 0x51);
    ASSERT_EQ(getSDRs(), 0);
    EXPECT_EQ(getRecordID(0), 1);
    EXPECT_EQ(getRecordType(0), 0x01);
    EXPECT_EQ(getSensorNumber(0), 0x01);
    EXPECT_EQ(getSensorIDStringLength(0), 8);
    char name[64] = {};
    getSensorIDString(0, getSensorIDStringLength(0), name);
    EXPECT_STREQ(name, "CPU Temp");
    EXPECT_EQ(isOnlyOneCPU, 1);
    EXPECT_EQ(getRecordType(10), 0x02);
    EXPECT_EQ(getSensorType(10), 0x08);
    EXPECT_EQ(getReadingType(10), 0x6F);
    char compact[64] = {};
    getSensorIDType2String(10, getSensorIDType2StringLength(10), compact);
    EXPECT_STREQ(compact, "PS1 Status");
    EXPECT_TRUE(rowIsEmpty(15));  // locator record
    EXPECT_TRUE(rowIsEmpty(16));  // OEM record
    EXPECT_EQ(getIndexBySensorNumber(0x41), 3);
}

TEST_F(SdrSim, SensorNamesLoadTheCacheOnce) {
    char fan[256] = {};
    getSensorNameBySensorNumber(0x41, fan, sizeof fan);
    EXPECT_STREQ(fan, "FAN1");
    EXPECT_EQ(isSDRLoadedFlag, 1);
    // Snapshot after the load; the later lookup must leave it unchanged, which shows that the
    // second name came from the cache.
    const long afterLoad = requests();
    EXPECT_GT(afterLoad, 17);
    char ps[256] = {};
    getSensorNameBySensorNumber(0x61, ps, sizeof ps);
    EXPECT_STREQ(ps, "PS1 Status");
    EXPECT_EQ(requests(), afterLoad);
}

TEST_F(SdrSim, FailedLoadLeavesNamesEmptyAndIsNotRepeated) {
    reply("0A 20 => C1");
    char name[256] = {};
    getSensorNameBySensorNumber(0x41, name, sizeof name);
    EXPECT_STREQ(name, "");
    // The flag is set after a failed load too, so the second lookup sends nothing.
    EXPECT_EQ(isSDRLoadedFlag, 1);
    EXPECT_EQ(requests(), 1);
    getSensorNameBySensorNumber(0x41, name, sizeof name);
    EXPECT_EQ(requests(), 1);
}

TEST_F(SdrSim, ReadingAvailability) {
    ASSERT_EQ(getSDRRepositoryInfo(), 0);
    ASSERT_EQ(getSDRs(), 0);
    EXPECT_EQ(isReadingAvailable(3), 1);  // FAN1
    EXPECT_EQ(isReadingAvailable(4), 0);  // FAN2: not present (CBh)
    // A reply with completion code 00h can still report that there is no reading.
    reply("04 2D 41 => 00 FF C0 00 80");
    EXPECT_EQ(isReadingAvailable(3), 0);
    // Code C1h, unlike CBh, does not make the sensor unavailable, yet the conversion then yields
    // 0.0.
    reply("04 2D 41 => C1");
    EXPECT_EQ(isReadingAvailable(3), 1);
    EXPECT_DOUBLE_EQ(calSensorReading(3), 0.0);
    // 23h is 35, and FAN1 scales by 100, giving 3500.
    reply("04 2D 41 => 00 23");
    EXPECT_DOUBLE_EQ(calSensorReading(3), 3500.0);
}

TEST_F(SdrSim, Thresholds) {
    ASSERT_EQ(getSDRRepositoryInfo(), 0);
    ASSERT_EQ(getSDRs(), 0);
    double th[kThresholdCount] = {};
    ASSERT_EQ(getThresholds(3, 0x41, th), 0);
    const double fan[kThresholdCount] = {500, 400, 300, 25000, 25200, 25400};
    for (int i = 0; i < kThresholdCount; ++i) EXPECT_DOUBLE_EQ(th[i], fan[i]) << i;
    // Only two threshold bytes follow the mask 3Fh: 05h gives 500, 04h gives 400, and the slots
    // without a byte become 0.
    reply("04 27 41 => 00 3F 05 04");
    ASSERT_EQ(getThresholds(3, 0x41, th), 0);
    EXPECT_DOUBLE_EQ(th[0], 500);
    EXPECT_DOUBLE_EQ(th[1], 400);
    EXPECT_DOUBLE_EQ(th[2], 0);
    EXPECT_DOUBLE_EQ(th[5], 0);
    reply("04 27 41 => C1");
    // A planted nonzero value, beside the 500 and 400 left from the previous call, shows that a
    // failure clears the whole array.
    th[4] = 7.0;
    EXPECT_EQ(getThresholds(3, 0x41, th), 0xC1);
    for (double t : th) EXPECT_DOUBLE_EQ(t, 0.0);
}

TEST_F(SdrSim, DeleteRemovesTheRecord) {
    ASSERT_EQ(deleteSDRRecord(5), 0);
    ASSERT_EQ(getSDRRepositoryInfo(), 0);
    EXPECT_EQ(sdrRecordCount, 16);
    EXPECT_EQ(deleteSDRRecord(5), 0xCB);
}

TEST_F(SdrSim, VersionSetAndGet) {
    ASSERT_EQ(setSDRVer(0x02, 0x31), 0);
    ASSERT_EQ(getSDRVer(), 0);
    EXPECT_EQ(sdrVer[0], 0x02);
    EXPECT_EQ(sdrVer[1], 0x31);
    reply("30 70 0D 00 => 00 09");
    ASSERT_EQ(getSDRVer(), 0);
    EXPECT_EQ(sdrVer[0], 0x09);
    EXPECT_EQ(sdrVer[1], 0x31);  // a one-byte reply keeps the minor byte
}

}  // namespace
