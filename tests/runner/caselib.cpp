#include "caselib.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// Declared by hand because POSIX defines this variable without requiring a header to declare it;
// caseEnvironment reads it.
extern char** environ;

namespace cases {

namespace {

// A carriage return counts as a blank here, which removes the leftover of a CRLF line end. trim
// relies on this for the right side and does not strip one on the left.
std::string trimRight(const std::string& s) {
    std::size_t end = s.size();
    while (end > 0 && (s[end - 1] == ' ' || s[end - 1] == '\t' || s[end - 1] == '\r')) --end;
    return s.substr(0, end);
}

std::string trim(const std::string& s) {
    std::size_t begin = 0;
    while (begin < s.size() && (s[begin] == ' ' || s[begin] == '\t')) ++begin;
    return trimRight(s.substr(begin));
}

// compare clips its range to the string's length, so a string shorter than the prefix gives false
// without reading past the end.
bool startsWith(const std::string& s, const char* prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// Works in one pass, so a doubled backslash followed by n yields a backslash and an n, not a
// newline. A backslash before another character, or at the very end, is kept as it stands.
std::string unescapeStdin(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            char next = s[i + 1];
            if (next == 'n') { out += '\n'; ++i; continue; }
            if (next == 't') { out += '\t'; ++i; continue; }
            if (next == '\\') { out += '\\'; ++i; continue; }
        }
        out += s[i];
    }
    return out;
}

// None means that no section is open; closeSection returns at once for it.
enum class Section { None, Stdout, Stderr, Status, Requests, State, File };

// A file of a case lives in its working directory: a plain name, no path.
bool plainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// "--- stdout" etc.; the status header carries its value, the file header
// its name.
bool sectionHeader(const std::string& rawLine, Section& section, int& status, std::string& fileName,
                   std::string& error) {
    // A true result says the line is a section header, even a faulty one, for which error is set
    // and the caller records it. A line such as "--- other" gives false and is handled as ordinary
    // header or body text.
    std::string line = trimRight(rawLine);
    if (!startsWith(line, "--- ")) return false;
    std::string rest = line.substr(4);
    if (startsWith(rest, "file ")) {
        fileName = trim(rest.substr(5));
        if (!plainFileName(fileName)) error = "bad file name: " + line;
        section = Section::File;
        return true;
    }
    if (rest == "stdout") { section = Section::Stdout; return true; }
    if (rest == "stderr") { section = Section::Stderr; return true; }
    if (rest == "requests") { section = Section::Requests; return true; }
    if (rest == "state") { section = Section::State; return true; }
    if (startsWith(rest, "status")) {
        std::string value = trim(rest.substr(6));
        char* end = nullptr;
        errno = 0;
        long v = std::strtol(value.c_str(), &end, 10);
        // strtol leaves end on the terminator for an empty value, so emptiness needs its own test.
        // "12x" stops at the x, and 256 does not fit an exit status; both are errors.
        if (value.empty() || *end != '\0' || errno != 0 || v < 0 || v > 255) {
            error = "bad status line: " + line;
        }
        section = Section::Status;
        status = static_cast<int>(v);
        return true;
    }
    return false;
}

struct CaseBuilder {
    Case c;
    Section current = Section::None;
    std::string currentFile;         // name of a --- file section
    std::vector<std::string> lines;  // of the current section
    bool inSections = false;
    bool hasArgs = false;  // "args:" with nothing after it runs the tool without arguments

    // Keeps the first message; later calls change nothing.
    void fail(int lineNo, const std::string& what) {
        if (c.error.empty()) c.error = "line " + std::to_string(lineNo) + ": " + what;
    }

