// Simulator internals shared by the launcher and the preload library: the
// configuration that the launcher's options build, the parsers for board
// values, board files and reply overrides, and the pure request logic
// (override lookup, reply mutation).  Nothing here touches the process's
// descriptors, clock or identity, so it is safe to use from the launcher,
// from the library and from a unit test alike.
#ifndef BMCSIM_SIMCORE_H
#define BMCSIM_SIMCORE_H

#include "sim.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sim {

// One --reply option: the request it matches and the replies it gives, one
// per matching request, the last one repeating.
struct ReplyOverride {
    bool ipmbOnly = false;  // "ipmb SA" prefix: only IPMB requests to that slave address
    uint8_t slaveAddr = 0;
    uint8_t netfn = 0;
    uint8_t cmd = 0;
    Bytes prefix;  // leading request data bytes that must match
    std::vector<Reply> replies;
    std::size_t used = 0;
};

enum class MutationKind { Empty, Short, Half, Long, Cc, Random };

// A plain "long" reply fills the product's 100-byte receive area exactly;
// "long:N" goes up to the most a driver message carries (completion code
// included), so a reply longer than the area can be offered too.
constexpr std::size_t kDefaultLongReply = 99;
constexpr std::size_t kMaxLongReply = 271;

struct Mutation {
    MutationKind kind = MutationKind::Short;
    uint8_t cc = 0;     // Cc
    uint64_t seed = 0;  // Random
    std::size_t length = kDefaultLongReply;  // Long: data bytes after a 00h code
};

constexpr int64_t kDefaultClock = 1798200000;  // 2026-12-25 12:00:00 UTC
constexpr long kDefaultMaxRequests = 5000;
constexpr int64_t kDefaultMaxSleep = 100000;

struct Config {
    std::string boardPath;
    std::vector<std::pair<std::string, Bytes>> sets;  // --set, in order
    std::vector<ReplyOverride> replies;               // --reply, in order
    // Root unless told otherwise, so that the tool runs under the simulator
    // whoever starts it; a test of the root check asks for another id.
    uint32_t uid = 0;
    bool noDevice = false;
    std::string onlyPath;
    std::set<std::string> fails;
    std::string logPath;
    std::string replyLogPath;  // the reply each request got, after any --mutate
    std::string stateOut;
    bool persist = false;
    int64_t clock = kDefaultClock;
    std::map<long, Mutation> mutations;  // --mutate K:KIND
    std::optional<Mutation> mutateAll;
    long maxRequests = kDefaultMaxRequests;
    int64_t maxSleep = kDefaultMaxSleep;
};

// The launcher's options.  takesValue tells whether NAME (with its leading
// dashes) needs a value; false for unknown names too (see isKnownOption).
bool isKnownOption(const std::string& name);
bool optionTakesValue(const std::string& name);
// Applies one option to cfg; on error returns false with a message in err.
bool applyOption(Config& cfg, const std::string& name, const std::string& value, std::string& err);

// Config travels to the library in one environment variable: one option a
// line, "NAME HEXVALUE" (hex so that no value can break the framing).
std::string encodeOptions(const std::vector<std::pair<std::string, std::string>>& options);
bool decodeOptions(const std::string& text, std::vector<std::pair<std::string, std::string>>& options);

// Values: hex byte tokens ("C0 A8 01 02", also "C0A80102"), or one
// "quoted text" with \" \\ \n \t \xHH escapes.  An empty value is zero bytes.
bool parseValue(const std::string& text, Bytes& out, std::string& err);
// Canonical board-file form: upper-case hex bytes with single blanks.
std::string formatValue(const Bytes& value);
std::string hexLine(const Bytes& value);  // same, used for log lines

// "NETFN CMD [DATA...] => CC [DATA...] [| CC [DATA...] ...]", optionally
// preceded by "ipmb SA".
bool parseReplyRule(const std::string& text, ReplyOverride& out, std::string& err);
bool parseMutation(const std::string& kind, Mutation& out, std::string& err);

// Board files: "key = value" lines, '#' comments, "include OTHER" relative to
// the including file.  Later lines override earlier ones.
bool loadBoardFile(const std::string& path, Board& board, std::string& err);
std::string formatBoard(const Board& board);

// The override that answers req, or null: longest data prefix first, an
// IPMB-only override before a general one, the later option on ties.
ReplyOverride* findOverride(std::vector<ReplyOverride>& overrides, const Request& req);
// Handlers registered for netfn/cmd in registration order; C1h when none answers.
Reply runHandlers(Board& board, const Request& req);
// The whole lookup: overrides, then handlers, then C1h.
Reply answer(Board& board, std::vector<ReplyOverride>& overrides, const Request& req);
// What --mutate does to the reply of request number index.
Reply mutateReply(const Reply& reply, const Mutation& m, long index);

// Where sim::currentTime() reads the clock (the preload library's virtual
// clock); null restores the fixed default.
void setClockSource(int64_t (*source)());
// What sim::advanceClock does; null makes it do nothing.
void setClockAdvance(void (*advance)(int64_t seconds));

// A BMC that is restarting: until this virtual time (seconds) every request
// times out in the driver (completion code C3h).  0: answering.
void holdSilentUntil(int64_t seconds);
int64_t silentUntil();

// Request log line: "NETFN CMD DATA..." prefixed "ipmb SA " for IPMB.
std::string requestLogText(const Request& req);
// Reply log line: "CC DATA...".
std::string replyLogText(const Reply& reply);

}  // namespace sim

#endif
