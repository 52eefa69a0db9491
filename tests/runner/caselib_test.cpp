// The case runner's own parsing and comparison: a fault here would pass or
// fail every command-level case for the wrong reason.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "caselib.h"

namespace {

using cases::Case;

// Each row pairs a raw line with the exact words it must yield. The rows are C++ literals, so one
// level of backslashes is gone before splitWords sees them.
TEST(SplitWords, ShellLikeQuoting) {
    struct Row {
        const char* line;
        std::vector<std::string> words;
    };
    // Quotes join onto the text around them, so pre"fix mid"post is one word, and "" yields an
    // empty word instead of vanishing. A backslash disappears before a quote, a backslash or an
    // unquoted space, but stays before other characters: \n and \x come out as two characters
    // each, not as control codes.
    const Row rows[] = {
        {"-raw 6 1", {"-raw", "6", "1"}},
        {"  -a\t\"\"  x ", {"-a", "", "x"}},
        {"-name \"two words\" tail", {"-name", "two words", "tail"}},
        {"pre\"fix mid\"post", {"prefix midpost"}},
        {"\"a \\\"q\\\" \\\\ b\"", {"a \"q\" \\ b"}},
        {"\"\\n\" \\x", {"\\n", "\\x"}},
        {"a\\ b", {"a b"}},
    };
    for (const auto& row : rows) {
        std::vector<std::string> words;
        EXPECT_TRUE(cases::splitWords(row.line, words)) << row.line;
        EXPECT_EQ(words, row.words) << row.line;
    }
    std::vector<std::string> words;
    // Only the return value counts here; what words holds after a failure is left open.
    EXPECT_FALSE(cases::splitWords("-x \"open", words));
}

// The first case uses nearly every header and section at once, the second covers empty sections
// and the blank lines at the end of a case. Both come from one text, so the test also shows that
// no setting leaks from one case into the next.
TEST(ParseCases, HeadersAndSections) {
    const std::string text =
        "# file comment\n"
        "=== first: everything\n"
        "args: -raw 6 1\n"
        "board: core.board\n"
        "set: lan.1.03 = C0 A8 01 02\n"
        "reply: 06 01 => 00 20\n"
        "reply: 06 04 => 00 55 00\n"
        "uid: 1000\n"
        "nodevice\n"
        "only-path: /dev/ipmi/0\n"
        "fail: recv\n"
        "clock: 1800000000\n"
        "stdin: y\\nn \n"
        "variants: 64\n"
        "--- stdout\n"
        "line one\n"
        "\n"
        "--- stderr\n"
        "partial\n"
        "\\\n"
        "--- status 11\n"
        "--- requests\n"
        "06 01\n"
        "\n"
        "06 04 ; id=2\n"
        "--- state\n"
        "guid = 01 02\n"
        "name = \"a = b\"\n"
        "\n"
        "\n"
        "=== second: empty sections, trailing blanks dropped\n"
        "args: \"\"\n"
        "--- stderr\n"
        "--- stdout\n"
        "out\n"
        "\n";
    std::vector<Case> found = cases::parseCases(text, "demo");
    ASSERT_EQ(found.size(), 2u);
    const Case& a = found[0];
    EXPECT_EQ(a.error, "");
    // The name is the file, the 1-based index and a slug of the title. The colon and space in
    // "first: everything" collapse into a single underscore.
    EXPECT_EQ(a.testName(), "demo/1_first_everything");
    EXPECT_EQ(a.line, 2);
    EXPECT_EQ(a.args, (std::vector<std::string>{"-raw", "6", "1"}));
    EXPECT_EQ(a.board, "core.board");
    // The blanks around the first = are dropped to give the KEY=VALUE form, while those inside the
    // value stay.
    EXPECT_EQ(a.sets, std::vector<std::string>{"lan.1.03=C0 A8 01 02"});
    EXPECT_EQ(a.replies.size(), 2u);
    EXPECT_EQ(a.uid, "1000");
    EXPECT_TRUE(a.noDevice);
    EXPECT_EQ(a.onlyPath, "/dev/ipmi/0");
    EXPECT_EQ(a.fails, std::vector<std::string>{"recv"});
    EXPECT_EQ(a.clock, "1800000000");
    // The two characters \n in the header become a real newline, and the trailing space survives
    // because it is part of the input.
    EXPECT_EQ(a.stdinText, "y\nn ");
    EXPECT_TRUE(a.runsOn("64"));
    EXPECT_FALSE(a.runsOn("32"));
    // A blank line ahead of another section belongs to the expected text. At the end of a case it
    // is only spacing, which is why the second case's stdout is "out\n".
    EXPECT_EQ(a.stdoutText, "line one\n\n");
    // A line holding a lone backslash removes the newline before it, the way a case states output
    // without a final newline.
    EXPECT_EQ(a.stderrText, "partial");
    EXPECT_EQ(a.status, 11);
    // Blank lines between requests are skipped, and the id suffix is kept for requestsMatch to
    // judge.
    EXPECT_EQ(a.requests, (std::vector<std::string>{"06 01", "06 04 ; id=2"}));
    ASSERT_TRUE(a.state.has_value());
    EXPECT_EQ(a.state->size(), 2u);
    // The line splits at its first =, so the one inside the quotes stays in the value. The quotes
    // stay too, since they mark the value as text and not hex.
    EXPECT_EQ((*a.state)[1], (std::pair<std::string, std::string>{"name", "\"a = b\""}));

    const Case& b = found[1];
    EXPECT_EQ(b.error, "");
    // A quoted empty word is one argument, whereas a bare args: line, as in the later case, gives
    // none. Both count as an args line, so neither is an error.
    EXPECT_EQ(b.args, std::vector<std::string>{""});
    // An empty section is set to "", which demands an empty stream; a section left out stays
    // unset, as status and requests do below.
    EXPECT_EQ(b.stderrText, "");
    EXPECT_EQ(b.stdoutText, "out\n");
    EXPECT_FALSE(b.status.has_value());
    EXPECT_FALSE(b.requests.has_value());
    EXPECT_TRUE(b.runsOn("32"));

    std::vector<Case> bare = cases::parseCases("=== no arguments\nargs:\n--- status 31\n", "f");
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_EQ(bare[0].error, "");
    EXPECT_EQ(cases::parseCases("=== A-b: C*d\nargs:\n", "lan-ipv6.x")[0].testName(), "lan_ipv6_x/1_a_b_c_d");
    EXPECT_TRUE(bare[0].args.empty());
}

// Each row holds one fault and a fragment of the message it must leave in Case::error. Fragments
// keep the test independent of the rest of the wording.
TEST(ParseCases, FaultsInTheFileFailTheirCase) {
    struct Row {
        const char* text;
        const char* errorPart;
    };
    const Row rows[] = {
        {"=== t\nargs: x\nbogus: 1\n", "unknown header key"},
        {"=== t\nargs: x\nplain words\n", "unknown header line"},
        {"=== t\nreply: 06 01 => 00\n", "no args"},
        {"=== t\nargs: \"x\n", "unterminated quote"},
        {"=== t\nargs: x\n--- status eleven\n", "bad status"},
        {"=== t\nargs: x\n--- status 0\n--- status 1\n", "status given twice"},
        {"=== t\nargs: x\n--- status 0\nleftover\n", "text after --- status"},
        {"=== t\nargs: x\n--- stdout\n--- stdout\n", "section given twice"},
        {"=== t\nargs: x\nvariants: 16\n", "unknown variant"},
        {"stray text\n=== t\nargs: x\n", "before the first"},
        {"=== t\nargs: x\nfile: ../up = 00\n", "plain file name"},
        {"=== t\nargs: x\nfile: a.bin\n", "plain file name"},
        {"=== t\nargs: x\nfile: a.bin = GG\n", "bad file content"},
        {"=== t\nargs: x\n--- file sub/a.bin\n00\n", "bad file name"},
        {"=== t\nargs: x\n--- file a.bin\nZZ\n", "bad file content"},
        {"=== t\nargs: x\n--- file a\n00\n--- file a\n00\n", "given twice"},
    };
    for (const auto& row : rows) {
        std::vector<Case> found = cases::parseCases(row.text, "f");
        // Stray text before the first header becomes a case of its own at the front, so looking at
        // found[0] works for that row as well.
        ASSERT_FALSE(found.empty()) << row.text;
        EXPECT_NE(found[0].error.find(row.errorPart), std::string::npos)
            << row.text << " gave: " << found[0].error;
    }
}

// One parsed case goes through the whole cycle: its inputs are written to a real directory, then
// its expected outputs are compared first with nothing there, then with matching files, then with
// a wrong byte.
TEST(CaseFiles, InputFilesAreWrittenAndOutputFilesCompared) {
    std::vector<Case> found = cases::parseCases(
        "=== files\n"
        "args: x\n"
        "file: in.txt = \"ab\\n\"\n"
        "file: in.bin = 00 FF\n"
        "link: to.bin = in.bin\n"
        "--- file out.bin\n"
        "01 02\n"
        "\"c\"\n"
        "--- file gone.bin\n"
        "absent\n"
        "--- file empty.bin\n",
        "f");
    ASSERT_EQ(found.size(), 1u);
    const Case& c = found[0];
    EXPECT_EQ(c.error, "");
    using B = std::vector<unsigned char>;
    ASSERT_EQ(c.inputFiles.size(), 2u);
    EXPECT_EQ(c.inputFiles[0], (std::pair<std::string, B>{"in.txt", B{'a', 'b', '\n'}}));
    EXPECT_EQ(c.inputFiles[1], (std::pair<std::string, B>{"in.bin", B{0x00, 0xFF}}));
    ASSERT_EQ(c.outputFiles.size(), 3u);
    // The lines of a file section are joined, whether hex or quoted: 01 02 and "c" make three
    // bytes. The word absent gives nullopt, while an empty section means a file of zero bytes.
    EXPECT_EQ(c.outputFiles[0].second, (B{0x01, 0x02, 'c'}));
    EXPECT_FALSE(c.outputFiles[1].second.has_value());
    EXPECT_EQ(c.outputFiles[2].second, B{});

    std::string dir = cases::makeTempDir("selftest");
    ASSERT_FALSE(dir.empty());
    std::string error;
    ASSERT_TRUE(cases::writeInputFiles(c, dir, error)) << error;
    std::string text;
    ASSERT_TRUE(cases::readFile(dir + "/in.bin", text));
    // The length is given because the first byte is NUL, which would otherwise end the literal at
    // once.
    EXPECT_EQ(text, std::string("\0\xFF", 2));
    ASSERT_EQ(c.inputLinks.size(), 1u);
    char linkTarget[16] = {};
    // readlink adds no terminator, so the buffer starts zeroed and its last byte is held back. The
    // result 6 is the length of "in.bin", the target exactly as written.
    ASSERT_EQ(readlink((dir + "/to.bin").c_str(), linkTarget, sizeof linkTarget - 1), 6);
    EXPECT_STREQ(linkTarget, "in.bin");
    // Nothing of the expected output is there yet.
    const std::string missing = cases::checkOutputFiles(c, dir);
    EXPECT_NE(missing.find("file out.bin: expected, but it is absent"), std::string::npos) << missing;
    EXPECT_NE(missing.find("file empty.bin: expected, but it is absent"), std::string::npos) << missing;
    // gone.bin is expected to be absent and is, so the report must not mention it.
    EXPECT_EQ(missing.find("gone.bin"), std::string::npos) << missing;

    Case made = c;
    // writeInputFiles serves here to produce the outputs. The link already exists from the first
    // call, so it is taken out of the copy.
    made.inputLinks.clear();
    made.inputFiles = {{"out.bin", B{0x01, 0x02, 'c'}}, {"empty.bin", B{}}, {"gone.bin", B{0x00}}};
    ASSERT_TRUE(cases::writeInputFiles(made, dir, error)) << error;
    // The exact comparison also proves that out.bin and the empty empty.bin, which now agree, add
    // no text.
    EXPECT_EQ(cases::checkOutputFiles(c, dir), "file gone.bin: expected absent, but it exists\n");
    made.inputFiles = {{"out.bin", B{0x01, 0x03, 'c'}}};
    ASSERT_TRUE(cases::writeInputFiles(made, dir, error)) << error;
    // gone.bin is still there and still reported, hence a search instead of equality. Bytes are
    // shown in hex, so 'c' appears as 63.
    EXPECT_NE(cases::checkOutputFiles(c, dir).find("-01 02 63\n+01 03 63\n"), std::string::npos);
    cases::removeTree(dir);
}

TEST(TreeChanges, FindsWhatARunDidAnywhereBelowTheRoot) {
    std::string dir = cases::makeTempDir("selftest");
    ASSERT_FALSE(dir.empty());
    // ASSERT_NE returns from the lambda only, not from the test, and needs the lambda to return
    // void.
    auto write = [&](const std::string& rel, const std::string& bytes) {
        std::FILE* f = std::fopen((dir + "/" + rel).c_str(), "wb");
        ASSERT_NE(f, nullptr) << rel;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    };
    ASSERT_EQ(mkdir((dir + "/run").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir + "/home").c_str(), 0700), 0);
    write("run/same", "kept");
    write("run/edited", "one");
    write("run/mode", "m");
    write("run/gone", "g");
    ASSERT_EQ(symlink("same", (dir + "/run/link").c_str()), 0);
    const cases::TreeState before = cases::snapshotTree(dir);
    // Two directories, four files and one link make seven; the root itself is not an entry.
    EXPECT_EQ(before.size(), 7u);
    EXPECT_TRUE(cases::treeChanges(before, cases::snapshotTree(dir)).empty());

