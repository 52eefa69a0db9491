// Simulator logic that needs no process hooks: board state, the parsers of
// board files, values, reply overrides and mutations, and the request lookup.
#include "simcore.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace sim {

// ---------------------------------------------------------------- board

std::optional<Bytes> Board::get(const std::string& key) const {
    // An absent key gives nullopt, while a key stored without bytes gives an empty value; callers
    // can tell the two apart.
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

Bytes Board::getOr(const std::string& key, const Bytes& fallback) const {
    auto it = values_.find(key);
    return it == values_.end() ? fallback : it->second;
}

// Copies the bytes unchanged into a string, zero bytes included. The fallback stands in for an
// absent key, not for an empty value.
std::string Board::text(const std::string& key, const std::string& fallback) const {
    auto it = values_.find(key);
    if (it == values_.end()) return fallback;
    return std::string(it->second.begin(), it->second.end());
}

namespace {
uint64_t g_lastStamp = 0;

std::string groupOf(const std::string& key) {
    const auto dot = key.rfind('.');
    return dot == std::string::npos ? std::string() : key.substr(0, dot);
}
}  // namespace

void Board::touch(const std::string& key) { stamps_[groupOf(key)] = ++g_lastStamp; }

uint64_t Board::stamp(const std::string& group) const {
    auto it = stamps_.find(group);
    // 0: no key of the group was ever set here, so the group is empty.
    return it == stamps_.end() ? 0 : it->second;
}

const Bytes* Board::find(const std::string& key) const {
    auto it = values_.find(key);
    return it == values_.end() ? nullptr : &it->second;
}

void Board::set(const std::string& key, const Bytes& value) {
    values_[key] = value;
    touch(key);
}

void Board::setText(const std::string& key, const std::string& value) {
    set(key, Bytes(value.begin(), value.end()));
}

void Board::erase(const std::string& key) {
    if (values_.erase(key) != 0) touch(key);
}

void Board::eraseWithPrefix(const std::string& prefix) {
    auto from = values_.lower_bound(prefix);
    auto to = from;
    while (to != values_.end() && to->first.compare(0, prefix.size(), prefix) == 0) {
        touch(to->first);
        ++to;
    }
    values_.erase(from, to);
}

// ---------------------------------------------------------------- clock hook

namespace {
int64_t defaultClock() { return kDefaultClock; }
// Never null, because setClockSource replaces null with defaultClock; currentTime can call it
// unchecked. It is initialized with a constant, so it is usable while other files are still
// running their load-time initializers.
int64_t (*g_clockSource)() = defaultClock;
}  // namespace

void setClockSource(int64_t (*source)()) { g_clockSource = source ? source : defaultClock; }
int64_t currentTime() { return g_clockSource(); }

namespace {
void (*g_clockAdvance)(int64_t) = nullptr;
}  // namespace

void setClockAdvance(void (*advance)(int64_t seconds)) { g_clockAdvance = advance; }
void advanceClock(int64_t seconds) {
    if (g_clockAdvance != nullptr) g_clockAdvance(seconds);
}

namespace {
// Kept and handed back as it is. These two functions enforce no silence themselves; the code that
// answers requests has to compare the value with the time.
int64_t g_silentUntil = 0;
}
void holdSilentUntil(int64_t seconds) { g_silentUntil = seconds; }
int64_t silentUntil() { return g_silentUntil; }

// ---------------------------------------------------------------- text helpers

namespace {

// Text made up of blanks alone gives an empty string. Otherwise the result runs from the first to
// the last character that is not blank, and blanks in between stay.
std::string trim(const std::string& s) {
    const char* ws = " \t\r\n\v\f";
    auto b = s.find_first_not_of(ws);
    if (b == std::string::npos) return "";
    auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Split by hand: a board of tens of thousands of records is mostly this.
std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isBlank(s[i])) ++i;
        const std::size_t from = i;
        while (i < s.size() && !isBlank(s[i])) ++i;
        if (i > from) out.push_back(s.substr(from, i - from));
    }
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One hex token: one or two digits (optionally 0x-prefixed) give one byte; a
// longer run of an even number of digits gives one byte per pair.
bool parseHexToken(std::string tok, Bytes& out) {
    // After a 0x prefix at most two digits may follow: 0x1F is one byte and 0x123 is refused. A
    // bare "0x" is too short to count as a prefix and fails on the x below.
    if (tok.size() > 2 && tok[0] == '0' && (tok[1] == 'x' || tok[1] == 'X')) {
        tok = tok.substr(2);
        if (tok.size() > 2) return false;
    }
    if (tok.empty()) return false;
    // The digits are checked before anything is appended, so a bad token leaves out untouched.
    for (char c : tok)
        if (hexDigit(c) < 0) return false;
    if (tok.size() <= 2) {
        int v = 0;
        for (char c : tok) v = v * 16 + hexDigit(c);
        out.push_back(static_cast<uint8_t>(v));
        return true;
    }
    // Without a prefix "0501" gives the two bytes 05 01, while "501" is refused because its pairs
    // would be ambiguous.
    if (tok.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < tok.size(); i += 2)
        out.push_back(static_cast<uint8_t>(hexDigit(tok[i]) * 16 + hexDigit(tok[i + 1])));
    return true;
}

// Appends the bytes of the words from index from onward; if there are none it succeeds and adds
// nothing. On failure the bytes of earlier words stay in out, so the caller has to discard it.
bool parseHexWords(const std::vector<std::string>& ws, std::size_t from, Bytes& out, std::string& err) {
    for (std::size_t i = from; i < ws.size(); ++i) {
        if (!parseHexToken(ws[i], out)) {
            err = "bad hex byte '" + ws[i] + "'";
            return false;
        }
    }
    return true;
}

// For places that need exactly one byte: "0501" is valid hex but refused here because it yields
// two. out changes on success alone.
bool parseOneByte(const std::string& tok, uint8_t& out, std::string& err) {
    Bytes b;
    if (!parseHexToken(tok, b) || b.size() != 1) {
        err = "bad hex byte '" + tok + "'";
        return false;
    }
    out = b[0];
    return true;
}

bool parseDecimal(const std::string& text, long long lo, long long hi, long long& out) {
    if (text.empty()) return false;
    // strtoll reports overflow through errno and does not clear it on success, so an old value
    // would look like a failure.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    // The whole text has to be used up, so "12x" fails. The limits lo and hi below are inclusive,
    // and out is left alone on failure.
    if (errno != 0 || end == text.c_str() || *end != '\0') return false;
    if (v < lo || v > hi) return false;
    out = v;
    return true;
}

// The allowed set leaves out blanks, '=', '#' and quotes, which have a meaning in board files.
// Keys written by formatBoard can thus be read back.
bool validKey(const std::string& key) {
    if (key.empty()) return false;
    for (char c : key) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '_' || c == '-' || c == ':';
        if (!ok) return false;
    }
    return true;
}

