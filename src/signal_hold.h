// Holds the terminating signals across a sequence of BMC writes that must
// not stop half-way.
#ifndef VARNOLT_SIGNAL_HOLD_H
#define VARNOLT_SIGNAL_HOLD_H

#include <signal.h>

// Blocks SIGINT, SIGTERM and SIGHUP while it lives.  release() (or the
// destructor) restores the mask; a held signal is then delivered, so the
// process ends as that signal asks, after its output has been flushed.
class SignalHold {
public:
    SignalHold();
    ~SignalHold() { release(); }
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;
    void release();

private:
    sigset_t saved_{};
    bool held_ = false;
};

#endif
