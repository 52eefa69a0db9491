// Parsers and lookup rules of the simulator, without any process hooks.
#include "simcore.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

using sim::Bytes;

// Runs the simulator's parsers, lookup and reply mutation on literal inputs and compares values,
// sizes and error text. Most tests walk a table of accepted or refused strings. The board tests
// need real files, so they write them into a private directory that is deleted when the test ends.
// The lookup tests parse rule strings, then send built requests through sim::answer, so a parser
// failure stops them before the lookup is judged.
struct TempDir {
    std::string path;
    TempDir() {
        char pattern[] = "/tmp/simcore-test-XXXXXX";
        // mkdtemp replaces the X characters in place, so pattern has to be a writable array; path
        // takes its own copy before the array goes out of scope.
        path = mkdtemp(pattern);
    }
    // Runs on an early return from a failed ASSERT too, so a failing test also removes its
    // directory.
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string write(const std::string& name, const std::string& text) const {
        std::string file = path + "/" + name;
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the loader opens it. Writing the same name again replaces the earlier content.
        std::ofstream(file) << text;
        return file;
    }
};

// A lone digit is a whole byte (5 gives 05h), while a longer run is split into pairs. After C++
// unescaping the sixth row is "a\"b\\\n\x01", which gives six bytes.
TEST(SimValue, ParsesHexTextAndEscapes) {
    struct Row {
        const char* text;
        Bytes want;
    } rows[] = {
        {"C0 A8 01 02", {0xC0, 0xA8, 0x01, 0x02}},
        {"c0a80102", {0xC0, 0xA8, 0x01, 0x02}},
        {"5 0x1f", {0x05, 0x1F}},
        {"", {}},
        {"  \"ab\"  ", {'a', 'b'}},
        {"\"a\\\"b\\\\\\n\\x01\"", {'a', '"', 'b', '\\', '\n', 0x01}},
        {"\"# not a comment\"", {'#', ' ', 'n', 'o', 't', ' ', 'a', ' ', 'c', 'o', 'm', 'm', 'e', 'n', 't'}},
    };
    for (const auto& r : rows) {
        Bytes got;
        std::string err;
        EXPECT_TRUE(sim::parseValue(r.text, got, err)) << r.text << ": " << err;
        EXPECT_EQ(got, r.want) << r.text;
    }
}

TEST(SimValue, RefusesMalformedValues) {
    // In order: bad digit, odd digit count, unclosed quote, text after the closing quote, unknown
    // escape, and a 0x token wider than one byte.
    for (const char* text : {"0G", "123", "\"open", "\"x\" tail", "\"\\q\"", "0x123"}) {
        Bytes got;
        std::string err;
        EXPECT_FALSE(sim::parseValue(text, got, err)) << text;
        EXPECT_FALSE(err.empty()) << text;
    }
}

TEST(SimBoard, IncludesCommentsAndOverrides) {
    TempDir dir;
    dir.write("base.board", "# base\nguid = 01 02   # trailing comment\nname = \"a # b\"\n");
    // The include stands first, so the later guid = 03 replaces the 01 02 from base.board; the
    // other order would let the included file win.
    std::string top = dir.write("top.board", "include base.board\n\nguid = 03\nempty =\n");
    sim::Board board;
    std::string err;
    ASSERT_TRUE(sim::loadBoardFile(top, board, err)) << err;
    EXPECT_EQ(board.getOr("guid", {}), Bytes{0x03});
    EXPECT_EQ(board.text("name"), "a # b");
    // Must stop the test on failure, since the next line dereferences get("empty"). A key with no
    // bytes is present, unlike a missing one.
    ASSERT_TRUE(board.has("empty"));
    EXPECT_TRUE(board.get("empty")->empty());
    EXPECT_FALSE(board.get("missing"));

    // The written state reads back to the same board.
    std::string copy = dir.write("copy.board", sim::formatBoard(board));
    sim::Board again;
    ASSERT_TRUE(sim::loadBoardFile(copy, again, err)) << err;
    EXPECT_EQ(again.all(), board.all());
    // The leading newline ties the match to a whole line, so guid may not be the first line of the
    // output.
    EXPECT_NE(sim::formatBoard(board).find("\nguid = 03\n"), std::string::npos);
}

