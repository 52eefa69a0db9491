// Runs a list of command-level cases on the real kernel IPMI driver: both
// variants of the product in one virtual machine, whose KCS interface leads
// to bmcext.  Every case first runs under the preload library; the guest's
// stdout, stderr, status, requests, final board state and files must equal
// that run, and what the case expects.  Cases that need what only the
// preload can give stay preload-only, and the summary says how many.
//
//     guest_runner --work=DIR --root=DIR --kernel=FILE --bmcext=FILE --list=FILE
//                  [--qemu=FILE] [--bmcsim=...] [--varnolt=...] [--varnolt32=...]
//                  [--cases=...] [--boards=...]
//
// The root directory holds the staged guest (busybox, modules, binaries,
// /init); the runner adds /cases and packs it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "build_paths.h"
#include "caselib.h"

// Cases from the list become Entry records, and worker threads run them under the preload to fill
// the reference half or find a reason to leave them out. The rest are numbered from 1; that number
// links the run.sh line, the plan block, the console's begin line and the BMC's N.log and N.state.
// main packs the root, waits for bmcext's socket, then boots the guest. parseConsole and the BMC's
// files supply the guest's results, and compare sets them against the reference. The threads are
// joined before numbering starts, and the later steps need no locks.
extern char** environ;

namespace {

using cases::Case;
using Files = std::map<std::string, std::string>;

// A case that sleeps longer than this under the preload would sleep as long
// in the guest.
constexpr const char* kMaxSleepSeconds = "2";
// Shifted clock for the probe that finds cases whose results depend on the time.
constexpr const char* kProbeClock = "1798286400";
// Under software emulation: the boot and every case together.
constexpr int kGuestTimeoutSeconds = 900;
// Applies to one preload process, not to the whole batch. A run that times out is kept out of the
// guest by referenceReason.
constexpr int kPreloadTimeoutSeconds = 20;
// A case that gets as far as the clock probe occupies its worker for two preload runs in a row.
constexpr int kPreloadWorkers = 4;
// The guest's clock starts where the preload's does.
constexpr const char* kGuestClock = "2026-12-25T12:00:00";

// Both halves of an Entry use this type. The guest's half is filled in pieces: parseConsole sets
// run and files, main sets requests from the BMC's log, and the guest's board state goes to
// compare as a separate argument instead of through state.
struct Outcome {
    cases::RunResult run;
    std::vector<std::string> requests;  // without " ; id=N"
    std::string state;
    // Contents by file name. The preload side reads the whole run directory, so the case's input
    // files are in here as well and the guest has to report them too for the maps to be equal.
    Files files;
};

// One case in one variant: a case that runs on both gives two entries, each with its own reference
// run and its own number.
struct Entry {
    // Stays 0 until main picks the entry for the guest, then counts from 1 without gaps. casemark
    // takes numbers up to 65535, as it sends them in two bytes.
    int number = 0;
    Case c;
    std::string variant;
    std::string program;
    Outcome reference;
    // Set by the case's begin line on the console, so it is true even if the matching end line
    // never came.
    bool ranInGuest = false;
    Outcome guest;
};

// Cuts from the first match to the end of the line: "abc ; id=7" becomes "abc", and a line without
// an id comes back unchanged. The reference and guest logs both pass through here, so message ids
// cannot make them differ.
std::string stripId(const std::string& line) {
    auto pos = line.find(" ; id=");
    return pos == std::string::npos ? line : line.substr(0, pos);
}

std::vector<std::string> logLines(const std::string& path) {
    std::string text;
    cases::readFile(path, text);
    std::vector<std::string> out;
    for (const auto& l : cases::splitLines(text)) {
        if (!l.empty()) out.push_back(stripId(l));
    }
    return out;
}

// A name that cannot be read is left out instead of being stored as empty text, so a missing file
// and an empty one stay different when the maps are compared.
Files readFiles(const std::string& dir) {
    Files files;
    for (const auto& name : cases::listDir(dir)) {
        std::string text;
        if (cases::readFile(dir + "/" + name, text)) files[name] = text;
    }
    return files;
}

bool writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// One run under the preload library, in a fresh directory with the case's files.
Outcome runPreload(const cases::Config& config, const Entry& e, const std::vector<std::string>& extra) {
    Outcome o;
    std::string work = cases::makeTempDir("guestref");
    // The log and the state go to a second directory because readFiles collects what is in work;
    // written there, they would count as files made by the product.
    std::string aside = cases::makeTempDir("guestreflog");
    std::vector<std::string> opts{"--log", aside + "/log", "--state-out", aside + "/state"};
    opts.insert(opts.end(), extra.begin(), extra.end());
    std::string err;
    if (work.empty() || aside.empty() || !cases::writeInputFiles(e.c, work, err)) {
        o.run.startError = "cannot prepare a run directory " + err;
    } else {
        o.run = cases::runProcess(cases::simCommand(config.paths, e.c, e.program, opts),
                                  cases::caseEnvironment({}), work, e.c.stdinText, kPreloadTimeoutSeconds);
        o.requests = logLines(aside + "/log");
        cases::readFile(aside + "/state", o.state);
        o.files = readFiles(work);
    }
    cases::removeTree(work);
    cases::removeTree(aside);
    return o;
}

// Used for the clock probe. The board state takes no part here; compare checks that against the
// guest's.
bool sameResult(const Outcome& a, const Outcome& b) {
    return a.run.status == b.run.status && a.run.out == b.run.out && a.run.err == b.run.err &&
           a.requests == b.requests && a.files == b.files;
}

// Why a case cannot run in the guest, or "" when it can.  Decided from the
// case's header first, then from what the preload run showed.
std::string preloadOnlyReason(const Case& c) {
    // The first match wins, so a case with several reasons is counted once, under the earliest. A
    // case that names user id 0 outright still goes to the guest.
    if (c.uid && *c.uid != "0") return "another user id";
    if (c.noDevice) return "no device";
    if (c.onlyPath) return "one device path";
    if (!c.fails.empty()) return "a failing driver call";
    if (c.clock) return "a set clock";
    return "";
}

// Needs e.reference filled in by runPreload. The tests go from cheap to costly, and the last one
// starts another preload run.
std::string referenceReason(const cases::Config& config, const Entry& e) {
    const cases::RunResult& r = e.reference.run;
    if (!r.started || r.timedOut || r.signaled) return "no clean preload run";
    // Must come before the range test below, which includes 98 and would report a long sleep as a
    // simulator limit.
    if (r.status == 98) return "sleeps longer than " + std::string(kMaxSleepSeconds) + " s";
    // The simulator's own limits (request count, a select that would wait forever).
    if (r.status >= 96 && r.status <= 99) return "a simulator limit";
    // The guest's clock runs on through the boot and the earlier cases, so a case meets a later
    // time there than in its reference run. If a shifted clock changes the result, the two could
    // not be expected to agree.
    if (!sameResult(e.reference, runPreload(config, e, {"--clock", kProbeClock})))
        return "results that depend on the clock";
    return "";
}

// ---------------------------------------------------------------- the list

struct Selection {
    // Name without the extension; main adds the cases directory in front and ".case" behind.
    std::string file;
    std::vector<int> numbers;  // empty: every case of the file
};

// One selection per line: "foo 2 5 # note" selects cases 2 and 5 of foo, and "foo" alone selects
// them all. The first bad word ends the reading with an error that names the file and the line.
bool readList(const std::string& path, std::vector<Selection>& out, std::string& err) {
    std::string text;
    if (!cases::readFile(path, text)) {
        err = "cannot read " + path;
        return false;
    }
    int lineNo = 0;
    for (const auto& raw : cases::splitLines(text)) {
        ++lineNo;
        // Without a '#', find returns npos and substr keeps the whole line.
        std::string line = raw.substr(0, raw.find('#'));
        std::istringstream words(line);
        Selection s;
        if (!(words >> s.file)) continue;
        std::string w;
        while (words >> w) {
            char* end = nullptr;
            long n = std::strtol(w.c_str(), &end, 10);
            // A word such as "3x" leaves end on the 'x' and is refused. Only the lower bound can
            // be checked here; main checks the upper one once it has parsed the case file.
            if (*end || n < 1) {
                err = path + ":" + std::to_string(lineNo) + ": not a case number: " + w;
                return false;
            }
            s.numbers.push_back(static_cast<int>(n));
        }
        out.push_back(s);
    }
    return true;
}

// ---------------------------------------------------------------- the guest's part

std::string quoteOne(const std::string& word) { return cases::shellQuote({word}); }

// /cases/run.sh calls run() of /init once per entry: number, variant,
// stdin file, the product's arguments.
bool writeGuestCases(const std::string& root, const std::vector<Entry*>& entries, std::string& err) {
    // Writes into the staged root, so it has to run before main packs that directory. A line of
    // the script looks like "run 3 32 /cases/3.in 'arg'", or has /dev/null as its third word when
    // the case gives no stdin.
    const std::string dir = root + "/cases";
    mkdir(dir.c_str(), 0755);
    std::string script = "# generated by guest_runner\n";
    for (const Entry* e : entries) {
        const std::string n = std::to_string(e->number);
        std::string in = "/dev/null";
        if (e->c.stdinText) {
            in = "/cases/" + n + ".in";
            // in is the path as the guest sees it; with root in front it is the same file on the
            // host.
            if (!writeText(root + in, *e->c.stdinText)) {
                err = "cannot write " + root + in;
                return false;
            }
        }
        // The run line does not mention this directory; only the case number in its name ties it
        // to the case.
        if (!e->c.inputFiles.empty()) {
            std::string files = dir + "/" + n + ".files";
            mkdir(files.c_str(), 0755);
            if (!cases::writeInputFiles(e->c, files, err)) return false;
        }
        script += "run " + n + " " + e->variant + " " + in;
        // run.sh is shell text, so an argument with spaces, quotes or a '$' must be quoted to
        // reach the product as one unchanged word.
        for (const auto& a : e->c.args) script += " " + quoteOne(a);
        script += "\n";
    }
    if (!writeText(dir + "/run.sh", script)) {
        err = "cannot write " + dir + "/run.sh";
        return false;
    }
    return true;
}

// A "case N" line opens a block, and the option lines up to the next such line belong to it. It
// must be given the same entries as writeGuestCases, after numbering, or the BMC would set up the
// wrong board for a case.
std::string writePlan(const cases::Config& config, const std::vector<Entry*>& entries) {
    std::string plan;
    for (const Entry* e : entries) {
        plan += "case " + std::to_string(e->number) + "\n";
        if (!e->c.board.empty()) plan += "--board " + config.paths.boardsDir + "/" + e->c.board + "\n";
        for (const auto& s : e->c.sets) plan += "--set " + s + "\n";
        for (const auto& r : e->c.replies) plan += "--reply " + r + "\n";
    }
    return plan;
}

// One od line of hex bytes; false when the console garbled it.
bool appendHex(std::string& out, const std::string& line) {
    // Bytes are added to what is there, since one stream arrives as many od lines. A line that
    // does not parse leaves out as it was.
    auto bytes = cases::boardValueBytes(line);
    if (!bytes) return false;
    out.append(bytes->begin(), bytes->end());
    return true;
}

// What /init prints for one case:
//   @@begin N STATUS / @@o HEX... / @@e HEX... / @@f NAME / @@x HEX... / @@end N
void parseConsole(const std::string& console, std::map<int, Entry*>& byNumber, std::string& problems) {
    // The case whose begin line was seen and whose end line was not. It is null between cases, and
    // data lines that arrive then are ignored.
    Entry* current = nullptr;
    std::string file;
    for (auto line : cases::splitLines(console)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The mark may stand anywhere in the line, because other console text can come before it;
        // that text is dropped.
        auto at = line.find("@@");
        if (at == std::string::npos) continue;
        line = line.substr(at + 2);
        // "o 41 42" splits into tag "o" and rest "41 42". A line with no space, such as "done", is
        // all tag and has an empty rest.
        std::string tag = line.substr(0, line.find(' '));
        std::string rest = line.size() > tag.size() ? line.substr(tag.size() + 1) : "";
        if (tag == "begin") {
            std::istringstream words(rest);
            int n = 0, status = -1;
            words >> n >> status;
            auto it = byNumber.find(n);
            current = it == byNumber.end() ? nullptr : it->second;
            // Numbers start at 1, so a begin line with no readable number leaves n at 0 and ends
            // up here too. current stays null, which drops the data lines that follow.
            if (!current) {
                problems += "the guest ran a case it was not given: " + rest + "\n";
                continue;
            }
            current->ranInGuest = true;
            current->guest.run.started = true;
            current->guest.run.status = status;
            file.clear();
        } else if (tag == "fail") {
            problems += "guest: " + rest + "\n";
        } else if (!current) {
            continue;
        } else if (tag == "o" || tag == "e" || tag == "x") {
            // The map is indexed only when the tag is "x", so output lines never create a file
            // entry.
            std::string& slot = tag == "o" ? current->guest.run.out
                                : tag == "e" ? current->guest.run.err
                                             : current->guest.files[file];
            if (!appendHex(slot, rest)) problems += "garbled console line: " + line + "\n";
        } else if (tag == "f") {
            file = rest;
            // The bare lookup creates the entry. An empty file has no "x" lines after its name and
            // would otherwise look as if it did not exist.
            current->guest.files[file];
        } else if (tag == "end") {
            current = nullptr;
        }
    }
}

// ---------------------------------------------------------------- processes

pid_t spawn(const std::vector<std::string>& argv, const std::string& logPath) {
    // The pointers borrow the strings in argv, which outlive the call below. posix_spawn does not
    // search PATH, so the first word has to be a path to the program.
    std::vector<char*> cargv;
    for (const auto& s : argv) cargv.push_back(const_cast<char*>(s.c_str()));
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the order they are added: stdout must be open on the log before stderr is
    // made a copy of it.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Looks only for the path's existence, ten times a second: 50 tenths means about five seconds.
bool waitFor(const std::string& path, int tenths) {
    struct stat st {};
    for (int i = 0; i < tenths; ++i) {
        if (stat(path.c_str(), &st) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// pid must be a child not yet waited for. The process gets about five seconds (50 times 100 ms) to
// end by itself before it is killed; the last waitpid blocks until it has been collected, so it is
// gone when this returns.
void reap(pid_t pid) {
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// ---------------------------------------------------------------- comparing

std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

std::string describeFiles(const Files& files) {
    std::string out;
    for (const auto& [name, bytes] : files) out += name + ": " + std::to_string(bytes.size()) + " bytes\n";
    return out;
}

// "" when the guest did what the preload run did and what the case expects.
std::string compare(const Entry& e, const std::string& guestState) {
    // Differences are collected, not cut off at the first, so one report shows all that went
    // wrong. The exception is a case that never ran: its guest half is empty, and diffs against it
    // would say nothing.
    std::string report;
    const Outcome& ref = e.reference;
    const Outcome& got = e.guest;
    if (!e.ranInGuest) return "did not run in the guest\n";
    if (got.run.status != ref.run.status)
        report += "status: preload " + std::to_string(ref.run.status) + ", guest " + std::to_string(got.run.status) + "\n";
    if (got.run.out != ref.run.out) report += cases::unifiedDiff(ref.run.out, got.run.out, "stdout (preload -> guest)");
    if (got.run.err != ref.run.err) report += cases::unifiedDiff(ref.run.err, got.run.err, "stderr (preload -> guest)");
    if (got.requests != ref.requests)
        report += cases::unifiedDiff(joinLines(ref.requests), joinLines(got.requests), "requests (preload -> guest)");
    if (guestState != ref.state) report += cases::unifiedDiff(ref.state, guestState, "board state (preload -> guest)");
    if (got.files != ref.files)
        report += cases::unifiedDiff(describeFiles(ref.files), describeFiles(got.files), "files (preload -> guest)");

    const Case& c = e.c;
    // Expectations are optional; what the case leaves unset is held only to the preload run.
    if (c.status && got.run.status != *c.status)
        report += "status: expected " + std::to_string(*c.status) + ", guest " + std::to_string(got.run.status) + "\n";
    if (c.stdoutText && *c.stdoutText != got.run.out) report += cases::unifiedDiff(*c.stdoutText, got.run.out, "stdout (expected -> guest)");
    if (c.stderrText && *c.stderrText != got.run.err) report += cases::unifiedDiff(*c.stderrText, got.run.err, "stderr (expected -> guest)");
    if (c.requests) {
        // The BMC never sees the driver's message ids.
        std::vector<std::string> want;
        for (const auto& l : *c.requests) want.push_back(stripId(l));
        std::vector<std::string> shown;
        if (!cases::requestsMatch(want, got.requests, shown))
            report += cases::unifiedDiff(joinLines(want), joinLines(shown), "requests (expected -> guest)");
    }
    if (!c.outputFiles.empty()) {
        // checkOutputFiles works on a directory, while the guest's files exist here only as bytes
        // decoded from the console, so they are written out first.
        std::string dir = cases::makeTempDir("guestfiles");
        for (const auto& [name, bytes] : got.files) writeText(dir + "/" + name, bytes);
        report += cases::checkOutputFiles(c, dir);
        cases::removeTree(dir);
    }
    return report;
}

struct Options {
    std::string work, root, kernel, bmcext, list, qemu = "qemu-system-x86_64";
};

// The '=' is part of the prefix, so "--work=/x" puts "/x" in the slot while a bare "--work" is not
// taken and goes on to the common parser.
bool takeOption(const std::string& a, const char* name, std::string& slot) {
    std::string prefix = std::string(name) + "=";
    if (a.compare(0, prefix.size(), prefix) != 0) return false;
    slot = a.substr(prefix.size());
    return true;
}

}  // namespace

// Exits with 2 when the run could not be set up, 1 when a case failed or the run had a problem,
// and 0 otherwise.
int main(int argc, char** argv) {
    const auto started = std::chrono::steady_clock::now();
    Options opt;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (takeOption(a, "--work", opt.work) || takeOption(a, "--root", opt.root) ||
            takeOption(a, "--kernel", opt.kernel) || takeOption(a, "--bmcext", opt.bmcext) ||
            takeOption(a, "--list", opt.list) || takeOption(a, "--qemu", opt.qemu))
            continue;
        rest.push_back(argv[i]);
    }
    cases::Config config = buildConfig();
    std::string err;
    if (!cases::parseRunnerArgs(static_cast<int>(rest.size()), rest.data(), config, err)) {
        std::fprintf(stderr, "guest_runner: %s\n", err.c_str());
        return 2;
    }
    // The preload runs start in directories of their own.
    for (std::string* path : {&config.varnolt, &config.varnolt32, &config.paths.bmcsim, &config.paths.boardsDir}) {
        // With a null buffer realpath allocates the result, hence the free. If it fails, the path
        // stays as it was given.
        char* full = realpath(path->c_str(), nullptr);
        if (full) *path = full;
        std::free(full);
    }
    if (opt.work.empty() || opt.root.empty() || opt.kernel.empty() || opt.bmcext.empty() || opt.list.empty() ||
        config.varnolt32.empty()) {
        std::fprintf(stderr, "guest_runner: needs --work, --root, --kernel, --bmcext, --list and both variants\n");
        return 2;
    }
    std::vector<Selection> selections;
    if (!readList(opt.list, selections, err)) {
        std::fprintf(stderr, "guest_runner: %s\n", err.c_str());
        return 2;
    }

    // Every selected case, each variant; the preload runs decide which go to the guest.
    std::vector<Entry> candidates;
    for (const auto& s : selections) {
        std::string text;
        if (!cases::readFile(config.casesDir + "/" + s.file + ".case", text)) {
            std::fprintf(stderr, "guest_runner: no case file %s.case\n", s.file.c_str());
            return 2;
        }
        std::vector<Case> found = cases::parseCases(text, s.file);
        std::vector<int> numbers = s.numbers;
        if (numbers.empty()) {
            for (const auto& c : found) numbers.push_back(c.index);
        }
        // A number listed twice gives separate entries, which run and are counted separately.
        for (int n : numbers) {
            if (n > static_cast<int>(found.size())) {
                std::fprintf(stderr, "guest_runner: %s.case has no case %d\n", s.file.c_str(), n);
                return 2;
            }
            // List numbers start at 1 and the vector at 0: case 3 is found[2]. readList has
            // refused numbers below 1, and the test above covers the upper end.
            const Case& c = found[static_cast<std::size_t>(n - 1)];
            if (!c.error.empty()) {
                std::fprintf(stderr, "guest_runner: %s.case case %d: %s\n", s.file.c_str(), n, c.error.c_str());
                return 2;
            }
            for (const auto& [variant, program] :
                 {std::pair<std::string, std::string>{"64", config.varnolt}, {"32", config.varnolt32}}) {
                if (!c.runsOn(variant)) continue;
                Entry e;
                e.c = c;
                e.variant = variant;
                e.program = program;
                candidates.push_back(std::move(e));
            }
        }
    }
    // Sized before the threads start and never resized by them. A worker writes only to the slot
    // and the candidate of the index it drew, so neither vector needs a lock.
    std::vector<std::string> why(candidates.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // The atomic increment gives an index to one worker only. Each worker stops at its first
        // index past the end, so with 10 candidates and 4 workers next finishes at 14.
        for (std::size_t i; (i = next++) < candidates.size();) {
            Entry& e = candidates[i];
            why[i] = preloadOnlyReason(e.c);
            if (!why[i].empty()) continue;
            e.reference = runPreload(config, e, {"--max-sleep", kMaxSleepSeconds});
            why[i] = referenceReason(config, e);
        }
    };
    std::vector<std::thread> workers;
    for (int t = 0; t < kPreloadWorkers; ++t) workers.emplace_back(work);
    for (auto& t : workers) t.join();
    std::vector<Entry> entries;
    std::map<std::string, int> preloadOnly;
    int failures = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (!why[i].empty()) {
            ++preloadOnly[why[i]];
            continue;
        }
        // Set before the push, so the first entry gets 0 + 1 = 1. Skipped candidates use up no
        // number.
        candidates[i].number = static_cast<int>(entries.size()) + 1;
        entries.push_back(std::move(candidates[i]));
    }
    std::vector<Entry*> guestEntries;
    std::map<int, Entry*> byNumber;
    // Pointers into entries are taken only now that it is complete; a later push_back could move
    // the elements and leave them dangling.
    for (auto& e : entries) {
        guestEntries.push_back(&e);
        byNumber[e.number] = &e;
    }

    // The guest: its cases, packed with the staged root; the BMC; the machine.
    const std::string bmcOut = opt.work + "/bmc";
    mkdir(bmcOut.c_str(), 0755);
    const std::string planPath = opt.work + "/plan";
    const std::string initrd = opt.work + "/initrd.cpio";
    const std::string socketPath = opt.work + "/bmc.sock";
    if (!writeGuestCases(opt.root, guestEntries, err) || !writeText(planPath, writePlan(config, guestEntries))) {
        std::fprintf(stderr, "guest_runner: %s\n", err.c_str());
        return 2;
    }
    // The root is passed as $0 and the archive as $1, so their characters are not read as shell
    // syntax. newc is a cpio format the kernel can unpack as its initial root.
    cases::RunResult pack = cases::runProcess(
        {"/bin/sh", "-c", "cd \"$0\" && find . | cpio -o -H newc --quiet > \"$1\"", opt.root, initrd},
        cases::caseEnvironment({}), opt.work, std::nullopt, 120);
    if (!pack.started || pack.status != 0) {
        std::fprintf(stderr, "guest_runner: cannot pack the guest: %s%s\n", pack.startError.c_str(), pack.err.c_str());
        return 2;
    }
    pid_t bmc = spawn({opt.bmcext, "--socket", socketPath, "--out", bmcOut, "--plan", planPath}, opt.work + "/bmcext.out");
    // qemu connects to this socket as a client, so it must exist before the machine starts.
    if (bmc < 0 || !waitFor(socketPath, 50)) {
        std::fprintf(stderr, "guest_runner: bmcext did not start (see %s/bmcext.out)\n", opt.work.c_str());
        if (bmc > 0) reap(bmc);
        return 2;
    }
    const auto bootAt = std::chrono::steady_clock::now();
    // The serial port is qemu's stdout, so vm.out is the guest's console. With panic=-1 a kernel
    // panic reboots at once, and -no-reboot turns that into qemu's exit, so a crash does not use
    // up the whole timeout.
    cases::RunResult vm = cases::runProcess(
        {opt.qemu, "-accel", "tcg", "-m", "512", "-nodefaults", "-no-reboot", "-display", "none", "-monitor", "none",
         "-serial", "stdio", "-rtc", std::string("base=") + kGuestClock, "-kernel", opt.kernel, "-initrd", initrd,
         "-append", "console=ttyS0 quiet loglevel=1 panic=-1",
         "-chardev", "socket,id=ipmichr0,path=" + socketPath + ",reconnect=1",
         "-device", "ipmi-bmc-extern,chardev=ipmichr0,id=bmc0", "-device", "isa-ipmi-kcs,bmc=bmc0"},
        cases::caseEnvironment({}), opt.work, std::nullopt, kGuestTimeoutSeconds);
    const double guestSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - bootAt).count();
    // Comes before the BMC's files are read below, so that nothing is still writing to them.
    reap(bmc);
    writeText(opt.work + "/console.log", vm.out);

    // Trouble with the run as a whole, not with one case. One line here makes the exit status 1
    // even if all the comparisons passed.
    std::string problems;
    if (!vm.started) problems += "qemu did not start: " + vm.startError + "\n";
    if (vm.timedOut) problems += "the guest did not power off within " + std::to_string(kGuestTimeoutSeconds) + " s\n";
    // parseConsole does nothing with this mark, so it is looked for in the raw text.
    if (vm.out.find("@@done") == std::string::npos) problems += "the guest did not finish its list\n";
    parseConsole(vm.out, byNumber, problems);
    std::string driverLog;
    cases::readFile(bmcOut + "/driver.log", driverLog);
    for (const auto& l : cases::splitLines(driverLog)) {
        if (l.find("between cases") != std::string::npos || l.find("dropped") != std::string::npos ||
            l.find("marker") != std::string::npos)
            problems += "bmcext: " + l + "\n";
    }

    for (auto& e : entries) {
        const std::string n = std::to_string(e.number);
        // The guest's requests are those the BMC logged under the case's number, not something the
        // guest printed.
        e.guest.requests = logLines(bmcOut + "/" + n + ".log");
        std::string state;
        cases::readFile(bmcOut + "/" + n + ".state", state);
        std::string report = compare(e, state);
        if (report.empty()) continue;
        ++failures;
        std::printf("FAIL %s.case:%d \"%s\" (%s-bit, guest case %d)\n  args: %s\n%s\n", e.c.file.c_str(), e.c.line,
                    e.c.title.c_str(), e.variant.c_str(), e.number, cases::shellQuote(e.c.args).c_str(),
                    report.c_str());
    }
    if (!problems.empty()) std::printf("%s", problems.c_str());

    std::size_t ran = 0;
    // Counts the entries that began in the guest, whether they passed or not.
    for (const auto& e : entries) ran += e.ranInGuest ? 1 : 0;
    int onlyPreload = 0;
    std::string reasons;
    // The map is ordered by reason, so the summary has a stable order, for example "2 a set clock,
    // 3 no device". The counts are per variant, as for the guest runs.
    for (const auto& [why, count] : preloadOnly) {
        onlyPreload += count;
        reasons += (reasons.empty() ? "" : ", ") + std::to_string(count) + " " + why;
    }
    const double allSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("guest: %zu of %zu case runs (both variants) ran on the kernel driver, %d failed; %d stayed "
                "preload-only%s%s%s\n",
                ran, entries.size(), failures, onlyPreload, reasons.empty() ? "" : " (", reasons.c_str(),
                reasons.empty() ? "" : ")");
    std::printf("guest: boot and cases %.1f s, all %.1f s; console and BMC logs in %s\n", guestSeconds, allSeconds,
                opt.work.c_str());
    return failures == 0 && problems.empty() ? 0 : 1;
}
