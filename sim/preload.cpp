// The preload library: stands in for the kernel's IPMI message driver and
// the BMC behind it.  It takes over the three IPMI device paths, answers the
// driver's ioctls on the descriptors it hands out, and gives the program a
// virtual clock and identity so that runs are reproducible and never sleep.
//
// Every interposer is declared under its own C++ name with the C library's
// symbol as its assembler name, so the C library headers' declarations
// (noexcept declarations, time64 redirections) never clash with ours.
// Inside this file the C library's versions are reached only through the
// pointers that dlsym(RTLD_NEXT) returns.
#include "simcore.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/ipmi.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>

#ifndef BMCSIM_DEFAULT_BOARD
// Applies when the build defines no path of its own. The path is relative, so it resolves against
// the program's working directory.
#define BMCSIM_DEFAULT_BOARD "sim/boards/default.board"
#endif

// Default visibility keeps these symbols in the dynamic table even when the rest of the library is
// built hidden; without that the dynamic linker could not bind the program's calls to them.
#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using sim::Bytes;

// ---------------------------------------------------------------- the C library's versions

template <typename F>
F realFn(const char* name) {
    // RTLD_NEXT starts the search after this library, so the result is the next definition in load
    // order. An ordinary lookup could find the interposer again and recurse.
    void* p = dlsym(RTLD_NEXT, name);
    if (!p) {
        static const char msg[] = "bmcsim: a C library function is missing\n";
        (void)!::write(2, msg, sizeof msg - 1);
        _exit(96);
    }
    return reinterpret_cast<F>(p);
}

// Declares a function pointer that is resolved on first use and then kept in a static. The
// signature comes last, as variadic arguments, because function types contain commas. It expands
// to several statements, so it needs a braced scope and cannot be the lone body of an if.
#define REAL(var, name, ...)                  \
    using var##Type = __VA_ARGS__;            \
    static var##Type var = nullptr;           \
    if (!var) var = realFn<var##Type>(name)

// ---------------------------------------------------------------- process state

struct Pending {
    sim::Request req;
    sim::Reply reply;
};

// One open simulated descriptor. The eventfd counter must equal the queue length: a send pushes a
// reply and writes 1, a receive or a clear pops one and reads once. If the two drift apart, select
// and poll report the wrong readiness.
struct Device {
    int efd = -1;
    // Replies in the order their requests were sent; a receive takes the front one.
    std::deque<Pending> queue;
    unsigned myAddr = 0x20;
    int getsEvents = 0;
};

struct State {
    sim::Config launcher;  // as the launcher configured it
    sim::Config cfg;       // current: launcher plus run-time controls
    sim::Board board;
    bool boardLoaded = false;
    std::map<int, Device> devices;
    int64_t nowNs = 0;
    int64_t sleptNs = 0;
    long requestsSinceClear = 0;
    long requestsTotal = 0;
    std::string lastLine;
    int logFd = -1;
    int replyLogFd = -1;
};

// A plain pointer with constant initialization, so it is already a valid null when an interposed
// call arrives before any constructor has run.
State* g_state = nullptr;

constexpr int64_t kNsPerSec = 1000000000LL;

// Ends the process with _exit, which skips atexit handlers: no state file is written after a fatal
// error, and the call is also usable from inside writeStateAtExit, where a second exit() would be
// undefined.
void die(int status, const std::string& msg) {
    std::string line = "bmcsim: " + msg + "\n";
    (void)!::write(2, line.data(), line.size());
    _exit(status);
}

// For the library's own files. It goes past sim_open, so a configured path is never taken for a
// simulated device.
int realOpen(const char* path, int flags, unsigned mode) {
    REAL(fn, "open", int (*)(const char*, int, ...));
    return fn(path, flags, mode);
}

// Closes the library's own files without passing through sim_close; sim_close itself ends here
// once it has dropped its device entry.
int realClose(int fd) {
    REAL(fn, "close", int (*)(int));
    return fn(fd);
}

int64_t clockSeconds() { return g_state ? g_state->nowNs / kNsPerSec : sim::kDefaultClock; }
void advanceSeconds(int64_t seconds) {
    if (g_state) g_state->nowNs += seconds * kNsPerSec;
}