// Handlers keep indexes of a group for as long as its stamp stays: a stamp
// that missed a change, or two boards that share one while they differ,
// would serve stale records.
TEST(SimBoard, StampsChangeWithTheirGroupOnly) {
    sim::Board board;
    EXPECT_EQ(board.stamp("sel.rec"), 0u);
    board.set("sel.rec.01", {0x01});
    const uint64_t one = board.stamp("sel.rec");
    EXPECT_NE(one, 0u);
    board.set("sel.reservation", {0x01, 0x00});
    board.set("sel.rec.01.note", {0x02});  // group "sel.rec.01"
    board.erase("sel.rec.02");             // not there: nothing changes
    EXPECT_EQ(board.stamp("sel.rec"), one);

    sim::Board copy = board;
    EXPECT_EQ(copy.stamp("sel.rec"), one);
    copy.set("sel.rec.02", {0x03});
    board.setText("sel.rec.02", "x");
    EXPECT_NE(copy.stamp("sel.rec"), one);
    EXPECT_NE(board.stamp("sel.rec"), one);
    EXPECT_NE(board.stamp("sel.rec"), copy.stamp("sel.rec"));

    const uint64_t before = copy.stamp("sel.rec");
    copy.erase("sel.rec.02");
    EXPECT_NE(copy.stamp("sel.rec"), before);

    // Erasing by prefix takes exactly the keys under it.
    board.set("sel.reb", {0x04});
    board.set("sel.red", {0x05});
    const uint64_t full = board.stamp("sel.rec");
    board.eraseWithPrefix("sel.rec.");
    EXPECT_NE(board.stamp("sel.rec"), full);
    std::vector<std::string> left;
    for (const auto& entry : board.all()) left.push_back(entry.first);
    EXPECT_EQ(left, (std::vector<std::string>{"sel.reb", "sel.red", "sel.reservation"}));
    ASSERT_NE(board.find("sel.reb"), nullptr);
    EXPECT_EQ(*board.find("sel.reb"), Bytes{0x04});
    EXPECT_EQ(board.find("sel.rec.01"), nullptr);
}

TEST(SimBoard, ReportsFileAndLine) {
    TempDir dir;
    struct Row {
        const char* text;
        const char* want;
    } rows[] = {
        {"guid = 01\nno equals here\n", ":2: expected 'key = value'"},
        {"bad key! = 01\n", ":1: bad key 'bad key!'"},
        {"guid = zz\n", ":1: bad hex byte 'zz'"},
        {"include nothere.board\n", "nothere.board: cannot open board file"},
        {"include loop.board\n", "includes nested too deeply"},
    };
    for (const auto& r : rows) {
        // Each row overwrites loop.board. The name matters for the last row, where the file
        // includes itself until the nesting limit stops it.
        std::string file = dir.write("loop.board", r.text);
        sim::Board board;
        std::string err;
        EXPECT_FALSE(sim::loadBoardFile(file, board, err)) << r.text;
        // Searches for a part of the message because the directory name in it differs from run to
        // run.
        EXPECT_NE(err.find(r.want), std::string::npos) << err;
    }
}

TEST(SimReplyRule, ParsesAlternativesAndIpmb) {
    sim::ReplyOverride o;
    std::string err;
    ASSERT_TRUE(sim::parseReplyRule("06 38 81 => 00 01 02 | C1 | 00", o, err)) << err;
    EXPECT_FALSE(o.ipmbOnly);
    EXPECT_EQ(o.netfn, 0x06);
    EXPECT_EQ(o.cmd, 0x38);
    EXPECT_EQ(o.prefix, Bytes{0x81});
    ASSERT_EQ(o.replies.size(), 3u);
    EXPECT_EQ(o.replies[0].data, (Bytes{0x01, 0x02}));
    EXPECT_EQ(o.replies[1].cc, 0xC1);
    EXPECT_TRUE(o.replies[2].data.empty());

    ASSERT_TRUE(sim::parseReplyRule("ipmb 2C 2E C8 => 00 57", o, err)) << err;
    EXPECT_TRUE(o.ipmbOnly);
    EXPECT_EQ(o.slaveAddr, 0x2C);

    // In order: no arrow, no command, no reply, empty last alternative, oversized completion code,
    // no slave address, second arrow.
    for (const char* bad : {"06 01", "06 => 00", "06 01 =>", "06 01 => 00 | ", "06 01 => 100", "ipmb => 00",
                            "06 01 => 00 => 00"}) {
        EXPECT_FALSE(sim::parseReplyRule(bad, o, err)) << bad;
    }
}

sim::Request request(uint8_t netfn, uint8_t cmd, Bytes data, bool ipmb = false, uint8_t sa = 0) {
    sim::Request r;
    r.netfn = netfn;
    r.cmd = cmd;
    r.data = std::move(data);
    r.ipmb = ipmb;
    r.slaveAddr = sa;
    return r;
}

TEST(SimLookup, MostSpecificThenLatest) {
    std::vector<sim::ReplyOverride> overrides;
    std::string err;
    for (const char* rule : {"06 38 => 00 01", "06 38 81 => 00 02", "06 38 => 00 03", "ipmb 2C 06 38 => 00 04",
                             "06 38 81 01 02 => 00 05"}) {
        sim::ReplyOverride o;
        ASSERT_TRUE(sim::parseReplyRule(rule, o, err)) << rule;
        overrides.push_back(o);
    }
    sim::Board board;
    // The first data byte tells which rule answered. at(0) throws on a reply without data, so an
    // unexpected fall through to C1h cannot pass unnoticed.
    auto first = [&](const sim::Request& r) { return sim::answer(board, overrides, r).data.at(0); };
    // Data 01 01 does not start with 81, so the two rules without a prefix tie and the later one
    // gives 03.
    EXPECT_EQ(first(request(0x06, 0x38, {0x01, 0x01})), 0x03);
    EXPECT_EQ(first(request(0x06, 0x38, {0x81, 0x01})), 0x02);
    EXPECT_EQ(first(request(0x06, 0x38, {0x01}, true, 0x2C)), 0x04);
    // Slave address 2A does not fit the 2C rule, but general rules also match IPMB requests, so 03
    // answers.
    EXPECT_EQ(first(request(0x06, 0x38, {0x01}, true, 0x2A)), 0x03);
    EXPECT_EQ(first(request(0x06, 0x38, {0x81, 0x01, 0x02})), 0x05);
    // Nobody answers: C1h.
    EXPECT_EQ(sim::answer(board, overrides, request(0x0A, 0x10, {})).cc, sim::kCcInvalidCommand);
}