    write("run/same", "kept");   // written again, the same bytes: no change
    write("run/edited", "two");  // the same size, other bytes
    ASSERT_EQ(chmod((dir + "/run/mode").c_str(), 0600), 0);
    ASSERT_EQ(unlink((dir + "/run/gone").c_str()), 0);
    // symlink refuses an existing name, so the link has to go before it can be made again with
    // another target.
    ASSERT_EQ(unlink((dir + "/run/link").c_str()), 0);
    ASSERT_EQ(symlink("edited", (dir + "/run/link").c_str()), 0);
    ASSERT_EQ(mkdir((dir + "/home/.cache").c_str(), 0700), 0);
    write("home/.cache/deep", "");
    std::vector<std::string> seen;
    for (const auto& c : cases::treeChanges(before, cases::snapshotTree(dir))) seen.push_back(c.what + " " + c.path);
    // Created and changed entries come first in path order, and removed ones follow, so run/gone
    // stands after run/mode. The directories home and run are not listed although their contents
    // changed.
    EXPECT_EQ(seen, (std::vector<std::string>{"created home/.cache", "created home/.cache/deep", "changed run/edited",
                                              "changed run/link", "changed run/mode", "removed run/gone"}));
    cases::removeTree(dir);
}

TEST(RequestsMatch, MessageIdComparedOnlyWhenExpected) {
    const std::vector<std::string> actual{"06 01 ; id=1", "ipmb 2C 2E C8 ; id=2"};
    std::vector<std::string> shown;
    EXPECT_TRUE(cases::requestsMatch({"06 01", "ipmb 2C 2E C8"}, actual, shown));
    EXPECT_EQ(shown, (std::vector<std::string>{"06 01", "ipmb 2C 2E C8"}));
    // The choice is made line by line: the first line is compared with its id, the second without.
    EXPECT_TRUE(cases::requestsMatch({"06 01 ; id=1", "ipmb 2C 2E C8"}, actual, shown));
    EXPECT_FALSE(cases::requestsMatch({"06 01 ; id=7", "ipmb 2C 2E C8"}, actual, shown));
    // The counts must agree in both directions; a matching prefix is not enough.
    EXPECT_FALSE(cases::requestsMatch({"06 01"}, actual, shown));
    EXPECT_FALSE(cases::requestsMatch({"06 01", "ipmb 2C 2E C8", "06 01"}, actual, shown));
    EXPECT_FALSE(cases::requestsMatch({"06 01", "ipmb 2C 2E C9"}, actual, shown));
}

