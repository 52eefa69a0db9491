// Hostile BMC: every case again, once for each reply and each way of
// spoiling it (empty, short, halved, filling the 100-byte receive area,
// one byte beyond it, failing, random), and once with every reply one byte
// short.  Whatever the BMC answers, the product must end with one of its own
// exit statuses, without a sanitizer report, and may touch no file but those
// the case names, and those only when it succeeds: none at all when it fails,
// and never anything in its HOME or temporary directory.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "build_paths.h"
#include "caselib.h"
#include "simcore.h"

namespace {

using cases::Case;

constexpr int kRunTimeoutSeconds = 20;
constexpr const char* kMutations[] = {"empty", "short", "half",  "long",     "long:100",
                                      "cc:C1", "cc:D4", "cc:FF", "random:1", "random:2"};
constexpr const char* kEveryReply = "short";
constexpr int kAllowedStatus[] = {0, 11, 12, 13, 14, 15, 16, 21, 31, 41, 42};
// Keeps one file's sweep within reach of the CI time limit should its cases
// grow far beyond today's; past it the file is thinned (see planFor) and the
// sweep says so.  --run-budget=N sets another.
std::size_t g_fileRunBudget = 60000;
// Requests of a thinned case that are always mutated, whatever their kind.
constexpr std::size_t kAlwaysMutated = 8;
constexpr std::size_t kStderrLinesShown = 15;
// A run's own directory holds these; the product starts in the first.
constexpr const char* kRunDirs[] = {"work", "home", "tmp", "sim"};
// The simulator's request log, which is no business of the product.
constexpr const char* kSimDir = "sim";

// What one case may leave after a run that ends with status 0: the files it
// names as its output and the files its command line names (a spoiled reply
// may turn a failing transfer into one that succeeds).  Whatever else the case
// as written leaves is reported once, for that run, and then let be.
struct CasePlan {
    const Case* c = nullptr;
    std::set<std::string> writes;  // paths below the run's directory
};

struct SweepRun {
    const CasePlan* plan = nullptr;
    int request = -1;       // the request whose reply is mutated, or -1
    bool asWritten = false;  // with request -1: the case unchanged (else every reply mutated)
};

std::string describe(const SweepRun& run, const std::string& variant) {
    const Case& c = *run.plan->c;
    std::string what = c.file + ".case:" + std::to_string(c.line) + " \"" + c.title + "\" (" + variant + "-bit)";
    if (run.asWritten) return what + ", as written";
    if (run.request < 0) return what + ", every reply " + kEveryReply;
    return what + ", request " + std::to_string(run.request);
}

// The (netfn, cmd) of a log line: "NETFN CMD ...", or "ipmb SA NETFN CMD ...".
std::string requestKind(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string w;
    while (words.size() < 4 && in >> w) words.push_back(w);
    // "ipmb 20 06 01" and "06 01" both give "06 01 ", so a bridged request and a direct one with
    // the same numbers count as one kind. A line with too few words gives a shorter key or an
    // empty one.
    std::size_t first = !words.empty() && words[0] == "ipmb" ? 2 : 0;
    std::string kind;
    for (std::size_t i = first; i < first + 2 && i < words.size(); ++i) kind += words[i] + " ";
    return kind;
}

struct Outcome {
    std::string problem;                 // "" when the run is sound
    std::vector<std::string> requests;   // the logs, when asked for
    std::vector<std::string> replies;
    std::set<std::string> written;       // paths the run created or changed
};

bool sameReply(const sim::Reply& a, const sim::Reply& b) { return a.cc == b.cc && a.data == b.data; }

// A reply log line back into its bytes; nullopt when it cannot be read.
std::optional<sim::Reply> parseReply(const std::string& line) {
    auto bytes = cases::boardValueBytes(line);
    if (!bytes || bytes->empty()) return std::nullopt;
    return sim::Reply{(*bytes)[0], sim::Bytes(bytes->begin() + 1, bytes->end())};
}

class Sweeper {
public:
    Sweeper(const cases::Config& config, std::string program, std::string variant)
        : config_(config), program_(std::move(program)), variant_(std::move(variant)) {}

    const std::string& variant() const { return variant_; }

