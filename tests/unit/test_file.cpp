// Pure pieces of the file exchange and the maintenance event log: byte
// packing, chunk lengths, log lines cut from a stream, the fields of a log
// line in both layouts, the event block text, and the small texts of the
// maintenance requests.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "generic_util.h"
#include "varnolt_file.h"

namespace {

// A scratch directory of its own for the local-file tests.
class LocalFiles : public testing::Test {
protected:
    // mkdtemp rewrites the six X characters in place, hence a writable array and not a string
    // literal. If it fails, the fatal assertion keeps the test body from running and dir_ stays
    // empty.
    void SetUp() override {
        char pattern[] = "/tmp/varnolt-localfile-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    // gtest runs this even after a failed SetUp or test body. rmdir only takes an empty directory,
    // so the files go first; std::remove unlinks a symbolic link itself and not the file it names.
    void TearDown() override {
        for (const std::string& name : names()) std::remove((dir_ + "/" + name).c_str());
        rmdir(dir_.c_str());
    }
    std::string path(const char* name) const { return dir_ + "/" + name; }
    // Returns the entry names sorted, since readdir gives them in no fixed order and the tests
    // compare whole lists. Hidden names are kept and just . and .. are dropped, so a temporary
    // left behind by a writer shows up whatever it is called.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        if (DIR* d = opendir(dir_.c_str())) {
            while (dirent* e = readdir(d)) {
                const std::string n = e->d_name;
                if (n != "." && n != "..") out.push_back(n);
            }
            closedir(d);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // A file that cannot be opened reads as an empty string, the same as an empty file; names() is
    // what tells the two apart.
    static std::string contents(const std::string& file) {
        std::string out;
        if (std::FILE* f = std::fopen(file.c_str(), "rb")) {
            char buf[256];
            std::size_t got;
            while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, got);
            std::fclose(f);
        }
        return out;
    }
    // ASSERT_NE needs a void function and returns from put alone, so a failure here is reported
    // but does not stop the calling test.
    static void put(const std::string& file, const std::string& text) {
        std::FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    static bool write(LocalFileWriter& w, const std::string& text) {
        return w.write(reinterpret_cast<const BYTE*>(text.data()), text.size());
    }
    std::string dir_;
};

TEST_F(LocalFiles, ReplacesAFileOnlyWhenCommitted) {
    put(path("cfg.bin"), "old contents");
    {
        LocalFileWriter w;
        ASSERT_TRUE(w.open(path("cfg.bin").c_str()));
        ASSERT_TRUE(write(w, "half"));
        // The target must still read as before while a write is in progress: the bytes may not
        // reach it ahead of commit().
        EXPECT_EQ(contents(path("cfg.bin")), "old contents");
    }  // dropped uncommitted: the old file stays, no temporary is left
    EXPECT_EQ(names(), std::vector<std::string>{"cfg.bin"});
    EXPECT_EQ(contents(path("cfg.bin")), "old contents");

    LocalFileWriter w;
    ASSERT_TRUE(w.open(path("cfg.bin").c_str()));
    ASSERT_TRUE(write(w, "new"));
    ASSERT_TRUE(w.commit());
    // The writer is still in scope here, so it is commit() itself, and not the destructor, that
    // must leave no temporary name behind.
    EXPECT_EQ(names(), std::vector<std::string>{"cfg.bin"});
    EXPECT_EQ(contents(path("cfg.bin")), "new");
}

static mode_t modeOf(const std::string& file) {
    struct stat st {};
    return lstat(file.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST_F(LocalFiles, NewAndReplacedFilesArePrivate) {
    put(path("old.bin"), "old");
    ASSERT_EQ(chmod(path("old.bin").c_str(), 0644), 0);
    for (const char* name : {"new.bin", "old.bin"}) {
        SCOPED_TRACE(name);
        LocalFileWriter w;
        ASSERT_TRUE(w.open(path(name).c_str()));
        ASSERT_TRUE(write(w, "data"));
        ASSERT_TRUE(w.commit());
        EXPECT_EQ(contents(path(name)), "data");
        EXPECT_EQ(modeOf(path(name)), 0600u);
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"new.bin", "old.bin"}));
}

// A link as the last component, to a file or to nothing, is refused before
// anything is created: the file it names keeps its bytes and its mode.
TEST_F(LocalFiles, ALinkIsRefusedAndNothingIsWritten) {
    put(path("real.bin"), "old");
    ASSERT_EQ(chmod(path("real.bin").c_str(), 0644), 0);
    ASSERT_EQ(symlink("real.bin", path("link.bin").c_str()), 0);
    ASSERT_EQ(symlink("absent.bin", path("dangling.bin").c_str()), 0);
    for (const char* name : {"link.bin", "dangling.bin"}) {
        SCOPED_TRACE(name);
        LocalFileWriter w;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(w.open(path(name).c_str()));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  path(name) + " is a symbolic link; nothing was written.\n");
        EXPECT_FALSE(write(w, "fresh"));
        EXPECT_FALSE(w.commit());
    }
    EXPECT_EQ(contents(path("real.bin")), "old");
    EXPECT_EQ(modeOf(path("real.bin")), 0644u);
    EXPECT_EQ(names(), (std::vector<std::string>{"dangling.bin", "link.bin", "real.bin"}));
    // A link further up the path is the administrator's own layout.
    ASSERT_EQ(mkdir(path("sub").c_str(), 0700), 0);
    ASSERT_EQ(symlink("sub", path("subdir").c_str()), 0);
    LocalFileWriter w;
    ASSERT_TRUE(w.open(path("subdir/in.bin").c_str()));
    ASSERT_TRUE(write(w, "x"));
    ASSERT_TRUE(w.commit());
    EXPECT_EQ(contents(path("sub/in.bin")), "x");
    std::remove(path("sub/in.bin").c_str());
    rmdir(path("sub").c_str());
}

// A directory that takes no new names: the command fails, and the file in
// it is not rewritten in place.  Root may create anywhere, so the writer
// runs as an ordinary user in a child.
TEST_F(LocalFiles, NoTemporaryFileMeansNoWrite) {
    // The scratch directory must let the other user reach the target.
    ASSERT_EQ(chmod(dir_.c_str(), 0711), 0);
    ASSERT_EQ(mkdir(path("locked").c_str(), 0700), 0);
    const std::string target = path("locked/cfg.bin");
    put(target, "old contents");
    const uid_t nobody = 65534;
    if (getuid() == 0) {
        ASSERT_EQ(chown(path("locked").c_str(), nobody, nobody), 0);
        ASSERT_EQ(chown(target.c_str(), nobody, nobody), 0);
    }
    ASSERT_EQ(chmod(path("locked").c_str(), 0500), 0);
    const pid_t child = fork();
    if (child == 0) {
        if (getuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(2);
        LocalFileWriter w;
        const bool opened = w.open(target.c_str());
        const bool wrote = opened && write(w, "new") && w.commit();
        _exit(opened || wrote ? 1 : 0);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    chmod(path("locked").c_str(), 0700);
    EXPECT_EQ(contents(target), "old contents");
    std::remove(target.c_str());
    rmdir(path("locked").c_str());
}

// A pipe takes the bytes directly, as a device does.
TEST_F(LocalFiles, APipeIsWrittenDirectly) {
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
    const pid_t reader = fork();
    if (reader == 0) {
        std::string got = contents(path("pipe"));
        _exit(got == "through the pipe" ? 0 : 1);
    }
    LocalFileWriter w;
    ASSERT_TRUE(w.open(path("pipe").c_str()));
    ASSERT_TRUE(write(w, "through the pipe"));
    ASSERT_TRUE(w.commit());
    int status = -1;
    ASSERT_EQ(waitpid(reader, &status, 0), reader);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(names(), std::vector<std::string>{"pipe"});
}

TEST_F(LocalFiles, ADeviceIsWrittenInPlaceAndADirectoryRefused) {
    LocalFileWriter w;
    ASSERT_TRUE(w.open("/dev/null"));
    EXPECT_TRUE(write(w, "discarded"));
    EXPECT_TRUE(w.commit());
    struct stat st {};
    // After the commit the path must still be a character device. A writer that put a fresh file
    // over the name, which works when the test runs as root, would turn it into a regular one.
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    LocalFileWriter d;
    // One writer takes three refusals in a row: a directory, a file whose parent directory does
    // not exist, and an empty path. A refused open must also leave nothing in the scratch
    // directory, which the last check confirms.
    EXPECT_FALSE(d.open(dir_.c_str()));
    EXPECT_FALSE(d.open(path("missing/cfg.bin").c_str()));
    EXPECT_FALSE(d.open(""));
    EXPECT_TRUE(names().empty());
}

TEST(FilePacking, LeastSignificantByteFirst) {
    BYTE four[4] = {};
    longTo4Bytes(0x12345678u, four);
    EXPECT_EQ(std::vector<BYTE>(four, four + 4), (std::vector<BYTE>{0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(bytesToLong4(four), 0x12345678u);
    // With each bit set, a byte that was sign-extended or shifted in a signed type on the way back
    // would show up as a different value.
    longTo4Bytes(0xFFFFFFFFu, four);
    EXPECT_EQ(bytesToLong4(four), 0xFFFFFFFFu);
    // 36 is 24h and fits the low byte, so the high byte must be written as zero; 1234h then fills
    // both.
    BYTE two[2] = {};
    longTo2Bytes(36, two);
    EXPECT_EQ(two[0], 0x24);
    EXPECT_EQ(two[1], 0x00);
    longTo2Bytes(0x1234, two);
    EXPECT_EQ(two[0], 0x34);
    EXPECT_EQ(two[1], 0x12);
}

TEST(FileChunks, WholeChunksThenTheTail) {
    // The expected length is the smaller of 64 and size - offset: 100 bytes give 64 at offset 0
    // and 36 at offset 64, and an offset equal to the size gives 0. In the last row offset + 64
    // would wrap to 0 in 32 bits, while the subtraction FFFFFFFFh - FFFFFFC0h gives the right 63.
    const struct {
        std::uint32_t size, offset;
        std::uint16_t expected;
    } rows[] = {
        {100, 0, 64}, {100, 64, 36}, {128, 64, 64}, {128, 128, 0}, {0, 0, 0},
        {1, 0, 1},    {0xFFFFFFFFu, 0xFFFFFFC0u, 63},
    };
    for (const auto& r : rows)
        EXPECT_EQ(downloadChunkLength(r.size, r.offset), r.expected) << r.size << "@" << r.offset;
}

TEST(FileChunks, UploadChunkRoomAfterItsHeader) {
    EXPECT_EQ(kUploadChunkMax, 119u);
    // The chunk size in use may be smaller than the room, but a larger one would not fit behind
    // the header.
    EXPECT_LE(kUploadChunkSize, kUploadChunkMax);
}

TEST(FileAnswers, OnlyYOrUpperYAgrees) {
    EXPECT_TRUE(isUploadConsent("y"));
    EXPECT_TRUE(isUploadConsent("Y"));
    for (const char* no : {"n", "N", "yes", "", "yy", " y"}) EXPECT_FALSE(isUploadConsent(no)) << no;
    // No answer at all, a null pointer, counts as a refusal and must not be dereferenced.
    EXPECT_FALSE(isUploadConsent(nullptr));
}

TEST(FileAnswers, TypeWordIsHexadecimalLowByte) {
    const std::pair<const char*, BYTE> rows[] = {
        {"16", 0x16}, {"0x16", 0x16}, {"e", 0x0E}, {"116", 0x16}, {"zz", 0x00},
        {"1ff", 0xFF}, {"ffffffffff01", 0x01}, {"-1", 0xFF},
        // Beyond 64 bits the low byte is still the word's own.
        {"ffffffffffffffffffffff01", 0x01}, {"-100000000000000000001", 0xFF}, {" +0X2a", 0x2A},
    };
    for (const auto& r : rows) EXPECT_EQ(fileTypeFromWord(r.first), r.second) << r.first;
}

// Collects the lines a splitter hands over.
struct Lines {
    std::vector<std::pair<long long, std::string>> seen;
    // Passes the text on as one chunk and returns the verdict of the splitter. The callback gets a
    // line number and a C string, which is copied into seen at once, so the pointer need only hold
    // during the call.
    bool feed(MelLineSplitter& s, const std::string& bytes) {
        return s.feed(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(),
                      [this](long long i, const char* t) { seen.emplace_back(i, t); });
    }
};

TEST(MelLines, LinesEndAtLineFeedsAcrossChunks) {
    MelLineSplitter s;
    Lines l;
    // The chunk border falls inside the second line: "sec" has to be held in the splitter until
    // "ond" and the line feed arrive.
    EXPECT_TRUE(l.feed(s, "first\nsec"));
    EXPECT_TRUE(l.feed(s, "ond\n\nthird\nfourth"));
    ASSERT_EQ(l.seen.size(), 4u);
    EXPECT_EQ(l.seen[0], std::make_pair(0LL, std::string("first")));
    EXPECT_EQ(l.seen[1], std::make_pair(1LL, std::string("second")));
    // An empty line is delivered too and uses up number 2, so the numbers stay in step with the
    // lines of the stream.
    EXPECT_EQ(l.seen[2], std::make_pair(2LL, std::string("")));
    EXPECT_EQ(l.seen[3], std::make_pair(3LL, std::string("third")));
    // "fourth" never ended.
    EXPECT_EQ(s.linesSeen(), 4);
}

TEST(MelLines, TextStopsAtAZeroByte) {
    MelLineSplitter s;
    Lines l;
    // The explicit length of 11 keeps the bytes after the zero; a plain C string would end at
    // "ab". What follows the zero, up to the line feed, is dropped, and the next line starts
    // afresh.
    EXPECT_TRUE(l.feed(s, std::string("ab\0cd\nnext\n", 11)));
    ASSERT_EQ(l.seen.size(), 2u);
    EXPECT_EQ(l.seen[0].second, "ab");
    EXPECT_EQ(l.seen[1].second, "next");
}

TEST(MelLines, ALineHoldsAtMost383Characters) {
    {
        MelLineSplitter s;
        Lines l;
        EXPECT_TRUE(l.feed(s, std::string(383, 'a') + "\n"));
        ASSERT_EQ(l.seen.size(), 1u);
        EXPECT_EQ(l.seen[0].second.size(), 383u);
    }
    {
        MelLineSplitter s;
        Lines l;
        EXPECT_TRUE(l.feed(s, std::string(200, 'a')));
        // 200 + 184 = 384 characters, one too many. The count runs on across chunks, feed reports
        // the failure, and no shortened line is handed over.
        EXPECT_FALSE(l.feed(s, std::string(184, 'a') + "\n"));
        EXPECT_TRUE(l.seen.empty());
    }
    {
        // The buffer is emptied after each line: long lines in a row are fine.
        MelLineSplitter s;
        Lines l;
        EXPECT_TRUE(l.feed(s, std::string(383, 'a') + "\n" + std::string(383, 'b') + "\n"));
        EXPECT_EQ(l.seen.size(), 2u);
        EXPECT_EQ(l.seen[1].second, std::string(383, 'b'));
    }
}

// Parses one line and returns the event whatever the outcome, with space choosing the layout. A
// mismatch is reported from inside this helper, so the line text is streamed to show which call
// failed.
MelEvent parsed(const char* line, bool space, const char* filter = "",
                MelParse expected = MelParse::Event) {
    MelEvent e;
    EXPECT_EQ(parseMelLine(line, filter, space, &e), expected) << line;
    return e;
}

TEST(MelParse, ColonLayoutFields) {
    // After the time stamp the colons split user, description, a token that reaches no checked
    // field, source and interface. The source drops the "IP" in front of the address, and a sixth
    // token is ignored.
    const MelEvent e = parsed(
        "2026-12-20 08:15:30 ADMIN:Login from web:Success:IP 192.168.1.20:Web:extra", false);
    EXPECT_EQ(e.time, "2026-12-20 08:15:30");
    EXPECT_EQ(e.user, "ADMIN");
    EXPECT_EQ(e.description, "Login from web");
    EXPECT_EQ(e.source, "192.168.1.20");
    EXPECT_EQ(e.interfaceName, "Web");
}

TEST(MelParse, ColonLayoutMissingTokensStayEmpty) {
    const MelEvent e = parsed("2026-12-20 08:15:30 ADMIN:Only a description", false);
    EXPECT_EQ(e.user, "ADMIN");
    EXPECT_EQ(e.description, "Only a description");
    EXPECT_EQ(e.source, "");
    EXPECT_EQ(e.interfaceName, "");
    // A line that ends within its time stamp has an empty rest.
    const MelEvent shortRest = parsed("xx 2026-12-20 08:15", false);
    EXPECT_EQ(shortRest.time, "2026-12-20 08:15");
    EXPECT_EQ(shortRest.user, "");
}

TEST(MelParse, ColonLayoutSourceIsTheLastWordOfTheFourthToken) {
    // Runs of blanks and a trailing blank must not yield an empty last word. A token of blanks
    // alone has no word, so the source is empty.
    EXPECT_EQ(parsed("2026-12-20 08:15:30 u:d:x:from host  10.0.0.1 :Web", false).source,
              "10.0.0.1");
    EXPECT_EQ(parsed("2026-12-20 08:15:30 u:d:x:   :Web", false).source, "");
}

TEST(MelParse, SpaceLayoutFields) {
    const MelEvent e =
        parsed("2026-12-25 10:00:00 Web ADMIN 192.168.1.20 Login success from web", true);
    EXPECT_EQ(e.interfaceName, "Web");
    EXPECT_EQ(e.user, "ADMIN");
    EXPECT_EQ(e.source, "192.168.1.20");
    EXPECT_EQ(e.description, "Login success from web");
}

TEST(MelParse, SpaceLayoutSkipsFourMoreAfterUserNA) {
    // The description normally starts one character past the source. For user N/A four more are
    // skipped, here exactly the "N/A " in front of "BMC reset".
    const MelEvent e = parsed("2026-12-25 11:00:00 KCS N/A 127.0.0.1 N/A BMC reset", true);
    EXPECT_EQ(e.user, "N/A");
    EXPECT_EQ(e.description, "BMC reset");
}

TEST(MelParse, SpaceLayoutDescriptionFollowsTheFirstOccurrenceOfTheSource) {
    // The source text "eb" first occurs inside "Web".
    const MelEvent e = parsed("2026-12-25 10:00:00 Web ADMIN eb rest of it", true);
    EXPECT_EQ(e.source, "eb");
    EXPECT_EQ(e.description, "ADMIN eb rest of it");
    // A description start beyond the line is empty, never past its end.
    EXPECT_EQ(parsed("2026-12-25 10:00:00 Web N/A src", true).description, "");
    // Without a source there is no description either.
    const MelEvent two = parsed("2026-12-25 10:00:00 Interface-name user", true);
    EXPECT_EQ(two.user, "user");
    EXPECT_EQ(two.source, "");
    EXPECT_EQ(two.description, "");
}

TEST(MelParse, TimeStampFromTheFirst20ElseThe19) {
    // A "20" anywhere wins over an earlier "19", so the "#19" in front is passed over. The next
    // line has no "20" at all and falls back to "19"; with neither, the result is NoYear.
    EXPECT_EQ(parsed("#19 2026-01-02 03:04:05 u:d:x:s:i", false).time, "2026-01-02 03:04:05");
    EXPECT_EQ(parsed("#1999-01-02 03:04:05 u:d:x:s:i", false).time, "1999-01-02 03:04:05");
    MelEvent e;
    EXPECT_EQ(parseMelLine("no stamp anywhere in this line at all", "", false, &e),
              MelParse::NoYear);
}

TEST(MelParse, FilterKeepsTheFilterDayAndLater) {
    const char* line = "2026-12-24 23:59:59 u:d:x:s:i";
    // Only the day counts: an event at 23:59:59 passes a filter of its own day, is dropped by the
    // next day, and passes an empty filter. Both layouts apply the same test.
    parsed(line, false, "2026-12-24", MelParse::Event);
    parsed(line, false, "2026-12-23", MelParse::Event);
    parsed(line, false, "2026-12-25", MelParse::Filtered);
    parsed(line, true, "2026-12-25", MelParse::Filtered);
    parsed(line, false, "", MelParse::Event);
}

TEST(MelParse, FieldsAreCutToTheirCapacity) {
    const std::string user(80, 'u');
    const std::string desc(200, 'd');
    const std::string iface(40, 'i');
    const std::string line = "2026-12-25 10:00:00 " + user + ":" + desc + ":x:s:" + iface;
    const MelEvent e = parsed(line.c_str(), false);
    // The longest texts kept are 63 characters for the user, 159 for the description and 31 for
    // the interface.
    EXPECT_EQ(e.user, std::string(63, 'u'));
    EXPECT_EQ(e.description, std::string(159, 'd'));
    EXPECT_EQ(e.interfaceName, std::string(31, 'i'));
    // The description of the space layout is found from the whole source.
    const std::string src(70, 's');
    // The 70-character source is stored as 63. Looking for the shortened text instead of the whole
    // one would start the description inside the run of s.
    const std::string spaced = "2026-12-25 10:00:00 KCS admin " + src + " what happened";
    const MelEvent s = parsed(spaced.c_str(), true);
    EXPECT_EQ(s.source, std::string(63, 's'));
    EXPECT_EQ(s.description, "what happened");
}

TEST(MelText, EventBlock) {
    MelEvent e;
    e.time = "2026-12-20 08:15:30";
    e.interfaceName = "Web";
    e.user = "ADMIN";
    e.source = "192.168.1.20";
    e.description = "Login from web";
    const std::string rule(72, '-');
    // The number is padded to 4, the time to 19 and the interface to 8, each followed by one
    // blank. These are minimum widths: below, 12345 and "Redfish-long" are longer and push the
    // rest to the right instead of being cut.
    EXPECT_EQ(formatMelEvent(1, e),
              "Event:1    Time:2026-12-20 08:15:30 Interface:Web      User:ADMIN\n"
              "Source:192.168.1.20 Desc:Login from web\n" +
                  rule + "\n");
    e.interfaceName = "Redfish-long";
    e.time = "2026-12";
    const std::string block = formatMelEvent(12345, e);
    EXPECT_EQ(block.substr(0, block.find('\n')),
              "Event:12345 Time:2026-12             Interface:Redfish-long User:ADMIN");
    EXPECT_EQ(melRule(), rule + "\n");
}

TEST(MelText, FilterDateIsTheUtcDay) {
    // 1798200000 is noon UTC on 25 December 2026. That day starts at 1798156800, so one second
    // less is still the 24th. A local time zone must not shift the day.
    EXPECT_EQ(melFilterDate(1798200000), "2026-12-25");
    EXPECT_EQ(melFilterDate(1798156799), "2026-12-24");
    EXPECT_EQ(melFilterDate(86400), "1970-01-02");
}

MidPlaneSystemInfo sampleMidInfo() {
    MidPlaneSystemInfo info{};
    // Copies the 15 characters without a terminator and relies on info{} having zeroed the bytes
    // behind them.
    std::memcpy(info.modelNumber, "BPN-SAS3-216EL1", 15);
    std::memset(info.serialNumber, 'S', sizeof info.serialNumber);  // no terminator
    info.sgipiMode = 3;
    info.zoneConfig = 200;
    // The last product, 30 * 9 = 270, does not fit a byte, so the pattern also holds a wrapped
    // value.
    for (std::size_t i = 0; i < sizeof info.reserved; ++i) info.reserved[i] = static_cast<BYTE>(i * 9);
    return info;
}

TEST(MidPlane, FieldTextsByKeyword) {
    const MidPlaneSystemInfo info = sampleMidInfo();
    EXPECT_EQ(midFieldText(info, "ppm"), "BPN-SAS3-216EL1");
    // The serial number fills its whole field, so the text has to stop at the field size of 32 and
    // not look for a terminator.
    EXPECT_EQ(midFieldText(info, "PS"), std::string(32, 'S'));
    EXPECT_EQ(midFieldText(info, "Sgp"), "3");
    EXPECT_EQ(midFieldText(info, "zon"), "200");
    const std::string pat = midFieldText(info, "PAT");
    EXPECT_EQ(pat.substr(0, 15), "00 09 12 1B 24 ");
    // 31 bytes take two digits each with a blank between neighbours and none at the end: 31 * 3 -
    // 1 = 92.
    EXPECT_EQ(pat.size(), 31u * 3 - 1);
    EXPECT_EQ(pat.substr(pat.size() - 2), "0E");  // 30 * 9 = 270 -> 0Eh
    EXPECT_EQ(midFieldText(info, "xyz"), "");
    // A keyword has to match as a whole: the beginning of "pat" is as unknown as "xyz", and both
    // give an empty text.
    EXPECT_EQ(midFieldText(info, "pa"), "");
    char value[8];
    // The 8-byte buffer takes 7 characters and the terminator, so the text may be cut in the
    // middle of a byte: the third one, 12h, shows as "1".
    parseMidField(&info, "PAT", value, sizeof value);
    EXPECT_STREQ(value, "00 09 1");
}

TEST(MidPlane, ModesText) {
    const MidPlaneSystemInfo info = sampleMidInfo();
    EXPECT_EQ(midInfoText(info), "SGPIO (SGP)                     = 3\n"
                                 "Zoning Mode (ZON)               = 200\n");
}

TEST(RecoveryBios, StatusTexts) {
    // Status 1 is left out because it needs the identity fields, which the next test covers. For
    // these codes one byte is a complete reply; those without a text also give exit status 0.
    const struct {
        BYTE status;
        const char* text;
        int exitStatus;
    } rows[] = {
        {0, "File not present.\n", 11},
        {2, "File can't be open or decompress error.\n", 11},
        {3, "File size not correct.\n", 11},
        {4, "Invalid signature in file.\n", 11},
        {5, "No ORiF string in file.\n", 11},
        {6, "", 0},
        {0xFF, "", 0},
    };
    for (const auto& r : rows) {
        const BYTE reply[1] = {r.status};
        const RecoveryBiosOutcome o = recoveryBiosOutcome(reply, sizeof reply);
        EXPECT_EQ(o.text, r.text) << int(r.status);
        EXPECT_EQ(o.status, r.exitStatus) << int(r.status);
        EXPECT_FALSE(o.malformed);
    }
}

TEST(RecoveryBios, IdentityOfAPresentImage) {
    // The layout is a status byte, then a version of 16 bytes from 1, a date from 17 and a time
    // from 29, 41 bytes in total. The version fills its field and the date follows directly, so it
    // must be cut at 16.
    std::vector<BYTE> reply(41, 0);
    reply[0] = 1;
    const std::string version = "1.4a-RC2-0123456";  // 16, no terminator
    std::memcpy(&reply[1], version.data(), 16);
    std::memcpy(&reply[17], "12/24/2026", 10);
    std::memcpy(&reply[29], "23:59:59", 8);
    RecoveryBiosOutcome o = recoveryBiosOutcome(reply.data(), reply.size());
    EXPECT_FALSE(o.malformed);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.text, "Bios Version: 1.4a-RC2-0123456\nBios Date Stamp: 12/24/2026\n"
                      "Bios Time Stamp: 23:59:59\n");
    // With status 1 a reply one byte short is malformed, and so is an empty one, which lacks even
    // the status byte.
    EXPECT_TRUE(recoveryBiosOutcome(reply.data(), 40).malformed);
    EXPECT_TRUE(recoveryBiosOutcome(reply.data(), 0).malformed);
}

}  // namespace
