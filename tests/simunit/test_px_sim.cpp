// The chassis controller routines that no option reaches: image validation
// and the two firmware update methods, against the simulated BMC and MCU.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "orvipmi.h"
#include "px_util.h"
#include "sim_fixture.h"

namespace {

// An S-record is a type, a byte count, an address, data and a checksum, the complement of the low
// byte of the sum from the count on. Here 06+00+00+48+44+52 is E4h, which gives 1B.
constexpr char kS0[] = "S00600004844521B\n";
constexpr char kS1a[] = "S10D0000285F245F2212226A000424\n";
// The count 07 covers two address bytes, four data bytes and the checksum. The sum is 325h, and
// the complement of 25h is DA.
constexpr char kS1b[] = "S1070010AABBCCDDDA\n";
constexpr char kS1c[] = "S1090020010203040506C1\n";
constexpr char kS9[] = "S9030000FC\n";

// The update routines keep the MCU ID, the detected chassis and the line count in globals. SetUp
// clears them, since otherwise a test could run with the controller found by the one before.
class PxSim : public SimTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimTest::SetUp());
        mcuID = 0;
        isNimbrel = 0;
        plexonMCU = PlexonMCU{};
        lineIndex = 0;
        forceUpdate = 0;
        // The process ID keeps test programs that run at the same time from overwriting each
        // other's image.
        path_ = testing::TempDir() + "px_image_" + std::to_string(::getpid());
    }
    // A test that wrote no image has nothing to delete, so the result of remove() is ignored.
    void TearDown() override { std::remove(path_.c_str()); }

    // A four-node Plexon chassis whose BMC is node 1's, node 1 powered on.
    void chassis(const char* id) {
        set(std::string("px.80.FD=") + id);
        set("px.80.FC=04");
        set("px.80.FB=00");
        set("px.80.00=01");
        set("px.80.01=0F");
        set("px.80.11=01");
        set("px.80.FE=01 23");
    }
    // The file is written in binary mode, since the images hold raw ID bytes such as A7. A failed
    // ASSERT leaves this helper but not the test that called it.
    void writeImage(const std::string& bytes) {
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        ASSERT_EQ(std::fclose(f), 0);
    }

    std::string path_;
};

// A good file starts with S0, has at least one S1 and ends with S9. The bad rows break one rule
// each: S1 before S0, a checksum of 25 for 24, no S1, no S9, the type S5, and a Z among the hex
// digits.
TEST_F(PxSim, SRecordValidation) {
    const struct {
        std::string image;
        BOOL ok;
        const char* err;
        int lines;
    } cases[] = {
        {std::string(kS0) + kS1a + kS1b + kS9, 1, "", 3},
        // Short lines are skipped but counted.
        {std::string("\n") + kS0 + "S1\n" + kS1a + kS9, 1, "", 4},
        {std::string(kS1a) + kS0 + kS9, 0, "Wrong file format.\n", -1},
        {std::string(kS0) + "S10D0000285F245F2212226A000425\n" + kS9, 0, "Checksum error.\n", -1},
        {std::string(kS0) + kS9, 0, "Wrong file format.\n", -1},
        {std::string(kS0) + kS1a, 0, "Wrong file format.\n", -1},
        {std::string(kS0) + "S50300010BFF\n" + kS9, 0, "Wrong file format.\n", -1},
        {std::string(kS0) + "S1070010AABBCCDDZA\n" + kS9, 0, "Wrong file format.\n", -1},
    };
    // This ID selects the S-record check; the binary images are tested with other IDs below.
    mcuID = 0xA5;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        writeImage(c.image);
        std::string out, err;
        EXPECT_EQ(run([&] { return mcuFileValidation(path_.c_str()); }, &out, &err), c.ok);
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(out, c.ok ? "File validation completed.\n" : "");
        // lineIndex ends as the zero-based number of the last line: four lines give 3, and five
        // lines, two of them short, give 4. A value of -1 marks a refused file, whose count is not
        // checked.
        if (c.lines >= 0) {
            EXPECT_EQ(lineIndex, c.lines);
        }
    }
}