// Where a '#' comment starts, skipping any inside a quoted text.
std::size_t commentStart(const std::string& line) {
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        // Inside quotes a backslash takes the next character with it, so an escaped quote does not
        // end the text. In "a\"#b" the '#' is part of the value.
        if (quoted && c == '\\') {
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == '#' && !quoted) {
            return i;
        }
    }
    return std::string::npos;
}

// Gives the directory for relative includes: "boards/x" gives "boards", a bare name gives "." and
// a file in the root gives "/".
std::string dirOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

constexpr const char* kDevicePaths[] = {"/dev/ipmi0", "/dev/ipmi/0", "/dev/ipmidev/0"};
constexpr const char* kFailOps[] = {"setevents", "setaddr", "send", "select", "recv"};

struct OptionInfo {
    const char* name;
    bool takesValue;
};
constexpr OptionInfo kOptions[] = {
    {"--board", true},     {"--set", true},         {"--reply", true},     {"--uid", true},
    {"--no-device", false}, {"--only-path", true},  {"--fail", true},      {"--log", true},
    {"--state-out", true}, {"--persist", false},    {"--clock", true},     {"--mutate", true},
    {"--mutate-all", true}, {"--max-requests", true}, {"--max-sleep", true}, {"--reply-log", true},
};

}  // namespace