State& st() {
    if (g_state) return *g_state;
    // Never destroyed: the exit-time writer and late interposed calls need it
    // after static destructors have run.
    g_state = new State;
    State& s = *g_state;
    if (const char* env = std::getenv("BMCSIM_CONFIG")) {
        std::vector<std::pair<std::string, std::string>> opts;
        if (!sim::decodeOptions(env, opts)) die(2, "BMCSIM_CONFIG is garbled");
        for (const auto& [name, value] : opts) {
            std::string err;
            if (!sim::applyOption(s.launcher, name, value, err)) die(2, err);
        }
    }
    if (s.launcher.boardPath.empty()) s.launcher.boardPath = BMCSIM_DEFAULT_BOARD;
    s.cfg = s.launcher;
    s.nowNs = s.cfg.clock * kNsPerSec;
    if (!s.cfg.logPath.empty()) {
        s.logFd = realOpen(s.cfg.logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (s.logFd < 0) die(2, "cannot open the request log " + s.cfg.logPath);
    }
    if (!s.cfg.replyLogPath.empty()) {
        s.replyLogFd = realOpen(s.cfg.replyLogPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (s.replyLogFd < 0) die(2, "cannot open the reply log " + s.cfg.replyLogPath);
    }
    sim::setClockSource(clockSeconds);
    sim::setClockAdvance(advanceSeconds);
    return s;
}

// Writes the text to a temporary file beside the target and renames it into place, so a reader
// sees either the old file or the complete new one. On failure the temporary file is removed and
// the target keeps its old contents.
bool writeFileAtomically(const std::string& path, const std::string& text) {
    std::string tmp = path + ".bmcsim-tmp";
    int f = realOpen(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (f < 0) return false;
    std::size_t done = 0;
    // write may accept fewer bytes than asked, so the loop continues from the count already
    // written.
    while (done < text.size()) {
        ssize_t n = ::write(f, text.data() + done, text.size() - done);
        if (n <= 0) {
            realClose(f);
            ::unlink(tmp.c_str());
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // The close result counts because some file systems report a write error only then. The rename
    // is tried only after a successful close.
    if (realClose(f) != 0 || std::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

void loadBoard(State& s);
State& ready();

// The state file is written whatever the program did (a run that never
// reached the BMC leaves the board as loaded); the board file is rewritten
// only when the program used the BMC.
void writeStateAtExit() {
    State& s = st();
    // Must be read before ready() below, which loads the board and sets the flag; read afterwards,
    // every run would look as if it had used the BMC.
    const bool used = s.boardLoaded;
    const std::string text = sim::formatBoard(ready().board);
    if (!s.cfg.stateOut.empty() && !writeFileAtomically(s.cfg.stateOut, text))
        die(96, "cannot write the state file " + s.cfg.stateOut);
    if (s.cfg.persist && used && !writeFileAtomically(s.cfg.boardPath, text))
        die(96, "cannot write the board back to " + s.cfg.boardPath);
}

// Runs when the library is loaded, which also means the configuration is parsed before main.
// Because atexit handlers run in reverse order, handlers the program registers later run before
// the writer and their BMC traffic still reaches the saved state. Checking once is enough, since
// bmcsim_control accepts neither of the two options tested here.
__attribute__((constructor)) void registerStateWriter() {
    State& s = st();
    if (!s.cfg.stateOut.empty() || s.cfg.persist) std::atexit(writeStateAtExit);
}

// Replaces the board with the file's contents plus the launcher's preset values. Values set at run
// time are not reapplied, which is what lets --reset-board return to the starting point.
void loadBoard(State& s) {
    sim::Board fresh;
    std::string err;
    if (!sim::loadBoardFile(s.cfg.boardPath, fresh, err)) die(96, err);
    for (const auto& [key, value] : s.launcher.sets) fresh.set(key, value);
    s.board = fresh;
}

// Like st(), but also guarantees a loaded board. Calling it marks the BMC as used, so under
// persist the board file is rewritten at exit; code that only needs the clock or identity should
// call st() instead.
State& ready() {
    State& s = st();
    if (!s.boardLoaded) {
        loadBoard(s);
        s.boardLoaded = true;
    }
    return s;
}

// ---------------------------------------------------------------- clock

void advance(int64_t ns) {
    State& s = st();
    if (ns <= 0) return;
    s.nowNs += ns;
    s.sleptNs += ns;
    // The limit is inclusive: with maxSleep 10, sleeping ten seconds in total passes and one
    // nanosecond more ends the program with status 98. This stops a program that polls forever,
    // since no real time passes to reveal it.
    if (s.sleptNs > s.cfg.maxSleep * kNsPerSec) die(98, "sleep limit exceeded");
}

// Tells which clocks follow nowNs. They share one value, so wall time and monotonic time are equal
// here. Others, such as the CPU-time clocks, keep their real meaning.
bool virtualClock(clockid_t id) {
    switch (id) {
        case CLOCK_REALTIME:
        case CLOCK_MONOTONIC:
        case CLOCK_MONOTONIC_RAW:
        case CLOCK_REALTIME_COARSE:
        case CLOCK_MONOTONIC_COARSE:
        case CLOCK_BOOTTIME:
            return true;
        default:
            return false;
    }
}

// Sleeps given as seconds and nanoseconds; returns an errno value or 0.
int sleepFor(int64_t sec, int64_t nsec) {
    if (sec < 0 || nsec < 0 || nsec >= kNsPerSec) return EINVAL;
    // Caps the seconds so that the product plus the nanoseconds fits in 64 bits. INT64_MAX /
    // kNsPerSec is 9223372036; one less, times a billion, plus 999999999 is still below INT64_MAX.
    if (sec > INT64_MAX / kNsPerSec - 1) sec = INT64_MAX / kNsPerSec - 1;
    advance(sec * kNsPerSec + nsec);
    return 0;
}

// Handles both forms of clock_nanosleep and returns an errno value or 0. Without TIMER_ABSTIME the
// time is a duration; with it, a deadline on the virtual clock.
int sleepUntil(clockid_t id, int flags, int64_t sec, int64_t nsec) {
    if (!virtualClock(id)) return EINVAL;
    if (!(flags & TIMER_ABSTIME)) return sleepFor(sec, nsec);
    if (sec < 0 || nsec < 0 || nsec >= kNsPerSec) return EINVAL;
    if (sec > INT64_MAX / kNsPerSec - 1) sec = INT64_MAX / kNsPerSec - 1;
    // A deadline already past gives a negative difference, which advance ignores, so the call
    // returns at once. With the clock at 100 s, a deadline of 103 s advances by 3 s and one of 90
    // s by nothing.
    advance(sec * kNsPerSec + nsec - st().nowNs);
    return 0;
}

// ---------------------------------------------------------------- device paths

bool isDevicePath(const char* path) {
    // A null path is not ours; the caller passes it on and the C library reports the error.
    if (!path) return false;
    // The match is on the exact text: another spelling of the same path, or one relative to a
    // directory descriptor, goes to the C library.
    return std::strcmp(path, "/dev/ipmi0") == 0 || std::strcmp(path, "/dev/ipmi/0") == 0 ||
           std::strcmp(path, "/dev/ipmidev/0") == 0;
}

// Opens a simulated device node; only for paths that isDevicePath accepts.
int openDevice(const char* path, int flags) {
    State& s = ready();
    // An empty onlyPath lets all the device paths open; otherwise just the one that matches it
    // does, and the rest look absent.
    if (s.cfg.noDevice || (!s.cfg.onlyPath.empty() && s.cfg.onlyPath != path)) {
        errno = ENOENT;
        return -1;
    }
    // An eventfd in semaphore mode is readable exactly while replies wait,
    // so select and poll see the device as the driver would show it.
    int efd = eventfd(0, EFD_SEMAPHORE | EFD_NONBLOCK | ((flags & O_CLOEXEC) ? EFD_CLOEXEC : 0));
    if (efd < 0) return -1;
    // The kernel reuses descriptor numbers. If an earlier descriptor was closed without passing
    // through sim_close, its entry is still here, and its old replies must not show up on the new
    // one.
    s.devices.erase(efd);
    s.devices[efd].efd = efd;
    return efd;
}

// Finds the simulated device behind a descriptor, or null for an ordinary one. It does not create
// the state: no device can be open before that exists. The pointer stays valid until the entry is
// erased.
Device* device(int fd) {
    if (!g_state) return nullptr;
    auto it = g_state->devices.find(fd);
    return it == g_state->devices.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------- ioctl

int fail(int err) {
    errno = err;
    return -1;
}

// True when a --fail option names this operation. The callers test it before looking at their
// arguments, so the injected error wins over argument errors.
bool failing(const char* op) { return st().cfg.fails.count(op) != 0; }

int sendCommand(Device& dev, const ipmi_req* req) {
    if (failing("send")) return fail(EIO);
    if (!req || !req->addr) return fail(EFAULT);
    if (req->addr_len > sizeof(ipmi_addr) || req->addr_len < sizeof(int)) return fail(EINVAL);
    ipmi_addr addr{};
    std::memcpy(&addr, req->addr, req->addr_len);

    sim::Request r;
    if (addr.addr_type == IPMI_SYSTEM_INTERFACE_ADDR_TYPE) {
        ipmi_system_interface_addr si{};
        if (req->addr_len < sizeof si) return fail(EINVAL);
        std::memcpy(&si, &addr, sizeof si);
        if (si.channel != IPMI_BMC_CHANNEL || si.lun > 3) return fail(EINVAL);
        r.channel = static_cast<uint8_t>(si.channel);
        r.lun = si.lun;
        // The driver keeps these to itself: it owns the message sequence.
        if (req->msg.netfn == 0x06 && (req->msg.cmd == 0x34 || req->msg.cmd == 0x33 || req->msg.cmd == 0x35))
            return fail(EINVAL);
    } else if (addr.addr_type == IPMI_IPMB_ADDR_TYPE || addr.addr_type == IPMI_IPMB_BROADCAST_ADDR_TYPE) {
        ipmi_ipmb_addr ib{};
        if (req->addr_len < sizeof ib) return fail(EINVAL);
        std::memcpy(&ib, &addr, sizeof ib);
        if (ib.channel < 0 || ib.channel >= IPMI_NUM_CHANNELS || ib.lun > 3) return fail(EINVAL);
        r.ipmb = true;
        r.channel = static_cast<uint8_t>(ib.channel);
        r.slaveAddr = ib.slave_addr;
        r.lun = ib.lun;
    } else {
        return fail(EINVAL);
    }
    if (req->msg.data_len > IPMI_MAX_MSG_LENGTH) return fail(EMSGSIZE);
    if (req->msg.data_len > 0 && !req->msg.data) return fail(EFAULT);
    r.netfn = req->msg.netfn;
    r.cmd = req->msg.cmd;
    r.data.assign(req->msg.data, req->msg.data + req->msg.data_len);
    r.msgid = req->msgid;

    State& s = ready();
    if (s.requestsTotal >= s.cfg.maxRequests) die(97, "request limit exceeded");
    const long index = s.requestsSinceClear++;
    ++s.requestsTotal;
    s.lastLine = sim::requestLogText(r) + " ; id=" + std::to_string(r.msgid);
    if (s.logFd >= 0) {
        std::string line = s.lastLine + "\n";
        if (::write(s.logFd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            die(96, "cannot write the request log");
    }

    sim::Reply reply;
    if (s.nowNs / kNsPerSec < sim::silentUntil()) {
        reply = sim::Reply{IPMI_TIMEOUT_COMPLETION_CODE, {}};  // the driver gives up on a silent BMC
    } else {
        reply = sim::answer(s.board, s.cfg.replies, r);
    }
    auto m = s.cfg.mutations.find(index);
    if (m != s.cfg.mutations.end()) reply = sim::mutateReply(reply, m->second, index);
    else if (s.cfg.mutateAll) reply = sim::mutateReply(reply, *s.cfg.mutateAll, index);
    if (s.replyLogFd >= 0) {
        std::string line = sim::replyLogText(reply) + "\n";
        if (::write(s.replyLogFd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            die(96, "cannot write the reply log");
    }

    dev.queue.push_back(Pending{r, reply});
    uint64_t one = 1;
    (void)!::write(dev.efd, &one, sizeof one);
    return 0;
}

// Delivers the oldest reply. The checks come before anything is written to rsp or removed from the
// queue, so a call that fails one of them leaves the message to be received again. The truncating
// form is the exception: it delivers what fits and then returns EMSGSIZE.
int receiveMessage(Device& dev, ipmi_recv* rsp, bool truncate) {
    if (failing("recv")) return fail(EIO);
    if (!rsp) return fail(EFAULT);
    if (dev.queue.empty()) return fail(EAGAIN);
    const Pending& p = dev.queue.front();

    // The sender's address: the BMC, or the IPMB controller that answered.
    ipmi_addr from{};
    unsigned fromLen;
    if (p.req.ipmb) {
        ipmi_ipmb_addr ib{};
        ib.addr_type = IPMI_IPMB_ADDR_TYPE;
        ib.channel = p.req.channel;
        ib.slave_addr = p.req.slaveAddr;
        ib.lun = p.req.lun;
        std::memcpy(&from, &ib, sizeof ib);
        fromLen = sizeof ib;
    } else {
        ipmi_system_interface_addr si{};
        si.addr_type = IPMI_SYSTEM_INTERFACE_ADDR_TYPE;
        si.channel = IPMI_BMC_CHANNEL;
        si.lun = p.req.lun;
        std::memcpy(&from, &si, sizeof si);
        fromLen = sizeof si;
    }
    if (!rsp->addr) return fail(EFAULT);
    if (rsp->addr_len < fromLen) return fail(EINVAL);

    // The completion code is the first byte of the message, so the caller's buffer needs one byte
    // more than the data.
    Bytes body;
    body.push_back(p.reply.cc);
    body.insert(body.end(), p.reply.data.begin(), p.reply.data.end());
    std::size_t len = body.size();
    bool tooLong = len > rsp->msg.data_len;
    if (tooLong && !truncate) return fail(EMSGSIZE);  // left queued, as the driver does
    // For example, a completion code with 5 data bytes makes 6; a buffer of 4 receives the code
    // and the first 3 data bytes, and data_len becomes 4.
    if (tooLong) len = rsp->msg.data_len;
    if (len > 0 && !rsp->msg.data) return fail(EFAULT);

    std::memcpy(rsp->addr, &from, fromLen);
    rsp->addr_len = fromLen;
    rsp->recv_type = IPMI_RESPONSE_RECV_TYPE;
    rsp->msgid = p.req.msgid;
    // A response carries the request's network function with the low bit set: 0x06 is answered as
    // 0x07.
    rsp->msg.netfn = static_cast<unsigned char>(p.req.netfn | 1);
    rsp->msg.cmd = p.req.cmd;
    if (len) std::memcpy(rsp->msg.data, body.data(), len);
    rsp->msg.data_len = static_cast<unsigned short>(len);
    // p refers to the front entry, so it must not be used after this line. The read that follows
    // takes 1 off the eventfd to match the removed reply.
    dev.queue.pop_front();
    uint64_t count;
    (void)!::read(dev.efd, &count, sizeof count);
    // The truncating receive consumes the message and still reports the cut.
    return tooLong ? fail(EMSGSIZE) : 0;
}

// Dispatches the driver's ioctls for one simulated descriptor. An unknown request gets ENOTTY and
// is not forwarded, since the real descriptor underneath is an eventfd.
int deviceIoctl(Device& dev, unsigned long request, void* arg) {
    switch (request) {
        case IPMICTL_SET_GETS_EVENTS_CMD:
            if (failing("setevents")) return fail(EIO);
            if (!arg) return fail(EFAULT);
            dev.getsEvents = *static_cast<int*>(arg);
            return 0;
        case IPMICTL_SET_MY_ADDRESS_CMD:
            if (failing("setaddr")) return fail(EIO);
            if (!arg) return fail(EFAULT);
            dev.myAddr = *static_cast<unsigned*>(arg) & 0xFF;
            return 0;
        case IPMICTL_GET_MY_ADDRESS_CMD:
            if (!arg) return fail(EFAULT);
            *static_cast<unsigned*>(arg) = dev.myAddr;
            return 0;
        case IPMICTL_SEND_COMMAND:
            return sendCommand(dev, static_cast<const ipmi_req*>(arg));
        case IPMICTL_RECEIVE_MSG_TRUNC:
            return receiveMessage(dev, static_cast<ipmi_recv*>(arg), true);
        case IPMICTL_RECEIVE_MSG:
            return receiveMessage(dev, static_cast<ipmi_recv*>(arg), false);
        default:
            return fail(ENOTTY);
    }
}

// ---------------------------------------------------------------- select

// Handles a select whose sets hold only simulated descriptors (returns true
// and the result); anything else is left to the C library, where the
// eventfd's readiness already tells the truth.  timeoutNs < 0: no limit.
bool simSelect(int nfds, fd_set* r, fd_set* w, fd_set* e, int64_t timeoutNs, int& result) {
    // With no device open, the call costs nothing and does not create the state.
    if (!g_state || g_state->devices.empty() || nfds <= 0) return false;
    if (nfds > FD_SETSIZE) nfds = FD_SETSIZE;
    bool anySim = false, anyOther = false;
    for (int fd = 0; fd < nfds; ++fd) {
        bool in = (r && FD_ISSET(fd, r)) || (w && FD_ISSET(fd, w)) || (e && FD_ISSET(fd, e));
        if (!in) continue;
        (device(fd) ? anySim : anyOther) = true;
    }
    if (!anySim) return false;
    // Comes before the mixed case below, so an injected select failure also applies when ordinary
    // descriptors are in the sets.
    if (failing("select")) {
        result = fail(ENOMEM);
        return true;
    }
    if (anyOther) return false;
    fd_set ready;
    FD_ZERO(&ready);
    int count = 0;
    for (int fd = 0; fd < nfds; ++fd) {
        // device(fd) cannot be null here: a set containing any other descriptor has already been
        // handed back above.
        if (r && FD_ISSET(fd, r) && !device(fd)->queue.empty()) {
            FD_SET(fd, &ready);
            ++count;
        }
    }
    // Replies are queued during the send, so none can arrive while waiting. The whole timeout
    // therefore passes on the virtual clock and the result is 0. A zero timeout is a plain poll,
    // and no timeout at all would hang, so it ends the program.
    if (count == 0) {
        if (timeoutNs < 0) die(99, "select on the IPMI device with no reply queued would wait forever");
        advance(timeoutNs);
    }
    // The sets are overwritten only now, because the scans above still need the caller's version.
    // A simulated device is never reported as writable or exceptional.
    if (r) *r = ready;
    if (w) FD_ZERO(w);
    if (e) FD_ZERO(e);
    result = count;
    return true;
}

}  // namespace

// ================================================================ interposers

// ---- open

SIM_EXPORT int sim_open(const char* path, int flags, ...) __asm__("open");
SIM_EXPORT int sim_open64(const char* path, int flags, ...) __asm__("open64");
SIM_EXPORT int sim_openat(int dirfd, const char* path, int flags, ...) __asm__("openat");
SIM_EXPORT int sim_openat64(int dirfd, const char* path, int flags, ...) __asm__("openat64");
// The names ending in _2 are what the C library's fortified headers call when the flags are not a
// compile-time constant and no mode was given; without them such programs would miss the simulated
// device.
SIM_EXPORT int sim_open_2(const char* path, int flags) __asm__("__open_2");
SIM_EXPORT int sim_open64_2(const char* path, int flags) __asm__("__open64_2");
SIM_EXPORT int sim_openat_2(int dirfd, const char* path, int flags) __asm__("__openat_2");
SIM_EXPORT int sim_openat64_2(int dirfd, const char* path, int flags) __asm__("__openat64_2");

// O_CREAT and O_TMPFILE are the flags that carry a mode argument.
#define SIM_MODE_ARG(flags, last)                                       \
    unsigned mode = 0;                                                  \
    if (((flags) & O_CREAT) || ((flags) & O_TMPFILE) == O_TMPFILE) {   \
        va_list ap;                                                     \
        va_start(ap, last);                                             \
        mode = va_arg(ap, unsigned);                                    \
        va_end(ap);                                                     \
    }

int sim_open(const char* path, int flags, ...) {
    // The mode is read only when the flags promise one, as reading an argument that was not passed
    // is undefined. Otherwise 0 is forwarded, which the C library does not use.
    SIM_MODE_ARG(flags, flags);
    if (isDevicePath(path)) return openDevice(path, flags);
    REAL(fn, "open", int (*)(const char*, int, ...));
    return fn(path, flags, mode);
}

int sim_open64(const char* path, int flags, ...) {
    SIM_MODE_ARG(flags, flags);
    if (isDevicePath(path)) return openDevice(path, flags);
    REAL(fn, "open64", int (*)(const char*, int, ...));
    return fn(path, flags, mode);
}

int sim_openat(int dirfd, const char* path, int flags, ...) {
    SIM_MODE_ARG(flags, flags);
    if (isDevicePath(path)) return openDevice(path, flags);
    REAL(fn, "openat", int (*)(int, const char*, int, ...));
    return fn(dirfd, path, flags, mode);
}

int sim_openat64(int dirfd, const char* path, int flags, ...) {
    SIM_MODE_ARG(flags, flags);
    if (isDevicePath(path)) return openDevice(path, flags);
    REAL(fn, "openat64", int (*)(int, const char*, int, ...));
    return fn(dirfd, path, flags, mode);
}

int sim_open_2(const char* path, int flags) {
    if (isDevicePath(path)) return openDevice(path, flags);
    REAL(fn, "__open_2", int (*)(const char*, int));
    return fn(path, flags);
}

int sim_open64_2(const char* path, int flags) {
    if (isDevicePath(path)) return openDevice(path, flags);
    REAL(fn, "__open64_2", int (*)(const char*, int));
    return fn(path, flags);
}

int sim_openat_2(int dirfd, const char* path, int flags) {
    if (isDevicePath(path)) return openDevice(path, flags);
    REAL(fn, "__openat_2", int (*)(int, const char*, int));
    return fn(dirfd, path, flags);
}

int sim_openat64_2(int dirfd, const char* path, int flags) {
    if (isDevicePath(path)) return openDevice(path, flags);
    REAL(fn, "__openat64_2", int (*)(int, const char*, int));
    return fn(dirfd, path, flags);
}

// ---- close

SIM_EXPORT int sim_close(int fd) __asm__("close");
int sim_close(int fd) {
    // The entry goes before the real close, because afterwards the number may be handed out again.
    // Erasing a number that is not in the map does nothing, so ordinary descriptors pass straight
    // through.
    if (g_state) g_state->devices.erase(fd);
    return realClose(fd);
}

// ---- ioctl

SIM_EXPORT int sim_ioctl(int fd, unsigned long request, ...) __asm__("ioctl");
int sim_ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    // Taken as a pointer whatever the request is; for an ordinary descriptor it is passed on
    // unchanged for the driver there to interpret.
    void* arg = va_arg(ap, void*);
    va_end(ap);
    if (Device* dev = device(fd)) return deviceIoctl(*dev, request, arg);
    REAL(fn, "ioctl", int (*)(int, unsigned long, ...));
    return fn(fd, request, arg);
}

// ---- identity

SIM_EXPORT uid_t sim_getuid() __asm__("getuid");
SIM_EXPORT uid_t sim_geteuid() __asm__("geteuid");
uid_t sim_getuid() {
    return static_cast<uid_t>(st().cfg.uid);
}
uid_t sim_geteuid() {
    return static_cast<uid_t>(st().cfg.uid);
}

// ---- clock

SIM_EXPORT time_t sim_time(time_t* out) __asm__("time");
time_t sim_time(time_t* out) {
    time_t t = static_cast<time_t>(st().nowNs / kNsPerSec);
    if (out) *out = t;
    return t;
}

SIM_EXPORT int sim_gettimeofday(struct timeval* tv, void* tz) __asm__("gettimeofday");
int sim_gettimeofday(struct timeval* tv, void* tz) {
    if (tz) std::memset(tz, 0, 2 * sizeof(int));  // struct timezone: UTC, no DST
    if (tv) {
        tv->tv_sec = static_cast<time_t>(st().nowNs / kNsPerSec);
        // The remainder is taken first and then scaled: 5250999999 ns gives 5 s and 250999
        // microseconds, rounded down.
        tv->tv_usec = static_cast<suseconds_t>(st().nowNs % kNsPerSec / 1000);
    }
    return 0;
}

SIM_EXPORT int sim_clock_gettime(clockid_t id, struct timespec* ts) __asm__("clock_gettime");
int sim_clock_gettime(clockid_t id, struct timespec* ts) {
    if (!virtualClock(id)) {
        REAL(fn, "clock_gettime", int (*)(clockid_t, struct timespec*));
        return fn(id, ts);
    }
    if (!ts) return fail(EFAULT);
    ts->tv_sec = static_cast<time_t>(st().nowNs / kNsPerSec);
    ts->tv_nsec = static_cast<long>(st().nowNs % kNsPerSec);
    return 0;
}

SIM_EXPORT unsigned sim_sleep(unsigned sec) __asm__("sleep");
unsigned sim_sleep(unsigned sec) {
    advance(static_cast<int64_t>(sec) * kNsPerSec);
    // A virtual sleep is never cut short by a signal, so no seconds are left over.
    return 0;
}

SIM_EXPORT int sim_usleep(useconds_t usec) __asm__("usleep");
int sim_usleep(useconds_t usec) {
    advance(static_cast<int64_t>(usec) * 1000);
    return 0;
}

SIM_EXPORT int sim_nanosleep(const struct timespec* req, struct timespec* rem) __asm__("nanosleep");
int sim_nanosleep(const struct timespec* req, struct timespec* rem) {
    if (!req) return fail(EFAULT);
    int err = sleepFor(req->tv_sec, req->tv_nsec);
    // nanosleep reports through errno and -1, whereas clock_nanosleep below returns the error
    // number itself; the helpers return a plain number so that both can use them.
    if (err) return fail(err);
    if (rem) rem->tv_sec = 0, rem->tv_nsec = 0;
    return 0;
}

SIM_EXPORT int sim_clock_nanosleep(clockid_t id, int flags, const struct timespec* req, struct timespec* rem)
    __asm__("clock_nanosleep");
int sim_clock_nanosleep(clockid_t id, int flags, const struct timespec* req, struct timespec* rem) {
    if (!req) return EFAULT;
    int err = sleepUntil(id, flags, req->tv_sec, req->tv_nsec);
    if (!err && rem) rem->tv_sec = 0, rem->tv_nsec = 0;
    return err;
}

// ---- select

SIM_EXPORT int sim_select(int nfds, fd_set* r, fd_set* w, fd_set* e, struct timeval* tv) __asm__("select");
int sim_select(int nfds, fd_set* r, fd_set* w, fd_set* e, struct timeval* tv) {
    // -1 stands for a null timeout, meaning wait without limit, as simSelect expects. A timeout of
    // 1 s and 500000 microseconds becomes 1500000000 ns.
    int64_t timeout = tv ? static_cast<int64_t>(tv->tv_sec) * kNsPerSec + static_cast<int64_t>(tv->tv_usec) * 1000 : -1;
    int result = 0;
    if (simSelect(nfds, r, w, e, timeout, result)) return result;
    REAL(fn, "select", int (*)(int, fd_set*, fd_set*, fd_set*, struct timeval*));
    return fn(nfds, r, w, e, tv);
}

SIM_EXPORT int sim_pselect(int nfds, fd_set* r, fd_set* w, fd_set* e, const struct timespec* ts,
                           const sigset_t* mask) __asm__("pselect");
int sim_pselect(int nfds, fd_set* r, fd_set* w, fd_set* e, const struct timespec* ts, const sigset_t* mask) {
    int64_t timeout = ts ? static_cast<int64_t>(ts->tv_sec) * kNsPerSec + ts->tv_nsec : -1;
    int result = 0;
    if (simSelect(nfds, r, w, e, timeout, result)) return result;
    REAL(fn, "pselect", int (*)(int, fd_set*, fd_set*, fd_set*, const struct timespec*, const sigset_t*));
    return fn(nfds, r, w, e, ts, mask);
}

// ---- the 64-bit time interfaces of the 32-bit C library (_TIME_BITS=64)

#if !defined(__LP64__)
namespace {
// Must match the layout the C library uses for 64-bit time on a 32-bit system. The explicit pad
// keeps the size at 16 bytes even where int64_t is aligned to only 4, which would otherwise give
// 12.
struct Timespec64 {
    int64_t tv_sec;
    int32_t tv_nsec;
    int32_t pad;
};
struct Timeval64 {
    int64_t tv_sec;
    int64_t tv_usec;
};
}  // namespace

// A 32-bit program built with 64-bit time calls this symbol in place of time. It and the functions
// below read the same state as their plain counterparts, so both kinds of caller see one clock.
SIM_EXPORT int64_t sim_time64(int64_t* out) __asm__("__time64");
int64_t sim_time64(int64_t* out) {
    int64_t t = st().nowNs / kNsPerSec;
    if (out) *out = t;
    return t;
}

SIM_EXPORT int sim_gettimeofday64(Timeval64* tv, void* tz) __asm__("__gettimeofday64");
int sim_gettimeofday64(Timeval64* tv, void* tz) {
    if (tz) std::memset(tz, 0, 2 * sizeof(int));
    if (tv) {
        tv->tv_sec = st().nowNs / kNsPerSec;
        tv->tv_usec = st().nowNs % kNsPerSec / 1000;
    }
    return 0;
}

SIM_EXPORT int sim_clock_gettime64(clockid_t id, Timespec64* ts) __asm__("__clock_gettime64");
int sim_clock_gettime64(clockid_t id, Timespec64* ts) {
    if (!virtualClock(id)) {
        REAL(fn, "__clock_gettime64", int (*)(clockid_t, Timespec64*));
        return fn(id, ts);
    }
    if (!ts) return fail(EFAULT);
    ts->tv_sec = st().nowNs / kNsPerSec;
    ts->tv_nsec = static_cast<int32_t>(st().nowNs % kNsPerSec);
    ts->pad = 0;
    return 0;
}

SIM_EXPORT int sim_nanosleep64(const Timespec64* req, Timespec64* rem) __asm__("__nanosleep64");
int sim_nanosleep64(const Timespec64* req, Timespec64* rem) {
    if (!req) return fail(EFAULT);
    int err = sleepFor(req->tv_sec, req->tv_nsec);
    if (err) return fail(err);
    if (rem) *rem = Timespec64{0, 0, 0};
    return 0;
}

SIM_EXPORT int sim_clock_nanosleep64(clockid_t id, int flags, const Timespec64* req, Timespec64* rem)
    __asm__("__clock_nanosleep_time64");
int sim_clock_nanosleep64(clockid_t id, int flags, const Timespec64* req, Timespec64* rem) {
    if (!req) return EFAULT;
    int err = sleepUntil(id, flags, req->tv_sec, req->tv_nsec);
    if (!err && rem) *rem = Timespec64{0, 0, 0};
    return err;
}

SIM_EXPORT int sim_select64(int nfds, fd_set* r, fd_set* w, fd_set* e, Timeval64* tv) __asm__("__select64");
int sim_select64(int nfds, fd_set* r, fd_set* w, fd_set* e, Timeval64* tv) {
    int64_t timeout = tv ? tv->tv_sec * kNsPerSec + tv->tv_usec * 1000 : -1;
    int result = 0;
    if (simSelect(nfds, r, w, e, timeout, result)) return result;
    REAL(fn, "__select64", int (*)(int, fd_set*, fd_set*, fd_set*, Timeval64*));
    return fn(nfds, r, w, e, tv);
}

SIM_EXPORT int sim_pselect64(int nfds, fd_set* r, fd_set* w, fd_set* e, const Timespec64* ts, const sigset_t* mask)
    __asm__("__pselect64");
int sim_pselect64(int nfds, fd_set* r, fd_set* w, fd_set* e, const Timespec64* ts, const sigset_t* mask) {
    int64_t timeout = ts ? ts->tv_sec * kNsPerSec + ts->tv_nsec : -1;
    int result = 0;
    if (simSelect(nfds, r, w, e, timeout, result)) return result;
    REAL(fn, "__pselect64", int (*)(int, fd_set*, fd_set*, fd_set*, const Timespec64*, const sigset_t*));
    return fn(nfds, r, w, e, ts, mask);
}

// Behaves as sim_ioctl does; it is needed because programs built with 64-bit time reach ioctl
// under this name.
SIM_EXPORT int sim_ioctl_time64(int fd, unsigned long request, ...) __asm__("__ioctl_time64");
int sim_ioctl_time64(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    if (Device* dev = device(fd)) return deviceIoctl(*dev, request, arg);
    REAL(fn, "__ioctl_time64", int (*)(int, unsigned long, ...));
    return fn(fd, request, arg);
}
#endif

// ================================================================ run-time controls

SIM_EXPORT int bmcsim_control(const char* option) {
    if (!option) return -1;
    State& s = ready();
    std::string text(option);
    auto sp = text.find_first_of(" \t");
    std::string name = text.substr(0, sp);
    std::string value;
    if (sp != std::string::npos) {
        auto start = text.find_first_not_of(" \t", sp);
        if (start != std::string::npos) value = text.substr(start);
    }
    std::string err;
    if (name == "--clear") {
        if (!value.empty()) return -1;
        s.cfg.replies.clear();
        s.cfg.fails.clear();
        s.cfg.mutations.clear();
        s.cfg.mutateAll.reset();
        s.cfg.uid = 0;
        s.cfg.noDevice = false;
        s.cfg.onlyPath.clear();
        s.requestsSinceClear = 0;
        for (auto& [fd, dev] : s.devices) {
            uint64_t count;
            while (!dev.queue.empty()) {
                dev.queue.pop_front();
                (void)!::read(dev.efd, &count, sizeof count);
            }
        }
        sim::holdSilentUntil(0);
        return 0;
    }
    if (name == "--reset-board") {
        if (!value.empty()) return -1;
        loadBoard(s);
        return 0;
    }
    if (name == "--set") {
        sim::Config scratch;
        if (!sim::applyOption(scratch, name, value, err)) return -1;
        for (const auto& [key, bytes] : scratch.sets) s.board.set(key, bytes);
        return 0;
    }
    if (name == "--clock") {
        sim::Config scratch;
        if (!sim::applyOption(scratch, name, value, err)) return -1;
        s.nowNs = scratch.clock * kNsPerSec;
        return 0;
    }
    if (name == "--reply" || name == "--fail" || name == "--mutate" || name == "--mutate-all" || name == "--uid" ||
        name == "--max-requests" || name == "--max-sleep" || name == "--no-device" || name == "--only-path") {
        if (name == "--no-device" && !value.empty()) return -1;
        return sim::applyOption(s.cfg, name, value, err) ? 0 : -1;
    }
    return -1;
}

// Counts the requests accepted since the last --clear. Going through st() and not ready() means
// that asking does not load the board.
SIM_EXPORT long bmcsim_request_count(void) { return st().requestsSinceClear; }

// Copies the latest request's log text, cut to fit and always terminated, and returns its full
// length so a caller can detect the cut: 30 characters into a buffer of 16 copies 15 and returns
// 30. A null buffer just asks for the length, which is 0 before the first request. --clear does
// not erase the text.
SIM_EXPORT int bmcsim_last_request(unsigned char* buf, int size) {
    const std::string& line = st().lastLine;
    if (buf && size > 0) {
        std::size_t n = std::min(line.size(), static_cast<std::size_t>(size - 1));
        std::memcpy(buf, line.data(), n);
        buf[n] = 0;
    }
    return static_cast<int>(line.size());
}
