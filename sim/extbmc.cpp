// bmcext: the simulated BMC behind a virtual machine's KCS interface.  The
// emulator's external-BMC device connects to a unix socket; bmcext answers
// the framed requests that arrive there from the same board files, reply
// overrides and handlers as the preload library, so that a program in the
// guest talks to the same BMC through the real kernel driver.
//
// Besides the product's requests it answers the driver's own: those it sends
// while binding (identity, channels, global enables) and the message-queue
// plumbing behind an IPMB request (Send Message, Get Message Flags, Get
// Message).  Cases are told apart by a marker request the guest sends before
// and after each one; each case then has its own board and log.
#include "simcore.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#ifndef BMCSIM_DEFAULT_BOARD
#define BMCSIM_DEFAULT_BOARD "sim/boards/default.board"
#endif

namespace {

using sim::Bytes;

constexpr const char kUsage[] =
    "usage: bmcext --socket PATH --out DIR [--board FILE] [--plan FILE]\n"
    "Serves a virtual machine's external BMC on the unix socket PATH.\n"
    "  --socket PATH  listen here (an old socket file is replaced)\n"
    "  --out DIR      request logs and final states: startup.log, driver.log,\n"
    "                 N.log and N.state for the case numbered N\n"
    "  --board FILE   board for the driver's start-up (default: " BMCSIM_DEFAULT_BOARD ")\n"
    "  --plan FILE    the cases: a line \"case N\", then its options (--board, --set, --reply)\n";

// Frame bytes on the socket.
constexpr uint8_t kMsgEnd = 0xA0;
constexpr uint8_t kCtlEnd = 0xA1;
constexpr uint8_t kEscape = 0xAA;
constexpr uint8_t kEscapeBit = 0x10;
// Control frames the BMC sends.
constexpr uint8_t kCtlAttentionOff = 0x00;
constexpr uint8_t kCtlAttention = 0x01;
constexpr uint8_t kCtlAttentionIrq = 0x02;

// The message-queue and event commands of the system interface.
constexpr uint8_t kNetfnApp = 0x06;
constexpr uint8_t kSetGlobalEnables = 0x2E;
constexpr uint8_t kGetGlobalEnables = 0x2F;
constexpr uint8_t kClearMessageFlags = 0x30;
constexpr uint8_t kGetMessageFlags = 0x31;
constexpr uint8_t kGetMessage = 0x33;
constexpr uint8_t kSendMessage = 0x34;
constexpr uint8_t kReadEventBuffer = 0x35;
constexpr uint8_t kCcQueueEmpty = 0x80;
constexpr uint8_t kCcTimeout = 0xC3;
constexpr uint8_t kGlobalReceiveIrq = 0x01;

// The guest's case marker: an OEM request whose data starts with this tag,
// then the case number (least significant byte first) and 00h (begin) or
// 01h (end).  The reply echoes number and phase.
constexpr uint8_t kMarkerNetfn = 0x36;
constexpr uint8_t kMarkerCmd = 0x7A;
constexpr uint8_t kMarkerTag[] = {'v', 'n', 'c', 's'};

struct Bmc {
    std::string outDir;
    std::map<long, sim::Config> plan;  // by case number
    sim::Config cfg;  // the current case's (or the start-up board's)
    sim::Board board;
    long current = -1;  // case number; -1 before the first marker
    bool inCase = false;
    std::ofstream caseLog;
    std::ofstream startupLog;
    std::ofstream driverLog;
    std::deque<Bytes> messages;  // Get Message replies waiting
    uint8_t globalEnables = 0x00;
    int conn = -1;
};

// The handlers' clock moves as the preload's does: only while the program
// sleeps.  Seen from here a sleep is a pause between requests much longer
// than the emulated driver needs for one (a few milliseconds each); the
// pauses add up and whole seconds of them count.
constexpr int64_t kNsPerSec = 1000000000LL;
constexpr int64_t kSleepGapNs = 250000000LL;
int64_t g_clockBase = sim::kDefaultClock;
int64_t g_sleptNs = 0;
int64_t g_lastRequestNs = 0;

int64_t monotonicNs() {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * kNsPerSec + now.tv_nsec;
}

int64_t caseClock() { return g_clockBase + g_sleptNs / kNsPerSec; }

void restartClock(int64_t base) {
    g_clockBase = base;
    g_sleptNs = 0;
    g_lastRequestNs = monotonicNs();
}

void requestArrived() {
    const int64_t now = monotonicNs();
    if (now - g_lastRequestNs > kSleepGapNs) g_sleptNs += now - g_lastRequestNs;
    g_lastRequestNs = now;
}

[[noreturn]] void die(const std::string& msg) {
    std::fprintf(stderr, "bmcext: %s\n", msg.c_str());
    std::exit(2);
}

bool loadSetup(const sim::Config& cfg, sim::Board& board, std::string& err) {
    sim::Board fresh;
    if (!sim::loadBoardFile(cfg.boardPath, fresh, err)) return false;
    for (const auto& [key, value] : cfg.sets) fresh.set(key, value);
    board = fresh;
    return true;
}

bool readPlan(const std::string& path, std::map<long, sim::Config>& plan, std::string& err) {
    std::ifstream in(path);
    if (!in) {
        err = "cannot read the plan " + path;
        return false;
    }
    std::string line;
    sim::Config* current = nullptr;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (line.empty() || line[0] == '#') continue;
        auto sp = line.find(' ');
        std::string name = line.substr(0, sp);
        std::string value = sp == std::string::npos ? "" : line.substr(sp + 1);
        if (name == "case") {
            char* end = nullptr;
            long n = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end || n < 0 || n > 0xFFFF || plan.count(n)) {
                err = path + ":" + std::to_string(lineNo) + ": bad or repeated case number";
                return false;
            }
            current = &plan[n];
            current->boardPath = BMCSIM_DEFAULT_BOARD;
            continue;
        }
        if (!current || (name != "--board" && name != "--set" && name != "--reply")) {
            err = path + ":" + std::to_string(lineNo) + ": expected case N, --board, --set or --reply";
            return false;
        }
        std::string optErr;
        if (!sim::applyOption(*current, name, value, optErr)) {
            err = path + ":" + std::to_string(lineNo) + ": " + optErr;
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------- framing

void sendFrame(Bmc& bmc, const Bytes& body, uint8_t end) {
    Bytes wire;
    for (uint8_t b : body) {
        if (b == kMsgEnd || b == kCtlEnd || b == kEscape) {
            wire.push_back(kEscape);
            wire.push_back(static_cast<uint8_t>(b | kEscapeBit));
        } else {
            wire.push_back(b);
        }
    }
    wire.push_back(end);
    std::size_t done = 0;
    while (done < wire.size()) {
        ssize_t n = ::write(bmc.conn, wire.data() + done, wire.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the emulator went away; the read loop notices
        done += static_cast<std::size_t>(n);
    }
}

uint8_t checksum(const Bytes& bytes, std::size_t from, std::size_t to) {
    uint8_t sum = 0;
    for (std::size_t i = from; i < to; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
    return static_cast<uint8_t>(-sum);
}

void sendResponse(Bmc& bmc, uint8_t seq, uint8_t netfn, uint8_t lun, uint8_t cmd, const sim::Reply& reply) {
    Bytes body{seq, static_cast<uint8_t>(((netfn | 1) << 2) | lun), cmd, reply.cc};
    body.insert(body.end(), reply.data.begin(), reply.data.end());
    body.push_back(checksum(body, 0, body.size()));
    sendFrame(bmc, body, kMsgEnd);
}

void sendControl(Bmc& bmc, uint8_t code) { sendFrame(bmc, Bytes{code}, kCtlEnd); }

// ---------------------------------------------------------------- logs and cases

void logTo(std::ofstream& log, const std::string& line) {
    log << line << '\n';
    log.flush();
}

void logRequest(Bmc& bmc, const sim::Request& r) {
    const std::string line = sim::requestLogText(r);
    if (bmc.inCase) logTo(bmc.caseLog, line);
    else if (bmc.current < 0) logTo(bmc.startupLog, line);
    else logTo(bmc.driverLog, "between cases: " + line);
}

void logPlumbing(Bmc& bmc, const sim::Request& r) {
    if (bmc.current < 0) logTo(bmc.startupLog, sim::requestLogText(r));
    else logTo(bmc.driverLog, "case " + std::to_string(bmc.current) + ": " + sim::requestLogText(r));
}

void endCase(Bmc& bmc) {
    if (!bmc.inCase) return;
    bmc.caseLog.close();
    std::ofstream state(bmc.outDir + "/" + std::to_string(bmc.current) + ".state", std::ios::trunc);
    state << sim::formatBoard(bmc.board);
    bmc.inCase = false;
}

// The reply to a marker: 00h with the number and phase echoed, CCh for a
// case the plan does not hold.
sim::Reply marker(Bmc& bmc, const sim::Request& r) {
    const std::size_t tagSize = sizeof kMarkerTag;
    long n = r.data[tagSize] | (r.data[tagSize + 1] << 8);
    uint8_t phase = r.data[tagSize + 2];
    endCase(bmc);
    if (phase == 0) {
        auto it = bmc.plan.find(n);
        if (it == bmc.plan.end()) {
            logTo(bmc.driverLog, "marker for case " + std::to_string(n) + ", which the plan does not hold");
            return sim::Reply{sim::kCcInvalidDataField, {}};
        }
        std::string err;
        if (!loadSetup(it->second, bmc.board, err)) {
            logTo(bmc.driverLog, "case " + std::to_string(n) + ": " + err);
            return sim::Reply{sim::kCcInvalidDataField, {}};
        }
        bmc.cfg = it->second;
        bmc.current = n;
        bmc.inCase = true;
        bmc.caseLog.open(bmc.outDir + "/" + std::to_string(n) + ".log", std::ios::trunc);
        bmc.messages.clear();
        sim::holdSilentUntil(0);
        restartClock(bmc.cfg.clock);
    }
    return sim::Reply{0x00, {r.data[tagSize], r.data[tagSize + 1], phase}};
}

bool isMarker(const sim::Request& r) {
    return r.netfn == kMarkerNetfn && r.cmd == kMarkerCmd && r.data.size() == sizeof kMarkerTag + 3 &&
           std::equal(std::begin(kMarkerTag), std::end(kMarkerTag), r.data.begin());
}

// What a request gets from the board, as the preload answers it.
sim::Reply serve(Bmc& bmc, const sim::Request& r) {
    logRequest(bmc, r);
    if (sim::currentTime() < sim::silentUntil()) return sim::Reply{kCcTimeout, {}};
    return sim::answer(bmc.board, bmc.cfg.replies, r);
}

// ---------------------------------------------------------------- the message queue

// Send Message data: channel, then the IPMB frame rsSA, netFn/rsLUN,
// checksum, rqSA, rqSeq/rqLUN, cmd, data..., checksum.  The answer is
// queued for Get Message as channel, then the IPMB response without its
// leading rqSA: netFn/rqLUN, checksum, rsSA, rqSeq/rsLUN, cmd, cc, data...,
// checksum.
sim::Reply sendMessage(Bmc& bmc, const sim::Request& outer) {
    const Bytes& d = outer.data;
    std::size_t at = 1;
    if (d.size() >= 2 && d[1] == 0x00) at = 2;  // broadcast: a zero byte before the frame
    if (d.size() < at + 7) return sim::Reply{sim::kCcReqDataLenInvalid, {}};
    sim::Request r;
    r.ipmb = true;
    r.channel = d[0] & 0x0F;
    r.slaveAddr = d[at];
    r.netfn = d[at + 1] >> 2;
    r.lun = d[at + 1] & 3;
    const uint8_t rqSA = d[at + 3];
    const uint8_t rqSeqLun = d[at + 4];
    r.cmd = d[at + 5];
    r.data.assign(d.begin() + static_cast<long>(at) + 6, d.end() - 1);

    const bool silent = sim::currentTime() < sim::silentUntil();
    sim::Reply inner = serve(bmc, r);
    if (silent) return inner;  // a restarting BMC takes no message: the driver sees the timeout at once

    Bytes msg{r.channel, static_cast<uint8_t>(((r.netfn | 1) << 2) | (rqSeqLun & 3)), 0};
    msg[2] = static_cast<uint8_t>(-(rqSA + msg[1]));
    const std::size_t bodyStart = msg.size();
    msg.push_back(r.slaveAddr);
    msg.push_back(static_cast<uint8_t>((rqSeqLun & 0xFC) | r.lun));
    msg.push_back(r.cmd);
    msg.push_back(inner.cc);
    msg.insert(msg.end(), inner.data.begin(), inner.data.end());
    msg.push_back(checksum(msg, bodyStart, msg.size()));
    bmc.messages.push_back(msg);
    return sim::Reply{0x00, {}};
}

// The driver's own requests; false for anything the board answers.
bool plumbing(Bmc& bmc, const sim::Request& r, sim::Reply& reply) {
    if (r.netfn != kNetfnApp) return false;
    switch (r.cmd) {
        case kSetGlobalEnables:
            if (r.data.size() != 1) reply.cc = sim::kCcReqDataLenInvalid;
            else bmc.globalEnables = r.data[0];
            return true;
        case kGetGlobalEnables:
            reply.data = {bmc.globalEnables};
            return true;
        case kClearMessageFlags:
            if (!r.data.empty() && (r.data[0] & 0x01)) bmc.messages.clear();
            return true;
        case kGetMessageFlags:
            reply.data = {static_cast<uint8_t>(bmc.messages.empty() ? 0x00 : 0x01)};
            return true;
        case kGetMessage:
            if (bmc.messages.empty()) {
                reply.cc = kCcQueueEmpty;
                return true;
            }
            reply.data = bmc.messages.front();
            bmc.messages.pop_front();
            return true;
        case kReadEventBuffer:
            reply.cc = kCcQueueEmpty;
            return true;
        default:
            return false;
    }
}

void handleRequest(Bmc& bmc, const Bytes& frame) {
    if (frame.size() < 4 || checksum(frame, 0, frame.size()) != 0) {
        logTo(bmc.driverLog, "dropped a malformed frame: " + sim::hexLine(frame));
        return;
    }
    requestArrived();
    const uint8_t seq = frame[0];
    sim::Request r;
    r.channel = 0x0F;
    r.netfn = frame[1] >> 2;
    r.lun = frame[1] & 3;
    r.cmd = frame[2];
    r.data.assign(frame.begin() + 3, frame.end() - 1);

    const bool hadMessages = !bmc.messages.empty();
    sim::Reply reply;
    if (isMarker(r)) {
        reply = marker(bmc, r);
    } else if (r.netfn == kNetfnApp && r.cmd == kSendMessage) {
        logPlumbing(bmc, r);
        reply = sendMessage(bmc, r);
    } else if (plumbing(bmc, r, reply)) {
        logPlumbing(bmc, r);
    } else {
        reply = serve(bmc, r);
    }
    // Attention tells the driver a message waits; it fetches it with Get
    // Message Flags and Get Message, and the flag drops with the queue.  It
    // goes up before the reply that queued the message: raised after it, the
    // driver may already be idle and miss it until its IPMB retry timer
    // sends the request again.
    if (!hadMessages && !bmc.messages.empty())
        sendControl(bmc, (bmc.globalEnables & kGlobalReceiveIrq) ? kCtlAttentionIrq : kCtlAttention);
    sendResponse(bmc, seq, r.netfn, r.lun, r.cmd, reply);
    if (hadMessages && bmc.messages.empty()) sendControl(bmc, kCtlAttentionOff);
}

// Reads frames until the emulator hangs up.
void serveConnection(Bmc& bmc) {
    Bytes frame;
    bool escaped = false;
    uint8_t buf[4096];
    while (true) {
        ssize_t n = ::read(bmc.conn, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        for (ssize_t i = 0; i < n; ++i) {
            uint8_t b = buf[i];
            if (escaped) {
                frame.push_back(static_cast<uint8_t>(b & ~kEscapeBit));
                escaped = false;
            } else if (b == kEscape) {
                escaped = true;
            } else if (b == kMsgEnd) {
                handleRequest(bmc, frame);
                frame.clear();
            } else if (b == kCtlEnd) {
                // The emulator's version and capabilities: nothing to answer.
                logTo(bmc.driverLog, "control from the emulator: " + sim::hexLine(frame));
                frame.clear();
            } else {
                frame.push_back(b);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string socketPath, planPath;
    Bmc bmc;
    bmc.cfg.boardPath = BMCSIM_DEFAULT_BOARD;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (i + 1 >= argc) die("option " + a + " needs a value or is unknown (bmcext --help)");
        std::string v = argv[++i];
        if (a == "--socket") socketPath = v;
        else if (a == "--out") bmc.outDir = v;
        else if (a == "--board") bmc.cfg.boardPath = v;
        else if (a == "--plan") planPath = v;
        else die("unknown option " + a + " (bmcext --help)");
    }
    if (socketPath.empty() || bmc.outDir.empty()) die("--socket and --out are needed (bmcext --help)");
    std::string err;
    if (!planPath.empty() && !readPlan(planPath, bmc.plan, err)) die(err);
    if (!loadSetup(bmc.cfg, bmc.board, err)) die(err);
    bmc.startupLog.open(bmc.outDir + "/startup.log", std::ios::trunc);
    bmc.driverLog.open(bmc.outDir + "/driver.log", std::ios::trunc);
    if (!bmc.startupLog || !bmc.driverLog) die("cannot write into " + bmc.outDir);
    sim::setClockSource(caseClock);
    restartClock(bmc.cfg.clock);
    signal(SIGPIPE, SIG_IGN);

    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof addr.sun_path) die("socket path too long: " + socketPath);
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) die("cannot make a socket");
    ::unlink(socketPath.c_str());
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 1) != 0)
        die("cannot listen on " + socketPath + ": " + std::strerror(errno));
    // One emulator, one connection: its end ends the run.
    do {
        bmc.conn = accept(listener, nullptr, nullptr);
    } while (bmc.conn < 0 && errno == EINTR);
    if (bmc.conn < 0) die("accept failed");
    serveConnection(bmc);
    endCase(bmc);
    ::close(bmc.conn);
    ::close(listener);
    ::unlink(socketPath.c_str());
    return 0;
}
