// Terminating signals held across a span and delivered afterwards.
#include "signal_hold.h"

#include <csignal>
#include <cstdio>

namespace {

constexpr int kHeld[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

SignalHold::SignalHold() {
    sigset_t block;
    sigemptyset(&block);
    for (int s : kHeld) sigaddset(&block, s);
    held_ = sigprocmask(SIG_BLOCK, &block, &previous_) == 0;
}

SignalHold::~SignalHold() { release(); }

void SignalHold::release() {
    if (!held_) return;
    held_ = false;
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    bool any = false;
    for (int s : kHeld) {
        if (sigismember(&pending, s) != 1 || sigismember(&previous_, s) == 1) continue;
        struct sigaction current {};
        sigaction(s, nullptr, &current);
        if (current.sa_handler == SIG_IGN) continue;
        // The signal asked the process to end: it does so as the signal
        // says, with what it printed so far not lost.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(s, &fallback, nullptr);
        any = true;
    }
    if (any) {
        std::fflush(stdout);
        std::fflush(stderr);
    }
    // Unblocking delivers what is pending.
    sigprocmask(SIG_SETMASK, &previous_, nullptr);
}