// A binary image is recognised by $VER1.0 followed by one ID byte, wherever it stands in the file.
// The two IDs are printed before they are compared, so a mismatch still shows them, while a marker
// without its ID byte is a format error. With the ID B1 the image is refused before that line.
TEST_F(PxSim, BinaryImageValidation) {
    const std::string marker = std::string("$VER1.0") + '\xA7';
    const struct {
        BYTE mcu;
        std::string image;
        BOOL ok;
        const char* out;
        const char* err;
    } cases[] = {
        {0xA7, "junk" + marker + "tail", 1,
         "MCU ID: A7, Configuration file MCU ID: A7\nFile validation completed.\n", ""},
        {0xA7, marker, 1, "MCU ID: A7, Configuration file MCU ID: A7\nFile validation completed.\n",
         ""},
        {0xA8, "x" + marker, 0, "MCU ID: A8, Configuration file MCU ID: A7\n",
         "Input files does not match the Plexon system.\n"},
        {0xA7, "$VER1.0", 0, "", "Wrong file format.\n"},
        {0xA7, "no marker at all here", 0, "", "Wrong file format.\n"},
        {0xB1, marker, 0, "", "Input files does not match the Plexon system.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        mcuID = c.mcu;
        writeImage(c.image);
        std::string out, err;
        EXPECT_EQ(run([&] { return mcuFileValidation(path_.c_str()); }, &out, &err), c.ok);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(err, c.err);
    }
}

// The whole path on an S-record chassis: validation, version, unlock, handshake, then the records
// one by one.
TEST_F(PxSim, SRecordUpdateOnFirmwareOneHundred) {
    chassis("A5");
    set("px.80.FE=01 00");
    set("px.fw.answer=41 43 4B 21");
    writeImage(std::string(kS0) + kS1a + kS1b + kS1c + kS9);
    std::string out, err;
    EXPECT_EQ(run([&] { return mcuUpdate(path_.c_str()); }, &out, &err), 1);
    EXPECT_EQ(out,
              "File validation completed.\n"
              "MCU Version : 1.00\n"
              "Enter to update mode... OK\n"
              "Progress:|>>| 100%\n"
              "Upload Time: 0 sec(s) \n"
              "Done, MCU module will reboot after 10 seconds.\n"
              "..........");
    EXPECT_EQ(err, "");
    // The record type is sent as the two characters S9 (53 39) and the rest of the record as
    // binary bytes. The 04 before it asks for a four-byte answer.
    EXPECT_EQ(lastRequestLine().substr(0, 32), "06 52 07 AA 04 53 39 03 00 00 FC");
    // Firmware 1.00 is unlocked through the second register.
    BYTE reg = 0x18;
    BYTE unlock[5] = {};
    // Reads back from register 18h on. The unlock bytes must be there after the update, so the
    // sequence really was written to this register and not just announced.
    ASSERT_EQ(sendPlexon80hCommand(5, &reg, 1, unlock, sizeof unlock), 0);
    EXPECT_EQ(unlock[0], 0x55);
    EXPECT_EQ(unlock[1], 0xA5);
    EXPECT_EQ(unlock[2], 0xAA);
    EXPECT_EQ(unlock[3], 0x5A);
}

TEST_F(PxSim, SRecordUploadTimeIsTheTimeWaited) {
    // The MCU takes two seconds a record: the upload waits six seconds for
    // three records while the program itself uses next to no processor time.
    chassis("A5");
    set("px.fw.answer=41 43 4B 21");
    set("px.fw.recordtime=02");
    writeImage(std::string(kS0) + kS1a + kS1b + kS9);
    std::string out, err;
    EXPECT_EQ(run([&] { return mcuUpdate(path_.c_str()); }, &out, &err), 1);
    EXPECT_NE(out.find("Upload Time: 6 sec(s) \n"), std::string::npos) << out;
    EXPECT_EQ(err, "");
}

TEST_F(PxSim, SRecordFileEndingBeforeItsLastRecordSaysSo) {
    // The file validated with its S9 record, then lost it before the upload
    // read it again, as a file being replaced would.
    chassis("A5");
    set("px.fw.answer=41 43 4B 21");
    mcuID = 0xA5;
    writeImage(std::string(kS0) + kS1a + kS9);
    std::string out, err;
    ASSERT_EQ(run([&] { return mcuFileValidation(path_.c_str()); }, &out, &err), 1);
    writeImage(std::string(kS0) + kS1a);
    EXPECT_EQ(run([&] { return updateBySRecords(path_.c_str()); }, &out, &err), 0);
    EXPECT_EQ(err, "The image file ended before its last record.\n");
    EXPECT_EQ(out.find("Upload Time"), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - 2), ">\n") << out;
}

