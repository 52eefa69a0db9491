// The file exchange with real local files, and the maintenance requests that
// no option reaches, against the simulated BMC.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "generic_util.h"
#include "orvipmi.h"
#include "sim_fixture.h"
#include "varnolt.h"
#include "varnolt_file.h"

namespace {

// Calls the file transfer and maintenance functions directly and checks their return value,
// printed text, requests and resulting files. A test scripts the BMC's answers with reply(), makes
// the call, then compares requests() and lastRequest() with the expected traffic. A "--clear"
// between two parts of a test drops the scripted replies and restarts the count, so later counts
// cover just the later part. Local files live in a temporary directory made for the test and
// removed after it, which lets a test check the exact directory contents.
class FileSim : public SimTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimTest::SetUp());
        // mkdtemp writes the final name over the X's, so this must be a writable array and is
        // copied to dir_ only afterwards.
        char pattern[] = "/tmp/varnolt-file-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // rmdir removes only an empty directory, so the files have to go first.
        for (const std::string& name : entries()) std::remove((dir_ + "/" + name).c_str());
        rmdir(dir_.c_str());
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    void writeFile(const std::string& name, const std::string& bytes) const {
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before the function under test opens it.
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    std::string readFile(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        if (DIR* d = opendir(dir_.c_str())) {
            while (dirent* e = readdir(d)) {
                const std::string n = e->d_name;
                // Without the two directory links the result can be compared with an exact list.
                // readdir promises no order, so a comparison with several names would need
                // sorting.
                if (n != "." && n != "..") out.push_back(n);
            }
            closedir(d);
        }
        return out;
    }
    static std::string bytes(std::size_t n, int seed) {
        std::string out;
        // Seed 3 gives 03 0A 11 and so on. The values do not repeat within 256 bytes, so a chunk
        // taken from the wrong offset shows up in the comparison.
        for (std::size_t i = 0; i < n; ++i) out += static_cast<char>((i * 7 + seed) & 0xFF);
        return out;
    }
    static std::string hex(const std::string& data) {
        std::string out;
        // Room for a space, two digits and the terminating zero. The leading space lets the result
        // be appended straight to a request's header bytes.
        char b[4];
        for (unsigned char c : data) {
            std::snprintf(b, sizeof b, " %02X", c);
            out += b;
        }
        return out;
    }

    std::string dir_;
};