    // Closes the current section; `last` drops the blank lines that only
    // separate this case from the next.
    void closeSection(int lineNo, bool last) {
        if (current == Section::None) return;
        std::vector<std::string> body = lines;
        if (last) {
            while (!body.empty() && trimRight(body.back()).empty()) body.pop_back();
        }
        switch (current) {
        case Section::Stdout:
        case Section::Stderr: {
            std::string text;
            // A last line holding just a backslash says that the text ends without a newline: the
            // lines "a" and "\" give "a", while "a" alone gives "a\n". A section with no lines
            // gives an empty text, which demands empty output.
            bool noFinalNewline = !body.empty() && body.back() == "\\";
            if (noFinalNewline) body.pop_back();
            for (const auto& l : body) text += l + "\n";
            if (noFinalNewline && !text.empty()) text.pop_back();
            auto& slot = current == Section::Stdout ? c.stdoutText : c.stderrText;
            if (slot) fail(lineNo, "section given twice");
            slot = text;
            break;
        }
        case Section::Status:
            // sectionHeader has already taken the value from the header line, so the body may hold
            // only blank lines.
            for (const auto& l : body) {
                if (!trim(l).empty()) fail(lineNo, "text after --- status: " + l);
            }
            break;
        case Section::Requests: {
            if (c.requests) fail(lineNo, "section given twice");
            std::vector<std::string> reqs;
            // Blank lines are dropped here, and the test drops them from the log as well, so a
            // case may use them to group its requests.
            for (const auto& l : body) {
                std::string t = trim(l);
                if (!t.empty()) reqs.push_back(t);
            }
            c.requests = reqs;
            break;
        }
        case Section::State: {
            if (c.state) fail(lineNo, "section given twice");
            std::vector<std::pair<std::string, std::string>> kv;
            for (const auto& l : body) {
                std::string t = trim(l);
                if (t.empty() || t[0] == '#') continue;
                auto eq = t.find('=');
                if (eq == std::string::npos) {
                    fail(lineNo, "state line without '=': " + t);
                    continue;
                }
                // Splits at the first '=', so the value may contain more of them. The vector keeps
                // the order in which the case lists its keys.
                kv.emplace_back(trim(t.substr(0, eq)), trim(t.substr(eq + 1)));
            }
            c.state = kv;
            break;
        }
        case Section::File: {
            // "absent", or board-syntax values (hex bytes or quoted texts),
            // one or more lines, joined.
            std::vector<std::string> values;
            for (const auto& l : body) {
                std::string t = trim(l);
                if (!t.empty()) values.push_back(t);
            }
            for (const auto& f : c.outputFiles) {
                if (f.first == currentFile) fail(lineNo, "file section given twice: " + currentFile);
            }
            // The word counts only when it is the sole line. Next to other lines it goes to
            // boardValueBytes, which refuses it because s is no hex digit.
            if (values.size() == 1 && values[0] == "absent") {
                c.outputFiles.emplace_back(currentFile, std::nullopt);
                break;
            }
            std::vector<unsigned char> bytes;
            for (const auto& v : values) {
                auto b = boardValueBytes(v);
                if (!b) {
                    // Ends only the loop over the values; the bytes gathered so far are still
                    // stored, but the recorded error keeps the case from being run.
                    fail(lineNo, "bad file content: " + v);
                    break;
                }
                bytes.insert(bytes.end(), b->begin(), b->end());
            }
            c.outputFiles.emplace_back(currentFile, bytes);
            break;
        }
        case Section::None:
            break;
        }
        // The next section must start with an empty body, and resetting current turns a second
        // close into a no-op.
        lines.clear();
        current = Section::None;
    }

    void headerLine(int lineNo, const std::string& raw) {
        std::string line = trimRight(raw);
        std::string t = trim(line);
        if (t.empty() || t[0] == '#') return;
        if (t == "nodevice") { c.noDevice = true; return; }
        auto colon = t.find(':');
        if (colon == std::string::npos) {
            fail(lineNo, "unknown header line: " + t);
            return;
        }
        std::string key = trim(t.substr(0, colon));
        std::string value = trim(t.substr(colon + 1));
        if (key == "args") {
            hasArgs = true;
            c.hasArgs = true;
            if (!splitWords(value, c.args)) fail(lineNo, "unterminated quote in args");
        } else if (key == "board") {
            c.board = value;
        } else if (key == "set") {
            auto eq = value.find('=');
            if (eq == std::string::npos) {
                fail(lineNo, "set: needs KEY = VALUE");
                return;
            }
            c.sets.push_back(trim(value.substr(0, eq)) + "=" + trim(value.substr(eq + 1)));
        } else if (key == "reply") {
            c.replies.push_back(value);
        } else if (key == "uid") {
            c.uid = value;
        } else if (key == "only-path") {
            c.onlyPath = value;
        } else if (key == "fail") {
            c.fails.push_back(value);
        } else if (key == "clock") {
            c.clock = value;
        } else if (key == "stdin") {
            // Keep blanks the writer put at the end: they are input.
            std::string rawValue = raw.substr(raw.find(':') + 1);
            if (!rawValue.empty() && rawValue.back() == '\r') rawValue.pop_back();
            if (!rawValue.empty() && rawValue[0] == ' ') rawValue.erase(0, 1);
            c.stdinText = unescapeStdin(rawValue);
        } else if (key == "file") {
            auto eq = value.find('=');
            std::string name = eq == std::string::npos ? "" : trim(value.substr(0, eq));
            if (!plainFileName(name)) {
                fail(lineNo, "file: needs NAME = VALUE with a plain file name");
                return;
            }
            auto bytes = boardValueBytes(value.substr(eq + 1));
            if (!bytes) {
                fail(lineNo, "bad file content: " + value.substr(eq + 1));
                return;
            }
            c.inputFiles.emplace_back(name, *bytes);
        } else if (key == "link") {
            auto eq = value.find('=');
            std::string name = eq == std::string::npos ? "" : trim(value.substr(0, eq));
            std::string target = eq == std::string::npos ? "" : trim(value.substr(eq + 1));
            if (!plainFileName(name) || target.empty()) {
                fail(lineNo, "link: needs NAME = TARGET with a plain file name");
                return;
            }
            c.inputLinks.emplace_back(name, target);
        } else if (key == "variants") {
            std::vector<std::string> words;
            splitWords(value, words);
            for (const auto& w : words) {
                if (w != "64" && w != "32") fail(lineNo, "unknown variant: " + w);
                c.variants.insert(w);
            }
        } else {
            fail(lineNo, "unknown header key: " + key);
        }
    }
};

}  // namespace