// ---------------------------------------------------------------- values

bool parseValue(const std::string& raw, Bytes& out, std::string& err) {
    // Reads either hex words or one quoted text into out. Blank input is a valid empty value, not
    // an error. On failure err is set and out may hold the bytes read so far.
    out.clear();
    std::string text = trim(raw);
    if (text.empty()) return true;
    if (text[0] != '"') {
        return parseHexWords(words(text), 0, out, err);
    }
    std::size_t i = 1;
    for (; i < text.size(); ++i) {
        char c = text[i];
        // Leaves i on the closing quote. Both checks after the loop depend on that: i at the end
        // of the text means that no closing quote was found.
        if (c == '"') break;
        if (c != '\\') {
            out.push_back(static_cast<uint8_t>(c));
            continue;
        }
        // A backslash as the last character ends the loop with i at the end, so it is reported as
        // unterminated text.
        if (++i >= text.size()) break;
        switch (text[i]) {
            case 'n': out.push_back('\n'); break;
            case 't': out.push_back('\t'); break;
            case 'r': out.push_back('\r'); break;
            // Takes a single character, so "\01" is a zero byte followed by the digit 1, not an
            // octal escape.
            case '0': out.push_back(0); break;
            case '\\': out.push_back('\\'); break;
            case '"': out.push_back('"'); break;
            case 'x': {
                // Both digits must lie within the text. For "\x41" i is on the x at position 2,
                // the digits are at 3 and 4, and the byte is 41h. After i += 2 the loop step moves
                // on to the closing quote.
                if (i + 2 >= text.size() || hexDigit(text[i + 1]) < 0 || hexDigit(text[i + 2]) < 0) {
                    err = "bad \\x escape in quoted text";
                    return false;
                }
                out.push_back(static_cast<uint8_t>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2])));
                i += 2;
                break;
            }
            default:
                err = std::string("unknown escape \\") + text[i] + " in quoted text";
                return false;
        }
    }
    if (i >= text.size()) {
        err = "unterminated quoted text";
        return false;
    }
    // Blanks may follow the closing quote, but nothing else; hex bytes cannot be mixed with quoted
    // text.
    if (!trim(text.substr(i + 1)).empty()) {
        err = "text after the closing quote";
        return false;
    }
    return true;
}

std::string hexLine(const Bytes& value) {
    std::string s;
    char buf[4];
    for (std::size_t i = 0; i < value.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02X", value[i]);
        if (i) s += ' ';
        s += buf;
    }
    return s;
}

// Values are written as hex whatever their form on input, so a text "AB" comes back as 41 42.
// parseValue reads this to the same bytes, including those that are not printable.
std::string formatValue(const Bytes& value) { return hexLine(value); }

// ---------------------------------------------------------------- reply rules, mutations