// The answer is delivered correctly but is not the 41 43 4B 21 that the successful updates use, so
// the handshake is repeated ten times and no record is sent.
TEST_F(PxSim, SRecordUpdateStopsAfterTenWrongHandshakes) {
    chassis("A5");
    set("px.fw.answer=4E 41 4B 21");
    writeImage(std::string(kS0) + kS1a + kS9);
    std::string out, err;
    // Taken after the set-up, so the difference holds the requests of mcuUpdate() alone: 2+1+1+10
    // = 14.
    const long before = count_();
    EXPECT_EQ(run([&] { return mcuUpdate(path_.c_str()); }, &out, &err), 0);
    EXPECT_EQ(err, "Hand shake failed. (try 10 times)\n");
    EXPECT_EQ(lastRequestLine().substr(0, 26), "06 52 07 AA 04 48 A5 53 4B");
    // Detection (2), the version, the unlock and ten handshakes.
    EXPECT_EQ(count_() - before, 14);
}

// The handshake succeeds, but each S1 record is refused. Every failed send prints a dot, and after
// five the update ends with 0.
TEST_F(PxSim, SRecordUpdateGivesUpAfterFiveFailedSends) {
    chassis("A5");
    set("px.fw.answer=41 43 4B 21");
    reply("06 52 07 AA 04 53 31 => C3");
    writeImage(std::string(kS0) + kS1a + kS9);
    std::string out, err;
    EXPECT_EQ(run([&] { return mcuUpdate(path_.c_str()); }, &out, &err), 0);
    EXPECT_NE(out.find("Progress:|.....\n"), std::string::npos) << out;
    EXPECT_EQ(err, "Update MCU failed.\n");
}

// On this chassis the BMC writes the image to the controller and the program polls it: 30 70 6B
// gives the status, 30 70 81 00 the progress. 64h is 100, drawn as ten marks. Just the end of the
// output is compared, so the text of the transfer is left open.
TEST_F(PxSim, BmcSideUpdateCompletesAtOnce) {
    chassis("A8");
    writeImage("image" + std::string("$VER1.0") + '\xA8');
    reply("30 70 6B => 00 01 | 00 20");
    reply("30 70 81 00 => 00 64");
    std::string out, err;
    EXPECT_EQ(run([&] { return mcuUpdate(path_.c_str()); }, &out, &err), 1);
    const std::string tail =
        "Update Status: |>>>>>>>>>>| Done\nUpdate completed, The system will restart.\n";
    ASSERT_GE(out.size(), tail.size()) << out;
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    EXPECT_EQ(err, "");
}

// The status never changes from 80h and the progress stays at 32h, which is 50 and gives five
// marks. The polling gives up by itself, with a progress request as the last one sent.
TEST_F(PxSim, BmcSideUpdateTimesOutAtFifty) {
    chassis("A7");
    writeImage(std::string("$VER1.0") + '\xA7');
    reply("30 70 6B => 00 80");
    reply("30 70 81 00 => 00 32");
    std::string out, err;
    EXPECT_EQ(run([&] { return mcuUpdate(path_.c_str()); }, &out, &err), 0);
    EXPECT_NE(out.find("Update Status: |>>>>>\n"), std::string::npos) << out;
    EXPECT_EQ(err, "Timeout, update MCU failed.\n");
    EXPECT_EQ(lastRequestLine().substr(0, 11), "30 70 81 00");
}