    // One run in a directory of its own, also its HOME and TMPDIR.
    Outcome execute(const SweepRun& run, const std::string& mutation, bool keepLog) const {
        Outcome o;
        const Case& c = *run.plan->c;
        std::string root = cases::makeTempDir("sweep");
        bool ready = !root.empty();
        for (const char* d : kRunDirs) ready = ready && mkdir((root + "/" + d).c_str(), 0700) == 0;
        std::string inputError;
        if (ready && !cases::writeInputFiles(c, root + "/work", inputError)) {
            ready = false;
        }
        if (!ready) {
            o.problem = describe(run, variant_) + ": cannot prepare the run's directory " + root +
                        (inputError.empty() ? "" : ": " + inputError) + "\n";
            if (!root.empty()) cases::removeTree(root);
            return o;
        }
        const std::string logPath = root + "/" + kSimDir + "/requests.log";
        const std::string replyLogPath = root + "/" + kSimDir + "/replies.log";
        std::vector<std::string> extra;
        if (keepLog) extra = {"--log", logPath, "--reply-log", replyLogPath};
        if (run.request >= 0) {
            extra.push_back("--mutate");
            extra.push_back(std::to_string(run.request) + ":" + mutation);
        } else if (!run.asWritten) {
            extra.push_back("--mutate-all");
            extra.push_back(kEveryReply);
        }
        std::vector<std::string> cmd = cases::simCommand(config_.paths, c, program_, extra);
        const char* asan = std::getenv("ASAN_OPTIONS");
        // Without the allocation stacks a report names the fault all the
        // same, and each run starts a good deal faster.
        std::string asanOptions = std::string(asan && *asan ? std::string(asan) + ":" : "") +
                                  "detect_leaks=0:abort_on_error=0:malloc_context_size=0";
        const std::vector<std::string> sanitizerEnv{"ASAN_OPTIONS=" + asanOptions,
                                                    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"};
        std::vector<std::string> env = sanitizerEnv;
        env.push_back("HOME=" + root + "/home");
        env.push_back("TMPDIR=" + root + "/tmp");
        const cases::TreeState before = cases::snapshotTree(root);
        cases::RunResult r =
            cases::runProcess(cmd, cases::caseEnvironment(env), root + "/work", c.stdinText, kRunTimeoutSeconds);
        const cases::TreeState after = cases::snapshotTree(root);

        std::vector<std::string> problems;
        if (!r.started) {
            problems.push_back("could not start: " + r.startError);
        } else if (r.timedOut) {
            problems.push_back("timed out after " + std::to_string(kRunTimeoutSeconds) + " s");
        } else if (r.signaled) {
            problems.push_back("killed by signal " + std::to_string(r.signal));
        } else if (cases::hasSanitizerReport(r.err)) {
            problems.push_back("sanitizer report (status " + std::to_string(r.status) + ")");
        } else if (std::find(std::begin(kAllowedStatus), std::end(kAllowedStatus), r.status) ==
                   std::end(kAllowedStatus)) {
            problems.push_back("exit status " + std::to_string(r.status) + " is not one of the tool's own");
        }
        // Looked at after every run, whatever its end.
        const bool succeeded = r.started && !r.timedOut && !r.signaled && r.status == 0;
        std::string stray;
        for (const auto& change : cases::treeChanges(before, after)) {
            if (change.path == kSimDir || change.path.rfind(std::string(kSimDir) + "/", 0) == 0) continue;
            if (change.what != "removed") o.written.insert(change.path);
            bool allowed = succeeded && run.plan->writes.count(change.path) != 0;
            if (!allowed) stray += " " + change.what + " " + change.path + ";";
        }
        if (!stray.empty()) {
            stray.pop_back();
            problems.push_back((succeeded ? std::string("succeeded") : "ended with status " + std::to_string(r.status)) +
                               " and left files behind:" + stray);
        }
        if (keepLog) {
            for (auto [path, lines] : {std::pair{&logPath, &o.requests}, std::pair{&replyLogPath, &o.replies}}) {
                std::string text;
                cases::readFile(*path, text);
                for (const auto& l : cases::splitLines(text)) {
                    if (!l.empty()) lines->push_back(l);
                }
            }
        }
        cases::removeTree(root);
        if (problems.empty()) return o;

        std::string out = describe(run, variant_) + (run.request >= 0 ? " mutated " + mutation : "") + ":";
        for (const auto& p : problems) out += " " + p + ".";
        out += "\n  command: (cd \"$(mktemp -d)\" && HOME=$PWD TMPDIR=$PWD TZ=UTC LC_ALL=C " +
               cases::shellQuote(sanitizerEnv) + " " + cases::shellQuote(cmd) +
               (c.stdinText ? ") (stdin from the case)" : " </dev/null)") +
               (c.inputFiles.empty() ? "" : " (input files from the case)") + "\n  stderr:\n";
        std::vector<std::string> lines = cases::splitLines(r.err);
        for (std::size_t i = 0; i < lines.size() && i < kStderrLinesShown; ++i) out += "    " + lines[i] + "\n";
        if (lines.size() > kStderrLinesShown) out += "    ...\n";
        o.problem = out;
        return o;
    }

    // Runs job i for i in [0, count) on a pool of one worker per processor.
    template <typename Job>
    void forEach(std::size_t count, Job job) const {
        std::atomic<std::size_t> next{0};
        unsigned workers = std::max(1u, std::thread::hardware_concurrency());
        std::vector<std::thread> pool;
        for (unsigned w = 0; w < workers; ++w) {
            pool.emplace_back([&]() {
                for (std::size_t i; (i = next.fetch_add(1)) < count;) job(i);
            });
        }
        for (auto& t : pool) t.join();
    }

private:
    const cases::Config& config_;
    std::string program_;
    std::string variant_;
};

// Which requests of a case are mutated: all of them, unless the file's sweep
// is thinned; then the first kAlwaysMutated and after them only the first
// request of each kind, so that every kind is still mutated.
std::vector<std::size_t> planFor(const std::vector<std::string>& log, bool thin) {
    std::vector<std::size_t> chosen;
    std::set<std::string> seen;
    for (std::size_t k = 0; k < log.size(); ++k) {
        bool firstOfKind = seen.insert(requestKind(log[k])).second;
        if (!thin || k < kAlwaysMutated || firstOfKind) chosen.push_back(k);
    }
    return chosen;
}

class SweepTest : public testing::Test {
public:
    SweepTest(const cases::Config& config, std::vector<Case> fileCases, std::string program, std::string variant)
        : config_(config), cases_(std::move(fileCases)), program_(std::move(program)), variant_(std::move(variant)) {}