bool parseReplyRule(const std::string& text, ReplyOverride& out, std::string& err) {
    // Starts from a fresh rule so that nothing from an earlier parse stays. The form is [ipmb SA]
    // NETFN CMD [PREFIX...] => CC [DATA...] with further replies after '|'. For example "06 01 =>
    // 00 AA | C1" has an empty prefix and two replies.
    out = ReplyOverride{};
    auto arrow = text.find("=>");
    if (arrow == std::string::npos || text.find("=>", arrow + 2) != std::string::npos) {
        err = "reply rule needs exactly one '=>'";
        return false;
    }
    auto lhs = words(text.substr(0, arrow));
    std::size_t at = 0;
    if (!lhs.empty() && (lhs[0] == "ipmb" || lhs[0] == "IPMB")) {
        if (lhs.size() < 2 || !parseOneByte(lhs[1], out.slaveAddr, err)) {
            if (err.empty()) err = "ipmb needs a slave address";
            return false;
        }
        out.ipmbOnly = true;
        // Index of the netfn word: 0 for a plain rule, 2 once "ipmb" and the slave address are
        // taken.
        at = 2;
    }
    if (lhs.size() < at + 2) {
        err = "reply rule needs NETFN and CMD before '=>'";
        return false;
    }
    if (!parseOneByte(lhs[at], out.netfn, err) || !parseOneByte(lhs[at + 1], out.cmd, err)) return false;
    // The remaining words are a prefix that the request data must start with. Without any, the
    // rule matches whatever data the request has.
    if (!parseHexWords(lhs, at + 2, out.prefix, err)) return false;

    std::string rhs = text.substr(arrow + 2);
    std::size_t start = 0;
    while (true) {
        auto bar = rhs.find('|', start);
        auto alt = words(rhs.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        // Refuses an empty alternative, also one after a trailing '|', where start equals the
        // length and substr gives an empty string. A parsed rule therefore has at least one reply,
        // and each has a completion code.
        if (alt.empty()) {
            err = "empty reply after '=>' or '|'";
            return false;
        }
        Reply r;
        if (!parseOneByte(alt[0], r.cc, err) || !parseHexWords(alt, 1, r.data, err)) return false;
        out.replies.push_back(r);
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return true;
}

bool parseMutation(const std::string& kind, Mutation& out, std::string& err) {
    out = Mutation{};
    if (kind == "empty") out.kind = MutationKind::Empty;
    else if (kind == "short") out.kind = MutationKind::Short;
    else if (kind == "half") out.kind = MutationKind::Half;
    else if (kind == "long") out.kind = MutationKind::Long;
    else if (kind.rfind("long:", 0) == 0) {
        out.kind = MutationKind::Long;
        long long n = 0;
        if (!parseDecimal(kind.substr(5), 0, static_cast<long long>(kMaxLongReply), n)) {
            err = "long:N needs N from 0 to " + std::to_string(kMaxLongReply);
            return false;
        }
        out.length = static_cast<std::size_t>(n);
    }
    else if (kind.rfind("cc:", 0) == 0) {
        out.kind = MutationKind::Cc;
        if (!parseOneByte(kind.substr(3), out.cc, err)) return false;
    } else if (kind.rfind("random:", 0) == 0) {
        out.kind = MutationKind::Random;
        const std::string s = kind.substr(7);
        errno = 0;
        char* end = nullptr;
        unsigned long long v = std::strtoull(s.c_str(), &end, 10);
        if (s.empty() || s[0] == '-' || errno != 0 || *end != '\0') {
            err = "bad random seed '" + s + "'";
            return false;
        }
        out.seed = v;
    } else {
        err = "unknown mutation '" + kind + "' (empty, short, half, long, long:N, cc:XX, random:SEED)";
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- options

bool isKnownOption(const std::string& name) {
    for (const auto& o : kOptions)
        if (name == o.name) return true;
    return false;
}

// Also returns false for an unknown name, so a caller that must tell that from a flag has to ask
// isKnownOption too.
bool optionTakesValue(const std::string& name) {
    for (const auto& o : kOptions)
        if (name == o.name) return o.takesValue;
    return false;
}

bool applyOption(Config& cfg, const std::string& name, const std::string& value, std::string& err) {
    long long n = 0;
    if (name == "--board") {
        if (value.empty()) { err = "--board needs a file"; return false; }
        cfg.boardPath = value;
    } else if (name == "--set") {
        auto eq = value.find('=');
        std::string key = trim(value.substr(0, eq));
        if (eq == std::string::npos || !validKey(key)) {
            err = "--set needs KEY=VALUE with a key of letters, digits and . _ - :";
            return false;
        }
        Bytes b;
        if (!parseValue(value.substr(eq + 1), b, err)) { err = "--set " + key + ": " + err; return false; }
        cfg.sets.emplace_back(key, b);
    } else if (name == "--reply") {
        ReplyOverride o;
        if (!parseReplyRule(value, o, err)) { err = "--reply '" + value + "': " + err; return false; }
        cfg.replies.push_back(o);
    } else if (name == "--uid") {
        if (!parseDecimal(value, 0, 4294967295LL, n)) { err = "--uid needs a number 0 to 4294967295"; return false; }
        cfg.uid = static_cast<uint32_t>(n);
    } else if (name == "--no-device") {
        cfg.noDevice = true;
    } else if (name == "--only-path") {
        bool known = false;
        for (const char* p : kDevicePaths) known = known || value == p;
        if (!known) { err = "--only-path takes /dev/ipmi0, /dev/ipmi/0 or /dev/ipmidev/0"; return false; }
        cfg.onlyPath = value;
    } else if (name == "--fail") {
        bool known = false;
        for (const char* p : kFailOps) known = known || value == p;
        if (!known) { err = "--fail takes setevents, setaddr, send, select or recv"; return false; }
        cfg.fails.insert(value);
    } else if (name == "--log") {
        if (value.empty()) { err = "--log needs a file"; return false; }
        cfg.logPath = value;
    } else if (name == "--reply-log") {
        if (value.empty()) { err = "--reply-log needs a file"; return false; }
        cfg.replyLogPath = value;
    } else if (name == "--state-out") {
        if (value.empty()) { err = "--state-out needs a file"; return false; }
        cfg.stateOut = value;
    } else if (name == "--persist") {
        cfg.persist = true;
    } else if (name == "--clock") {
        if (!parseDecimal(value, 0, 253402300799LL, n)) { err = "--clock needs seconds since 1970"; return false; }
        cfg.clock = n;
    } else if (name == "--mutate") {
        auto colon = value.find(':');
        Mutation m;
        if (colon == std::string::npos || !parseDecimal(value.substr(0, colon), 0, 1000000000LL, n)) {
            err = "--mutate needs K:KIND";
            return false;
        }
        if (!parseMutation(value.substr(colon + 1), m, err)) return false;
        cfg.mutations[static_cast<long>(n)] = m;
    } else if (name == "--mutate-all") {
        Mutation m;
        if (!parseMutation(value, m, err)) return false;
        cfg.mutateAll = m;
    } else if (name == "--max-requests") {
        if (!parseDecimal(value, 0, 1000000000LL, n)) { err = "--max-requests needs a number"; return false; }
        cfg.maxRequests = static_cast<long>(n);
    } else if (name == "--max-sleep") {
        if (!parseDecimal(value, 0, 1000000000000LL, n)) { err = "--max-sleep needs whole seconds"; return false; }
        cfg.maxSleep = n;
    } else {
        err = "unknown option " + name;
        return false;
    }
    return true;
}

// Writes one line per option, the name, a blank and the value in hex, so values with blanks,
// quotes or line breaks survive. "--uid" with "0" becomes "--uid 30". A flag with an empty value
// ends after the blank.
std::string encodeOptions(const std::vector<std::pair<std::string, std::string>>& options) {
    std::string out;
    char buf[4];
    for (const auto& [name, value] : options) {
        out += name;
        out += ' ';
        // The unsigned type keeps bytes from 80h up from being sign-extended, which would print
        // more than two digits and be cut off by buf.
        for (unsigned char c : value) {
            std::snprintf(buf, sizeof buf, "%02x", c);
            out += buf;
        }
        out += '\n';
    }
    return out;
}

bool decodeOptions(const std::string& text, std::vector<std::pair<std::string, std::string>>& options) {
    // Reverses encodeOptions. It checks the hex but not the names, which applyOption does. On
    // false the options read before the bad line are still in the list.
    options.clear();
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        auto sp = line.find(' ');
        std::string name = line.substr(0, sp);
        // A line without a blank is taken as a name with an empty value.
        std::string hex = sp == std::string::npos ? "" : line.substr(sp + 1);
        if (hex.size() % 2 != 0) return false;
        std::string value;
        for (std::size_t i = 0; i < hex.size(); i += 2) {
            int hi = hexDigit(hex[i]), lo = hexDigit(hex[i + 1]);
            if (hi < 0 || lo < 0) return false;
            value += static_cast<char>(hi * 16 + lo);
        }
        options.emplace_back(name, value);
    }
    return true;
}

// ---------------------------------------------------------------- board files

namespace {

// Reads a file line by line into board, descending into includes where they stand. Later lines
// replace earlier values of the same key, so a file can include a base board and then override
// parts of it. On failure the values read so far remain in board.
bool loadBoardFileDepth(const std::string& path, Board& board, std::string& err, int depth) {
    // The top file has depth 0, so includes may nest 16 deep. This is what ends a file that
    // includes itself.
    if (depth > 16) {
        err = path + ": includes nested too deeply (a loop?)";
        return false;
    }
    std::ifstream in(path);
    if (!in) {
        err = path + ": cannot open board file";
        return false;
    }
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        // Comments go before the trimming, so a line that holds nothing else becomes empty and is
        // skipped. commentStart leaves a '#' within quotes in the value.
        auto hash = commentStart(line);
        if (hash != std::string::npos) line.erase(hash);
        line = trim(line);
        if (line.empty()) continue;
        const std::string where = path + ":" + std::to_string(lineNo) + ": ";
        // The blank after the word tells the directive from a key that merely starts with it, such
        // as "included". A key named "include" can therefore not be followed by a blank.
        if (line.rfind("include", 0) == 0 && line.size() > 7 && (line[7] == ' ' || line[7] == '\t')) {
            std::string other = trim(line.substr(7));
            if (other.empty()) {
                err = where + "include needs a file name";
                return false;
            }
            // A relative name counts from the directory of the including file, not the working
            // directory: "base" named in "boards/x" opens "boards/base".
            if (other[0] != '/') other = dirOf(path) + "/" + other;
            if (!loadBoardFileDepth(other, board, err, depth + 1)) return false;
            continue;
        }
        auto eq = line.find('=');
        if (eq == std::string::npos) {
            err = where + "expected 'key = value'";
            return false;
        }
        std::string key = trim(line.substr(0, eq));
        if (!validKey(key)) {
            err = where + "bad key '" + key + "'";
            return false;
        }
        Bytes value;
        // Filled separately so that the file name and line number can be put in front of it.
        std::string verr;
        if (!parseValue(line.substr(eq + 1), value, verr)) {
            err = where + verr;
            return false;
        }
        board.set(key, value);
    }
    return true;
}

}  // namespace

bool loadBoardFile(const std::string& path, Board& board, std::string& err) {
    return loadBoardFileDepth(path, board, err, 0);
}

// Produces text that loadBoardFile accepts: the header is a comment, and a key without bytes is
// written as "key =" and read back as empty. The map makes the order of the keys sorted and
// repeatable.
std::string formatBoard(const Board& board) {
    std::string out = "# Board state written by bmcsim\n";
    for (const auto& [key, value] : board.all()) {
        out += key;
        out += value.empty() ? " =" : " = ";
        out += formatValue(value);
        out += '\n';
    }
    return out;
}

// ---------------------------------------------------------------- handlers and lookup

namespace {
// The table is created on the first call. Handlers register from static initializers in other
// files, whose order across files is not fixed, so a plain global might not yet exist when the
// first of them runs.
std::vector<HandlerEntry>& registry() {
    static std::vector<HandlerEntry> table;
    return table;
}
// Devices on the BMC's IPMB: the BMC's own handlers never answer for them.
std::vector<HandlerEntry>& ipmbRegistry() {
    static std::vector<HandlerEntry> table;
    return table;
}
}  // namespace

// Copies the entries, so the caller's table is not needed afterwards. Entries of one table keep
// their order, which is the order in which runHandlers tries them.
void registerHandlers(const HandlerEntry* table, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) registry().push_back(table[i]);
}

void registerIpmbHandlers(const HandlerEntry* table, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) ipmbRegistry().push_back(table[i]);
}

