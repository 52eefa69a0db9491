#include "signal_hold.h"

#include <cstdio>
#include <initializer_list>

namespace {

sigset_t terminatingSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

SignalHold::SignalHold() {
    const sigset_t set = terminatingSignals();
    held_ = sigprocmask(SIG_BLOCK, &set, &saved_) == 0;
}

void SignalHold::release() {
    if (!held_) return;
    held_ = false;
    sigset_t pending;
    sigemptyset(&pending);
    bool arrived = false;
    if (sigpending(&pending) == 0) {
        for (int sig : {SIGINT, SIGTERM, SIGHUP})
            if (sigismember(&pending, sig) == 1) arrived = true;
    }
    // Death by the signal skips the stdio buffers: what was printed about
    // the finished sequence must not be lost with them.
    if (arrived) std::fflush(nullptr);
    // The program installs no handlers, so unblocking delivers a held signal
    // with its default action (or drops one the parent chose to ignore).
    sigprocmask(SIG_SETMASK, &saved_, nullptr);
}