TEST(SimMutation, Kinds) {
    const sim::Reply base{0x00, {1, 2, 3, 4, 5}};
    struct Row {
        const char* kind;
        uint8_t cc;
        std::size_t size;
    } rows[] = {
        {"empty", 0x00, 0}, {"short", 0x00, 4},    {"half", 0x00, 2},     {"long", 0x00, 99},
        {"long:100", 0x00, 100}, {"long:271", 0x00, 271}, {"long:0", 0x00, 0}, {"cc:D4", 0xD4, 0},
    };
    for (const auto& r : rows) {
        sim::Mutation m;
        std::string err;
        ASSERT_TRUE(sim::parseMutation(r.kind, m, err)) << r.kind;
        sim::Reply got = sim::mutateReply(base, m, 0);
        EXPECT_EQ(got.cc, r.cc) << r.kind;
        EXPECT_EQ(got.data.size(), r.size) << r.kind;
    }
    sim::Mutation shortOne;
    std::string err;
    ASSERT_TRUE(sim::parseMutation("short", shortOne, err));
    EXPECT_TRUE(sim::mutateReply(sim::Reply{0xC1, {}}, shortOne, 0).data.empty());

    sim::Mutation rnd;
    ASSERT_TRUE(sim::parseMutation("random:42", rnd, err));
    sim::Reply a = sim::mutateReply(base, rnd, 3), b = sim::mutateReply(base, rnd, 3);
    EXPECT_EQ(a.data, b.data);
    EXPECT_LT(a.data.size(), 100u);
    bool differs = false;
    for (long k = 0; k < 8 && !differs; ++k) differs = sim::mutateReply(base, rnd, k).data != a.data;
    EXPECT_TRUE(differs);
    for (const char* bad : {"shorter", "cc:", "cc:1FF", "random:", "random:-1", "long:", "long:272", "long:-1", "long:9x"})
        EXPECT_FALSE(sim::parseMutation(bad, rnd, err)) << bad;
}

TEST(SimOptions, EncodeDecodeKeepsAnyValue) {
    // The newline would split a line-based format if values were not hex encoded, and the empty
    // value must come back as an empty string.
    std::vector<std::pair<std::string, std::string>> in{
        {"--set", "name=\"a\nb\""}, {"--reply", "06 01 => 00 | C1"}, {"--persist", ""}};
    std::vector<std::pair<std::string, std::string>> out;
    ASSERT_TRUE(sim::decodeOptions(sim::encodeOptions(in), out));
    EXPECT_EQ(out, in);
    // A single hex digit is half a byte, so decoding must fail.
    EXPECT_FALSE(sim::decodeOptions("--set 4", out));
}

TEST(SimOptions, AppliesAndChecks) {
    sim::Config cfg;
    std::string err;
    EXPECT_TRUE(sim::applyOption(cfg, "--set", " lan.1.03 = C0 A8 01 02 ", err)) << err;
    ASSERT_EQ(cfg.sets.size(), 1u);
    EXPECT_EQ(cfg.sets[0].first, "lan.1.03");
    EXPECT_EQ(cfg.sets[0].second, (Bytes{0xC0, 0xA8, 0x01, 0x02}));
    // Only the first colon separates the request number 3 from the kind, which has a colon of its
    // own.
    EXPECT_TRUE(sim::applyOption(cfg, "--mutate", "3:cc:C3", err));
    EXPECT_EQ(cfg.mutations.at(3).cc, 0xC3);
    struct Row {
        const char* name;
        const char* value;
    } bad[] = {{"--uid", "-1"},          {"--uid", "x"},        {"--only-path", "/dev/ipmi1"},
               {"--fail", "write"},      {"--mutate", "short"}, {"--clock", "12a"},
               {"--max-requests", "-5"}, {"--set", "=01"},      {"--nonsense", ""}};
    for (const auto& r : bad) EXPECT_FALSE(sim::applyOption(cfg, r.name, r.value, err)) << r.name << " " << r.value;
}

TEST(SimLog, RequestLines) {
    EXPECT_EQ(sim::requestLogText(request(0x06, 0x01, {})), "06 01");
    EXPECT_EQ(sim::requestLogText(request(0x0C, 0x02, {0x01, 0x33, 0x00, 0x00})), "0C 02 01 33 00 00");
    EXPECT_EQ(sim::requestLogText(request(0x2E, 0xC8, {0xAB}, true, 0x2C)), "ipmb 2C 2E C8 AB");
}

}  // namespace