// Builds names such as "user_add/3_set_level_ok" from file "user-add", index 3 and title "Set
// level: OK!". A run of other characters becomes one underscore, those at the ends vanish, and the
// slug stops at 48 characters. The index keeps cases of one file apart when their slugs are equal
// or empty.
std::string Case::testName() const {
    std::string slug;
    for (char ch : title) {
        unsigned char u = static_cast<unsigned char>(ch);
        if (std::isalnum(u)) {
            slug += static_cast<char>(std::tolower(u));
        } else if (!slug.empty() && slug.back() != '_') {
            slug += '_';
        }
        if (slug.size() >= 48) break;
    }
    while (!slug.empty() && slug.back() == '_') slug.pop_back();
    // Test filters give '-', ':', '*' and '?' a meaning; a file name keeps none of them.
    std::string fileWord;
    for (char ch : file) {
        fileWord += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    }
    return fileWord + "/" + std::to_string(index) + (slug.empty() ? "" : "_" + slug);
}

bool splitWords(const std::string& line, std::vector<std::string>& words) {
    // Like a shell, but only a backslash before '"', '\\' or (outside quotes)
    // a blank escapes it; any other backslash is literal, so "\n" stays two characters.
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::string word;
        bool quoted = false;
        bool closedQuote = true;
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            char ch = line[i];
            if (ch == '\\' && i + 1 < line.size()) {
                char next = line[i + 1];
                if (next == '"' || next == '\\' || (!quoted && (next == ' ' || next == '\t'))) {
                    word += next;
                    i += 2;
                    continue;
                }
            }
            if (ch == '"') {
                quoted = !quoted;
                closedQuote = !quoted;
                ++i;
                continue;
            }
            word += ch;
            ++i;
        }
        // A quote was still open at the end of the line. Words completed before it have already
        // been appended.
        if (!closedQuote) return false;
        words.push_back(word);
    }
    return true;
}

// Splits a file into cases at its === lines, with at most one builder open at a time. A case with
// faults is returned like the others, carrying its error, so the result also tells the caller
// about broken cases.
std::vector<Case> parseCases(const std::string& text, const std::string& fileName) {
    std::vector<Case> out;
    std::vector<std::string> lines = splitLines(text);
    std::unique_ptr<CaseBuilder> b;
    int count = 0;
    // Hands the open case over and does nothing when there is none, which lets the first === line
    // call it too. A missing args line is reported against the line where the case began.
    auto finish = [&](int lineNo) {
        if (!b) return;
        b->closeSection(lineNo, true);
        if (!b->c.hasArgs && b->c.error.empty()) b->fail(b->c.line, "case has no args:");
        out.push_back(b->c);
        b.reset();
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        int lineNo = static_cast<int>(i) + 1;
        const std::string& line = lines[i];
        // Takes exactly three equals signs, alone or followed by a blank; "====" or "===x" inside
        // a case is ordinary text.
        if (startsWith(line, "===") && (line.size() == 3 || line[3] == ' ')) {
            finish(lineNo);
            b = std::make_unique<CaseBuilder>();
            b->c.file = fileName;
            b->c.index = ++count;
            b->c.line = lineNo;
            b->c.title = line.size() > 4 ? trim(line.substr(4)) : "";
            continue;
        }
        if (!b) {
            std::string t = trim(line);
            if (t.empty() || t[0] == '#') continue;
            Case bad;
            bad.file = fileName;
            bad.index = ++count;
            bad.line = lineNo;
            bad.title = "text before the first case";
            bad.error = "line " + std::to_string(lineNo) + ": text before the first === line";
            out.push_back(bad);
            // Report once; the rest of the preamble belongs to the same fault.
            while (i + 1 < lines.size() && !startsWith(lines[i + 1], "===")) ++i;
            continue;
        }
        Section s;
        int status = 0;
        std::string err;
        std::string sectionFile;
        if (sectionHeader(line, s, status, sectionFile, err)) {
            // Must come before currentFile changes, because closeSection stores the old body under
            // that name.
            b->closeSection(lineNo, false);
            if (!err.empty()) b->fail(lineNo, err);
            b->currentFile = sectionFile;
            if (s == Section::Status) {
                if (b->c.status) b->fail(lineNo, "status given twice");
                // The value is stored here, straight from the header; closing the section later
                // only checks that no text follows.
                b->c.status = status;
            }
            b->current = s;
            b->inSections = true;
            continue;
        }
        if (!b->inSections) {
            b->headerLine(lineNo, line);
        } else {
            // Kept untrimmed, since blanks count in expected output; the sections that do not care
            // about them trim for themselves.
            b->lines.push_back(line);
        }
    }
    // No === line follows the last case, so it is finished here.
    finish(static_cast<int>(lines.size()));
    return out;
}