TEST(BoardValues, HexAndTextCompareAsBytes) {
    using B = std::vector<unsigned char>;
    EXPECT_EQ(cases::boardValueBytes("c0 A8 1 02"), (B{0xC0, 0xA8, 0x01, 0x02}));
    EXPECT_EQ(cases::boardValueBytes("\"05\""), (B{'0', '5'}));
    // Quoted digits are characters, so "05" equals the bytes 30 35 and not 05.
    EXPECT_EQ(cases::boardValueBytes("30 35"), cases::boardValueBytes("\"05\""));
    // An empty value is valid and has no bytes; nullopt is kept for text that cannot be read.
    EXPECT_EQ(cases::boardValueBytes(""), B{});
    EXPECT_FALSE(cases::boardValueBytes("GG").has_value());
    EXPECT_FALSE(cases::boardValueBytes("\"open").has_value());

    auto board = cases::parseBoardText(
        "# state\ninclude other.board\nguid = 01 02 # trailing\nname = \"a # b\"\n\nbroken line\n");
    // The include line and the line without = give no entry. The size is checked before the
    // lookups because operator[] would add a missing key.
    EXPECT_EQ(board.size(), 2u);
    EXPECT_EQ(board["guid"], "01 02");
    EXPECT_EQ(board["name"], "\"a # b\"");
}