// With status 04 the completion code of the progress request selects the message, and C9 has none,
// so that run fails silently. Status 02 is reported without regard to the progress of 100. A
// status reply without its byte is reported as FFh.
TEST_F(PxSim, BmcSideUpdateFailures) {
    const struct {
        const char* status;
        const char* progress;
        const char* err;
    } cases[] = {
        {"00 04", "FE", "The uploaded file is invalid.\n"},
        {"00 04", "FB", "EC firmware update fail.\n"},
        {"00 04", "FF", "EC firmware does not exists.\n"},
        {"00 04", "C9", ""},
        {"00 02", "00 64", "Update MCU is invalid.\n"},
        {"C1", "00 64", "Failed to get the MCU update status. Completion Code=C1h\n"},
        {"00", "00 64", "Failed to get the MCU update status. Completion Code=FFh\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        // The replies and the board values are reset separately, and chassis() has to follow
        // because the board reset discards what it set.
        ASSERT_EQ(control_("--clear"), 0);
        ASSERT_EQ(control_("--reset-board"), 0);
        chassis("A7");
        writeImage(std::string("$VER1.0") + '\xA7');
        reply(std::string("30 70 6B => ") + c.status);
        reply(std::string("30 70 81 00 => ") + c.progress);
        std::string out, err;
        EXPECT_EQ(run([&] { return mcuUpdate(path_.c_str()); }, &out, &err), 0);
        EXPECT_EQ(err, c.err);
    }
}

// Register 11h holds a bit for each node that is on: 03 adds a second node to node 1. The update
// refuses before it sends the image, as the last request is still a one-byte read.
TEST_F(PxSim, BmcSideUpdateNeedsTheOtherNodesOff) {
    chassis("A7");
    set("px.80.11=03");
    writeImage(std::string("$VER1.0") + '\xA7');
    std::string out, err;
    const long before = count_();
    EXPECT_EQ(run([&] { return mcuUpdate(path_.c_str()); }, &out, &err), 0);
    EXPECT_EQ(err, "Please turn off other nodes.\n");
    EXPECT_EQ(lastRequestLine().substr(0, 17), "06 52 07 82 01 FA");
    EXPECT_GT(count_() - before, 0);
}

TEST_F(PxSim, WritesLongerThanOneRequestGoInPieces) {
    // One master write-read carries at most 126 data bytes: bus, slave, read
    // count, register and 122 value bytes (121 after a page byte).
    chassis("A5");
    set("px.82.00=00");
    EXPECT_EQ(pxWriteChunk(false), 122);
    EXPECT_EQ(pxWriteChunk(true), 121);
    std::string text(200, 'x');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('A' + i % 26);
    const long before = requests();
    ASSERT_EQ(set82hValue(text.c_str(), 200, 0x00), 0);
    EXPECT_EQ(requests() - before, 2);
    // The second piece starts where the first ended, at register 7Ah.
    EXPECT_EQ(lastRequest().substr(0, 17), "06 52 07 82 00 7A");
    EXPECT_EQ(lastRequest().size(), std::string("06 52 07 82 00 7A").size() + 78 * 3);
    for (const BYTE reg : {BYTE{0x00}, BYTE{0x60}, BYTE{0x7A}, BYTE{0xA8}}) {
        BYTE bytes[32] = {};
        ASSERT_EQ(sendPlexon82hCommand(32, &reg, 1, bytes, sizeof bytes), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 32), text.substr(reg, 32)) << int{reg};
    }
}

