// Runs every command-level case (tests/cases/*.case) as its own test, once
// per built variant of the product, under the simulated BMC.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "build_paths.h"
#include "caselib.h"

namespace {

using cases::Case;

// Handed to runProcess as the limit for the simulator and the product together, since one command
// line starts both.
constexpr int kCaseTimeoutSeconds = 20;

// One registered test: a case paired with one program variant. TestBody gathers the mismatches in
// one report text, so a single run can show several differences at once instead of stopping at the
// first.
class CaseTest : public testing::Test {
public:
    CaseTest(const cases::Config& config, Case c, std::string path, std::string variant, std::string program)
        : config_(config), case_(std::move(c)), path_(std::move(path)), variant_(std::move(variant)),
          program_(std::move(program)) {}

    void TestBody() override {
        // A case that failed to parse is registered all the same; its fault shows as a test
        // failure at the case's own line, and nothing is run.
        if (!case_.error.empty()) {
            ADD_FAILURE_AT(path_.c_str(), case_.line) << "fault in the case file: " << case_.error;
            return;
        }
        std::string work = cases::makeTempDir("case");
        // The log and the final state go to a second directory, so the product does not find them
        // in its working directory and they cannot clash with the case's own files.
        std::string aside = cases::makeTempDir("caselog");
        ASSERT_FALSE(work.empty() || aside.empty()) << "cannot make a temporary directory";
        std::string logPath = aside + "/requests.log";
        std::string statePath = aside + "/state.board";
        std::vector<std::string> extra{"--log", logPath};
        if (case_.state) {
            extra.push_back("--state-out");
            extra.push_back(statePath);
        }
        std::vector<std::string> cmd = cases::simCommand(config_.paths, case_, program_, extra);
        std::string inputError;
        if (!cases::writeInputFiles(case_, work, inputError)) {
            cases::removeTree(work);
            cases::removeTree(aside);
            FAIL() << inputError;
        }
        cases::RunResult r = cases::runProcess(cmd, cases::caseEnvironment({}), work, case_.stdinText,
                                               kCaseTimeoutSeconds);
        std::string report;
        check(r, logPath, statePath, report);
        // Without a start, the expected files would be reported absent on top of the start error.
        if (r.started) report += cases::checkOutputFiles(case_, work);
        if (!report.empty()) {
            ADD_FAILURE_AT(path_.c_str(), case_.line) << "case " << case_.file << ".case:" << case_.line << " \"" << case_.title
                          << "\" (" << variant_ << "-bit)\n"
                          << "command: (cd \"$(mktemp -d)\" && TZ=UTC LC_ALL=C " << cases::shellQuote(cmd)
                          << (case_.stdinText ? ") (stdin from the case)" : " </dev/null)")
                          << (case_.inputFiles.empty() ? "" : " (input files from the case)") << "\n"
                          << report;
        }
        cases::removeTree(work);
        cases::removeTree(aside);
    }

private:
    // Appends a passage to report for a mismatch. Status, texts, requests and state are compared
    // only if the case has that section; a start error, timeout, signal or sanitizer report counts
    // regardless.
    void check(const cases::RunResult& r, const std::string& logPath, const std::string& statePath,
               std::string& report) {
        if (!r.started) {
            report += "could not start: " + r.startError + "\n";
            return;
        }
        if (r.timedOut) report += "timed out after " + std::to_string(kCaseTimeoutSeconds) + " s (killed)\n";
        if (r.signaled) report += "killed by signal " + std::to_string(r.signal) + "\n";
        if (cases::hasSanitizerReport(r.err)) report += "sanitizer report on stderr:\n" + r.err + "\n";
        // r.status is an exit status only after a normal exit, so it is not compared after a
        // signal or a timeout.
        if (case_.status && !r.signaled && !r.timedOut && r.status != *case_.status) {
            report += "status: expected " + std::to_string(*case_.status) + ", got " +
                      std::to_string(r.status) + "\n";
        }
        if (case_.stdoutText && *case_.stdoutText != r.out) {
            report += cases::unifiedDiff(*case_.stdoutText, r.out, "stdout");
        }
        if (case_.stderrText && *case_.stderrText != r.err) {
            report += cases::unifiedDiff(*case_.stderrText, r.err, "stderr");
        }
        // Presence is tested, not content: an empty requests section demands that nothing was
        // sent, while a missing one leaves the requests unchecked.
        if (case_.requests) {
            std::string log;
            cases::readFile(logPath, log);  // no log: no request was sent
            std::vector<std::string> shown;
            std::vector<std::string> actual;
            for (const auto& l : cases::splitLines(log)) {
                if (!l.empty()) actual.push_back(l);
            }
            if (!cases::requestsMatch(*case_.requests, actual, shown)) {
                std::string want, got;
                for (const auto& l : *case_.requests) want += l + "\n";
                for (const auto& l : shown) got += l + "\n";
                report += cases::unifiedDiff(want, got, "requests");
            }
        }
        if (case_.state) checkState(statePath, report);
    }

    // Looks up just the keys that the case names; other keys of the final state are ignored.
    void checkState(const std::string& statePath, std::string& report) {
        std::string text;
        if (!cases::readFile(statePath, text)) {
            report += "the simulator wrote no final state\n";
            return;
        }
        auto actual = cases::parseBoardText(text);
        std::string want, got;
        bool same = true;
        for (const auto& [key, value] : *case_.state) {
            want += key + " = " + value + "\n";
            auto it = actual.find(key);
            if (it == actual.end()) {
                got += key + " is absent\n";
                same = false;
                continue;
            }
            got += key + " = " + it->second + "\n";
            // If both values parse they are compared as bytes, so 0x0A, 0a and A are equal, and so
            // are "AB" and 41 42. Otherwise the two texts must be identical.
            auto a = cases::boardValueBytes(value);
            auto b = cases::boardValueBytes(it->second);
            bool equal = a && b ? *a == *b : value == it->second;
            if (!equal) same = false;
        }
        if (!same) report += cases::unifiedDiff(want, got, "state");
    }

    // A reference, so the Config has to outlive the tests; main keeps it static.
    const cases::Config& config_;
    Case case_;
    std::string path_;
    std::string variant_;
    std::string program_;
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    static cases::Config config = buildConfig();
    std::string error;
    if (!cases::parseRunnerArgs(argc, argv, config, error)) {
        std::fprintf(stderr, "case_runner: %s\n", error.c_str());
        return 2;
    }
    std::vector<std::pair<std::string, std::string>> variants{{"64", config.varnolt}};
    if (!config.varnolt32.empty()) variants.emplace_back("32", config.varnolt32);

    for (const auto& path : cases::listCaseFiles(config.casesDir)) {
        std::string text;
        std::string name = path.substr(path.rfind('/') + 1);
        name = name.substr(0, name.size() - 5);
        std::vector<Case> found;
        if (cases::readFile(path, text)) {
            found = cases::parseCases(text, name);
        } else {
            Case unreadable;
            unreadable.file = name;
            unreadable.index = 1;
            unreadable.title = "unreadable";
            unreadable.error = "cannot read " + path;
            found.push_back(unreadable);
        }
        for (const Case& c : found) {
            for (const auto& [variant, program] : variants) {
                if (!c.runsOn(variant)) continue;
                std::string testName = c.testName() + "/" + variant;
                testing::RegisterTest("Case", testName.c_str(), nullptr, nullptr, path.c_str(), c.line,
                                      [c, path, variant = variant, program = program]() -> testing::Test* {
                                          return new CaseTest(config, c, path, variant, program);
                                      });
            }
        }
    }
    return RUN_ALL_TESTS();
}