Reply runHandlers(Board& board, const Request& req) {
    // The two registries are kept strictly apart: an IPMB request that no device handler answers
    // ends in C1h and does not fall back to the BMC's handlers.
    for (const auto& h : req.ipmb ? ipmbRegistry() : registry()) {
        if (h.netfn != req.netfn || h.cmd != req.cmd || !h.fn) continue;
        // Each handler gets a fresh reply, so what a declining one left in it is lost. Changes it
        // made to the board stay.
        Reply r;
        if (h.fn(board, req, r)) return r;
    }
    return Reply{kCcInvalidCommand, {}};
}

// Finds the best match, or null. A longer prefix wins first; at equal length an ipmb rule beats a
// plain one, and between equals the later wins. So a plain rule with prefix 81 beats an ipmb rule
// without prefix. The pointer goes into overrides and is valid until that vector changes.
ReplyOverride* findOverride(std::vector<ReplyOverride>& overrides, const Request& req) {
    ReplyOverride* best = nullptr;
    for (auto& o : overrides) {
        if (o.netfn != req.netfn || o.cmd != req.cmd || o.replies.empty()) continue;
        // A rule without "ipmb" is not limited to the system interface; it also matches IPMB
        // requests to whichever slave.
        if (o.ipmbOnly && !(req.ipmb && req.slaveAddr == o.slaveAddr)) continue;
        // The length test must come first, because std::equal reads as many bytes of the request
        // as the prefix has.
        if (o.prefix.size() > req.data.size() ||
            !std::equal(o.prefix.begin(), o.prefix.end(), req.data.begin()))
            continue;
        // >= : the later of two equally specific overrides wins.
        if (!best || o.prefix.size() > best->prefix.size() ||
            (o.prefix.size() == best->prefix.size() && o.ipmbOnly >= best->ipmbOnly))
            best = &o;
    }
    return best;
}