TEST_F(PxSim, ChassisRequestsThatDoNotFitAreNeverSentAndShortRepliesFail) {
    // Bus, slave and read count leave 123 write bytes; a page byte takes one.
    const std::string bytes(124, 'x');
    const BYTE* data = reinterpret_cast<const BYTE*>(bytes.data());
    const struct {
        int length;
        bool paged;
        bool sent;
    } kCases[] = {{123, false, true}, {124, false, false}, {122, true, true}, {123, true, false}};
    for (const auto& c : kCases) {
        const long before = requests();
        const BYTE cc = c.paged ? sendNimbrelPlexon82hCommand(0, 1, data, c.length, nullptr, 0)
                                : sendPlexon80hCommand(0, data, c.length, nullptr, 0);
        EXPECT_EQ(requests() - before, c.sent ? 1 : 0) << c.length << c.paged;
        if (!c.sent) {
            EXPECT_EQ(cc, 0xFF) << c.length << c.paged;
        }
    }
    DWORD length = 7;
    EXPECT_EQ(masterWriteReadCommand(0x07, 0x80, 0, data, 124, nullptr, 0, &length), 0xFF);
    EXPECT_EQ(length, 0u);

    // A reply shorter than the read count fails and leaves the buffer as it was.
    reply("06 52 07 80 04 FE => 00 01 02");
    BYTE buffer[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    const BYTE reg = 0xFE;
    EXPECT_EQ(sendPlexon80hCommand(4, &reg, 1, buffer, sizeof buffer), 0xFF);
    for (const BYTE b : buffer) EXPECT_EQ(b, 0xAA);
    // The plain frame takes what came and tells its length.
    length = 0;
    EXPECT_EQ(masterWriteReadCommand(0x07, 0x80, 4, &reg, 1, buffer, sizeof buffer, &length), 0);
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(buffer[0], 0x01);
    EXPECT_EQ(buffer[1], 0x02);
    EXPECT_EQ(buffer[2], 0xAA);
}

// A value is cut or filled with zeros to exactly the width given. The write to 3Fh or 40h that
// follows commits it, and with ID B3 there is a pause of one second before that.
TEST_F(PxSim, StringWritesKeepTheirWidthAndB3WaitsBeforeTheCommit) {
    chassis("B3");
    mcuID = 0xB3;
    const std::time_t before = std::time(nullptr);
    set80hValue("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", 24, 0x41);
    EXPECT_EQ(std::time(nullptr) - before, 1);
    EXPECT_EQ(lastRequestLine().substr(0, 20), "06 52 07 80 00 3F 0A");
    // Exactly 24 value bytes: the register after them was never written.
    BYTE reg = 0x41;
    BYTE bytes[25] = {};
    // One byte more than the value is read, to show what lies after it: FF is what an unwritten
    // register returns here.
    ASSERT_EQ(sendPlexon80hCommand(25, &reg, 1, bytes, sizeof bytes), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 24), "ABCDEFGHIJKLMNOPQRSTUVWX");
    EXPECT_EQ(bytes[24], 0xFF);

    mcuID = 0xA5;
    // Written over the longer value, so the zeros checked below prove that the old letters are
    // cleared and not left behind "SHORT".
    set80hValue("SHORT", 24, 0x41);
    EXPECT_EQ(lastRequestLine().substr(0, 20), "06 52 07 80 00 40 40");
    ASSERT_EQ(sendPlexon80hCommand(25, &reg, 1, bytes, sizeof bytes), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 5), "SHORT");
    for (int i = 5; i < 24; ++i) EXPECT_EQ(bytes[i], 0x00) << i;
}

// A refusal other than 83h ends the handshake at its first send, unlike a wrong answer, which is
// tried ten times.
TEST_F(PxSim, HandshakeRefusals) {
    chassis("A5");
    set("px.fw.answer=41 43 4B 21");
    writeImage(std::string(kS0) + kS1a + kS9);
    reply("06 52 07 AA 04 48 => C9");
    std::string out, err;
    EXPECT_EQ(run([&] { return mcuUpdate(path_.c_str()); }, &out, &err), 0);
    EXPECT_EQ(err, "Failed to send the hand shake command. Completion Code=C9h\n");

    // A busy port (83h) is asked again at once, without a pause.
    ASSERT_EQ(control_("--clear"), 0);
    reply("06 52 07 AA 04 48 => 83 | 83 | 00 41 43 4B 21");
    const std::time_t before = std::time(nullptr);
    EXPECT_EQ(run([&] { return mcuUpdate(path_.c_str()); }, &out, &err), 1);
    EXPECT_NE(out.find("Enter to update mode... OK\n"), std::string::npos) << out;
    EXPECT_EQ(err, "");
    // Only the ten one-second waits before the reboot notice's end.
    EXPECT_EQ(std::time(nullptr) - before, 10);
}

using PxSimDeath = PxSim;

// The cases share one board and each builds on the state left by the one before, so their order
// matters. They cover no Plexon chassis, a missing file, an image that does not fit the
// controller, a wrong node and an unsupported location.
TEST_F(PxSimDeath, RefusalsEndTheProcess) {
    // In this style the child is forked at the statement and inherits the state prepared so far;
    // it does not start the program anew.
    testing::FLAGS_gtest_death_test_style = "fast";
    writeImage(std::string("$VER1.0") + '\xA7');
    EXPECT_EXIT(mcuUpdate(path_.c_str()), testing::ExitedWithCode(13),
                "The system is not a Plexon system.");
    chassis("A6");
    EXPECT_EXIT(mcuUpdate((path_ + ".missing").c_str()), testing::ExitedWithCode(41),
                "Failed to open .*missing.");
    EXPECT_EXIT(mcuUpdate(path_.c_str()), testing::ExitedWithCode(11),
                "Input files does not match the Plexon system.");
    chassis("A7");
    set("px.80.00=02");
    EXPECT_EXIT(mcuUpdate(path_.c_str()), testing::ExitedWithCode(13),
                "The operation node must be A node.");
    set("px.80.00=01");
    set("px.80.FD=A8");
    writeImage(std::string("$VER1.0") + '\xA8');
    set("px.80.FB=10");
    EXPECT_EXIT(mcuUpdate(path_.c_str()), testing::ExitedWithCode(13),
                "The Plexon system does not support this command.");
}

