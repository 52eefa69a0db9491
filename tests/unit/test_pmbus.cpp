// Power supplies and battery modules: number formats, status texts and the
// battery record decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pmbus_util.h"

namespace {

// Checks the helpers that turn raw power supply and battery bytes into numbers and texts, by
// feeding fixed inputs and comparing with worked results. Number, status and address helpers are
// called directly, many of them in a loop over a local table, so a new case is a new row. The
// battery tests go through BatteryFixture instead: a test writes bytes into a zeroed register
// image or the two internal use arrays, calls decode() and reads the fields of the returned
// record.
struct LinearCase {
    WORD raw;
    double value;
};

TEST(PmBusNumbers, Linear11DecodesMantissaAndExponentAsTwosComplement) {
    // The top five bits are the exponent, the low eleven the mantissa. F33Ch splits into 11110b
    // (-2) and 33Ch (828), and 828 / 4 is 207. Each part needs its own sign extension: without it
    // F33Ch would get exponent 30 and 07FFh would read as 2047.
    const LinearCase cases[] = {
        {0xF33C, 207.0},              // exponent -2, mantissa 828
        {0xF095, 37.25},              // exponent -2, mantissa 149
        {0xF097, 37.75},
        {0x0029, 41.0},               // exponent 0
        {0x03FF, 1023.0},             // largest mantissa
        {0x0400, -1024.0},            // smallest mantissa
        {0x07FF, -1.0},               // bit 10 is the mantissa's sign
        {0xF7FF, -0.25},              // mantissa -1, exponent -2
        {0x7801, 32768.0},            // exponent +15
        {0x8001, 1.0 / 65536.0},      // exponent -16
        {0x1BE8, 8000.0},             // exponent 3, mantissa 1000
        {0x0000, 0.0},
    };
    for (const LinearCase& c : cases) EXPECT_DOUBLE_EQ(linearDataFormat(c.raw), c.value) << std::hex << c.raw;
}

struct VOutCase {
    WORD raw;
    BYTE mode;
    double value;
};

// The mode byte supplies the exponent that the word itself lacks. Mode 17h ends in 10111b, which
// is 23 - 32 = -9, so 1800h (6144) gives 6144 / 512 = 12. Mode 0 switches the whole format, which
// is why the same word then gives 0.
TEST(PmBusNumbers, VOutFollowsTheModeByte) {
    const VOutCase cases[] = {
        {0x1800, 0x17, 12.0},             // exponent -9
        {0xFFFF, 0x17, 65535.0 / 512.0},  // the word is unsigned
        {0x0C00, 0x18, 12.0},             // exponent -8
        {0x0003, 0x0F, 3.0 * 32768.0},    // exponent +15
        {0x0001, 0x10, 1.0 / 65536.0},    // exponent -16
        {0x0001, 0x37, 1.0 / 512.0},      // only bits 4:0 are the exponent
        {0xF031, 0x00, 12.25},            // mode 0: LINEAR11
        {0x1800, 0x00, 0.0},              // LINEAR11 of 1800h: mantissa 0
    };
    for (const VOutCase& c : cases)
        EXPECT_DOUBLE_EQ(vOutDataFormat(c.raw, c.mode), c.value) << std::hex << c.raw << " mode " << int(c.mode);
}

// Rounding would turn 1.239 into 1.24, and rounding down would turn -1.239 into -1.24; both are
// ruled out here.
TEST(PmBusNumbers, CutToHundredthsTruncatesTowardZero) {
    EXPECT_DOUBLE_EQ(cutToHundredths(1.239), 1.23);
    EXPECT_DOUBLE_EQ(cutToHundredths(-1.239), -1.23);
    EXPECT_DOUBLE_EQ(cutToHundredths(207.0), 207.0);
}

TEST(PmBusNumbers, TemperatureRoundsCelsiusAndFahrenheitFromTheExactValue) {
    // Both numbers are rounded to the nearest whole degree, not cut: 37.75 shows as 38C, and 41C
    // is 105.8F, shown as 106F.
    const struct {
        double c;
        const char* text;
    } cases[] = {{37.25, "37C/99F"}, {37.75, "38C/100F"}, {41.0, "41C/106F"}, {0.0, "0C/32F"}, {-10.0, "-10C/14F"}};
    for (const auto& c : cases) EXPECT_EQ(temperatureText(c.c), c.text) << c.c;
}

// The three helpers can't be merged: byte 131 gives 14999 from the FRU one and 15000 from the
// other two.
TEST(PmBusNumbers, FanSpeedComputationsDifferAtTheSameByte) {
    EXPECT_EQ(oldModelFanSpeed(0x4083), 15000);  // raw AND 3FFFh = 131
    EXPECT_EQ(fruFanSpeed(131), 14999);
    EXPECT_EQ(qjFanSpeed(131), 15000);
    EXPECT_EQ(fruFanSpeed(0), 0);
    EXPECT_EQ(fruFanSpeed(255), 29198);
}

struct TextCase {
    BYTE value;
    const char* text;
};

TEST(PmBusStatus, StandardFormat) {
    // Bit 0 or a byte without fault bits gives the leading OK. Bits 2 to 7 append their texts in
    // rising order, and the hex suffix comes only when OK is absent, so 05h has a fault text but
    // no suffix. Bit 1 has no text, yet still shows in the suffix of 42h.
    const TextCase cases[] = {
        {0x00, "OK"},
        {0x01, "OK"},
        {0x02, "OK"},
        {0x42, "[UNIT IS OFF] (42h)"},
        {0x05, "OK[TEMPERATURE FAULT OR WARNING]"},
        {0x40, "[UNIT IS OFF] (40h)"},
        {0xFC, "[TEMPERATURE FAULT OR WARNING][VIN_UV_FAULT][IOUT_OC_FAULT][VOUT_OV_FAULT][UNIT IS OFF]"
               "[UNIT WAS BUSY] (FCh)"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(statusTextPM1_2(c.value), c.text) << std::hex << int(c.value);
}

// A later match replaces an earlier one instead of being appended: 03h has bit 0 for OK, but bit 1
// overrides it, and of bits 2 to 4 in 1Ch only the text of bit 4 remains. Any result other than OK
// carries the hex suffix, even with no text before it.
TEST(PmBusStatus, OldFormatTakesTheLastBitThatApplies) {
    const TextCase cases[] = {
        {0x00, " (00h)"},
        {0x01, "OK"},
        {0x03, "[Over Temperature Fault] (03h)"},
        {0x41, "[UNIT IS OFF] (41h)"},
        {0x1C, "[Over Voltage Fault] (1Ch)"},
        {0xA0, " (A0h)"},  // bits 5 and 7 are not looked at
        {0x21, "OK"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(statusTextOldPs(c.value), c.text) << std::hex << int(c.value);
}

// Bit 3 of the second byte decides: 08h has it and reads OFF, F7h has all the other bits and reads
// OK. The text prints the second byte first.
TEST(PmBusStatus, B0ClassFormatGoesByPowerGood) {
    EXPECT_EQ(statusTextB0(0x40, 0x08), "[OFF] (08 40)");
    EXPECT_EQ(statusTextB0(0xFF, 0xF7), "OK");
    EXPECT_EQ(statusTextB0(0x00, 0x00), "OK");
}

// Only the pairs 00 00 and FF FF mean not supported; otherwise the first byte's low nibble
// chooses, as in 20h (0) and 1Ah (Ah). A second byte of 05h is therefore enough to make 00h a real
// setting.
TEST(PmBusStatus, CurrentSharingControl) {
    const struct {
        BYTE c0, c1;
        const char* text;
    } cases[] = {
        {0x00, 0x00, "Not supported"},   {0x00, 0x05, "Active - Active (00)"}, {0x13, 0x00, "Unknown (13)"},
        {0x1A, 0x00, "Active - Standby (1A)"}, {0x20, 0x00, "Active - Active (20)"},
        {0xFF, 0x00, "Active - Standby (FF)"}, {0xFF, 0xFF, "Not supported"},  {0x0F, 0x00, "Active - Standby (0F)"},
        {0x09, 0x01, "Unknown (09)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(curSharingText(c.c0, c.c1), c.text) << std::hex << int(c.c0) << " " << int(c.c1);
}

// The board name is matched as a part of the text, and counts only when boardKnown is true:
// platform 83 with QB4KT but an unknown board falls back to 11h, as for any other name.
TEST(PmBusAccess, BusByteByPlatform) {
    const struct {
        BYTE platform;
        bool boardKnown;
        const char* board;
        BYTE bus;
    } cases[] = {
        {4, true, "", 0x05},    {5, true, "", 0x05},   {9, true, "", 0x05},     {20, true, "", 0x03},
        {18, true, "", 0x17},   {22, true, "", 0x17},  {59, true, "", 0x17},    {75, true, "", 0x17},
        {2, true, "", 0x07},    {80, true, "", 0x07},  {83, true, "X-QB4KT-1", 0x1B},
        {82, true, "QC7WN", 0x0D}, {83, true, "OTHER", 0x11}, {83, false, "QB4KT", 0x11},
    };
    for (const auto& c : cases)
        EXPECT_EQ(busIDForPlatform(c.platform, c.boardKnown, c.board), c.bus) << int(c.platform) << " " << c.board;
}

// F4h is the usual check value of CRC-8 with polynomial 07h over the digits 1 to 9. Length 0 shows
// the start value of 00h, and the single byte 01h yields the polynomial itself.
TEST(PmBusAccess, PacketErrorCodeIsCrc8) {
    const BYTE check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(pec(check, 9), 0xF4);
    EXPECT_EQ(pec(check, 0), 0x00);
    const BYTE one[] = {0x01};
    EXPECT_EQ(pec(one, 1), 0x07);
}

TEST(PmBusDetection, ModelTests) {
    EXPECT_EQ(checkNoneStandardORVPowerSupplies("ZNP-483Q-7T5"), 0);
    EXPECT_EQ(checkNoneStandardORVPowerSupplies("ZNP-483Q-7T6"), 1);
    // Index 9 needs a table of at least ten names.
    EXPECT_EQ(checkNoneStandardORVPowerSupplies(noneStandardORVPowerSupplies[9]), 1);
    EXPECT_EQ(checkNoneStandardORVPowerSupplies("ZNP-1K62P-1R"), 0);
    EXPECT_EQ(isORVOldPower("ZNP-8Q3-X"), 1);
    EXPECT_EQ(isORVOldPower("ZNP-83Q"), 0);
    for (const char* name : noneStandardORVPowerSupplies) EXPECT_EQ(std::strncmp(name, "ZNP", 3), 0) << name;
}

// Addresses go up in steps of two, so 7Eh is (7Eh - 78h) / 2 + 1 = module 4. Each range is tested
// at both ends, and B8h lies one step past the last module.
TEST(PmBusDetection, ModuleNames) {
    const struct {
        BYTE addr;
        const char* pm;
        const char* fru;
    } cases[] = {
        {0x78, "Module 1", "N/A"}, {0xB0, "Module 1", "N/A"}, {0x7E, "Module 4", "N/A"}, {0xB6, "Module 4", "N/A"},
        {0xB8, "N/A", "N/A"},      {0x70, "N/A", "Module 1"}, {0x76, "N/A", "Module 4"}, {0xA0, "N/A", "N/A"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(getModuleName(c.addr), c.pm) << std::hex << int(c.addr);
        EXPECT_STREQ(getModuleNameFRU(c.addr), c.fru) << std::hex << int(c.addr);
    }
}

// ---- Battery ----------------------------------------------------------------------

struct BatteryFixture {
    BYTE image[256] = {0};
    BYTE useData[8] = {0};
    BYTE useData2[8] = {0};
    const char* model = "RVQ-BBU-300";

    // The record starts zeroed, so a field the decoder leaves alone reads as an empty text. The
    // result is returned by value: compare its texts within the same expression, or keep the
    // record in a variable first.
    batteryHealth_t decode() {
        batteryHealth_t r{};
        decodeBatteryRecord(image, BatteryFruData{"MFG", model, "SN", "1.1", useData, useData2}, r);
        return r;
    }
    // Words are stored low byte first, and the second byte goes to at + 1, so at must be below
    // 255.
    void word(int at, unsigned v) {
        image[at] = static_cast<BYTE>(v & 0xFF);
        image[at + 1] = static_cast<BYTE>(v >> 8);
    }
};

TEST(Battery, VoltageAndCurrentSwitchUnits) {
    // Up to 1000 the value stays in mV. The word is unsigned: FFFFh is 65.53 V, not -1 mV.
    const struct {
        unsigned voltage;
        const char* text;
    } volts[] = {{1000, "1000 mV"}, {1001, "1.00 V"}, {12600, "12.60 V"}, {0, "0 mV"}, {65535, "65.53 V"}};
    for (const auto& c : volts) {
        BatteryFixture f;
        f.word(0xE1, c.voltage);
        EXPECT_STREQ(f.decode().batteryVoltage, c.text) << c.voltage;
    }
    // Current is signed and counts in steps of 10 mA: 0064h is 100 steps, 1000 mA. The unit
    // changes on the magnitude, so FF9Ch (-100) stays in mA and FF9Bh (-101) becomes amperes.
    const struct {
        unsigned current;
        const char* text;
    } amps[] = {{0x0064, "1000 mA"}, {0x0065, "1.01 A"}, {0xFF9C, "-1000 mA"}, {0xFF9B, "-1.01 A"},
                {0x8000, "-327.68 A"}, {0x0000, "0 mA"}};
    for (const auto& c : amps) {
        BatteryFixture f;
        f.word(0xE3, c.current);
        EXPECT_STREQ(f.decode().batteryCurrent, c.text) << std::hex << c.current;
    }
}

// The high nibble is the major number, the low nibble the minor one with two digits. Below major 2
// the text is fixed, so 1Fh reads 1.0 and not 1.15.
TEST(Battery, FirmwareVersionFromInternalUseByte) {
    const struct {
        BYTE f;
        const char* text;
    } cases[] = {{0x00, "1.0"}, {0x1F, "1.0"}, {0x20, "2.00"}, {0x21, "2.01"}, {0xFF, "15.15"}};
    for (const auto& c : cases) {
        BatteryFixture f;
        f.useData2[6] = c.f;
        EXPECT_STREQ(f.decode().firmwareVersion, c.text) << int(c.f);
    }
}

TEST(Battery, DischargeStateAndSetting) {
    BatteryFixture f;
    // 85h is bit 7 (auto) plus 5 days; 9Eh is bit 7 plus 1Eh, 30 days.
    f.image[0xE9] = 0x85;
    f.image[0xEA] = 0x9E;
    batteryHealth_t r = f.decode();
    EXPECT_STREQ(r.dischargeStatus, "Discharging (auto)");
    EXPECT_STREQ(r.dischargeRemainingDays, "5 days");
    EXPECT_STREQ(r.dischargeSetting, "Auto (30 days)");

    f.image[0xE9] = 0xC0;  // auto wins over user
    f.image[0xEA] = 0x40;
    r = f.decode();
    EXPECT_STREQ(r.dischargeStatus, "Discharging (auto)");
    EXPECT_STREQ(r.dischargeSetting, "User");
    // Bit 6 means user, and only the low six bits count days: 7Fh gives 63, not 127.
    f.image[0xE9] = 0x7F;
    EXPECT_STREQ(f.decode().dischargeStatus, "Discharging (user)");
    EXPECT_STREQ(f.decode().dischargeRemainingDays, "63 days");
    f.image[0xE9] = 0x00;
    f.image[0xEA] = 0x00;
    EXPECT_STREQ(f.decode().dischargeStatus, "None");
    EXPECT_STREQ(f.decode().dischargeSetting, "User");
}

// The model decides what register EFh means: the pack temperature for this one, the board
// temperature for others, whose pack value comes from internal use byte 1.
TEST(Battery, TemperaturesByModel) {
    BatteryFixture f;
    f.model = "ZNP-6M37C-4T";
    f.image[0xEF] = 25;
    f.useData[1] = 30;
    batteryHealth_t r = f.decode();
    EXPECT_STREQ(r.batteryPackTemp, "25C/77F");
    EXPECT_STREQ(r.boardTemperature, "");

    f.model = "RVQ-BBU-300";
    r = f.decode();
    EXPECT_STREQ(r.batteryPackTemp, "30C/86F");
    EXPECT_STREQ(r.boardTemperature, "25C/77F");

    // Zero stands for no reading: the pack field then says N/A, while the board field stays empty.
    f.image[0xEF] = 0;
    f.useData[1] = 0;
    r = f.decode();
    EXPECT_STREQ(r.batteryPackTemp, "N/A");
    EXPECT_STREQ(r.boardTemperature, "");

    // Relies on image[0xEF] still being 0 from the step above.
    f.model = "ZNP-6M37C-4T";  // no register value: the internal use byte
    f.useData[1] = 40;
    EXPECT_STREQ(f.decode().batteryPackTemp, "40C/104F");
}

TEST(Battery, CountersStatusWordAndTexts) {
    BatteryFixture f;
    f.image[0xE0] = 95;
    f.word(0xE5, 0x0060);
    f.word(0xE7, 0x1234);
    f.word(0xF2, 288);
    f.useData[4] = 0xC1;
    batteryHealth_t r = f.decode();
    EXPECT_STREQ(r.remainingEnergy, "95%");
    EXPECT_STREQ(r.batteryStatus, "0x0060");
    EXPECT_EQ(r.statusWord, 0x0060u);
    EXPECT_EQ(r.cycleCount, 0x1234);
    EXPECT_STREQ(r.powerWattage, "288W");
    EXPECT_STREQ(r.batteryPowerStatus, "Normal");
    // Only bit 0 differs from C1h, and it alone turns Normal into Not Operational.
    f.useData[4] = 0xC0;
    EXPECT_STREQ(f.decode().batteryPowerStatus, "Not Operational");
}

// The cut must leave room for the terminator, since the field is read back as a C string. longName
// has to outlive decode(), because the fixture keeps only its pointer.
TEST(Battery, LongFruTextsAreCutTo31Characters) {
    BatteryFixture f;
    const std::string longName(40, 'M');
    f.model = longName.c_str();
    EXPECT_EQ(std::string(f.decode().modelName), std::string(31, 'M'));
}

// The argument is compared as a whole value, not tested as a mask: 0060h combines two known bits
// and still gives an empty text. A caller must pass the bits of a status word one at a time.
TEST(Battery, StatusDescriptionsByBit) {
    const struct {
        int bit;
        const char* text;
    } cases[] = {{0x0010, "[FULLY DISCHARGED]"}, {0x0020, "[FULLY CHARGED]"},     {0x0040, "[DISCHARGING]"},
                 {0x0100, "[REMAINING TIME]"},   {0x0200, "[REMAINING CAPACITY]"}, {0x0800, "[TERMINATE DISCHARGE]"},
                 {0x1000, "[OVER TEMP]"},        {0x4000, "[TERMINATE CHARGE]"},   {0x0001, ""},
                 {0x0080, ""},                   {0x8000, ""},                     {0x0060, ""}};
    for (const auto& c : cases) EXPECT_STREQ(getBatteryStatusDescription(c.bit), c.text) << std::hex << c.bit;
}

}  // namespace