// Overrides come before the handlers. A request that one matches does not reach a handler, so it
// leaves the board unchanged.
Reply answer(Board& board, std::vector<ReplyOverride>& overrides, const Request& req) {
    if (ReplyOverride* o = findOverride(overrides, req)) {
        // Stays on the last reply once the list is used up: with two replies the indexes are 0, 1,
        // 1 and so on. size() - 1 is sound because findOverride skips rules without replies.
        const Reply& r = o->replies[std::min(o->used, o->replies.size() - 1)];
        ++o->used;
        return r;
    }
    return runHandlers(board, req);
}

namespace {
// Advances state and returns a well-mixed number from it. The unsigned arithmetic wraps at 64
// bits, so a given state yields the same sequence in 32-bit and 64-bit builds.
uint64_t splitmix64(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}
}  // namespace

Reply mutateReply(const Reply& reply, const Mutation& m, long index) {
    Reply out = reply;
    switch (m.kind) {
        case MutationKind::Empty:
            out = Reply{0, {}};
            break;
        case MutationKind::Short:
            if (!out.data.empty()) out.data.pop_back();
            break;
        case MutationKind::Half:
            out.data.resize(out.data.size() / 2);
            break;
        case MutationKind::Long:
            out = Reply{0, {}};
            for (std::size_t i = 0; i < m.length; ++i) out.data.push_back(static_cast<uint8_t>(i * 37 + 11));
            break;
        case MutationKind::Cc:
            out = Reply{m.cc, {}};
            break;
        case MutationKind::Random: {
            uint64_t state = m.seed * 0x100000001B3ULL ^ static_cast<uint64_t>(index);
            out = Reply{0, {}};
            const uint64_t n = splitmix64(state) % 100;
            for (uint64_t i = 0; i < n; ++i) out.data.push_back(static_cast<uint8_t>(splitmix64(state)));
            break;
        }
    }
    return out;
}

std::string replyLogText(const Reply& reply) {
    char cc[4];
    std::snprintf(cc, sizeof cc, "%02X", reply.cc);
    return reply.data.empty() ? std::string(cc) : std::string(cc) + " " + hexLine(reply.data);
}

// Gives for example "ipmb 2C 2E C8 57 01 00", or "06 01" for a system interface request without
// data. Channel, lun and message id are not part of this text.
std::string requestLogText(const Request& req) {
    char buf[16];
    std::string s;
    if (req.ipmb) {
        std::snprintf(buf, sizeof buf, "ipmb %02X ", req.slaveAddr);
        s += buf;
    }
    std::snprintf(buf, sizeof buf, "%02X %02X", req.netfn, req.cmd);
    s += buf;
    if (!req.data.empty()) s += " " + hexLine(req.data);
    return s;
}

}  // namespace sim