    void TestBody() override {
        for (const Case& c : cases_) {
            ASSERT_TRUE(c.error.empty()) << c.file << ".case: " << c.error;
        }
        Sweeper sweeper(config_, program_, variant_);
        std::vector<std::string> failures;
        std::vector<CasePlan> plans(cases_.size());
        std::vector<SweepRun> asWritten;
        for (std::size_t i = 0; i < cases_.size(); ++i) {
            plans[i].c = &cases_[i];
            for (const auto& f : cases_[i].outputFiles) plans[i].writes.insert("work/" + f.first);
            for (const auto& word : cases_[i].args) {
                if (!word.empty() && word[0] != '/' && word[0] != '-') plans[i].writes.insert("work/" + word);
            }
            asWritten.push_back({&plans[i], -1, true});
        }
        std::vector<Outcome> first(asWritten.size());
        sweeper.forEach(asWritten.size(), [&](std::size_t i) { first[i] = sweeper.execute(asWritten[i], "", true); });

        std::size_t requests = 0;
        for (std::size_t i = 0; i < first.size(); ++i) {
            if (!first[i].problem.empty()) failures.push_back(first[i].problem);
            for (const auto& path : first[i].written) {
                if (path.rfind("work/", 0) == 0) plans[i].writes.insert(path);
            }
            requests += first[i].requests.size();
        }
        const std::size_t fullRuns = requests * std::size(kMutations) + cases_.size();
        const bool thin = fullRuns > g_fileRunBudget;
        struct Job {
            SweepRun run;
            const char* mutation;
        };
        std::vector<sim::Mutation> kinds;
        for (const char* m : kMutations) {
            std::string err;
            ASSERT_TRUE(sim::parseMutation(m, kinds.emplace_back(), err)) << m << ": " << err;
        }
        std::vector<Job> jobs;
        std::size_t mutated = 0, same = 0;
        for (std::size_t i = 0; i < plans.size(); ++i) {
            for (std::size_t k : planFor(first[i].requests, thin)) {
                ++mutated;
                // A spoiled reply that is the reply itself, or what another
                // kind already made of it, gives a run already made.
                const auto original = k < first[i].replies.size() ? parseReply(first[i].replies[k]) : std::nullopt;
                std::vector<sim::Reply> made;
                for (std::size_t m = 0; m < kinds.size(); ++m) {
                    if (original) {
                        sim::Reply r = sim::mutateReply(*original, kinds[m], static_cast<long>(k));
                        bool repeat = sameReply(r, *original);
                        for (const auto& e : made) repeat = repeat || sameReply(r, e);
                        if (repeat) {
                            ++same;
                            continue;
                        }
                        made.push_back(r);
                    }
                    jobs.push_back({{&plans[i], static_cast<int>(k), false}, kMutations[m]});
                }
            }
            jobs.push_back({{&plans[i], -1, false}, kEveryReply});
        }
        const std::string name = (cases_.empty() ? std::string("-") : cases_[0].file) + " (" + variant_ + "-bit)";
        std::printf("sweep %s: %zu cases, %zu replies, %zu runs (%zu spoiled replies the same as another left out)\n",
                    name.c_str(), cases_.size(), requests, jobs.size() + asWritten.size(), same);
        if (thin) {
            std::printf("sweep %s: THINNED: %zu runs would pass the budget of %zu; only %zu of the %zu replies "
                        "are mutated (the first %zu of each case, then the first of each command)\n",
                        name.c_str(), fullRuns, g_fileRunBudget, mutated, requests, kAlwaysMutated);
        }
        std::fflush(stdout);
        std::vector<std::string> results(jobs.size());
        sweeper.forEach(jobs.size(), [&](std::size_t i) {
            results[i] = sweeper.execute(jobs[i].run, jobs[i].mutation, false).problem;
        });
        for (auto& f : results) {
            if (!f.empty()) failures.push_back(std::move(f));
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
    std::string program_;
    std::string variant_;
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    static cases::Config config = buildConfig();
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--run-budget=", 0) != 0) {
            rest.push_back(argv[i]);
            continue;
        }
        char* end = nullptr;
        g_fileRunBudget = std::strtoul(a.c_str() + 13, &end, 10);
        if (a.size() == 13 || *end != '\0') {
            std::fprintf(stderr, "sweep: --run-budget needs a number of runs\n");
            return 2;
        }
    }
    std::string error;
    if (!cases::parseRunnerArgs(static_cast<int>(rest.size()), rest.data(), config, error)) {
        std::fprintf(stderr, "sweep: %s\n", error.c_str());
        return 2;
    }
    std::vector<std::pair<std::string, std::string>> variants{{"64", config.varnolt}};
    if (!config.varnolt32.empty()) variants.emplace_back("32", config.varnolt32);
    for (const auto& path : cases::listCaseFiles(config.casesDir)) {
        std::string name = path.substr(path.rfind('/') + 1);
        name = name.substr(0, name.size() - 5);
        std::vector<Case> found;
        std::string text;
        if (cases::readFile(path, text)) {
            found = cases::parseCases(text, name);
        } else {
            Case unreadable;
            unreadable.file = name;
            unreadable.error = "cannot read " + path;
            found.push_back(unreadable);
        }
        for (const auto& [variant, program] : variants) {
            std::vector<Case> mine;
            for (const Case& c : found) {
                if (c.runsOn(variant) || !c.error.empty()) mine.push_back(c);
            }
            const std::string testName = name + "/" + variant;
            testing::RegisterTest("Sweep", testName.c_str(), nullptr, nullptr, path.c_str(), 1,
                                  [mine, program = program, variant = variant]() -> testing::Test* {
                                      return new SweepTest(config, mine, program, variant);
                                  });
        }
    }
    return RUN_ALL_TESTS();
}
