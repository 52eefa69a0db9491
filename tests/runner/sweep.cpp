// Hostile BMC: every case again, with each reply in turn replaced by an empty,
// short, halved, overlong, failing or random one.  Whatever the BMC answers,
// the product must end with one of its own exit statuses, without a
// sanitizer report, and must not leave a file behind when it fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <thread>

#include "build_paths.h"
#include "caselib.h"

namespace {

using cases::Case;

constexpr int kRunTimeoutSeconds = 20;
constexpr const char* kMutations[] = {"empty", "short", "half", "long", "cc:C1",
                                      "cc:D4", "cc:FF", "random:1", "random:2"};
constexpr int kAllowedStatus[] = {0, 11, 12, 13, 14, 15, 16, 21, 31, 41, 42};
// Beyond this many runs in all, long cases are thinned (see planFor).
constexpr std::size_t kRunBudget = 3000;
// Requests of a case that are always mutated, whatever their kind.
constexpr std::size_t kAlwaysMutated = 8;
constexpr std::size_t kStderrLinesShown = 15;

struct SweepRun {
    const Case* c = nullptr;
    int request = -1;        // -1: the case as written
    std::string mutation;    // "--mutate" value, or "" for --mutate-all short / baseline
    bool mutateAll = false;
};

std::string describe(const SweepRun& run) {
    std::string what = run.c->file + ".case:" + std::to_string(run.c->line) + " \"" + run.c->title + "\"";
    if (run.mutateAll) return what + ", every reply one byte short";
    if (run.request < 0) return what + ", as written";
    return what + ", request " + std::to_string(run.request) + " mutated " + run.mutation;
}

// The (netfn, cmd) of a log line: "NETFN CMD ...", or "ipmb SA NETFN CMD ...".
std::string requestKind(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string w;
    while (words.size() < 4 && in >> w) words.push_back(w);
    std::size_t first = !words.empty() && words[0] == "ipmb" ? 2 : 0;
    std::string kind;
    for (std::size_t i = first; i < first + 2 && i < words.size(); ++i) kind += words[i] + " ";
    return kind;
}

class Sweeper {
public:
    explicit Sweeper(const cases::Config& config) : config_(config) {}

    // Runs one mutation of one case; returns "" or what went wrong.
    std::string execute(const SweepRun& run, std::vector<std::string>* log = nullptr) const {
        std::string work = cases::makeTempDir("sweep");
        std::string aside = log ? cases::makeTempDir("sweeplog") : "";
        if (work.empty() || (log && aside.empty())) return describe(run) + ": cannot make a temporary directory\n";
        std::vector<std::string> extra;
        if (log) {
            extra.push_back("--log");
            extra.push_back(aside + "/requests.log");
        }
        if (run.mutateAll) {
            extra.push_back("--mutate-all");
            extra.push_back("short");
        } else if (run.request >= 0) {
            extra.push_back("--mutate");
            extra.push_back(std::to_string(run.request) + ":" + run.mutation);
        }
        std::vector<std::string> cmd = cases::simCommand(config_.paths, *run.c, config_.varnolt, extra);
        std::string inputError;
        if (!cases::writeInputFiles(*run.c, work, inputError)) {
            cases::removeTree(work);
            if (log) cases::removeTree(aside);
            return describe(run) + ": " + inputError + "\n";
        }
        const char* asan = std::getenv("ASAN_OPTIONS");
        std::string asanOptions = std::string(asan && *asan ? std::string(asan) + ":" : "") +
                                  "detect_leaks=0:abort_on_error=0";
        const std::vector<std::string> sanitizerEnv{"ASAN_OPTIONS=" + asanOptions,
                                                    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"};
        std::vector<std::string> env = cases::caseEnvironment(sanitizerEnv);
        cases::RunResult r = cases::runProcess(cmd, env, work, run.c->stdinText, kRunTimeoutSeconds);

        std::string problem;
        if (!r.started) {
            problem = "could not start: " + r.startError;
        } else if (r.timedOut) {
            problem = "timed out after " + std::to_string(kRunTimeoutSeconds) + " s";
        } else if (r.signaled) {
            problem = "killed by signal " + std::to_string(r.signal);
        } else if (cases::hasSanitizerReport(r.err)) {
            problem = "sanitizer report (status " + std::to_string(r.status) + ")";
        } else if (std::find(std::begin(kAllowedStatus), std::end(kAllowedStatus), r.status) ==
                   std::end(kAllowedStatus)) {
            problem = "exit status " + std::to_string(r.status) + " is not one of the tool's own";
        } else if (r.status != 0) {
            // The case's own input files were there before the run.
            std::vector<std::string> left;
            for (const auto& f : cases::listDir(work)) {
                bool input = false;
                for (const auto& in : run.c->inputFiles) input = input || in.first == f;
                for (const auto& in : run.c->inputLinks) input = input || in.first == f;
                if (!input) left.push_back(f);
            }
            if (!left.empty()) {
                problem = "failed with status " + std::to_string(r.status) + " but left files behind:";
                for (const auto& f : left) problem += " " + f;
            }
        }
        if (log) {
            std::string text;
            cases::readFile(aside + "/requests.log", text);
            log->clear();
            for (const auto& l : cases::splitLines(text)) {
                if (!l.empty()) log->push_back(l);
            }
            cases::removeTree(aside);
        }
        cases::removeTree(work);
        if (problem.empty()) return "";

        std::string out = describe(run) + ": " + problem + "\n  command: (cd \"$(mktemp -d)\" && " +
                          "TZ=UTC LC_ALL=C " + cases::shellQuote(sanitizerEnv) + " " + cases::shellQuote(cmd) +
                          (run.c->stdinText ? ") (stdin from the case)" : " </dev/null)") + "\n  stderr:\n";
        std::vector<std::string> lines = cases::splitLines(r.err);
        for (std::size_t i = 0; i < lines.size() && i < kStderrLinesShown; ++i) out += "    " + lines[i] + "\n";
        if (lines.size() > kStderrLinesShown) out += "    ...\n";
        return out;
    }

    // Runs every job on a pool of one worker per processor; with logs, run i
    // records its requests in (*logs)[i].
    std::vector<std::string> executeAll(const std::vector<SweepRun>& runs,
                                        std::vector<std::vector<std::string>>* logs = nullptr) const {
        std::vector<std::string> results(runs.size());
        if (logs) logs->assign(runs.size(), {});
        std::atomic<std::size_t> next{0};
        unsigned workers = std::max(1u, std::thread::hardware_concurrency());
        std::vector<std::thread> pool;
        for (unsigned w = 0; w < workers; ++w) {
            pool.emplace_back([&]() {
                for (std::size_t i; (i = next.fetch_add(1)) < runs.size();) {
                    results[i] = execute(runs[i], logs ? &(*logs)[i] : nullptr);
                }
            });
        }
        for (auto& t : pool) t.join();
        return results;
    }

private:
    const cases::Config& config_;
};

// Which requests of a case are mutated.  All of them while the whole sweep
// stays within its budget; otherwise the first kAlwaysMutated and after them
// only the first request of each kind, so every kind is still mutated.
std::vector<std::size_t> planFor(const std::vector<std::string>& log, bool thin) {
    std::vector<std::size_t> chosen;
    std::set<std::string> seen;
    for (std::size_t k = 0; k < log.size(); ++k) {
        std::string kind = requestKind(log[k]);
        bool firstOfKind = seen.insert(kind).second;
        if (!thin || k < kAlwaysMutated || firstOfKind) chosen.push_back(k);
    }
    return chosen;
}

class SweepTest : public testing::Test {
public:
    SweepTest(const cases::Config& config, std::vector<Case> fileCases, std::size_t budget)
        : config_(config), cases_(std::move(fileCases)), budget_(budget) {}

