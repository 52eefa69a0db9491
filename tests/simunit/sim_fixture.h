// The common part of the tests that run under the simulator: its run-time
// controls, found in the preloaded library, and the per-test clean start.
#ifndef VARNOLT_TESTS_SIMUNIT_SIM_FIXTURE_H
#define VARNOLT_TESTS_SIMUNIT_SIM_FIXTURE_H

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "orvipmi.h"

class SimTest : public testing::Test {
public:
    using ControlFn = int (*)(const char*);
    using CountFn = long (*)();
    using LastFn = int (*)(unsigned char*, int);

protected:
    // Whether SetUp reloads the board file as well as dropping the overrides.
    enum class Board { reset, keep };

    explicit SimTest(Board board = Board::reset) : board_(board) {}

    // A fixture that adds resets of its own overrides this and starts with
    // ASSERT_NO_FATAL_FAILURE(SimTest::SetUp()).
    void SetUp() override {
        control_ = reinterpret_cast<ControlFn>(dlsym(RTLD_DEFAULT, "bmcsim_control"));
        count_ = reinterpret_cast<CountFn>(dlsym(RTLD_DEFAULT, "bmcsim_request_count"));
        last_ = reinterpret_cast<LastFn>(dlsym(RTLD_DEFAULT, "bmcsim_last_request"));
        ASSERT_NE(control_, nullptr) << "not running under the simulator";
        ASSERT_NE(count_, nullptr);
        ASSERT_NE(last_, nullptr);
        ASSERT_EQ(control_("--clear"), 0);
        if (board_ == Board::reset) {
            ASSERT_EQ(control_("--reset-board"), 0);
        }
        // Ordinary requests here are not the first of a run: the platform
        // validation has its own tests.
        isValidate = 1;
    }

    // One run-time option, e.g. "--clear" or "--set guid=...".
    void control(const std::string& option) { ASSERT_EQ(control_(option.c_str()), 0); }
    void reply(const std::string& rule) { ASSERT_EQ(control_(("--reply " + rule).c_str()), 0); }
    void set(const std::string& keyValue) { ASSERT_EQ(control_(("--set " + keyValue).c_str()), 0); }

    // Requests since the start or the last "--clear".
    long requests() const { return count_(); }
    // The last request's log line, message id included ("06 01 ; id=3").
    std::string lastRequestLine() const {
        unsigned char buf[1024] = {};
        last_(buf, sizeof buf);
        return reinterpret_cast<const char*>(buf);
    }
    // The same without the message id ("06 01").
    std::string lastRequest() const {
        const std::string line = lastRequestLine();
        return line.substr(0, line.find(" ;"));
    }

    // Runs f, returning its result and what it printed.
    template <typename F>
    auto run(F f, std::string* out, std::string* err) -> decltype(f()) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const auto result = f();
        std::fflush(stdout);
        *out = testing::internal::GetCapturedStdout();
        *err = testing::internal::GetCapturedStderr();
        return result;
    }

    ControlFn control_ = nullptr;
    CountFn count_ = nullptr;
    LastFn last_ = nullptr;

private:
    Board board_;
};

#endif  // VARNOLT_TESTS_SIMUNIT_SIM_FIXTURE_H