// Returns paths with the directory in front, in sorted order so that tests are registered the same
// way on each machine run. The length test leaves out a file named just ".case".
std::vector<std::string> listCaseFiles(const std::string& dir) {
    std::vector<std::string> files;
    for (const auto& name : listDir(dir)) {
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".case") == 0) {
            files.push_back(dir + "/" + name);
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Reads in binary mode, so line ends and zero bytes arrive unchanged. An empty file succeeds with
// an empty text: inserting nothing sets the fail bit of ss, not of in. If the file cannot be
// opened, text is left as it was.
bool readFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    text = ss.str();
    return !in.bad();
}

// Reads either one quoted text or blank-separated hex tokens, and gives nullopt for anything
// malformed. An empty value is valid and gives no bytes, which differs from nullopt.
std::optional<std::vector<unsigned char>> boardValueBytes(const std::string& rawValue) {
    std::string value = trim(rawValue);
    std::vector<unsigned char> bytes;
    if (!value.empty() && value[0] == '"') {
        std::size_t i = 1;
        for (; i < value.size() && value[i] != '"'; ++i) {
            char ch = value[i];
            if (ch == '\\' && i + 1 < value.size()) {
                char next = value[++i];
                // Within quotes, \n, \t and \0 stand for newline, tab and zero byte; before
                // another character the backslash just disappears, which is how a quote or a
                // backslash is written.
                ch = next == 'n' ? '\n' : next == 't' ? '\t' : next == '0' ? '\0' : next;
            }
            bytes.push_back(static_cast<unsigned char>(ch));
        }
        // Reaching the end means the closing quote is missing. Text after that quote is refused as
        // well, so quoted and hex parts cannot share one value.
        if (i >= value.size() || trim(value.substr(i + 1)) != "") return std::nullopt;
        return bytes;
    }
    std::istringstream in(value);
    std::string token;
    while (in >> token) {
        if (token.size() > 2 && (token[1] == 'x' || token[1] == 'X') && token[0] == '0') {
            token = token.substr(2);
        }
        // Longer tokens are split into pairs, so their digit count must be even: "0x1234" gives 12
        // 34 and "123" is refused. One or two digits make a single byte, so "A" gives 0A.
        if (token.size() > 2 && token.size() % 2 != 0) return std::nullopt;
        for (char ch : token) {
            // Checked before the conversion because stoul would throw on a token without digits
            // and quietly stop at a bad second digit.
            if (!std::isxdigit(static_cast<unsigned char>(ch))) return std::nullopt;
        }
        if (token.size() <= 2) {
            bytes.push_back(static_cast<unsigned char>(std::stoul(token, nullptr, 16)));
        } else {
            for (std::size_t i = 0; i < token.size(); i += 2) {
                bytes.push_back(static_cast<unsigned char>(std::stoul(token.substr(i, 2), nullptr, 16)));
            }
        }
    }
    return bytes;
}

// Reads KEY = VALUE lines into a map; a repeated key keeps its last value. Include lines and lines
// without '=' are skipped without a message. Values stay as text, for boardValueBytes to convert.
std::map<std::string, std::string> parseBoardText(const std::string& text) {
    std::map<std::string, std::string> values;
    for (const auto& raw : splitLines(text)) {
        // A '#' outside a quoted text starts a comment.
        std::string line;
        bool quoted = false;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            char ch = raw[i];
            // Copies the backslash and its partner together, so an escaped quote does not end the
            // quoted text and a later '#' is still seen as part of it.
            if (quoted && ch == '\\' && i + 1 < raw.size()) {
                line += ch;
                line += raw[++i];
                continue;
            }
            if (ch == '"') quoted = !quoted;
            if (ch == '#' && !quoted) break;
            line += ch;
        }
        std::string t = trim(line);
        if (t.empty() || startsWith(t, "include ")) continue;
        auto eq = t.find('=');
        if (eq == std::string::npos) continue;
        values[trim(t.substr(0, eq))] = trim(t.substr(eq + 1));
    }
    return values;
}

// A final newline ends the last line rather than starting another: "a\n\nb\n" gives "a", "" and
// "b", and an empty text gives no lines.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