    void TestBody() override {
        for (const Case& c : cases_) {
            ASSERT_TRUE(c.error.empty()) << c.file << ".case: " << c.error;
        }
        Sweeper sweeper(config_);
        std::vector<std::string> failures;
        std::vector<SweepRun> asWritten;
        for (const Case& c : cases_) asWritten.push_back({&c, -1, "", false});
        std::vector<std::vector<std::string>> logs;
        for (const auto& f : sweeper.executeAll(asWritten, &logs)) {
            if (!f.empty()) failures.push_back(f);
        }
        std::size_t fullRuns = 0;
        for (const auto& log : logs) fullRuns += log.size() * std::size(kMutations) + 1;
        bool thin = fullRuns > budget_;
        std::vector<SweepRun> runs;
        std::size_t kinds = 0;
        for (std::size_t i = 0; i < cases_.size(); ++i) {
            std::set<std::string> caseKinds;
            for (const auto& l : logs[i]) caseKinds.insert(requestKind(l));
            kinds += caseKinds.size();
            for (std::size_t k : planFor(logs[i], thin)) {
                for (const char* m : kMutations) runs.push_back({&cases_[i], static_cast<int>(k), m, false});
            }
            runs.push_back({&cases_[i], -1, "", true});
        }
        std::printf("sweep %s: %zu cases, %zu request kinds, %zu mutated runs%s\n",
                    cases_.empty() ? "-" : cases_[0].file.c_str(), cases_.size(), kinds, runs.size(),
                    thin ? " (thinned to fit the budget)" : "");
        for (const auto& f : sweeper.executeAll(runs)) {
            if (!f.empty()) failures.push_back(f);
        }
        constexpr std::size_t kShown = 25;
        std::string report;
        for (std::size_t i = 0; i < failures.size() && i < kShown; ++i) report += failures[i];
        if (failures.size() > kShown) {
            report += "... and " + std::to_string(failures.size() - kShown) + " more failing runs\n";
        }
        EXPECT_TRUE(failures.empty()) << failures.size() << " failing runs\n" << report;
    }

private:
    const cases::Config& config_;
    std::vector<Case> cases_;
    std::size_t budget_;
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    static cases::Config config = buildConfig();
    std::string error;
    if (!cases::parseRunnerArgs(argc, argv, config, error)) {
        std::fprintf(stderr, "sweep: %s\n", error.c_str());
        return 2;
    }
    struct FileCases {
        std::string path, name;
        std::vector<Case> found;
    };
    std::vector<FileCases> files;
    std::size_t total = 0;
    for (const auto& path : cases::listCaseFiles(config.casesDir)) {
        FileCases f;
        f.path = path;
        f.name = path.substr(path.rfind('/') + 1);
        f.name = f.name.substr(0, f.name.size() - 5);
        std::string text;
        if (cases::readFile(path, text)) {
            f.found = cases::parseCases(text, f.name);
        } else {
            Case unreadable;
            unreadable.file = f.name;
            unreadable.error = "cannot read " + path;
            f.found.push_back(unreadable);
        }
        total += f.found.size();
        files.push_back(std::move(f));
    }
    // Each file is its own test; the budget is shared out by number of cases.
    for (const auto& f : files) {
        std::size_t budget = total == 0 ? kRunBudget : kRunBudget * f.found.size() / total;
        std::vector<Case> found = f.found;
        testing::RegisterTest("Sweep", f.name.c_str(), nullptr, nullptr, f.path.c_str(), 1,
                              [found, budget]() -> testing::Test* { return new SweepTest(config, found, budget); });
    }
    return RUN_ALL_TESTS();
}
