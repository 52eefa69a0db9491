// Command-level cases: the case-file format, running the product under the
// simulated BMC, and comparing what it did with what the case expects.
// Shared by the case runner and the hostile-BMC sweep.
#ifndef VARNOLT_TESTS_CASELIB_H
#define VARNOLT_TESTS_CASELIB_H

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace cases {

struct Case {
    std::string file;   // case file name without directory and ".case"
    int index = 0;      // 1-based position in its file
    std::string title;  // text after "=== "
    int line = 0;       // line of the "===" header

    std::vector<std::string> args;
    bool hasArgs = false;              // an args: line was given (it may hold no word)
    std::string board;                 // file under the boards directory
    std::vector<std::string> sets;     // "KEY=VALUE" for --set
    std::vector<std::string> replies;  // SPEC for --reply
    std::optional<std::string> uid;
    bool noDevice = false;
    std::optional<std::string> onlyPath;
    std::vector<std::string> fails;
    std::optional<std::string> clock;
    std::optional<std::string> stdinText;
    std::set<std::string> variants;  // empty: every variant

    std::optional<std::string> stdoutText;
    std::optional<std::string> stderrText;
    std::optional<int> status;
    std::optional<std::vector<std::string>> requests;
    std::optional<std::vector<std::pair<std::string, std::string>>> state;
    // file: NAME = VALUE -- created in the working directory before the run.
    std::vector<std::pair<std::string, std::vector<unsigned char>>> inputFiles;
    // link: NAME = TARGET -- a symbolic link made in the working directory
    // before the run (after the files); TARGET is taken as written.
    std::vector<std::pair<std::string, std::string>> inputLinks;
    // --- file NAME -- the file's bytes after the run (nullopt: it must not exist).
    std::vector<std::pair<std::string, std::optional<std::vector<unsigned char>>>> outputFiles;

    std::string error;  // a fault in the case itself; the case fails with it

    bool runsOn(const std::string& variant) const {
        return variants.empty() || variants.count(variant) != 0;
    }
    // "<file>/<n>_<slug>"
    std::string testName() const;
};

// Splits an args: line into words.  Double quotes group (and may be empty),
// a backslash inside them escapes the next character.  Returns false on an
// unterminated quote.
bool splitWords(const std::string& line, std::vector<std::string>& words);

// Parses the text of one case file.  Faults are reported per case in
// Case::error (a fault before the first "===" becomes a case of its own).
std::vector<Case> parseCases(const std::string& text, const std::string& fileName);

// Every *.case file of a directory, sorted by name.
std::vector<std::string> listCaseFiles(const std::string& dir);
bool readFile(const std::string& path, std::string& text);

// Board values compare as bytes: hex bytes or a "quoted text".
std::optional<std::vector<unsigned char>> boardValueBytes(const std::string& value);
// key -> value of a board-syntax file (no includes).
std::map<std::string, std::string> parseBoardText(const std::string& text);

// The request log without the " ; id=N" suffix, unless the expected line has one.
bool requestsMatch(const std::vector<std::string>& expected, const std::vector<std::string>& actual,
                   std::vector<std::string>& shownActual);
std::vector<std::string> splitLines(const std::string& text);

// A unified-style line diff (whole texts, with "\ No newline at end of file").
std::string unifiedDiff(const std::string& expected, const std::string& actual,
                        const std::string& label);

struct RunResult {
    bool started = false;
    bool timedOut = false;
    bool signaled = false;
    int signal = 0;
    int status = -1;
    std::string out;
    std::string err;
    std::string startError;
};

// Runs argv in cwd with exactly env, stdin from stdinText (or /dev/null),
// killing the whole process group after timeoutSeconds of real time.
RunResult runProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     const std::string& cwd, const std::optional<std::string>& stdinText,
                     int timeoutSeconds);

struct Paths {
    std::string bmcsim;
    std::string boardsDir;
};

// Where the runners find their tools.  Defaults come from the build; the
// options --bmcsim= --varnolt= --varnolt32= --cases= --boards= override them.
struct Config {
    Paths paths;
    std::string varnolt;
    std::string varnolt32;  // empty when the 32-bit variant is not built
    std::string casesDir;
};
// Returns false (with a message in error) on an unknown option.
bool parseRunnerArgs(int argc, char** argv, Config& config, std::string& error);

// The launcher command for a case: options from its header, then extra
// options (log, state, mutation), then "--", the product and its args.
std::vector<std::string> simCommand(const Paths& paths, const Case& c, const std::string& program,
                                    const std::vector<std::string>& extraOptions);

// The current environment with TZ and LC_ALL fixed and the given additions.
std::vector<std::string> caseEnvironment(const std::vector<std::string>& extra);

std::string shellQuote(const std::vector<std::string>& argv);

// Creates the case's input files and links in dir; false (with a message) on failure.
bool writeInputFiles(const Case& c, const std::string& dir, std::string& error);
// Compares the case's expected files with those in dir; "" when all agree.
std::string checkOutputFiles(const Case& c, const std::string& dir);

// A fresh directory under TMPDIR (or /tmp); empty string on failure.
std::string makeTempDir(const std::string& tag);
void removeTree(const std::string& path);
std::vector<std::string> listDir(const std::string& path);

// What a directory tree holds: the path of every entry below the root
// (relative, '/'-separated) and what identifies its state -- its type, its
// permission bits and a file's bytes or a link's target.
using TreeState = std::map<std::string, std::string>;
TreeState snapshotTree(const std::string& root);
struct TreeChange {
    std::string path;
    std::string what;  // "created", "changed" or "removed"
};
std::vector<TreeChange> treeChanges(const TreeState& before, const TreeState& after);

// A sanitizer report anywhere in a stream.
bool hasSanitizerReport(const std::string& text);

}  // namespace cases

#endif