// Compares position by position, so order and number both count. shownActual gets the lines in the
// form they were compared in, so a diff built from it does not show ids that were ignored.
bool requestsMatch(const std::vector<std::string>& expected, const std::vector<std::string>& actual,
                   std::vector<std::string>& shownActual) {
    shownActual.clear();
    bool same = expected.size() == actual.size();
    for (std::size_t i = 0; i < actual.size(); ++i) {
        std::string a = trimRight(actual[i]);
        // The id is compared only where the expected line at the same position spells one out;
        // otherwise it and whatever follows it are cut from the actual line.
        bool keepId = i < expected.size() && expected[i].find(" ; id=") != std::string::npos;
        if (!keepId) {
            auto pos = a.find(" ; id=");
            if (pos != std::string::npos) a = a.substr(0, pos);
        }
        if (i >= expected.size() || a != expected[i]) same = false;
        shownActual.push_back(a);
    }
    return same;
}

// Finds a longest common subsequence of lines and prints the full texts with ' ', '-' or '+' in
// front, without hunk headers or shortened context.
std::string unifiedDiff(const std::string& expected, const std::string& actual,
                        const std::string& label) {
    // Lines keep their newline so that a missing final newline is a difference.
    auto pieces = [](const std::string& text) {
        std::vector<std::string> out;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t nl = text.find('\n', start);
            std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
            out.push_back(text.substr(start, end - start));
            start = end;
        }
        return out;
    };
    std::vector<std::string> a = pieces(expected), b = pieces(actual);
    std::size_t n = a.size(), m = b.size();
    // ops and texts run in parallel: entry k of one belongs to entry k of the other.
    std::vector<char> ops;  // ' ', '-', '+' in order
    std::vector<std::string> texts;
    // The table needs about n * m ints, some 16 MB at this limit. Larger inputs are listed whole
    // below, first as removed, then as added.
    if (n * m <= 4000000) {
        std::vector<std::vector<int>> lcs(n + 1, std::vector<int>(m + 1, 0));
        // lcs[i][j] is the common length of the tails from i and j. It depends on the cells below
        // and to the right, hence the backward loops; the extra row and column stay zero for empty
        // tails.
        for (std::size_t i = n; i-- > 0;) {
            for (std::size_t j = m; j-- > 0;) {
                lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
            }
        }
        std::size_t i = 0, j = 0;
        while (i < n || j < m) {
            // Follows the table forward. For x, y against y, the tails give lcs[1][0] = 1 and
            // lcs[0][1] = 0, so x is removed and y is then kept. Ties remove first. Testing j == m
            // before the table lookup keeps j + 1 within the row.
            if (i < n && j < m && a[i] == b[j]) {
                ops.push_back(' '); texts.push_back(a[i]); ++i; ++j;
            } else if (i < n && (j == m || lcs[i + 1][j] >= lcs[i][j + 1])) {
                ops.push_back('-'); texts.push_back(a[i]); ++i;
            } else {
                ops.push_back('+'); texts.push_back(b[j]); ++j;
            }
        }
    } else {
        for (const auto& l : a) { ops.push_back('-'); texts.push_back(l); }
        for (const auto& l : b) { ops.push_back('+'); texts.push_back(l); }
    }
    std::string out = "--- expected " + label + "\n+++ actual " + label + "\n";
    for (std::size_t k = 0; k < ops.size(); ++k) {
        std::string line = texts[k];
        // A piece without its newline can only be the last one of a text; the mark below tells "a"
        // from "a\n", which would otherwise print alike.
        bool newline = !line.empty() && line.back() == '\n';
        if (newline) line.pop_back();
        out += ops[k];
        out += line + "\n";
        if (!newline) out += "\\ No newline at end of file\n";
    }
    if (ops.empty()) out += " (both empty)\n";
    return out;
}