TEST_F(FileSim, UploadOf40BytesGoesIn16168AndDownloadsBack) {
    const std::string data = bytes(40, 3);
    writeFile("up.bin", data);
    testing::internal::CaptureStdout();
    EXPECT_EQ(bmc_ConfigurationUpload(path("up.bin").c_str(), 1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Uploaded file successfully\nPlease wait for 1 minute to reboot the BMC.\n");
    // Reservation, start, three chunks, apply.
    EXPECT_EQ(requests(), 6);
    EXPECT_EQ(lastRequest(), "30 A0 04 01 00 01");

    testing::internal::CaptureStdout();
    // Relies on the board still holding the upload from above, so there must be no reset between
    // the two halves.
    EXPECT_EQ(bmc_ConfigurationDownload(path("down.bin").c_str(), 1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Downloaded file successfully\n");
    EXPECT_EQ(readFile("down.bin"), data);
}

TEST_F(FileSim, UploadRequestsCarrySizeOffsetsAndChunkData) {
    const std::string data = bytes(40, 9);
    writeFile("up.bin", data);
    // Refusing one request makes it the last one sent, so its full contents can be checked. Size
    // and offsets go low byte first: 40 bytes is 28 00 00 00, the second chunk starts at 10 00 00
    // 00 and the third, with the remaining 8 bytes, at 20 00 00 00.
    const struct {
        const char* refused;
        std::string expected;
        const char* message;
    } rows[] = {
        {"30 A0 02 => C5", "30 A0 02 01 00 28 00 00 00",
         "Failed to start the configuration file upload. Completion Code=C5h\n"},
        {"30 A0 03 01 00 10 => CC", "30 A0 03 01 00 10 00 00 00" + hex(data.substr(16, 16)),
         "Upload file failed. Completion Code=CCh\n"},
        {"30 A0 03 01 00 20 => CC", "30 A0 03 01 00 20 00 00 00" + hex(data.substr(32, 8)),
         "Upload file failed. Completion Code=CCh\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.refused);
        // Without this the refusal from the first row would still stop the upload at its start
        // request in the later rows.
        ASSERT_EQ(control_("--clear"), 0);
        ASSERT_EQ(control_("--reset-board"), 0);
        reply(r.refused);
        testing::internal::CaptureStderr();
        EXPECT_EQ(bmc_ConfigurationUpload(path("up.bin").c_str(), 5), 11);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), r.message);
        EXPECT_EQ(lastRequest(), r.expected);
    }
}

// Nothing the transfer cannot carry gets as far as the reservation.
TEST_F(FileSim, UploadRefusesWhatTheTransferCannotCarryBeforeAnyRequest) {
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
    // One byte beyond the 32-bit size field, without taking the space.
    const int big = open(path("big.bin").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(big, 0);
    ASSERT_EQ(ftruncate(big, static_cast<off_t>(0x100000000LL)), 0);
    close(big);
    const struct {
        std::string file;
        std::string message;
    } rows[] = {
        {path("pipe"), path("pipe") + " is not a regular file; nothing was uploaded.\n"},
        {path("big.bin"), path("big.bin") + " is larger than 4294967295 bytes; nothing was uploaded.\n"},
        {dir_, dir_ + " is not a regular file; nothing was uploaded.\n"},
        {path("none.bin"), "Couldn't find the IPMI configuration file.\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        ASSERT_EQ(control_("--clear"), 0);
        testing::internal::CaptureStderr();
        EXPECT_EQ(bmc_ConfigurationUpload(r.file.c_str(), 1), 11);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), r.message);
        EXPECT_EQ(requests(), 0);
    }
}

TEST_F(FileSim, FailedDownloadLeavesNoFileAndKeepsAnOldOne) {
    writeFile("cfg.bin", "old contents");
    reply("30 A0 07 01 00 40 => C9");
    testing::internal::CaptureStderr();
    EXPECT_EQ(bmc_ConfigurationDownload(path("cfg.bin").c_str(), 1), 11);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Download file failed. Completion Code=C9h\n");
    EXPECT_EQ(readFile("cfg.bin"), "old contents");
    // Checks the whole directory, so a partial file left under any other name would fail the test
    // too.
    EXPECT_EQ(entries(), std::vector<std::string>{"cfg.bin"});

    ASSERT_EQ(control_("--clear"), 0);
    // This time a different request is refused and the target does not exist beforehand, so no new
    // name may appear.
    reply("30 A0 08 => D5");
    testing::internal::CaptureStderr();
    EXPECT_EQ(bmc_ConfigurationDownload(path("new.bin").c_str(), 1), 11);
    // The text is not compared, but the capture has to be ended.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(entries(), std::vector<std::string>{"cfg.bin"});
}

TEST_F(FileSim, DownloadReplacesAnOldFileWhole) {
    // The old file is longer than the 21 bytes that replace it, so writing over it without
    // truncating would leave a tail of x's.
    writeFile("cfg.txt", std::string(500, 'x'));
    testing::internal::CaptureStdout();
    EXPECT_EQ(bmc_ConfigurationDownload(path("cfg.txt").c_str(), 5), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(readFile("cfg.txt"), "[LAN]\nIP=192.168.1.2\n");
    EXPECT_EQ(entries(), std::vector<std::string>{"cfg.txt"});
}

TEST_F(FileSim, Dump4kReadsAllBlocksThenWritesTheImage) {
    // The first 00 is the completion code and the other 16 bytes are the data, the same for every
    // block.
    reply("30 73 02 => 00 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF");
    testing::internal::CaptureStdout();
    EXPECT_EQ(bmc_4kdump(path("4k.bin").c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Dump 4k successfully.\n");
    // 4096 bytes in blocks of 16 make 256 requests. The last one has offset F0 0F, low byte first,
    // which is 4080, and length 10, which is 16.
    EXPECT_EQ(requests(), 256);
    EXPECT_EQ(lastRequest(), "30 73 02 F0 0F 10");
    const std::string image = readFile("4k.bin");
    ASSERT_EQ(image.size(), 4096u);
    EXPECT_EQ(static_cast<unsigned char>(image[4095]), 0xFF);
}

TEST_F(FileSim, Dump4kWithAFailedBlockWritesNoFile) {
    reply("30 73 02 => 00 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF");
    reply("30 73 02 A0 00 => C1");
    testing::internal::CaptureStderr();
    EXPECT_EQ(bmc_4kdump(path("4k.bin").c_str()), 11);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Fail to dump 4k data.\n");
    // Offset A0 is 160, the eleventh block: ten blocks succeed, the eleventh is refused, and
    // nothing is sent after it.
    EXPECT_EQ(requests(), 11);
    EXPECT_TRUE(entries().empty());
    // A reply short of its 16 bytes is a failed block too.
    ASSERT_EQ(control_("--clear"), 0);
    // A good completion code with two data bytes. The read must stop at this first block.
    reply("30 73 02 => 00 00 11");
    EXPECT_NE(dump4kToFile(path("4k.bin").c_str()), 0);
    EXPECT_EQ(requests(), 1);
    EXPECT_TRUE(entries().empty());
}

TEST_F(FileSim, Write4kPadsA100ByteFileWithZeros) {
    const std::string data = bytes(100, 1);
    writeFile("4k.bin", data);
    reply("30 73 03 => 00");
    testing::internal::CaptureStdout();
    EXPECT_EQ(bmc_4kwrite(path("4k.bin").c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Write 4k successfully.\n");
    EXPECT_EQ(requests(), 256);
    // The file ends after 100 bytes, yet the whole 4096 are written, so the last block is all
    // zeros.
    EXPECT_EQ(lastRequest(), "30 73 03 F0 0F 10" + hex(std::string(16, '\0')));
    // Block 6 holds the file's last four bytes and zeros.
    ASSERT_EQ(control_("--clear"), 0);
    reply("30 73 03 => 00");
    reply("30 73 03 60 00 => C1");
    testing::internal::CaptureStderr();
    EXPECT_EQ(bmc_4kwrite(path("4k.bin").c_str()), 11);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Fail to write 4k data.\n");
    // Offset 60 is 96, leaving 4 bytes of the file and 12 of padding. Blocks 0 to 6 make the seven
    // requests counted below.
    EXPECT_EQ(lastRequest(), "30 73 03 60 00 10" + hex(data.substr(96) + std::string(12, '\0')));
    EXPECT_EQ(requests(), 7);
}

TEST_F(FileSim, Write4kFromAMissingFileSendsNothing) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(bmc_4kwrite(path("none.bin").c_str()), 11);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Fail to write 4k data.\n");
    // The file error goes to stdout and the general failure to stderr, which is why both are
    // captured.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "new " + path("none.bin") + " file error\n");
    EXPECT_EQ(requests(), 0);
}

TEST_F(FileSim, MidPlaneReadGoesInPiecesOfEight) {
    reply("30 70 90 04 => 00 01 02 03 04 05 06 07 08");
    BYTE info[20] = {};
    EXPECT_EQ(readMidInformation(info, sizeof info), 0);
    // 20 bytes are read as 8, 8 and 4, at offsets 80, 88 and 90. The scripted reply holds eight
    // bytes even for the last piece, of which four were asked for.
    EXPECT_EQ(requests(), 3);
    EXPECT_EQ(lastRequest(), "30 70 90 04 00 90 04");
    // Index 8 is the first byte of the second piece and index 19 the fourth byte of the third.
    EXPECT_EQ(info[8], 0x01);
    EXPECT_EQ(info[19], 0x04);
    EXPECT_EQ(readMidInformation(info, 0), 0);
    // A length of zero sends nothing, so the count stays at 3.
    EXPECT_EQ(requests(), 3);
}

TEST_F(FileSim, MidPlaneRequestsAreTriedTwice) {
    reply("30 70 90 04 => 00 01 02 03 04 05 06 07 08");
    // The second piece is refused once and then answered. That makes three requests for two
    // pieces, and info[8] comes from the second attempt.
    reply("30 70 90 04 00 88 => C0 | 00 AA BB CC DD EE FF 11 22");
    BYTE info[16] = {};
    EXPECT_EQ(readMidInformation(info, sizeof info), 0);
    EXPECT_EQ(requests(), 3);
    EXPECT_EQ(info[8], 0xAA);
    ASSERT_EQ(control_("--clear"), 0);
    reply("30 70 90 05 => C1");
    MidPlaneSystemInfo record{};
    // Here both attempts are refused. The completion code itself is returned, and the last request
    // still has offset 80, so the next piece was not tried.
    EXPECT_EQ(writeMidInformation(reinterpret_cast<BYTE*>(&record), sizeof record), 0xC1);
    EXPECT_EQ(requests(), 2);
    EXPECT_EQ(lastRequest(), "30 70 90 05 00 80" + hex(std::string(8, '\0')));
}

TEST_F(FileSim, BackplaneModelNumber) {
    // The text starts at 42 and ends at the first zero after 33: 42 50 4E 2D 53 41 53 33 is
    // "BPN-SAS3".
    reply("06 52 07 80 14 29 => 00 00 42 50 4E 2D 53 41 53 33 00 00 00 00 00 00 00 00 00 00 00 00");
    testing::internal::CaptureStdout();
    EXPECT_EQ(bmc_GetBPModelNumber(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "BPN-SAS3\n");
    reply("06 52 07 80 00 => 00");
    testing::internal::CaptureStdout();
    EXPECT_EQ(bmc_SetBPModelNumber("NEW"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Done.\n");
    EXPECT_EQ(lastRequest(), "06 52 07 80 00 28 28");
    ASSERT_EQ(control_("--clear"), 0);
    // Code 83 gives status 13 and a fixed message, whereas C1 further down gives status 11 and a
    // message with the code.
    reply("06 52 => 83");
    testing::internal::CaptureStderr();
    EXPECT_EQ(bmc_GetChassisNameOfSerial(), 13);
    EXPECT_EQ(bmc_SetChassisNameOfSerial("X"), 13);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "This command is not supported.\nThis command is not supported.\n");
    // 58 is "X", padded with 19 zeros to 20 bytes.
    EXPECT_EQ(lastRequest(), "06 52 07 80 00 E1 58" + hex(std::string(19, '\0')));
    ASSERT_EQ(control_("--clear"), 0);
    reply("06 52 => C1");
    testing::internal::CaptureStderr();
    EXPECT_EQ(bmc_GetBPModelNumber(), 11);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Failed to get the BP model number. Completion Code=C1h\n");
}

TEST_F(FileSim, ControllerRegisters) {
    // The rule gives only the start of the request, so it answers all nine register reads with 5A.
    reply("30 70 C0 01 1E 78 90 => 00 5A");
    testing::internal::CaptureStdout();
    EXPECT_EQ(bmc_ReadingRegisters(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Read LPC host control registers: 5A 5A 5A\nRead KCS1 Status: 5A\n"
              "Read KCS3 Status: 5A\nRead KCS1 in-data: 5A\nRead KCS3 in-data: 5A\n"
              "Read KCS1 out-data: 5A\nRead KCS3 out-data: 5A\n");
    EXPECT_EQ(requests(), 9);
    EXPECT_EQ(lastRequest(), "30 70 C0 01 1E 78 90 38");
    // The reads are not in address order: 3C is read right after the first three registers. The
    // values printed before the refusal stay in the output, and "Failed" goes to stdout as well.
    reply("30 70 C0 01 1E 78 90 3C => C1");
    testing::internal::CaptureStdout();
    EXPECT_EQ(bmc_ReadingRegisters(), 11);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Read LPC host control registers: 5A 5A 5A\nRead KCS1 Status: \nFailed\n");
}

TEST_F(FileSim, RotDataFallsBackToTheSecondRequest) {
    reply("30 68 28 => C1");
    reply("30 70 B1 => 00 AA BB");
    const BYTE data[] = {0x01, 0x02};
    BYTE resp[8] = {};
    DWORD length = 0;
    EXPECT_EQ(getROTDataArray(data, sizeof data, resp, sizeof resp, &length), 0);
    // The length leaves out the completion code: 00 AA BB gives 2, and resp starts at AA.
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(resp[0], 0xAA);
    // The second request carries the same two data bytes as the refused one, under a different
    // command.
    EXPECT_EQ(lastRequest(), "30 70 B1 01 02");
    EXPECT_EQ(requests(), 2);
    reply("0A 48 => 00 10 20 30 40");
    BYTE time[4] = {};
    EXPECT_EQ(getBMCTime(time, sizeof time), 0);
    EXPECT_EQ(time[3], 0x40);
    EXPECT_EQ(lastRequest(), "0A 48");
    // The refusal of 30 68 28 from the start of the test has not been cleared, so the erase
    // depends on this longer rule being used instead.
    reply("30 68 28 21 => 00");
    EXPECT_EQ(eraseROTRegion(2), 0);
    EXPECT_EQ(lastRequest(), "30 68 28 21 02");
}

TEST_F(FileSim, ClearSystemEventLogHandler) {
    reply("30 70 FC 04 => 00");
    testing::internal::CaptureStdout();
    EXPECT_EQ(bmc_ClearSystemEventLog(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Done.\n");
    EXPECT_EQ(lastRequest(), "30 70 FC 04");
    // There is no clear in between, so this rule has to take over from the one above for the same
    // request.
    reply("30 70 FC 04 => C1");
    testing::internal::CaptureStderr();
    EXPECT_EQ(bmc_ClearSystemEventLog(), 11);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Failed to clear the system event log. Completion Code=C1h\n");
}

}  // namespace
