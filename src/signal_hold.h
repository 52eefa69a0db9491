// Holding the terminating signals over a span that must not be cut short
// (a write with the BMC's write protection off, say).
#ifndef VARNOLT_SIGNAL_HOLD_H
#define VARNOLT_SIGNAL_HOLD_H

#include <signal.h>

// While a SignalHold lives, SIGINT, SIGTERM and SIGHUP stay pending instead
// of ending the process.  When it is released (or destroyed), a signal that
// arrived meanwhile ends the process as that signal's default action does,
// after standard output and error are flushed; a signal the process ignores
// stays ignored.  Not for nesting: one hold at a time.
class SignalHold {
public:
    SignalHold();
    ~SignalHold();
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;
    // Ends the hold; may not return when a signal is pending.
    void release();

private:
    bool held_ = false;
    sigset_t previous_{};  // the mask before the hold
};

#endif