// Runs argv[0] in cwd and collects both outputs, feeding input meanwhile so that neither side
// waits on a full pipe. If the start fails, started stays unset and startError tells why. After a
// start the child is reaped before returning.
RunResult runProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     const std::string& cwd, const std::optional<std::string>& stdinText,
                     int timeoutSeconds) {
    RunResult r;
    // Applies to the whole runner process and stays set after the return. Writing to a child that
    // has closed its input then fails with EPIPE instead of killing the runner.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<char*> cargv, cenv;
    for (const auto& s : argv) cargv.push_back(const_cast<char*>(s.c_str()));
    cargv.push_back(nullptr);
    for (const auto& s : env) cenv.push_back(const_cast<char*>(s.c_str()));
    cenv.push_back(nullptr);

    int outPipe[2], errPipe[2], inPipe[2] = {-1, -1};
    // Close-on-exec keeps the original pipe ends out of the child; the copies made by dup2 do not
    // carry the flag. A child holding the write end of its own input would never see it end.
    if (pipe2(outPipe, O_CLOEXEC) != 0) { r.startError = "pipe failed"; return r; }
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]); close(outPipe[1]);
        r.startError = "pipe failed";
        return r;
    }
    if (stdinText && pipe2(inPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]); close(outPipe[1]); close(errPipe[0]); close(errPipe[1]);
        r.startError = "pipe failed";
        return r;
    }
    // posix_spawn rather than fork: a sanitizer build of this runner maps a
    // huge shadow region, and copying its page tables for every run would
    // cost more than the run itself.  The child gets its own process group
    // so that a timeout kills everything it started.
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // The runner ignores SIGPIPE (a product that exits early must not kill
    // it); the product gets the default back, and an empty signal mask.
    sigset_t defaults, mask;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&mask);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // Zero makes the child the leader of a new group whose id equals its pid, which the kill by
    // negative pid below depends on.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &mask);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    if (inPipe[0] >= 0) {
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    } else {
        // A case without stdin text reads end-of-file at once instead of waiting on the runner's
        // own terminal.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so argv[0] has to be a path. It returns the error number
    // itself, which is why strerror gets that value and not errno.
    int spawnError = posix_spawn(&pid, cargv[0], &actions, &attr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (spawnError != 0) {
        close(outPipe[0]); close(outPipe[1]); close(errPipe[0]); close(errPipe[1]);
        if (inPipe[0] >= 0) { close(inPipe[0]); close(inPipe[1]); }
        r.startError = "cannot run " + argv[0] + ": " + std::strerror(spawnError);
        return r;
    }
    r.started = true;
    // The runner has to give up its copies of the write ends, or its reads would never report
    // end-of-file.
    close(outPipe[1]);
    close(errPipe[1]);
    if (inPipe[0] >= 0) close(inPipe[0]);
    int inFd = inPipe[1];
    std::size_t inOffset = 0;
    if (inFd >= 0) {
        // A blocking write of a large input could hang while the child itself waits for the runner
        // to drain its output.
        fcntl(inFd, F_SETFL, fcntl(inFd, F_GETFL) | O_NONBLOCK);
        // With nothing to write, closing at once gives the child its end-of-file.
        if (stdinText->empty()) { close(inFd); inFd = -1; }
    }

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int outFd = outPipe[0], errFd = errPipe[0];
    bool exited = false;
    int waitStatus = 0;
    std::chrono::steady_clock::time_point exitedAt;
    // Goes on until both outputs have ended and the child has been reaped; either can happen
    // first. Unsent input alone does not keep the loop going.
    while (outFd >= 0 || errFd >= 0 || !exited) {
        auto now = std::chrono::steady_clock::now();
        // Once the product has exited, a straggler holding the pipes open
        // (a leftover grandchild) gets a moment, not the whole time limit.
        if (exited && now - exitedAt > std::chrono::seconds(1)) break;
        if (now >= deadline) {
            r.timedOut = true;
            break;
        }
        int waitMs = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
        pollfd fds[3];
        int nfds = 0;
        if (outFd >= 0) fds[nfds++] = {outFd, POLLIN, 0};
        if (errFd >= 0) fds[nfds++] = {errFd, POLLIN, 0};
        if (inFd >= 0) fds[nfds++] = {inFd, POLLOUT, 0};
        if (nfds == 0) {
            // Output closed; wait for the exit in short steps to honour the deadline.
            pid_t w = waitpid(pid, &waitStatus, WNOHANG);
            if (w == pid) { exited = true; break; }
            usleep(2000);
            continue;
        }
        // The cap of 200 ms makes the loop come round to check for an exited child even when a
        // leftover process holds the pipes open in silence.
        int rc = poll(fds, nfds, std::min(waitMs, 200));
        if (rc < 0 && errno != EINTR) break;
        // After an interrupted poll rc is negative, so no descriptor is looked at in this round.
        for (int k = 0; k < nfds && rc > 0; ++k) {
            if (fds[k].revents == 0) continue;
            if (fds[k].fd == inFd) {
                ssize_t w = write(inFd, stdinText->data() + inOffset, stdinText->size() - inOffset);
                if (w > 0) inOffset += static_cast<std::size_t>(w);
                // The child no longer takes input, for example because it exited early. The rest
                // counts as sent, so the descriptor is closed below and the run is judged by its
                // output.
                if (w < 0 && errno != EAGAIN && errno != EINTR) inOffset = stdinText->size();
                if (inOffset >= stdinText->size()) { close(inFd); inFd = -1; }
                continue;
            }
            char buf[8192];
            ssize_t got = read(fds[k].fd, buf, sizeof buf);
            if (got > 0) {
                (fds[k].fd == outFd ? r.out : r.err).append(buf, static_cast<std::size_t>(got));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                if (fds[k].fd == outFd) { close(outFd); outFd = -1; }
                else { close(errFd); errFd = -1; }
            }
        }
        // The first success reaps the child and starts the one-second grace for stragglers. exited
        // then prevents another wait for a pid that is no longer a child.
        if (!exited && waitpid(pid, &waitStatus, WNOHANG) == pid) {
            exited = true;
            exitedAt = std::chrono::steady_clock::now();
        }
    }
    if (r.timedOut) {
        // The negative pid addresses the child's whole process group, so the product started by
        // the simulator goes down with it unless it has moved to another group.
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
    }
    // Still needed after a kill: it reaps the child, and without it waitStatus would hold no
    // result.
    if (!exited) waitpid(pid, &waitStatus, 0);
    if (outFd >= 0) close(outFd);
    if (errFd >= 0) close(errFd);
    if (inFd >= 0) close(inFd);
    // status is set only for a normal exit and signal only for a death by signal, so callers have
    // to look at signaled before trusting either.
    if (WIFEXITED(waitStatus)) {
        r.status = WEXITSTATUS(waitStatus);
    } else if (WIFSIGNALED(waitStatus)) {
        r.signaled = true;
        r.signal = WTERMSIG(waitStatus);
    }
    return r;
}

std::vector<std::string> simCommand(const Paths& paths, const Case& c, const std::string& program,
                                    const std::vector<std::string>& extraOptions) {
    std::vector<std::string> cmd{paths.bmcsim};
    if (!c.board.empty()) {
        cmd.push_back("--board");
        cmd.push_back(paths.boardsDir + "/" + c.board);
    }
    for (const auto& s : c.sets) { cmd.push_back("--set"); cmd.push_back(s); }
    for (const auto& s : c.replies) { cmd.push_back("--reply"); cmd.push_back(s); }
    // The simulator presents root unless the case asks for another user.
    if (c.uid) { cmd.push_back("--uid"); cmd.push_back(*c.uid); }
    if (c.noDevice) cmd.push_back("--no-device");
    if (c.onlyPath) { cmd.push_back("--only-path"); cmd.push_back(*c.onlyPath); }
    for (const auto& s : c.fails) { cmd.push_back("--fail"); cmd.push_back(s); }
    if (c.clock) { cmd.push_back("--clock"); cmd.push_back(*c.clock); }
    cmd.insert(cmd.end(), extraOptions.begin(), extraOptions.end());
    cmd.push_back("--");
    cmd.push_back(program);
    cmd.insert(cmd.end(), c.args.begin(), c.args.end());
    return cmd;
}

// Returns the runner's environment with fixed settings on top, so time zone and locale do not vary
// with the machine. Entries in extra are added in the same way.
std::vector<std::string> caseEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> fixed{"TZ=UTC", "LC_ALL=C"};
    fixed.insert(fixed.end(), extra.begin(), extra.end());
    auto keyOf = [](const std::string& kv) { return kv.substr(0, kv.find('=')); };
    std::set<std::string> overridden;
    // Inherited entries with these keys are left out, since a second TZ would make the value
    // depend on which one the program finds first. A TZ set in the runner's shell thus gives way
    // to TZ=UTC.
    for (const auto& kv : fixed) overridden.insert(keyOf(kv));
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string kv = *e;
        if (!overridden.count(keyOf(kv))) env.push_back(kv);
    }
    env.insert(env.end(), fixed.begin(), fixed.end());
    return env;
}