TEST(UnifiedDiff, MarksChangesAndMissingFinalNewline) {
    EXPECT_EQ(cases::unifiedDiff("a\nb\nc\n", "a\nB\nc\n", "stdout"),
              "--- expected stdout\n+++ actual stdout\n a\n-b\n+B\n c\n");
    // The text of the line is the same on both sides, yet the missing newline alone makes it a
    // change, and the marker follows the side that lacks it.
    EXPECT_EQ(cases::unifiedDiff("x\n", "x", "stderr"),
              "--- expected stderr\n+++ actual stderr\n-x\n+x\n\\ No newline at end of file\n");
}

TEST(RunProcess, CapturesStreamsStatusAndStdin) {
    std::string dir = cases::makeTempDir("selftest");
    ASSERT_FALSE(dir.empty());
    // One script checks several things: cat returns stdin and ends only once that is closed, pwd
    // shows the working directory on stderr, and echo shows the fixed environment.
    auto r = cases::runProcess({"/bin/sh", "-c", "cat; pwd >&2; echo \"$TZ/$LC_ALL\"; exit 7"},
                               cases::caseEnvironment({}), dir, std::string("in\n"), 10);
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(r.out, "in\nUTC/C\n");
    // Only the last path component is compared, since pwd may print a different prefix when the
    // temporary directory is reached through a link.
    EXPECT_NE(r.err.find(dir.substr(dir.rfind('/'))), std::string::npos);

    // The product sees SIGPIPE as usual, whatever the runner does with it.
    auto pipe = cases::runProcess({"/bin/sh", "-c", "grep SigIgn /proc/self/status"},
                                  cases::caseEnvironment({}), dir, std::nullopt, 10);
    EXPECT_EQ(pipe.status, 0);
    ASSERT_EQ(pipe.out.compare(0, 8, "SigIgn:\t"), 0) << pipe.out;
    // The mask is hexadecimal with signal n at bit n-1, so SIGPIPE, 13 on Linux, is 0x1000.
    // Ignored signals stay ignored across exec, so a runner that ignores SIGPIPE would show up
    // here unless the child resets it.
    unsigned long long ignored = std::stoull(pipe.out.substr(8), nullptr, 16);
    EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0u) << pipe.out;

    auto hang = cases::runProcess({"/bin/sh", "-c", "sleep 30"}, cases::caseEnvironment({}), dir,
                                  std::nullopt, 1);
    // A timeout sets both flags because the process is ended by a signal, so a caller that wants
    // to tell the two apart must test timedOut first.
    EXPECT_TRUE(hang.timedOut);
    EXPECT_TRUE(hang.signaled);
    cases::removeTree(dir);
}

}  // namespace
