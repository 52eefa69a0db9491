// Pure pieces of the power management area: the DCMI and Node Manager
// printers, the time conversions and the temperature position layout.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "dcmi_util.h"
#include "nm_util.h"

namespace {

// ---- time ----

// The calendar conversion must agree with the C library wherever the host's
// time_t reaches, and go on past 2038 on a 32-bit build.
TEST(NmTime, UtcTimeAgreesWithGmtime) {
    // The samples sit on calendar edges: 86399 and 86400 straddle midnight, 68169600 starts
    // 1972/02/29, 951782400 and 951868799 are the first and last second of 2000/02/29, and
    // 4102444800 opens 2100, a century year without a leap day.
    const std::vector<int64_t> samples = {0,          59,         86399,      86400,
                                          951782400,  951868799,  1798200000, 2147483647,
                                          4102444800, 4294967295, 68169600,   1709164800};
    for (int64_t s : samples) {
        // A 32-bit time_t cannot hold these values; the cast below would narrow them and gmtime_r
        // would convert another moment.
        if (sizeof(time_t) < 8 && s > 2147483647) continue;
        const time_t t = static_cast<time_t>(s);
        std::tm expected{};
        ASSERT_NE(gmtime_r(&t, &expected), nullptr);
        const UtcTime got = utcTimeOf(s);
        EXPECT_EQ(got.year, expected.tm_year + 1900) << s;
        EXPECT_EQ(got.month, expected.tm_mon + 1) << s;
        EXPECT_EQ(got.day, expected.tm_mday) << s;
        EXPECT_EQ(got.hour, expected.tm_hour) << s;
        EXPECT_EQ(got.minute, expected.tm_min) << s;
        EXPECT_EQ(got.second, expected.tm_sec) << s;
        EXPECT_EQ(got.weekday, expected.tm_wday) << s;
    }
}

TEST(NmTime, FormatsOfBothPrinters) {
    struct Row {
        uint32_t seconds;
        const char* dcmi;
        const char* asc;
    };
    // The DCMI form pads the day with a zero and has no line end; the asctime form pads it with a
    // blank and ends in a newline. 2147483648 is one past the signed 32-bit range, so the seconds
    // must stay unsigned all the way.
    const Row rows[] = {
        {0, "1970/01/01 00:00:00", "Thu Jan  1 00:00:00 1970\n"},
        {951782400, "2000/02/29 00:00:00", "Tue Feb 29 00:00:00 2000\n"},
        {1798200000, "2026/12/25 12:00:00", "Fri Dec 25 12:00:00 2026\n"},
        {2147483648u, "2038/01/19 03:14:08", "Tue Jan 19 03:14:08 2038\n"},
        {4294967295u, "2106/02/07 06:28:15", "Sun Feb  7 06:28:15 2106\n"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(formatUtcTimestamp(r.seconds), r.dcmi);
        EXPECT_EQ(formatAscTime(r.seconds), r.asc);
    }
}

// ---- DCMI ----

TEST(Dcmi, SelAttributes) {
    // Byte 5 is shared: bit 7 is the rollover flag, and the low nibble tops the entry count whose
    // low byte is byte 4. 0x8C without the flag is 0x0C, and 0x0CE4 is 3300.
    BYTE info[kDcmiInfoSize] = {0xDC, 1, 5, 2, 0xE4, 0x8C, 0, 0};
    std::string text = formatPlatformAttributes(info);
    EXPECT_NE(text.find("SEL Automatic Rollover Enabled      | Available\n"), std::string::npos);
    EXPECT_NE(text.find("Number Of SEL Entries               | 3300\n\n"), std::string::npos);
    info[5] = 0x0C;
    text = formatPlatformAttributes(info);
    EXPECT_NE(text.find("SEL Automatic Rollover Enabled      | Not Present\n"), std::string::npos);
    EXPECT_NE(text.find("Number Of SEL Entries               | 3300\n\n"), std::string::npos);
}

TEST(Dcmi, OptionalAttributes) {
    // The 7-bit address sits in the upper bits of its byte, so 0x2C shifted right by one prints as
    // 16h. 0x21 splits into channel 2 in the upper nibble and revision 1 in the lower.
    const BYTE info[kDcmiInfoSize] = {0xDC, 1, 5, 2, 0x2C, 0x21};
    EXPECT_EQ(formatOptPlatformAttributes(info),
              "Power Management Device Slave Address\n"
              "-------------------------------------\n"
              "7-bit I2C Slave Address Of Device On IPMB     | 16h\n\n"
              "Power Management Controller Channel Number\n"
              "------------------------------------------\n"
              "Channel Number            | 02h\n"
              "Device Revision           | 01h\n\n");
}

TEST(Dcmi, PowerReadingValues) {
    // Values are stored low byte first: 0x34 0x12 is 4660 and 0x01 0x80 is 32769. The four-byte
    // fields at indexes 9 and 13 both hold 0x80000000, and bit 6 of the last byte gives the
    // Activated state.
    const BYTE info[kDcmiInfoSize] = {0xDC, 0x34, 0x12, 0x00, 0x00, 0xFF, 0xFF, 0x01, 0x80,
                                      0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80, 0x40};
    EXPECT_EQ(formatPowerReading(info),
              "Instantaneous Power Reading              | 4660 Watts\n"
              "Minimum During Sampling Period           | 0 Watts\n"
              "Maximum During Sampling Period           | 65535 Watts\n"
              "Average Power Reading Over Sample Period | 32769 Watts\n"
              "IPMI Timestamp                           | 2038/01/19 03:14:08\n"
              "Sampling Period                          | 2147483648 Milliseconds\n"
              "Power Reading State                      | Activated\n");
}

// ---- Node Manager ----

TEST(NmSdr, PositionsBeyondTheReplyPrintZero) {
    // The OEM ID starts at index 7, the last byte here, so its other two bytes lie beyond the
    // array. The formatter needs the length to print zeros for them instead of reading on.
    const BYTE data[8] = {0xFF, 0xFF, 0x34, 0x12, 0x51, 0xC0, 0x0B, 0x57};
    const std::string text = formatNMSDR(data, sizeof data);
    EXPECT_NE(text.find("Record ID          = 34 12\n"), std::string::npos);
    EXPECT_NE(text.find("OEM ID             = 57 00 00 h\n"), std::string::npos);
    EXPECT_NE(text.find("Alert Threshold Exceeded Sensor Number = 00h\n"), std::string::npos);
}

TEST(NmDeviceId, IpmiVersionAndRevisionLines) {
    struct Row {
        BYTE ipmi, product, revision;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // The IPMI byte has its major number in the low nibble, so 0x51 is 1.5. In the revision byte
    // the upper nibble selects the DCMI line and the lower one the NM line: 0x34 gives 1.5 and
    // 4.0. A nibble of 0 means not implemented, and 0xF in the lower one leaves the number blank.
    // Product 25 gets neither line, although its byte is 0x13.
    const std::vector<Row> rows = {
        {0x51, 0, 0x34, {"IPMI Version      = 1.500000\n", "DCMI Revision 1.5\n", "NM Revision 4.0\n"}, {}},
        {0x02, 25, 0x13, {"IPMI Version      = 2.000000\n", "= unknown platform\n"}, {"DCMI", "NM Revision"}},
        {0x02, 21, 0x00, {"= unknown platform\n", "DCMI not implemented/enabled\n",
                          "Intel NM not implemented/enabled\n"}, {}},
        {0x02, 23, 0x0F, {"= Tatlow platform\n", "DCMI not implemented/enabled\n", "NM Revision \n"}, {}},
        {0x02, 19, 0x21, {"Whitley-Cooper Lake platform\n", "DCMI Revision 1.1\n", "NM Revision 1.5\n"}, {}},
    };
    for (const Row& r : rows) {
        const BYTE reply[15] = {0x50, 0, 0, 0, r.ipmi, 0, 0x57, 1, 0, r.product, 0, r.revision, 0, 0, 1};
        const std::string text = formatDeviceID(reply);
        for (const std::string& p : r.present) EXPECT_NE(text.find(p), std::string::npos) << p;
        for (const std::string& a : r.absent) EXPECT_EQ(text.find(a), std::string::npos) << a;
    }
}

TEST(NmSelfTest, DetailBitsInOrder) {
    EXPECT_EQ(formatSelfTestResult(0x57, 0x81),
              "Corrupted or inaccessible data or devices. < 57 81 >\n"
              "Self-test error bit field.\n"
              " - Factory Presets check sum error.\n"
              " - Reserved.\n");
    // Bits count from 0 but supplies from 1: 0x05 has bits 0 and 2 set, which name PSU[1] and
    // PSU[3].
    EXPECT_EQ(formatSelfTestResult(0x80, 0x05),
              "PSU Monitoring service error. < 80 05 >\n"
              "PSU[1] is not responding.\n"
              "PSU[3] is not responding.\n");
    EXPECT_EQ(formatSelfTestResult(0x59, 0x00), "\n");
    EXPECT_EQ(formatSelfTestResult(0x83, 0x07),
              "Firmware entered non-UMA restricted mode of operation. < 83 07 >\n");
}

TEST(NmImages, Flags) {
    // In the last byte bit 2 marks the running image and the two low bits select the name, so 0x06
    // is image 2, running.
    BYTE reply[9] = {0x57, 1, 0, 4, 1, 2, 3, 4, 0x06};
    EXPECT_EQ(formatImagesInfo(reply),
              "Image Type = Operational image 2 (This Image is currently running)\n"
              "raw  = 57 01 00 04 01 02 03 04 06 \n");
    // Selector 3 has no name, so the text after the equals sign stays empty. substr stops before
    // the raw line, which echoes the changed byte.
    reply[8] = 0x07;
    EXPECT_EQ(formatImagesInfo(reply).substr(0, 48),
              "Image Type =  (This Image is currently running)\n");
    reply[8] = 0x03;
    EXPECT_EQ(formatImagesInfo(reply).substr(0, 14), "Image Type = \n");
}

TEST(NmTemperature, CpuLines) {
    // A reading is the distance below TJmax: 255 - 252 = 3 for CPU 3, and 100 - 10 = 90 for CPU 0,
    // whose zero TJmax is replaced by 100. CPU 1 reads 0 and CPU 2 reads 253; both are left out.
    const BYTE cpu[16] = {10, 0, 253, 252};
    const BYTE tj[4] = {0, 90, 90, 255};
    const std::vector<BYTE> memory(512, 0);
    EXPECT_EQ(formatCPUMEMTemp(cpu, memory.data(), tj, false),
              "CPU#0 = 90(c) (TJmax = 100,DTS = 10)\n"
              "CPU#3 = 3(c) (TJmax = 255,DTS = 252)\n");
}

TEST(NmTemperature, MemoryPositions) {
    const BYTE none[16] = {};
    const BYTE tj[4] = {};
    struct Row {
        int position;
        bool wide;
        const char* line;
    };
    // A position is CPU * 16 + channel * 4 + DIMM, or CPU * 32 + channel * 4 + DIMM when wide. So
    // 20 is CPU 1, channel 1 in the narrow layout, but CPU 0, channel 5 in the wide one.
    const Row rows[] = {
        {20, false, "[CPU#1]CHANNEL#1, DIMM#0 = 40(c)\n"},
        {63, false, "[CPU#3]CHANNEL#3, DIMM#3 = 40(c)\n"},
        {20, true, "[CPU#0]CHANNEL#5, DIMM#0 = 40(c)\n"},
        {47, true, "[CPU#1]CHANNEL#3, DIMM#3 = 40(c)\n"},
        {511, true, "[CPU#15]CHANNEL#7, DIMM#3 = 40(c)\n"},
        {511, false, "[CPU#31]CHANNEL#3, DIMM#3 = 40(c)\n"},
    };
    for (const Row& r : rows) {
        std::vector<BYTE> memory(512, 0);
        memory[r.position] = 40;
        EXPECT_EQ(formatCPUMEMTemp(none, memory.data(), tj, r.wide), r.line) << r.position;
    }
}

TEST(NmHostCpuData, StopsWithoutValidDiscoveryData) {
    // Bit 7 of byte 3 reports the end of POST and bit 4 valid discovery data. With 0x80 the text
    // must stop early, although bytes 4 and 6 already hold counts.
    BYTE reply[23] = {0x57, 1, 0, 0x80, 15, 8, 2};
    EXPECT_EQ(formatHostCPUData(reply),
              "Host CPU data:\n"
              "End of POST notification was  received\n"
              "Host CPU discovery data is NOT valid\n");
    reply[3] = 0x10;
    const std::string text = formatHostCPUData(reply);
    EXPECT_NE(text.find("End of POST notification was NOT received\n"), std::string::npos);
    EXPECT_NE(text.find("Number of installed CPUs/socket = 2\n"), std::string::npos);
    EXPECT_NE(text.find("Processor Discovery Data-2 = 00 00 00 00 00 00 00 00 \n"), std::string::npos);
    EXPECT_EQ(text.find("already activated"), std::string::npos);
    // Bit 3 of byte 2 adds the policy line that the previous text had to lack.
    reply[2] = 0x08;
    EXPECT_NE(formatHostCPUData(reply).find(
                  "Host CPU discovery data is  valid\n"
                  "Node Manager already activated regular power limiting policies after Host "
                  "startup\nNumber of P-States = 15\n"),
              std::string::npos);
}

}  // namespace

namespace {

TEST(NmMessagePath, Checksums) {
    ipmb_data_fields idf{};
    // The first checksum covers rsSA and netFn: 0x2C + 0xB8 = 0xE4, and 0x100 - 0xE4 = 0x1C.
    idf.rsSA = 0x2C;
    idf.netFn = 0x2E << 2;
    EXPECT_EQ(checkSum(1, idf), 0x1C);
    const BYTE data[4] = {0x57, 0x01, 0x00, 0x02};
    // The second leaves those two out and sums rqSA, cmd and data: 0x20 + 0xDF + 0x5A = 0x159,
    // whose low byte 0x59 gives 0x100 - 0x59 = 0xA7.
    idf.rqSA = 0x20;
    idf.cmd = 0xDF;
    idf.data = data;
    idf.dataLength = sizeof data;
    EXPECT_EQ(checkSum(2, idf), 0xA7);
    // data still points to the four bytes; the zero length must keep them out of the sum.
    idf.rqSA = 0x00;
    idf.cmd = 0x00;
    idf.dataLength = 0;
    EXPECT_EQ(checkSum(2, idf), 0x00);  // 256 - 0 wraps to 0
}

}  // namespace
