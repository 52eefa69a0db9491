// Sensor repository logic: reading conversion, unit names, the status texts
// of raw-state, leak and drive slot sensors, the analog listing columns, and
// the cache getters and lookups.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "sdr_util.h"

namespace {

using Row = std::array<BYTE, kSdrRowSize>;

// A cache row with the conversion factors given as the record stores them.
Row factors(BYTE units1, BYTE m, BYTE mHigh, BYTE b, BYTE bHigh, BYTE exps, BYTE lin = 0,
            BYTE modifier = 0) {
    // Value-initialised, so bytes not set below, such as the unit code in byte 21, are 0.
    Row row{};
    row[20] = units1;
    row[22] = modifier;
    row[23] = lin;
    // Bits 7-6 of this byte are the top bits of M, above the eight in byte 24, and together they
    // form a signed 10-bit number. FFh with C0h is 3FFh, which reads as -1; 00h with 80h is 200h,
    // which reads as -512. B is split the same way over bytes 26 and 27.
    row[24] = m;
    row[25] = mHigh;
    row[26] = b;
    row[27] = bHigh;
    // Two signed 4-bit exponents: the high nibble scales the whole result, the low nibble scales B
    // alone. D0h means -3 and 0, 02h means 0 and 2, 0Fh means 0 and -1.
    row[29] = exps;
    return row;
}

struct ConversionCase {
    // Streamed into the failure message, because all rows run inside one test and would otherwise
    // be hard to tell apart.
    const char* what;
    Row row;
    BYTE raw;
    double expected;
};

// The expected values follow (M * raw + B * 10^Bexp) * 10^Rexp, with the linearization function
// applied to that. M 58, raw D0h and R exponent -3 give 58 * 208 / 1000 = 12.064; M 1, raw 10, B 5
// and B exponent 2 give 10 + 500 = 510.
TEST(SensorConversion, FormulaTable) {
    // The top two bits of units1 choose how raw is read: 00 and 11 unsigned, 01 ones' complement,
    // 10 two's complement. F6h is then 246, -9 or -10. FFh in ones' complement is zero, so only B
    // is left, 3 in that row. A raw byte of 0 depends on the modifier: with 00h the result is 0
    // and B is dropped, with 01h B is kept and the result is 5. Linearization codes 03h and 70h
    // pass the value through.
    const ConversionCase cases[] = {
        {"M 2, linear", factors(0x00, 0x02, 0x00, 0, 0, 0x00), 0x19, 50.0},
        {"M 58, R exp -3", factors(0x00, 58, 0x00, 0, 0, 0xD0), 0xD0, 12.064},
        {"M -1 from FFh C0h", factors(0x00, 0xFF, 0xC0, 0, 0, 0x00), 0x0A, -10.0},
        {"M 512 is -512", factors(0x00, 0x00, 0x80, 0, 0, 0x00), 0x01, -512.0},
        {"M 511 stays", factors(0x00, 0xFF, 0x40, 0, 0, 0x00), 0x01, 511.0},
        {"B 5, B exp 2", factors(0x00, 0x01, 0x00, 0x05, 0x00, 0x02), 10, 510.0},
        {"B -1 from FFh C0h", factors(0x00, 0x01, 0x00, 0xFF, 0xC0, 0x00), 10, 9.0},
        {"B exp -1 (0Fh)", factors(0x00, 0x01, 0x00, 0x05, 0x00, 0x0F), 10, 10.5},
        {"R exp 7", factors(0x00, 0x01, 0x00, 0, 0, 0x70), 2, 2.0e7},
        {"R exp -8 (80h)", factors(0x00, 0x01, 0x00, 0, 0, 0x80), 1, 1.0e-8},
        {"raw 0 with modifier 00h", factors(0x00, 0x01, 0x00, 0x05, 0x00, 0x00), 0, 0.0},
        {"raw 0 with modifier 01h", factors(0x00, 0x01, 0x00, 0x05, 0x00, 0x00, 0, 0x01), 0, 5.0},
        {"two's complement F6h", factors(0x80, 0x01, 0x00, 0, 0, 0x00), 0xF6, -10.0},
        {"ones' complement F6h", factors(0x40, 0x01, 0x00, 0, 0, 0x00), 0xF6, -9.0},
        {"ones' complement FFh", factors(0x40, 0x01, 0x00, 0x03, 0x00, 0x00), 0xFF, 3.0},
        {"ones' complement 7Fh", factors(0x40, 0x01, 0x00, 0, 0, 0x00), 0x7F, 127.0},
        {"no analog reading is unsigned", factors(0xC0, 0x01, 0x00, 0, 0, 0x00), 0xF6, 246.0},
        {"unsigned F6h", factors(0x00, 0x01, 0x00, 0, 0, 0x00), 0xF6, 246.0},
        {"lin 08h squares", factors(0x00, 0x01, 0x00, 0, 0, 0x00, 0x08), 3, 9.0},
        {"lin 05h ten to the y", factors(0x00, 0x01, 0x00, 0, 0, 0x00, 0x05), 2, 100.0},
        {"lin 0Bh cube root", factors(0x00, 0x01, 0x00, 0, 0, 0x00, 0x0B), 27, 3.0},
        {"lin 0Ah square root", factors(0x00, 0x01, 0x00, 0, 0, 0x00, 0x0A), 16, 4.0},
        {"lin 07h inverse", factors(0x00, 0x01, 0x00, 0, 0, 0x00, 0x07), 4, 0.25},
        {"lin 02h log10", factors(0x00, 0x01, 0x00, 0, 0, 0x00, 0x02), 100, 2.0},
        {"lin 01h ln", factors(0x00, 0x01, 0x00, 0, 0, 0x00, 0x01), 1, 0.0},
        {"lin 70h unchanged", factors(0x00, 0x01, 0x00, 0, 0, 0x00, 0x70), 3, 3.0},
        {"lin 03h unchanged", factors(0x00, 0x01, 0x00, 0, 0, 0x00, 0x03), 3, 3.0},
    };
    for (const ConversionCase& c : cases) {
        // The tolerance must stay below the smallest expected result: the row with R exponent -8
        // expects 1.0e-8, and a wrong 0 would pass with a tolerance of 1e-8 or more.
        EXPECT_NEAR(convertRawReading(c.row.data(), c.raw), c.expected, 1e-9) << c.what;
    }
}

TEST(SensorConversion, ReadsTheCacheRow) {
    const Row row = factors(0x00, 58, 0x00, 0, 0, 0xD0);
    // Writes straight into the global cache, so the same conversion is reached through a row index
    // instead of a row pointer.
    std::memcpy(sdrRecords[7], row.data(), row.size());
    EXPECT_NEAR(sdr_convert_sensor_reading(7, 0xD0), 12.064, 1e-9);
    // The cache outlives the test, so the row is zeroed again. The check above is an EXPECT, which
    // does not return on failure, so this line is still reached.
    std::memset(sdrRecords[7], 0, kSdrRowSize);
}

TEST(SensorUnits, Names) {
    // Code 0 has a text, a single space, and is not the same as a code without one, which gives a
    // null pointer.
    EXPECT_STREQ(sdrUnitText(0), " ");
    EXPECT_STREQ(sdrUnitText(1), "C");
    EXPECT_STREQ(sdrUnitText(2), "F");
    EXPECT_STREQ(sdrUnitText(3), "K");
    EXPECT_STREQ(sdrUnitText(4), "V");
    EXPECT_STREQ(sdrUnitText(5), "Amps");
    EXPECT_STREQ(sdrUnitText(6), "Watts");
    EXPECT_STREQ(sdrUnitText(18), "RPM");
    // Callers have to check for null before using the text. Codes 7 and 19 are the neighbours of
    // the named codes 6 and 18.
    EXPECT_EQ(sdrUnitText(7), nullptr);
    EXPECT_EQ(sdrUnitText(19), nullptr);
}

TEST(SensorUnits, UnknownCodeLeavesTheBuffer) {
    sdrRecords[3][21] = 7;  // Joules
    char unit[kUnitFieldSize] = "keep";
    // The row's unit code sits in byte 21. For a code without a text nothing is written, so a
    // caller must fill the buffer beforehand or it shows old content.
    getSDRUnit(3, unit);
    EXPECT_STREQ(unit, "keep");
    sdrRecords[3][21] = 18;
    getSDRUnit(3, unit);
    EXPECT_STREQ(unit, "RPM");
    sdrRecords[3][21] = 0;
}

// One reading of a raw-state sensor and the two column texts it must give. In the reading, byte 0
// is the raw value, byte 1 holds flags and byte 2 the state bits.
struct DiscreteCase {
    BYTE sensorType;
    std::array<BYTE, 4> reading;
    const char* status;
    const char* value;
};

TEST(RawStateSensor, StatusAndValue) {
    // The meaning of a state bit depends on the sensor type: bit 0 is "OK" for type 08h but "Fail"
    // for type 05h. Type C0h treats byte 2 as a level, so 00h, 01h, 02h and 04h have names, while
    // 03h has none and turns both columns into "N/A". Bit 5 of byte 1 does the same whatever the
    // level. Otherwise the value column is the four bytes in hex.
    const DiscreteCase cases[] = {
        {0x07, {0x00, 0x00, 0x00, 0x00}, "OK", "00 00 00 00"},
        {0x07, {0x12, 0xC0, 0x80, 0x00}, "Fail", "12 C0 80 00"},
        {0x08, {0x00, 0x00, 0x01, 0x00}, "OK", "00 00 01 00"},
        {0x08, {0x00, 0x00, 0x02, 0x00}, "Fail", "00 00 02 00"},
        {0x05, {0x00, 0x00, 0x01, 0x00}, "Fail", "00 00 01 00"},
        {0xC0, {0x00, 0x00, 0x00, 0x00}, "Low", "00 00 00 00"},
        {0xC0, {0x00, 0x00, 0x01, 0x00}, "Medium", "00 00 01 00"},
        {0xC0, {0x00, 0x00, 0x02, 0x00}, "High", "00 00 02 00"},
        {0xC0, {0x00, 0x00, 0x04, 0x00}, "Overheat", "00 00 04 00"},
        {0xC0, {0x00, 0x00, 0x03, 0x00}, "N/A", "N/A"},
        {0xC0, {0x00, 0x20, 0x00, 0x00}, "N/A", "N/A"},
    };
    for (const DiscreteCase& c : cases) {
        // Zeroed for each case, so a text that was not written compares as empty and cannot be
        // left over from the previous case.
        char status[kStatusFieldSize] = {};
        char value[kValueFieldSize] = {};
        discreteStatusText(c.sensorType, c.reading.data(), status, value);
        // The casts make the bytes print as numbers; a character type would be streamed as a
        // character.
        EXPECT_STREQ(status, c.status) << int(c.sensorType) << " " << int(c.reading[2]);
        EXPECT_STREQ(value, c.value) << int(c.sensorType) << " " << int(c.reading[2]);
    }
}

// The second argument is the highest bit that is looked at, and -1 means that no bit is set in
// that range. 31h has bits 5, 4 and 0 set, so with a limit of 4 the answer is 4 and bit 5 is
// ignored.
TEST(StateBits, HighestSetBit) {
    EXPECT_EQ(highestSetBit(0x00, 7), -1);
    EXPECT_EQ(highestSetBit(0x81, 7), 7);
    EXPECT_EQ(highestSetBit(0x03, 7), 1);
    EXPECT_EQ(highestSetBit(0xE0, 4), -1);  // only bits 0-4 count for generic types
    EXPECT_EQ(highestSetBit(0x31, 4), 4);
}

// The flag chooses between two wordings that differ only when nothing leaks: "Does not have
// leakage" without it, "OK" with it. The state must have exactly one of bits 0-4 set to name a
// part; two bits (03h) or a bit outside the range (20h) give "Unknown" and an empty status.
TEST(LeakSensor, Texts) {
    struct Case {
        BYTE state;
        const char* cooling;
        const char* specific;
        const char* status;
    };
    const Case cases[] = {
        {0x00, "Does not have leakage", "OK", "OK"},
        {0x01, "CPU Cold Plate leakage", "CPU Cold Plate leakage", "Fail"},
        {0x02, "PCIe Switch Cold Plate leakage", "PCIe Switch Cold Plate leakage", "Fail"},
        {0x04, "GPU Cold Plate leakage", "GPU Cold Plate leakage", "Fail"},
        {0x08, "MEM Cold Plate leakage", "MEM Cold Plate leakage", "Fail"},
        {0x10, "PLX Cold Plate leakage", "PLX Cold Plate leakage", "Fail"},
        {0x03, "Unknown", "Unknown", ""},
        {0x20, "Unknown", "Unknown", ""},
    };
    for (const Case& c : cases) {
        // A non-empty start value shows that the call sets the status even when the expected one
        // is empty.
        const char* status = "unset";
        EXPECT_STREQ(leakStateText(c.state, false, &status), c.cooling);
        EXPECT_STREQ(status, c.status);
        EXPECT_STREQ(leakStateText(c.state, true, &status), c.specific);
        EXPECT_STREQ(status, c.status);
    }
}

// The index is picked by priority, not by a one-to-one match. In byte 2 a lower bit beats a higher
// one: 11h has bits 0 and 4 set and reports the presence, not the consistency check. Byte 2 also
// beats byte 3, so 80h with 01h is a rebuild in progress, while 00h with 01h is an aborted one. A
// failed read comes before all of these, whatever the bytes hold.
TEST(DriveSlotSensor, FirstMatchingTextWins) {
    struct Case {
        bool ok;
        BYTE byte2;
        BYTE byte3;
        const char* text;
        const char* status;
    };
    const Case cases[] = {
        {false, 0x01, 0x00, "No reading", ""},
        {true, 0x11, 0x00, "Drive Presence", "OK"},
        {true, 0x02, 0x00, "Drive Fault", "Fail"},
        {true, 0x04, 0x00, "Predictive Failure", "Fail"},
        {true, 0x08, 0x00, "Hot Spare", "Fail"},
        {true, 0x10, 0x00, "Consistency Check/Parity Check in progress", "OK"},
        {true, 0x20, 0x00, "In Critical Array", "Fail"},
        {true, 0x40, 0x00, "In Failed Array", "Fail"},
        {true, 0x80, 0x01, "Rebuild/Remap in progress", "Fail"},
        {true, 0x00, 0x01, "Rebuild/Remap Aborted (was not completed normally)", "Fail"},
        {true, 0x00, 0x00, "Not Present", ""},
        {true, 0x00, 0x02, "Unknown", "Fail"},
    };
    for (const Case& c : cases) {
        const BYTE reading[4] = {0x00, 0xC0, c.byte2, c.byte3};
        const int index = driveSlotIndex(c.ok, reading);
        // ASSERT instead of EXPECT, because the index is used on the message array right after; a
        // value outside 0-11 has to stop the test first.
        ASSERT_GE(index, 0);
        ASSERT_LT(index, 12);
        EXPECT_STREQ(driveSlotMessage[index], c.text);
        EXPECT_STREQ(driveSlotStatus(index), c.status) << c.text;
    }
}

// ---- analog listing columns ----

struct Limits {
    // The order is that of the threshold array and of AnalogLine::limits, so limits[1] in the
    // tests is lc and limits[4] is uc. Members left out of an initializer are 0.
    double lnc, lc, lnr, unc, uc, unr;
};

AnalogLine whole(BYTE unit, bool available, double v, Limits l, SdrPlatformFlags flags,
                 bool isVbat = false) {
    const double th[kThresholdCount] = {l.lnc, l.lc, l.lnr, l.unc, l.uc, l.unr};
    // The unit text is looked up from the code, so the code passed in must have one. The tests use
    // 1, 2, 6 and 18.
    return buildWholeNumberLine(unit, sdrUnitText(unit), available, v, th, flags, isVbat);
}

AnalogLine decimal(const char* unitText, bool available, double v, Limits l,
                   SdrPlatformFlags flags, bool isVbat = false) {
    const double th[kThresholdCount] = {l.lnc, l.lc, l.lnr, l.unc, l.uc, l.unr};
    return buildDecimalLine(unitText, available, v, th, flags, isVbat);
}

constexpr SdrPlatformFlags kAten{true, false, false};
constexpr SdrPlatformFlags kOther{false, false, false};
// The flags are positional: ATEN platform, micro node, OpenBMC. An OpenBMC board here also has the
// ATEN flag, so a rule for it has to win over the ATEN rule, as for a temperature of 0.
constexpr SdrPlatformFlags kOpenBmc{true, false, true};
constexpr SdrPlatformFlags kMicroNode{true, true, false};

TEST(WholeNumberLine, Temperatures) {
    struct Case {
        double v;
        const char* reading;
    };
    // Values from 128 to 255 are taken as a signed byte, so 200 becomes -56, and Fahrenheit
    // follows from that: -68.8, cut to -68. 300 does not fit a byte and stays. Fahrenheit is
    // computed before the fraction of the Celsius value is cut: 25.6 gives 78.08 and thus 78F,
    // where 25 would give 77F.
    const Case cases[] = {
        {25.6, "25C/78F"}, {200.0, "-56C/-68F"}, {-5.0, "-5C/23F"}, {0.0, "0C/32F"},
        {127.9, "127C/262F"}, {300.0, "300C/572F"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(whole(1, true, c.v, {}, kAten).reading, c.reading) << c.v;
    }
}

TEST(WholeNumberLine, TemperatureLimitsAndStatus) {
    const Limits limits{10, 5, 0, 85, 95, 100};
    AnalogLine line = whole(1, true, 46, limits, kAten);
    EXPECT_EQ(line.status, "OK");
    EXPECT_EQ(line.limits[1], "5C/41F");
    EXPECT_EQ(line.limits[4], "95C/203F");
    // On this platform a temperature limit of 0 is printed as a real value, unlike the fan and
    // voltage limits below, where 0 shows as "N/A".
    EXPECT_EQ(line.limits[2], "0C/32F");
    // 96 is above uc (95) but below unr (100), and 4 is below lc (5) but above lnr (0), so
    // crossing the critical limit is enough for "Fail".
    EXPECT_EQ(whole(1, true, 96, limits, kAten).status, "Fail");
    EXPECT_EQ(whole(1, true, 4, limits, kAten).status, "Fail");
    // A limit of 200 is the signed byte -56: a reading of 46 lies above it.
    EXPECT_EQ(whole(1, true, 46, {0, 200, 0, 0, 0, 0}, kAten).status, "OK");
    EXPECT_EQ(whole(1, true, 46, {0, 200, 0, 0, 0, 0}, kAten).limits[1], "-56C/-68F");
    // The same signed byte on the upper side: uc is -56, so 46 is above it. In the two checks
    // before this one uc is 0 and the reading of 46 is still "OK", so an upper limit of 0 is not
    // judged.
    EXPECT_EQ(whole(1, true, 46, {0, 0, 0, 0, 200, 0}, kAten).status, "Fail");
    // Reading 0: judged by the limits on an ATEN platform, blank elsewhere.
    EXPECT_EQ(whole(1, true, 0, {0, 0, 0, 0, 0, 0}, kAten).status, "OK");
    EXPECT_EQ(whole(1, true, 0, {0, 5, 0, 0, 95, 0}, kAten).status, "Fail");
    EXPECT_EQ(whole(1, true, 0, {0, -5, 0, 0, 95, 0}, kAten).status, "OK");
    EXPECT_EQ(whole(1, true, 0, {0, -5, 0, 0, 95, 0}, kOther).status, "");
    EXPECT_EQ(whole(1, true, 0, {0, -5, 0, 0, 95, 0}, kOpenBmc).status, "");
}

TEST(WholeNumberLine, OpenBmcZeroTemperatures) {
    // Under the OpenBMC flag a temperature of 0 counts as missing, in the reading and in each
    // limit on its own; lnr and uc are not 0 and keep their texts.
    AnalogLine line = whole(1, true, 0, {0, 0, 5, 0, 90, 0}, kOpenBmc);
    EXPECT_EQ(line.reading, "N/A");
    EXPECT_EQ(line.limits[1], "N/A");
    EXPECT_EQ(line.limits[2], "5C/41F");
    EXPECT_EQ(line.limits[4], "90C/194F");
    EXPECT_EQ(whole(1, true, 40, {0, 0, 0, 0, 0, 0}, kOpenBmc).reading, "40C/104F");
}

TEST(WholeNumberLine, NotAvailable) {
    AnalogLine line = whole(18, false, 3500, {500, 400, 300, 1, 2, 3}, kAten);
    EXPECT_EQ(line.status, "");
    EXPECT_EQ(line.reading, "N/A");
    // Without a reading the set limits are blanked too, although 500, 400 and 300 could be
    // printed.
    for (const std::string& limit : line.limits) EXPECT_EQ(limit, "N/A");
}

TEST(WholeNumberLine, FansAndWatts) {
    // A stopped fan has no reading to show but is still judged on ATEN: 0 is below 300, hence
    // "Fail" next to "N/A". Without limits the same 0 is "OK", and without the ATEN flag the
    // status stays empty.
    AnalogLine fan = whole(18, true, 0, {0, 300, 0, 0, 0, 0}, kAten);
    EXPECT_EQ(fan.status, "Fail");
    EXPECT_EQ(fan.reading, "N/A");
    EXPECT_EQ(fan.limits[1], "300 RPM");
    EXPECT_EQ(fan.limits[4], "N/A");
    EXPECT_EQ(whole(18, true, 0, {0, 300, 0, 0, 0, 0}, kOther).status, "");
    EXPECT_EQ(whole(18, true, 0, {}, kAten).status, "OK");
    EXPECT_EQ(whole(18, true, 3500.7, {0, 300, 0, 0, 0, 0}, kAten).reading, "3500 RPM");
    EXPECT_EQ(whole(18, true, 200, {0, 300, 0, 0, 0, 0}, kAten).status, "Fail");
    // Only an exact 0 is a missing reading; 0.5 is a value and is cut to 0 when printed.
    EXPECT_EQ(whole(2, true, 0.5, {}, kAten).reading, "0 F");

    EXPECT_EQ(whole(6, true, 250.5, {}, kAten).reading, "250 Watts");
    // OpenBMC shows two decimals for watts, but only if there is a fraction.
    EXPECT_EQ(whole(6, true, 250.5, {}, kOpenBmc).reading, "250.50 Watts");
    EXPECT_EQ(whole(6, true, 250.0, {}, kOpenBmc).reading, "250 Watts");
    // Watts differ from fans at 0: the status stays empty on ATEN even with a lower limit of 5.
    EXPECT_EQ(whole(6, true, 0, {0, 5, 0, 0, 0, 0}, kAten).status, "");
    EXPECT_EQ(whole(6, true, 0, {}, kAten).reading, "N/A");
    // A limit of 0.5 is cut to 0 and then counts as not set.
    EXPECT_EQ(whole(6, true, 240, {0, 0.5, 0, 0, 1000, 0}, kAten).limits[1], "N/A");
    EXPECT_EQ(whole(6, true, 240, {0, 0.5, 0, 0, 1000, 0}, kAten).limits[4], "1000 Watts");
}

// A micro node's battery is not judged against the upper limit: 4 is above uc (3) and still "OK",
// while 1 is below lc (2) and fails. The last two checks take away one condition each, the
// platform and then the battery flag, and the upper limit counts again.
TEST(WholeNumberLine, MicroNodeBattery) {
    const Limits limits{0, 2, 0, 0, 3, 0};
    EXPECT_EQ(whole(2, true, 4, limits, kMicroNode, true).status, "OK");
    EXPECT_EQ(whole(2, true, 1, limits, kMicroNode, true).status, "Fail");
    EXPECT_EQ(whole(2, true, 4, limits, kAten, true).status, "Fail");
    EXPECT_EQ(whole(2, true, 4, limits, kMicroNode, false).status, "Fail");
}

TEST(DecimalLine, ReadingAndLimits) {
    AnalogLine line = decimal("V", true, 12.0639, {0, 11.4, 0, 0, 12.6, 0}, kAten);
    // Digits after the third are cut, not rounded, and the cut goes towards zero: 12.0639 becomes
    // 12.063 and -1.2345 becomes -1.234.
    EXPECT_EQ(line.reading, "12.063 V");
    EXPECT_EQ(line.limits[1], "11.400 V");
    EXPECT_EQ(line.limits[4], "12.600 V");
    EXPECT_EQ(line.limits[0], "N/A");
    EXPECT_EQ(line.status, "OK");
    EXPECT_EQ(decimal("V", true, 12.7, {0, 11.4, 0, 0, 12.6, 0}, kAten).status, "Fail");
    EXPECT_EQ(decimal("V", true, -1.2345, {}, kAten).reading, "-1.234 V");
    EXPECT_EQ(decimal(" ", true, 2.5, {}, kAten).reading, "2.500  ");
    // The space between value and unit is printed even when the unit is empty, and so a unit of
    // one space gives two.
    EXPECT_EQ(decimal("", true, 2.5, {}, kAten).reading, "2.500 ");
    // Cut to whole thousandths, a value just below zero is 0, never "-0.000".
    AnalogLine nearZero = decimal("V", true, -0.0005, {0, -0.0004, 0, 0, 0.0009, 0}, kAten);
    EXPECT_EQ(nearZero.reading, "0.000 V");
    // A limit counts as unset only when it is exactly 0 before the cut, so -0.0004 is printed and
    // not replaced by "N/A".
    EXPECT_EQ(nearZero.limits[1], "0.000 V");
    EXPECT_EQ(nearZero.limits[4], "0.000 V");
}

TEST(DecimalLine, NoReading) {
    // A decimal reading of 0 means no reading and is not judged, although 0 lies below the limit
    // of 11.4. The limits are still shown.
    AnalogLine zero = decimal("V", true, 0, {0, 11.4, 0, 0, 12.6, 0}, kAten);
    EXPECT_EQ(zero.reading, "N/A");
    EXPECT_EQ(zero.status, "");
    EXPECT_EQ(zero.limits[1], "11.400 V");
    AnalogLine absent = decimal("V", false, 12, {0, 11.4, 0, 0, 12.6, 0}, kAten);
    EXPECT_EQ(absent.reading, "N/A");
    EXPECT_EQ(absent.status, "");
}

TEST(DecimalLine, MicroNodeBatteryHidesUpperCriticals) {
    // 3.5 is above all three upper limits. With uc and unr hidden for the battery only unc (3.2)
    // is left, and going over it does not make the status "Fail".
    const Limits limits{2.6, 2.5, 2.4, 3.2, 3.3, 3.4};
    AnalogLine line = decimal("V", true, 3.5, limits, kMicroNode, true);
    EXPECT_EQ(line.status, "OK");
    EXPECT_EQ(line.limits[4], "N/A");
    EXPECT_EQ(line.limits[5], "N/A");
    EXPECT_EQ(line.limits[3], "3.200 V");
    EXPECT_EQ(decimal("V", true, 2.0, limits, kMicroNode, true).status, "Fail");
    AnalogLine plain = decimal("V", true, 3.5, limits, kAten, true);
    EXPECT_EQ(plain.status, "Fail");
    EXPECT_EQ(plain.limits[4], "3.300 V");
}

TEST(AnalogLine, NonFiniteValuesShowNotAvailable) {
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    // Every ordered comparison with NaN is false, so a plain check against the limits would find
    // nothing wrong and report "OK"; the status must be emptied on its own account.
    AnalogLine temp = whole(1, true, nan, {0, 5, 0, 0, inf, 0}, kAten);
    EXPECT_EQ(temp.reading, "N/A");
    EXPECT_EQ(temp.limits[4], "N/A");
    EXPECT_EQ(temp.limits[1], "5C/41F");
    EXPECT_EQ(temp.status, "");  // no reading to judge, as for an unavailable one
    AnalogLine volts = decimal("V", true, -inf, {0, nan, 0, 0, 12.6, 0}, kAten);
    EXPECT_EQ(volts.reading, "N/A");
    EXPECT_EQ(volts.status, "");
    EXPECT_EQ(volts.limits[1], "N/A");
    EXPECT_EQ(volts.limits[4], "12.600 V");
    // An infinite limit is dropped from the check, and the reading is judged by the remaining one,
    // 11.4.
    AnalogLine ok = decimal("V", true, 12.0, {0, 11.4, 0, 0, inf, 0}, kAten);
    EXPECT_EQ(ok.status, "OK");
}

// Finite values beyond what a column can print show as not available, never
// clamped to the largest int or spelled out in hundreds of digits.
TEST(AnalogLine, FiniteValuesBeyondTheColumnShowNotAvailable) {
    // The bound applies after the fraction is cut: 2147483647.9 still fits an int, 2147483648.0
    // does not. For temperatures both numbers must fit: 1200000000C would be 2160000032F.
    const struct {
        BYTE unit;
        double v;
        const char* reading;
    } wholeRows[] = {
        {18, 2147483647.9, "2147483647 RPM"}, {18, 2147483648.0, "N/A"},
        {18, -2147483648.9, "-2147483648 RPM"}, {18, -2147483649.0, "N/A"},
        {6, 1e300, "N/A"},
        // The Celsius value fits, its Fahrenheit one does not.
        {1, 1200000000.0, "N/A"}, {1, 1000000000.0, "1000000000C/1800000032F"},
    };
    for (const auto& r : wholeRows) {
        SCOPED_TRACE(r.v);
        const AnalogLine line = whole(r.unit, true, r.v, {0, 5, 0, 0, 9, 0}, kAten);
        EXPECT_EQ(line.reading, r.reading);
        // The limits are 5 and 9, and each printable reading in the table lies outside them, so a
        // printed value goes with "Fail" and "N/A" with an empty status.
        EXPECT_EQ(line.status, std::string(r.reading) == "N/A" ? "" : "Fail");
    }
    AnalogLine fan = whole(18, true, 3000, {0, 5e9, 0, 0, 1e12, 0}, kAten);
    EXPECT_EQ(fan.limits[1], "N/A");
    EXPECT_EQ(fan.limits[4], "N/A");
    EXPECT_EQ(fan.status, "OK");  // limits it cannot print are no limits

    // The reading column holds 63 characters, unit included.
    // 2^189 has 57 digits: with ".000 V" that is 63; 2^190 has 58.
    AnalogLine fits = decimal("V", true, std::ldexp(1.0, 189), {0, std::ldexp(1.0, 190), 0, 0, 0, 0}, kAten);
    EXPECT_EQ(fits.reading, "784637716923335095479473677900958302012794430558004314112.000 V");
    EXPECT_EQ(fits.limits[1], "N/A");
    AnalogLine huge = decimal("V", true, 1e200, {0, 10, 0, 0, 100, 0}, kAten);
    EXPECT_EQ(huge.reading, "N/A");
    // 1e200 is far above the limit of 100, but a reading that cannot be shown is not judged
    // either.
    EXPECT_EQ(huge.status, "");
    EXPECT_EQ(huge.limits[1], "10.000 V");
    EXPECT_EQ(huge.limits[4], "100.000 V");
    // 1e306 times 1000 exceeds the largest double, so this value would overflow in a cut to
    // thousandths that multiplies first.
    EXPECT_EQ(decimal("V", true, 1e306, {}, kAten).reading, "N/A");
}

// ---- cache getters and lookups ----

class SdrCache : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear() {
        // sizeof gives the size of the whole cache because sdrRecords is an array here. The loaded
        // flag is not touched, so the name lookup tests set it themselves.
        std::memset(sdrRecords, 0, sizeof sdrRecords);
        sdrRecordCount = 0;
    }
    // Fills a full sensor record. The ID is stored low byte first. The name has no terminator: its
    // length shares byte 47 with the type bits C0h, so names have to be short, and the copy does
    // not check the row size.
    static void putFull(int row, int id, BYTE sensorNumber, const char* name) {
        sdrRecords[row][0] = static_cast<BYTE>(id & 0xFF);
        sdrRecords[row][1] = static_cast<BYTE>(id >> 8);
        sdrRecords[row][3] = 0x01;
        sdrRecords[row][7] = sensorNumber;
        sdrRecords[row][12] = 0x01;
        sdrRecords[row][13] = 0x6F;
        sdrRecords[row][47] = static_cast<BYTE>(0xC0 | std::strlen(name));
        std::memcpy(&sdrRecords[row][48], name, std::strlen(name));
    }
    // A compact record keeps its name 16 bytes earlier: the length is in byte 31 and the text
    // starts at 32. No record ID is set, so it stays 0.
    static void putCompact(int row, BYTE sensorNumber, const char* name) {
        sdrRecords[row][3] = 0x02;
        sdrRecords[row][7] = sensorNumber;
        sdrRecords[row][31] = static_cast<BYTE>(0x40 | std::strlen(name));
        std::memcpy(&sdrRecords[row][32], name, std::strlen(name));
    }
};

TEST_F(SdrCache, Getters) {
    putFull(2, 0x1234, 0x41, "FAN1");
    EXPECT_EQ(getRecordID(2), 0x1234);
    EXPECT_EQ(getRecordType(2), 0x01);
    EXPECT_EQ(getSensorNumber(2), 0x41);
    EXPECT_EQ(getSensorType(2), 0x01);
    EXPECT_EQ(getReadingType(2), 0x6F);
    EXPECT_EQ(getSensorIDStringLength(2), 4);  // type bits 7-6 are not part of it
    // The x bytes show where the copy ends, and the final 0 keeps the string comparison inside the
    // buffer.
    char name[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 0};
    getSensorIDString(2, 4, name);
    EXPECT_STREQ(name, "FAN1xxx");  // no terminator is added
    putCompact(3, 0x61, "PS1");
    EXPECT_EQ(getSensorIDType2StringLength(3), 3);
}

TEST_F(SdrCache, IndexBySensorNumber) {
    sdrRecordCount = 3;
    putFull(1, 1, 0x30, "12V");
    putCompact(2, 0x30, "dup");
    // Rows 1 and 2 share sensor number 30h, and the lower row wins.
    EXPECT_EQ(getIndexBySensorNumber(0x30), 1);
    EXPECT_EQ(getIndexBySensorNumber(0x00), 0);  // the empty row 0 holds sensor number 0
    EXPECT_EQ(getIndexBySensorNumber(0x99), 255);
    sdrRecordCount = 0;
    // Row 1 is still filled, but the count, not the content, decides which rows are searched.
    EXPECT_EQ(getIndexBySensorNumber(0x30), 255);
    sdrRecordCount = 256;
    putFull(255, 9, 0x77, "last");
    EXPECT_EQ(getIndexBySensorNumber(0x77), 255);
    sdrRecordCount = 300;  // rows beyond the cache are never read
    EXPECT_EQ(getIndexBySensorNumber(0x88), 255);
}

TEST_F(SdrCache, NameBySensorNumberUsesTheLoadedCache) {
    // Marks the cache as loaded, so the lookup works on the rows planted below.
    isSDRLoadedFlag = 1;
    sdrRecordCount = 4;
    putFull(1, 1, 0x01, "CPU Temp");
    putCompact(2, 0x61, "PS1 Status");
    // A record type that is neither full (01h) nor compact (02h): its sensor number matches, but
    // no name is taken from it.
    sdrRecords[3][3] = 0x12;
    sdrRecords[3][7] = 0x55;
    char name[256] = {};
    getSensorNameBySensorNumber(0x01, name, sizeof name);
    EXPECT_STREQ(name, "CPU Temp");
    char second[256] = {};
    getSensorNameBySensorNumber(0x61, second, sizeof second);
    EXPECT_STREQ(second, "PS1 Status");
    char untouched[256] = {};
    getSensorNameBySensorNumber(0x55, untouched, sizeof untouched);
    getSensorNameBySensorNumber(0x00, untouched, sizeof untouched);  // row 0 is empty
    getSensorNameBySensorNumber(0x99, untouched, sizeof untouched);
    EXPECT_STREQ(untouched, "");
}

TEST_F(SdrCache, NameLongerThanTheBufferEndsTheRun) {
    isSDRLoadedFlag = 1;
    sdrRecordCount = 1;
    putFull(0, 1, 0x01, "CPU Temp");
    char name[8] = {};
    // The call ends the process, so it runs in a child, which must exit with code 11 and print the
    // message to stderr. The name has 8 characters and the size passed is 7.
    EXPECT_EXIT(getSensorNameBySensorNumber(0x01, name, 7), ::testing::ExitedWithCode(11),
                "Unknown Error.");
    char exact[8] = {};
    // A size equal to the name length is accepted and leaves no room for a terminator, so the
    // result is compared with an explicit length.
    getSensorNameBySensorNumber(0x01, exact, 8);
    EXPECT_EQ(std::string(exact, 8), "CPU Temp");
}

}  // namespace