// Makes a line that can be pasted into a shell for the failure message. An argument of listed
// plain characters stays bare; others are quoted, and an empty one becomes '' so that it does not
// vanish.
std::string shellQuote(const std::vector<std::string>& argv) {
    std::string out;
    for (const auto& a : argv) {
        if (!out.empty()) out += ' ';
        bool plain = !a.empty() && a.find_first_not_of(
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_./=:,+@%") == std::string::npos;
        if (plain) {
            out += a;
        } else {
            out += '\'';
            for (char ch : a) {
                // Single quotes cannot hold a single quote, so the quoting is closed, an escaped
                // quote is added and quoting reopens: it's becomes 'it'\''s'.
                if (ch == '\'') out += "'\\''";
                else out += ch;
            }
            out += '\'';
        }
    }
    return out;
}

bool writeInputFiles(const Case& c, const std::string& dir, std::string& error) {
    for (const auto& [name, bytes] : c.inputFiles) {
        std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
        if (bytes.size() != 0) out.write(reinterpret_cast<const char*>(bytes.data()),
                                         static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            error = "cannot create the input file " + name;
            return false;
        }
    }
    for (const auto& [name, target] : c.inputLinks) {
        if (symlink(target.c_str(), (dir + "/" + name).c_str()) != 0) {
            error = "cannot create the input link " + name;
            return false;
        }
    }
    return true;
}

// Checks only the files the case names; others in dir go unmentioned. Returns an empty text when
// they match, otherwise one passage per file that differs.
std::string checkOutputFiles(const Case& c, const std::string& dir) {
    auto hex = [](const std::vector<unsigned char>& bytes) {
        std::string out;
        char b[4];
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            std::snprintf(b, sizeof b, "%02X", bytes[i]);
            out += b;
            // Starts a new row after 16 bytes and ends the last one with a newline: 17 bytes give
            // a row of 16 and a row of 1. The diff can then point at rows instead of one long
            // line.
            out += (i + 1) % 16 == 0 || i + 1 == bytes.size() ? "\n" : " ";
        }
        return out;
    };
    std::string report;
    for (const auto& [name, want] : c.outputFiles) {
        const std::string path = dir + "/" + name;
        struct stat st;
        // lstat does not follow links, so a dangling symbolic link still counts as existing where
        // the case expects the file to be absent.
        const bool exists = lstat(path.c_str(), &st) == 0;
        if (!want) {
            if (exists) report += "file " + name + ": expected absent, but it exists\n";
            continue;
        }
        std::string text;
        if (!exists || !readFile(path, text)) {
            report += "file " + name + ": expected, but it is absent\n";
            continue;
        }
        const std::vector<unsigned char> got(text.begin(), text.end());
        if (got != *want) report += unifiedDiff(hex(*want), hex(got), "file " + name);
    }
    return report;
}