// Field names ignore case. The back-plane ID is printed in decimal (0C as 12) but set in hex, so
// "1f" is stored as 1Fh. An unknown field still returns 1 and prints nothing.
TEST_F(PxSim, FieldsThatTheCommandLineDoesNotPass) {
    chassis("A6");
    set("px.80.7A=0C");
    set("px.80.7B=01 0A");
    std::string out, err;
    EXPECT_EQ(run([] { return getPXField("bpnID"); }, &out, &err), 1);
    EXPECT_EQ(out, "12\n");
    // The first revision byte is printed without a leading zero and the second with two digits, so
    // 01 0A becomes 1.0A.
    EXPECT_EQ(run([] { return getPXField("BPNRevision"); }, &out, &err), 1);
    EXPECT_EQ(out, "1.0A\n");
    set("px.80.FC=41");
    EXPECT_EQ(run([] { return getPXField("configid"); }, &out, &err), 1);
    EXPECT_EQ(out, "41\n");
    EXPECT_EQ(run([] { return getPXField("unknown"); }, &out, &err), 1);
    EXPECT_EQ(out, "");

    EXPECT_EQ(run([] { return setPXField("configid", "0x21"); }, &out, &err), 1);
    EXPECT_EQ(out, "Done\n");
    EXPECT_EQ(lastRequestLine().substr(0, 20), "06 52 07 80 00 FC 21");
    EXPECT_EQ(run([] { return setPXField("bpnid", "1f"); }, &out, &err), 1);
    // The last request is the commit at 3Fh and not the value itself, so the new ID is checked by
    // reading it back.
    EXPECT_EQ(lastRequestLine().substr(0, 20), "06 52 07 80 00 3F 0B");
    EXPECT_EQ(getBPNID(), 0x1F);
    EXPECT_EQ(run([] { return setPXField2("bpnrevision", "2", "1B"); }, &out, &err), 1);
    BYTE revision[2] = {};
    getBPNRevision(revision);
    EXPECT_EQ(revision[0], 0x02);
    EXPECT_EQ(revision[1], 0x1B);

    // How the location byte is shown depends on the configuration ID: hex for 0C, decimal for 09.
    // For 04 the byte 10h is location 2 and 01h is location 1, and 07h has no meaning.
    const struct { const char* config; const char* location; const char* out; } bp[] = {
        {"0C", "03", "03h\n"}, {"09", "10", "16\n"}, {"04", "10", "2\n"},
        {"04", "01", "1\n"},   {"04", "07", "N/A\n"},
    };
    for (const auto& c : bp) {
        set(std::string("px.80.FC=") + c.config);
        set(std::string("px.80.FB=") + c.location);
        EXPECT_EQ(run([] { return getPXBPLocation(); }, &out, &err), 1);
        EXPECT_EQ(out, c.out) << c.config << " " << c.location;
    }
    EXPECT_EQ(run([] { return setPXBPLocation("1"); }, &out, &err), 1);
    EXPECT_EQ(getBPLocation(), 0x01);

    // Writable arrays, because argv elements are char* and cannot point to literals. The values
    // start at argv[3], so a count of 5 gives two bytes, and the other three of the five positions
    // read as 00.
    char w0[] = "varnolt", w1[] = "-px", w2[] = "chassislocation", w3[] = "a1", w4[] = "B2";
    char* argv[] = {w0, w1, w2, w3, w4, nullptr};
    EXPECT_EQ(run([&] { return setPXChassisLocation(5, argv); }, &out, &err), 1);
    EXPECT_EQ(run([] { return getPXChassisLocation(); }, &out, &err), 1);
    EXPECT_EQ(out, "A1 B2 00 00 00\n");
}

// A configuration ID that is not accepted ends the program with 12 instead of returning, while
// "0x21" in the test above is written.
TEST_F(PxSimDeath, ABadConfigurationIdEndsWithTwelve) {
    testing::FLAGS_gtest_death_test_style = "fast";
    chassis("A6");
    EXPECT_EXIT(setPXField("configid", "9"), testing::ExitedWithCode(12),
                "Invalid Configuration ID.");
}

}  // namespace
