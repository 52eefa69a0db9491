// Holding the terminating signals: a signal that arrives during the hold
// waits for its end, and then ends the process as the signal asks.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "signal_hold.h"

namespace {

struct ChildOutcome {
    std::string written;  // what the child wrote to the pipe, in order
    int status;
};

// Runs body in a child process that reports its steps through `out`.
template <typename Body>
ChildOutcome inChild(Body body) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        body(fds[1]);
        _exit(0);
    }
    close(fds[1]);
    ChildOutcome outcome{"", 0};
    char c;
    while (read(fds[0], &c, 1) == 1) outcome.written += c;
    close(fds[0]);
    waitpid(pid, &outcome.status, 0);
    return outcome;
}

void step(int fd, char c) { (void)!write(fd, &c, 1); }

TEST(SignalHold, HeldSignalEndsTheProcessAtTheRelease) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        const ChildOutcome o = inChild([sig](int fd) {
            SignalHold hold;
            raise(sig);
            step(fd, 'a');  // still running: the signal is held
            hold.release();
            step(fd, 'b');  // never reached
        });
        EXPECT_EQ(o.written, "a") << sig;
        ASSERT_TRUE(WIFSIGNALED(o.status)) << sig;
        EXPECT_EQ(WTERMSIG(o.status), sig);
    }
}

TEST(SignalHold, EndOfScopeReleasesAndAQuietHoldChangesNothing) {
    const ChildOutcome held = inChild([](int fd) {
        {
            SignalHold hold;
            raise(SIGTERM);
            step(fd, 'a');
        }
        step(fd, 'b');
    });
    EXPECT_EQ(held.written, "a");
    EXPECT_TRUE(WIFSIGNALED(held.status) && WTERMSIG(held.status) == SIGTERM);

    const ChildOutcome quiet = inChild([](int fd) {
        { SignalHold hold; }
        step(fd, 'a');
        // Not blocked any more: a signal now acts at once.
        raise(SIGTERM);
        step(fd, 'b');
    });
    EXPECT_EQ(quiet.written, "a");
    EXPECT_TRUE(WIFSIGNALED(quiet.status) && WTERMSIG(quiet.status) == SIGTERM);
}

TEST(SignalHold, AnIgnoredSignalStaysIgnored) {
    const ChildOutcome o = inChild([](int fd) {
        std::signal(SIGHUP, SIG_IGN);
        {
            SignalHold hold;
            raise(SIGHUP);
        }
        step(fd, 'a');
    });
    EXPECT_EQ(o.written, "a");
    ASSERT_TRUE(WIFEXITED(o.status));
    EXPECT_EQ(WEXITSTATUS(o.status), 0);
}

// In a child: hold the signals, raise sig, print after it, release.  What
// the child printed and how it ended tell whether the signal waited.
struct HeldRun {
    std::string printed;
    int status = 0;
};
HeldRun runHeld(int sig, bool ignored) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        dup2(pipeFds[1], 1);
        if (ignored) std::signal(sig, SIG_IGN);
        {
            SignalHold hold;
            std::raise(sig);
            // Buffered only: the release must flush it before the signal ends the child.
            std::fputs("still here;", stdout);
        }
        std::fputs("after;", stdout);
        std::fflush(stdout);
        _exit(0);
    }
    close(pipeFds[1]);
    HeldRun run;
    char buf[64];
    ssize_t n;
    while ((n = read(pipeFds[0], buf, sizeof buf)) > 0) run.printed.append(buf, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    waitpid(child, &run.status, 0);
    return run;
}

TEST(SignalHold, BufferedOutputIsFlushedBeforeTheHeldSignalEndsTheProcess) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        const HeldRun run = runHeld(sig, false);
        EXPECT_EQ(run.printed, "still here;");
        ASSERT_TRUE(WIFSIGNALED(run.status));
        EXPECT_EQ(WTERMSIG(run.status), sig);
    }
    // A signal the parent chose to ignore stays ignored.
    const HeldRun ignored = runHeld(SIGHUP, true);
    EXPECT_EQ(ignored.printed, "still here;after;");
    ASSERT_TRUE(WIFEXITED(ignored.status));
    EXPECT_EQ(WEXITSTATUS(ignored.status), 0);
}

}  // namespace