// Creates a fresh directory under TMPDIR, or under /tmp when that is unset or empty, and returns
// an empty text on failure. The caller owns it and deletes it with removeTree.
std::string makeTempDir(const std::string& tag) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/varnolt-" + tag + "-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable buffer that ends in a
    // zero byte.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) return "";
    return buf.data();
}

// Gives bare names without the "." and ".." entries, which would send removeTree round in circles.
// A directory that cannot be opened looks like an empty one. readdir promises no order, hence the
// sort.
std::vector<std::string> listDir(const std::string& path) {
    std::vector<std::string> names;
    DIR* d = opendir(path.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// Deletes the contents before the directory, since rmdir works only on an empty one. lstat makes a
// symbolic link to a directory count as a plain entry, so the link goes and its target stays.
// Failures are not reported.
void removeTree(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        for (const auto& name : listDir(path)) removeTree(path + "/" + name);
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

namespace {
void snapshotInto(const std::string& dir, const std::string& prefix, TreeState& state) {
    for (const auto& name : listDir(dir)) {
        const std::string path = dir + "/" + name;
        const std::string rel = prefix + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        char mode[16];
        std::snprintf(mode, sizeof mode, "%04o ", static_cast<unsigned>(st.st_mode & 07777));
        std::string what;
        if (S_ISDIR(st.st_mode)) {
            state[rel] = std::string("dir ") + mode;
            snapshotInto(path, rel + "/", state);
            continue;
        }
        if (S_ISREG(st.st_mode)) {
            std::string bytes;
            readFile(path, bytes);
            what = std::string("file ") + mode + bytes;
        } else if (S_ISLNK(st.st_mode)) {
            std::vector<char> target(static_cast<std::size_t>(st.st_size) + 1);
            ssize_t n = readlink(path.c_str(), target.data(), target.size());
            what = "link " + std::string(target.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
        } else {
            what = std::string("other ") + mode;
        }
        state[rel] = what;
    }
}
}  // namespace

TreeState snapshotTree(const std::string& root) {
    TreeState state;
    snapshotInto(root, "", state);
    return state;
}

std::vector<TreeChange> treeChanges(const TreeState& before, const TreeState& after) {
    std::vector<TreeChange> changes;
    for (const auto& [path, what] : after) {
        auto it = before.find(path);
        if (it == before.end()) changes.push_back({path, "created"});
        else if (it->second != what) changes.push_back({path, "changed"});
    }
    for (const auto& [path, what] : before) {
        if (!after.count(path)) changes.push_back({path, "removed"});
    }
    return changes;
}

// Takes options of the form --name=value and overwrites the built-in settings; a repeated option
// keeps its last value. It stops at the first unknown word, with earlier options already applied.
bool parseRunnerArgs(int argc, char** argv, Config& config, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* name, std::string& slot) {
            // The '=' belongs to the prefix, so "--varnolt" does not match an argument that starts
            // with "--varnolt32=".
            std::string prefix = std::string(name) + "=";
            if (a.compare(0, prefix.size(), prefix) != 0) return false;
            slot = a.substr(prefix.size());
            return true;
        };
        if (value("--bmcsim", config.paths.bmcsim) || value("--boards", config.paths.boardsDir) ||
            value("--varnolt", config.varnolt) || value("--varnolt32", config.varnolt32) ||
            value("--cases", config.casesDir)) {
            continue;
        }
        error = "unknown option: " + a;
        return false;
    }
    return true;
}

// Looks for the sanitizers' names and for "runtime error:", the words UBSan puts in its messages.
// This catches a report even when the process goes on and exits with the expected status.
bool hasSanitizerReport(const std::string& text) {
    return text.find("AddressSanitizer") != std::string::npos ||
           text.find("LeakSanitizer") != std::string::npos ||
           text.find("UndefinedBehaviorSanitizer") != std::string::npos ||
           text.find("runtime error:") != std::string::npos;
}

}  // namespace cases
