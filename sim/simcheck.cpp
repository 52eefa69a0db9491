// simcheck: a small IPMI driver client for checking the simulator itself.
// Built for every variant (64-bit, 32-bit, 32-bit with 64-bit time), run
// under bmcsim.
//   simcheck raw NETFN CMD [DATA...]   one request; prints "CC DATA..." (hex)
//   simcheck open                      which device path opens ("none" and errno)
//   simcheck repeat N                  N Get Device ID requests
//   simcheck sleep SECS                sleep(SECS), then print time()
//   simcheck time                      time(), gettimeofday, clock_gettime
//   simcheck uid                       getuid() and geteuid()
//   simcheck suite                     in-process checks through bmcsim_control
//   simcheck walk sel|sdr|fru          reads the whole SEL, SDR repository or
//                                      FRU device as a client does; prints
//                                      what it read
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/ipmi.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Tried in this order by openDevice() and cmdOpen(). suiteClockAndIdentity() opens the first and
// last by name, so a change here must be matched there.
const char* const kPaths[] = {"/dev/ipmi0", "/dev/ipmi/0", "/dev/ipmidev/0"};

// Returns the first descriptor that opens, or -1 with errno left by the last path tried. cmdRaw()
// prints that errno and suiteClockAndIdentity() compares it with ENOENT, so nothing that changes
// errno may come between the loop and the return.
int openDevice() {
    for (const char* p : kPaths) {
        int fd = open(p, O_RDWR);
        if (fd >= 0) return fd;
    }
    return -1;
}

// Sets up the descriptor as a client does before its first request: asynchronous events off, so
// that only replies are queued for it, then 20h as its own slave address. It stops at the first
// ioctl that fails, prints which one, and leaves the descriptor open.
bool setUp(int fd) {
    int events = 0;
    unsigned addr = 0x20;
    if (ioctl(fd, IPMICTL_SET_GETS_EVENTS_CMD, &events) < 0) {
        std::printf("error: setevents: %s\n", std::strerror(errno));
        return false;
    }
    if (ioctl(fd, IPMICTL_SET_MY_ADDRESS_CMD, &addr) < 0) {
        std::printf("error: setaddr: %s\n", std::strerror(errno));
        return false;
    }
    return true;
}

// The ID the next send() will use. Reading it just before a send tells which ID that request
// carries, and suiteDriver() relies on this to match both the reply and the log line.
long g_msgid = 0;

// Sends one request without waiting for the reply. A negative ipmbSa selects the system interface;
// otherwise the request goes to that slave address on IPMB channel 0. The channel argument reaches
// the system interface address alone, where a negative value means IPMI_BMC_CHANNEL. Returns the
// ioctl's result, with errno set when it is -1.
int send(int fd, unsigned char netfn, unsigned char cmd, const Bytes& data, int ipmbSa = -1, short channel = -1) {
    ipmi_system_interface_addr si{};
    si.addr_type = IPMI_SYSTEM_INTERFACE_ADDR_TYPE;
    si.channel = channel < 0 ? IPMI_BMC_CHANNEL : channel;
    ipmi_ipmb_addr ib{};
    ib.addr_type = IPMI_IPMB_ADDR_TYPE;
    ib.channel = 0;
    ib.slave_addr = static_cast<unsigned char>(ipmbSa);
    ipmi_req req{};
    req.addr = ipmbSa >= 0 ? reinterpret_cast<unsigned char*>(&ib) : reinterpret_cast<unsigned char*>(&si);
    // Both address structures take 8 bytes: a 4-byte type, a 2-byte channel, then slave address
    // and LUN, or LUN and padding. One length therefore serves either choice.
    req.addr_len = 8;
    // The counter moves on even when the ioctl fails, so a refused request uses up an ID as well.
    req.msgid = g_msgid++;
    req.msg.netfn = netfn;
    req.msg.cmd = cmd;
    // The message wants a pointer to non-const data, and the copy provides one that lives until
    // the ioctl has returned. An empty request passes null with length 0.
    Bytes copy = data;
    req.msg.data = copy.empty() ? nullptr : copy.data();
    req.msg.data_len = static_cast<unsigned short>(copy.size());
    return ioctl(fd, IPMICTL_SEND_COMMAND, &req);
}

// Returns 1 when a reply is waiting, 0 when the time ran out, -1 when select failed. A negative
// usec waits without limit, 0 only polls. The limit goes into tv_usec with zero seconds, so pass
// less than a million.
int readable(int fd, long usec) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval tv{0, usec};
    int n = select(fd + 1, &set, nullptr, nullptr, usec < 0 ? nullptr : &tv);
    if (n < 0) return -1;
    return FD_ISSET(fd, &set) ? 1 : 0;
}

// Result of one receive ioctl. err keeps errno from the moment of the call, so later library calls
// can't change what is reported; it is 0 on success. Read the reply from buf and addr, not through
// the pointers inside rsp: those are set to the members of the object receive() filled, and a copy
// would keep them unchanged.
struct Received {
    int rc = -1;
    int err = 0;
    ipmi_recv rsp{};
    ipmi_addr addr{};
    unsigned char buf[256] = {};
};

// room is the buffer size told to the driver and must not exceed the 256 bytes of buf; a small
// value lets suiteDriver() provoke EMSGSIZE. After the call rsp.msg.data_len holds the length of
// what was received, no longer the room.
Received receive(int fd, unsigned short room = 100, unsigned long request = IPMICTL_RECEIVE_MSG_TRUNC) {
    Received r;
    r.rsp.addr = reinterpret_cast<unsigned char*>(&r.addr);
    r.rsp.addr_len = sizeof r.addr;
    r.rsp.msg.data = r.buf;
    r.rsp.msg.data_len = room;
    r.rc = ioctl(fd, request, &r.rsp);
    r.err = r.rc < 0 ? errno : 0;
    return r;
}

// Two upper-case digits per byte with single spaces between, so 00h 0Ah gives "00 0A". n bytes
// make 3n-1 characters, which suiteMutate() uses to check reply lengths; n = 0 gives an empty
// string.
std::string hex(const unsigned char* p, std::size_t n) {
    std::string s;
    char b[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02X", p[i]);
        if (i) s += ' ';
        s += b;
    }
    return s;
}

// Reads arguments from index from onward as hex, keeping the low 8 bits of each: "2c" gives 2Ch,
// "1FF" gives FFh. Text that is not a hex number gives 0 instead of an error.
Bytes parseHex(int argc, char** argv, int from) {
    Bytes b;
    for (int i = from; i < argc; ++i) b.push_back(static_cast<unsigned char>(std::strtoul(argv[i], nullptr, 16)));
    return b;
}

// Exit status 2 means too few arguments and 1 that a driver step failed, with the step named in
// the output. A reply with a non-zero completion code still exits with 0, since the code is
// printed as the first byte.
int cmdRaw(int argc, char** argv) {
    if (argc < 4) return 2;
    int fd = openDevice();
    if (fd < 0) {
        std::printf("error: open: %s\n", std::strerror(errno));
        return 1;
    }
    if (!setUp(fd)) return 1;
    Bytes data = parseHex(argc, argv, 4);
    if (send(fd, static_cast<unsigned char>(std::strtoul(argv[2], nullptr, 16)),
             static_cast<unsigned char>(std::strtoul(argv[3], nullptr, 16)), data) < 0) {
        std::printf("error: send: %s\n", std::strerror(errno));
        return 1;
    }
    // Without a time limit readable() can't return 0 here, so anything but 1 is a select error.
    if (readable(fd, -1) != 1) {
        std::printf("error: select: %s\n", std::strerror(errno));
        return 1;
    }
    Received r = receive(fd);
    if (r.rc < 0) {
        std::printf("error: recv: %s\n", std::strerror(r.err));
        return 1;
    }
    std::printf("%s\n", hex(r.buf, r.rsp.msg.data_len).c_str());
    return 0;
}

// Tries the paths itself, where openDevice() would hide the failures, and prints one line for each
// path that fails before the first success. ENOENT is printed by name so that the output does not
// depend on the wording of strerror. The exit status is 0 even when nothing opens.
int cmdOpen() {
    for (const char* p : kPaths) {
        int fd = open(p, O_RDWR);
        if (fd >= 0) {
            std::printf("opened %s\n", p);
            return 0;
        }
        std::printf("%s: %s\n", p, errno == ENOENT ? "ENOENT" : std::strerror(errno));
    }
    std::printf("none\n");
    return 0;
}

// Sends the next request only after the reply to the last has been taken, so at most one is
// outstanding. Any driver failure ends the run with status 1 and no "done" line; completion codes
// are not looked at.
int cmdRepeat(int n) {
    int fd = openDevice();
    if (fd < 0 || !setUp(fd)) return 1;
    for (int i = 0; i < n; ++i) {
        if (send(fd, 0x06, 0x01, {}) < 0 || readable(fd, -1) != 1 || receive(fd).rc < 0) return 1;
    }
    std::printf("done %d\n", n);
    return 0;
}

// One request on an open device: the reply's completion code and data.
struct Answer {
    // Otherwise 0 to 255, which is why this is an int: FFh from the board stays distinct from a
    // driver failure.
    int cc = -1;  // -1: the driver failed
    Bytes data;
};

// Splits the completion code from the rest, so indexes into data are one lower than positions in
// the full reply: "00 51 0F 00" gives cc 0 and data {51, 0F, 00}. A reply without even a
// completion code counts as a driver failure.
Answer ask(int fd, unsigned char netfn, unsigned char cmd, const Bytes& data) {
    Answer a;
    if (send(fd, netfn, cmd, data) < 0 || readable(fd, -1) != 1) return a;
    Received r = receive(fd);
    if (r.rc < 0 || r.rsp.msg.data_len < 1) return a;
    a.cc = r.buf[0];
    a.data.assign(r.buf + 1, r.buf + r.rsp.msg.data_len);
    return a;
}

// Returns 1 so that a walk can report and leave in one statement. A reply refused for its length
// alone prints its own completion code, so "cc 00" here means an answer of unexpected size.
int walkFailed(const char* what, const Answer& a) {
    std::printf("error: %s: %s %02X\n", what, a.cc < 0 ? "driver" : "cc", a.cc < 0 ? 0 : a.cc);
    return 1;
}

// The record count from the info request (SEL or SDR, bytes 1-2 of both),
// then a reservation; false when either fails.
bool countAndReserve(int fd, unsigned char infoCmd, unsigned char reserveCmd, unsigned& count, Answer& reserve) {
    // Failures are printed here, so the callers only have to return 1.
    const Answer info = ask(fd, 0x0A, infoCmd, {});
    if (info.cc != 0 || info.data.size() < 3) {
        walkFailed("info", info);
        return false;
    }
    // Low byte first: data {51, 0F, 00, ...} gives 000Fh, 15 records.
    count = info.data[1] | info.data[2] << 8;
    // The two reservation bytes are left in wire order, and the walks copy them into their
    // requests as they are.
    reserve = ask(fd, 0x0A, reserveCmd, {});
    if (reserve.cc != 0 || reserve.data.size() != 2) {
        walkFailed("reserve", reserve);
        return false;
    }
    return true;
}

// Every entry by its next-record ID, under one reservation: "sel N records, last ID".
int walkSel(int fd) {
    unsigned count = 0;
    Answer reserve;
    if (!countAndReserve(fd, 0x40, 0x42, count, reserve)) return 1;
    // Reservation, record ID, offset, count. ID 0000h asks for the first entry, and a count of FFh
    // from offset 0 for the whole record.
    Bytes request = {reserve.data[0], reserve.data[1], 0x00, 0x00, 0x00, 0xFF};
    unsigned read = 0, last = 0;
    // The count from the info request bounds the loop, so a chain of next IDs that runs in a
    // circle can't keep it going. The next ID is printed at the end, where FFFFh shows that the
    // chain ended together with the count.
    for (; read < count; ++read) {
        const Answer entry = ask(fd, 0x0A, 0x43, request);
        // 18 bytes are the next record ID (2) followed by the 16-byte record, whose own ID comes
        // first. That makes data[0..1] the ID to ask for next and data[2..3] the ID just read.
        if (entry.cc != 0 || entry.data.size() != 18) return walkFailed("SEL entry", entry);
        last = entry.data[2] | entry.data[3] << 8;
        request[2] = entry.data[0];
        request[3] = entry.data[1];
    }
    std::printf("sel %u records, last %04X, next %02X%02X\n", read, last, request[3], request[2]);
    return 0;
}

// Each record's header, then its body in 16-byte pieces under the
// reservation: "sdr N records, B bytes".
int walkSdr(int fd) {
    unsigned count = 0;
    Answer reserve;
    if (!countAndReserve(fd, 0x20, 0x22, count, reserve)) return 1;
    unsigned char idLow = 0, idHigh = 0;
    unsigned read = 0, bytes = 0;
    for (; read < count; ++read) {
        // Five bytes from offset 0 are the record header. With the next ID in front the data is 7
        // bytes long, and data[6] is the header's last byte, the length of the body that follows.
        const Answer header = ask(fd, 0x0A, 0x23, {reserve.data[0], reserve.data[1], idLow, idHigh, 0x00, 0x05});
        if (header.cc != 0 || header.data.size() != 7) return walkFailed("SDR header", header);
        const unsigned length = header.data[6];
        // A body of 33h (51) bytes is read at offsets 5, 21, 37 and 53 in pieces of 16, 16, 16 and
        // 3. The length is one byte, so the highest offset used is 245, which still fits the
        // one-byte field. A body of length 0 needs no read.
        for (unsigned offset = 5; offset < 5 + length; offset += 16) {
            const unsigned piece = 5 + length - offset < 16 ? 5 + length - offset : 16;
            const Answer body = ask(fd, 0x0A, 0x23,
                                    {reserve.data[0], reserve.data[1], idLow, idHigh, static_cast<unsigned char>(offset),
                                     static_cast<unsigned char>(piece)});
            // Each piece comes with the next record ID in front, hence the 2. A board that cancels
            // the reservation during the walk answers C5h, which ends the walk here.
            if (body.cc != 0 || body.data.size() != 2 + piece) return walkFailed("SDR body", body);
        }
        bytes += 5 + length;
        // Moved on only after the body has been read, because the pieces must name the same record
        // as the header did.
        idLow = header.data[0];
        idHigh = header.data[1];
    }
    std::printf("sdr %u records, %u bytes\n", read, bytes);
    return 0;
}

// The device size, then every byte in 32-byte reads: "fru B bytes, sum S".
int walkFru(int fd) {
    const Answer info = ask(fd, 0x0A, 0x10, {0x00});
    if (info.cc != 0 || info.data.size() != 3) return walkFailed("FRU info", info);
    // The size is 16 bits, low byte first, so an offset below it always fits the two offset bytes
    // of the read request.
    const unsigned size = info.data[0] | info.data[1] << 8;
    unsigned offset = 0, sum = 0;
    while (offset < size) {
        // The last read asks only for what is left: 100 bytes are asked for as 32, 32, 32 and 4.
        const unsigned char want = size - offset < 32 ? static_cast<unsigned char>(size - offset) : 32;
        const Answer piece = ask(fd, 0x0A, 0x11,
                                 {0x00, static_cast<unsigned char>(offset & 0xFF), static_cast<unsigned char>(offset >> 8), want});
        // The first data byte is the number of bytes that follow, and the two must agree. A count
        // of 0 is refused because offset would then never advance and the loop would not end.
        if (piece.cc != 0 || piece.data.empty() || piece.data[0] == 0 || piece.data.size() != 1u + piece.data[0])
            return walkFailed("FRU read", piece);
        for (std::size_t i = 1; i < piece.data.size(); ++i) sum += piece.data[i];
        // Advances by what was delivered, not by what was asked for, so a device that returns
        // shorter pieces is still read without gaps.
        offset += piece.data[0];
    }
    std::printf("fru %u bytes, sum %u\n", offset, sum);
    return 0;
}

// The device is opened before the word is looked at, so an unknown one gives status 2 only if the
// device could be set up, and 1 otherwise.
int cmdWalk(const std::string& what) {
    int fd = openDevice();
    if (fd < 0 || !setUp(fd)) return 1;
    if (what == "sel") return walkSel(fd);
    if (what == "sdr") return walkSdr(fd);
    if (what == "fru") return walkFru(fd);
    return 2;
}

// Prints whole seconds from time(), gettimeofday(), CLOCK_REALTIME and CLOCK_MONOTONIC, in that
// order. The casts to long long let one format serve both 32-bit and 64-bit time_t.
int cmdTime() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    timespec rt{}, mono{};
    clock_gettime(CLOCK_REALTIME, &rt);
    clock_gettime(CLOCK_MONOTONIC, &mono);
    std::printf("%lld %lld %lld %lld\n", static_cast<long long>(time(nullptr)), static_cast<long long>(tv.tv_sec),
                static_cast<long long>(rt.tv_sec), static_cast<long long>(mono.tv_sec));
    return 0;
}

// ---------------------------------------------------------------- suite

int g_failures = 0;
// Counts a failure and carries on, so one broken step can bring further failures after it. The
// condition is evaluated once, which matters because many checks send a request. Commas in the
// condition must stand inside parentheses; braces alone don't protect them from the preprocessor.
#define CHECK(cond)                                                               \
    do {                                                                          \
        if (!(cond)) {                                                            \
            std::printf("FAIL %s:%d: %s\n", __FILE__, __LINE__, #cond);           \
            ++g_failures;                                                         \
        }                                                                         \
    } while (0)

using ControlFn = int (*)(const char*);
using CountFn = long (*)();
using LastFn = int (*)(unsigned char*, int);
// These three pointers are null until cmdSuite() has looked them up, so the suite functions may
// run only after its check. The suite treats a control() result of 0 as accepted and -1 as
// refused.
ControlFn control;
CountFn requestCount;
LastFn lastRequest;

// The most recent request as bmcsim logs it, for example "06 01 ; id=7". The buffer is read as a C
// string, so the text must end with a null byte.
std::string last() {
    unsigned char buf[512];
    lastRequest(buf, sizeof buf);
    return reinterpret_cast<char*>(buf);
}

// One exchange; "CC DATA..." or "error: step errno".
std::string exchange(int fd, unsigned char netfn, unsigned char cmd, const Bytes& data, int ipmbSa = -1) {
    // An error text never looks like hex bytes, so a driver failure shows up as an ordinary
    // mismatch in the caller's comparison. On success the reply has been taken off the queue,
    // which leaves it ready for the next exchange.
    if (send(fd, netfn, cmd, data, ipmbSa) < 0) return std::string("error: send ") + std::strerror(errno);
    if (readable(fd, -1) != 1) return std::string("error: select ") + std::strerror(errno);
    Received r = receive(fd);
    if (r.rc < 0) return std::string("error: recv ") + std::strerror(r.err);
    return hex(r.buf, r.rsp.msg.data_len);
}

void suiteDriver(int fd) {
    // Nothing queued: not readable, and a receive says EAGAIN.
    CHECK(readable(fd, 0) == 0);
    Received none = receive(fd);
    CHECK(none.rc == -1 && none.err == EAGAIN);

    // A reply becomes readable only once sent, and carries the driver's fields.
    const long id = g_msgid;
    // id was read before this call, and send() uses the counter before raising it, so id is the
    // number of this request.
    CHECK(send(fd, 0x06, 0x01, {}) == 0);
    CHECK(readable(fd, 0) == 1);
    Received r = receive(fd);
    CHECK(r.rc == 0);
    CHECK(r.rsp.recv_type == IPMI_RESPONSE_RECV_TYPE);
    CHECK(r.rsp.msgid == id);
    // A response carries the request's netfn plus one: 06h is answered with 07h.
    CHECK(r.rsp.msg.netfn == 0x07);
    CHECK(r.rsp.msg.cmd == 0x01);
    CHECK(r.addr.addr_type == IPMI_SYSTEM_INTERFACE_ADDR_TYPE && r.addr.channel == IPMI_BMC_CHANNEL);
    CHECK(r.rsp.addr_len == sizeof(ipmi_system_interface_addr));
    CHECK(hex(r.buf, r.rsp.msg.data_len) == "00 20 01 01 73 02 BF A2 5B 00 31 09 00 00 00 00");
    CHECK(readable(fd, 0) == 0);
    CHECK(last() == "06 01 ; id=" + std::to_string(id));

    // Too small a buffer: the truncating receive copies what fits, consumes
    // the message and reports EMSGSIZE; the plain receive leaves it queued.
    CHECK(send(fd, 0x06, 0x37, {}) == 0);
    // The reply is 17 bytes, a completion code and 16 of data, so room for 4 cuts it. The EAGAIN
    // two checks further on proves that the message was consumed all the same.
    Received cut = receive(fd, 4);
    CHECK(cut.rc == -1 && cut.err == EMSGSIZE);
    CHECK(cut.rsp.msg.data_len == 4 && hex(cut.buf, 4) == "00 30 35 30");
    CHECK(receive(fd).err == EAGAIN);
    CHECK(send(fd, 0x06, 0x37, {}) == 0);
    // Same request and room, but with the plain receive. The following receive with normal room
    // must then still find all 17 bytes, and it also empties the queue for the next step.
    Received keep = receive(fd, 4, IPMICTL_RECEIVE_MSG);
    CHECK(keep.rc == -1 && keep.err == EMSGSIZE);
    Received whole = receive(fd);
    CHECK(whole.rc == 0 && whole.rsp.msg.data_len == 17);

    // Address checks of the driver.
    CHECK(send(fd, 0x06, 0x01, {}, -1, 0) == -1 && errno == EINVAL);
    CHECK(send(fd, 0x06, 0x34, {0x00}) == -1 && errno == EINVAL);  // the driver owns Send Message
    // A refused send must not leave a reply in the queue.
    CHECK(readable(fd, 0) == 0);

    // IPMB: the log line names the slave address; the reply comes from it.
    CHECK(control("--reply ipmb 2C 2E C8 => 00 57 01 00") == 0);
    CHECK(send(fd, 0x2E, 0xC8, {0x57, 0x01, 0x00}, 0x2C) == 0);
    // rfind with position 0 is a prefix test; the request ID at the end of the line is left out of
    // the comparison.
    CHECK(last().rfind("ipmb 2C 2E C8 57 01 00 ; id=", 0) == 0);
    Received ib = receive(fd);
    CHECK(ib.rc == 0 && ib.addr.addr_type == IPMI_IPMB_ADDR_TYPE);
    CHECK(reinterpret_cast<ipmi_ipmb_addr*>(&ib.addr)->slave_addr == 0x2C);
    CHECK(hex(ib.buf, ib.rsp.msg.data_len) == "00 57 01 00");
    // The same command through the system interface is not matched by it.
    CHECK(exchange(fd, 0x2E, 0xC8, {0x57, 0x01, 0x00}) == "C1");
    CHECK(control("--clear") == 0);
}

void suiteLookup(int fd) {
    // Successive replies, the last repeating; the more specific override wins.
    CHECK(control("--reply 06 01 => 00 AA | C1") == 0);
    CHECK(exchange(fd, 0x06, 0x01, {}) == "00 AA");
    CHECK(exchange(fd, 0x06, 0x01, {}) == "C1");
    CHECK(exchange(fd, 0x06, 0x01, {}) == "C1");
    // The override with the data byte 81h is set before the shorter one. Request 06 38 81 01 must
    // still get 00 02, which shows that the longer match beats the later one; between equals, the
    // later wins.
    CHECK(control("--reply 06 38 81 => 00 02") == 0);
    CHECK(control("--reply 06 38 => 00 01") == 0);
    CHECK(exchange(fd, 0x06, 0x38, {0x81, 0x01}) == "00 02");
    CHECK(exchange(fd, 0x06, 0x38, {0x01, 0x01}) == "00 01");
    CHECK(control("--reply 06 38 => 00 03") == 0);  // later, equally specific
    CHECK(exchange(fd, 0x06, 0x38, {0x01, 0x01}) == "00 03");
    CHECK(control("--reply 06 01 => 00") == 0);
    CHECK(exchange(fd, 0x06, 0x01, {}) == "00");
    CHECK(control("--clear") == 0);
    // Clearing also sets the request count back to 0, and the count checked further down starts
    // from here.
    CHECK(requestCount() == 0);

    // Handlers, and C1h for what nobody answers.
    CHECK(exchange(fd, 0x06, 0x01, {}) == "00 20 01 01 73 02 BF A2 5B 00 31 09 00 00 00 00");
    CHECK(exchange(fd, 0x06, 0x04, {}) == "00 55 00");
    CHECK(exchange(fd, 0x06, 0x38, {0x81, 0x01}) == "00 01 97 14 03 00 00 00 00");
    CHECK(exchange(fd, 0x06, 0x38, {0x01, 0x01}) == "00 01 17 14 00 00 00 00 00");
    CHECK(exchange(fd, 0x06, 0x38, {0x82, 0x01}) == "CC");
    CHECK(exchange(fd, 0x06, 0x38, {0x81}) == "C7");
    CHECK(exchange(fd, 0x30, 0x82, {0x40}) == "00 04");
    // Reads a value (00), writes 01 to it and reads it back. The change stays in the board, and
    // the read after the board reset below must find 00 again.
    CHECK(exchange(fd, 0x30, 0xA0, {0x35, 0x00}) == "00 00");
    CHECK(exchange(fd, 0x30, 0xA0, {0x35, 0x01, 0x01}) == "00");
    CHECK(exchange(fd, 0x30, 0xA0, {0x35, 0x00}) == "00 01");
    CHECK(exchange(fd, 0x3F, 0x77, {}) == "C1");
    // One for each exchange since the count was 0, the C1h answer included. An exchange added
    // above has to be added here too.
    CHECK(requestCount() == 11);
    // Quoted text is stored as its characters: "0501RO" comes back as 30 35 30 31 52 4F.
    CHECK(control("--set guid=\"0501RO\"") == 0);
    CHECK(exchange(fd, 0x06, 0x37, {}) == "00 30 35 30 31 52 4F");
    CHECK(control("--reset-board") == 0);
    CHECK(exchange(fd, 0x30, 0xA0, {0x35, 0x00}) == "00 00");
    // Malformed control lines are refused with -1: an unknown option, a reply without "=>", a
    // setting without "=".
    CHECK(control("--bogus") == -1);
    CHECK(control("--reply 06 01 00") == -1);
    CHECK(control("--set nokey") == -1);
    CHECK(control("--clear") == 0);
}

void suiteMutate(int fd) {
    // The number before the colon is the request's index since the last clear, starting at 0, so
    // the exchanges below must keep their order. Against the normal 16-byte reply, "short" drops
    // the last byte, "half" leaves 8, "cc" leaves the given code alone and "empty" leaves only the
    // 00.
    CHECK(control("--mutate 0:short") == 0);
    CHECK(control("--mutate 1:half") == 0);
    CHECK(control("--mutate 2:cc:D4") == 0);
    CHECK(control("--mutate 3:empty") == 0);
    CHECK(control("--mutate 4:long") == 0);
    CHECK(control("--mutate 5:random:7") == 0);
    CHECK(exchange(fd, 0x06, 0x01, {}) == "00 20 01 01 73 02 BF A2 5B 00 31 09 00 00 00");
    CHECK(exchange(fd, 0x06, 0x01, {}) == "00 20 01 01 73 02 BF A2");
    CHECK(exchange(fd, 0x06, 0x01, {}) == "D4");
    CHECK(exchange(fd, 0x06, 0x01, {}) == "00");
    std::string lng = exchange(fd, 0x06, 0x01, {});
    // 100 bytes make 299 characters. That is exactly the default room of receive(); one byte more
    // would come back as EMSGSIZE.
    CHECK(lng.size() == 100 * 3 - 1 && lng.rfind("00 0B 30 55", 0) == 0);
    std::string rnd = exchange(fd, 0x06, 0x01, {});
    CHECK(rnd.rfind("00", 0) == 0);
    CHECK(exchange(fd, 0x06, 0x01, {}).size() == 16 * 3 - 1);  // request 6: untouched
    // The same seed and index give the same bytes.
    CHECK(control("--clear") == 0);
    CHECK(control("--mutate 5:random:7") == 0);
    // Uses up indexes 0 to 4 so that the next request has index 5 again, as in the first run.
    for (int i = 0; i < 5; ++i) exchange(fd, 0x06, 0x01, {});
    CHECK(exchange(fd, 0x06, 0x01, {}) == rnd);
    CHECK(control("--clear") == 0);
    CHECK(control("--mutate-all short") == 0);
    CHECK(exchange(fd, 0x06, 0x04, {}) == "00 55");
    CHECK(exchange(fd, 0x06, 0x04, {}) == "00 55");
    CHECK(exchange(fd, 0x3F, 0x77, {}) == "C1");  // an empty reply stays empty
    CHECK(control("--mutate bad") == -1);
    CHECK(control("--clear") == 0);
}

void suiteFailures(int fd) {
    CHECK(control("--fail send") == 0);
    CHECK(send(fd, 0x06, 0x01, {}) == -1);
    CHECK(control("--clear") == 0);
    CHECK(control("--fail select") == 0);
    // The send succeeds and queues a reply, and only the wait fails, so the reply is still there
    // until the clear.
    CHECK(send(fd, 0x06, 0x01, {}) == 0);
    CHECK(readable(fd, -1) == -1);
    CHECK(control("--clear") == 0);  // also drops the queued reply
    CHECK(control("--fail recv") == 0);
    CHECK(send(fd, 0x06, 0x01, {}) == 0);
    // A failing receive must not affect select: the reply is still reported as waiting.
    CHECK(readable(fd, -1) == 1);
    CHECK(receive(fd).rc == -1);
    CHECK(control("--clear") == 0);
    CHECK(control("--fail setevents") == 0);
    int zero = 0;
    unsigned addr = 0x20;
    // The two ioctls are called directly because setUp() stops at the first failure. This way the
    // one that was not told to fail is seen to work.
    CHECK(ioctl(fd, IPMICTL_SET_GETS_EVENTS_CMD, &zero) == -1);
    CHECK(ioctl(fd, IPMICTL_SET_MY_ADDRESS_CMD, &addr) == 0);
    CHECK(control("--clear") == 0);
    CHECK(control("--fail setaddr") == 0);
    CHECK(ioctl(fd, IPMICTL_SET_MY_ADDRESS_CMD, &addr) == -1);
    CHECK(ioctl(fd, IPMICTL_SET_GETS_EVENTS_CMD, &zero) == 0);
    CHECK(control("--fail nonsense") == -1);
    CHECK(control("--clear") == 0);
    // Exact again only if every failure is off and no reply from the steps above is still queued.
    CHECK(exchange(fd, 0x06, 0x04, {}) == "00 55 00");
}

void suiteClockAndIdentity() {
    CHECK(control("--uid 1000") == 0);
    CHECK(getuid() == 1000 && geteuid() == 1000);
    CHECK(control("--clear") == 0);  // back to root, not to the real ids
    CHECK(getuid() == 0 && geteuid() == 0);

    // From here each step adds to the virtual time: 5 s gives ...005, 1.5 s gives ...006.5, 0.5 s
    // gives ...007. The expected values build on one another, so a step added or removed shifts
    // all that follow.
    CHECK(control("--clock 1798200000") == 0);
    CHECK(time(nullptr) == 1798200000);
    sleep(5);
    CHECK(time(nullptr) == 1798200005);
    usleep(1500000);
    timeval tv{};
    gettimeofday(&tv, nullptr);
    CHECK(tv.tv_sec == 1798200006 && tv.tv_usec == 500000);
    timespec ns{0, 500000000};
    CHECK(nanosleep(&ns, nullptr) == 0);
    timespec rt{}, mono{};
    clock_gettime(CLOCK_REALTIME, &rt);
    clock_gettime(CLOCK_MONOTONIC, &mono);
    CHECK(rt.tv_sec == 1798200007 && rt.tv_nsec == 0);
    CHECK(mono.tv_sec == rt.tv_sec && mono.tv_nsec == rt.tv_nsec);
    // An absolute deadline: from ...007 the sleep takes 3 seconds and ends at ...010, not 10
    // seconds or more later.
    timespec abs{1798200010, 0};
    CHECK(clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &abs, nullptr) == 0);
    CHECK(time(nullptr) == 1798200010);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    CHECK(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
              .count() == 1798200012);
    // tv_nsec must stay below one billion. The call must fail without moving the clock, which the
    // check of ...012.25 after the select confirms.
    timespec bad{0, 1000000000};
    CHECK(nanosleep(&bad, nullptr) == -1 && errno == EINVAL);
    // A select on the device with a time limit and nothing queued takes the
    // time on the virtual clock.
    int fd = openDevice();
    CHECK(readable(fd, 250000) == 0);
    clock_gettime(CLOCK_REALTIME, &rt);
    CHECK(rt.tv_sec == 1798200012 && rt.tv_nsec == 250000000);
    close(fd);

    // After a Cold Reset the BMC stays silent for bmc.downtime seconds: the
    // driver times every request out meanwhile.
    fd = openDevice();
    // Two bytes, low byte first: 0A 00 is 10 seconds.
    CHECK(control("--set bmc.downtime=0A 00") == 0);
    CHECK(exchange(fd, 0x06, 0x02, {}) == "00");
    CHECK(exchange(fd, 0x06, 0x01, {}) == "C3");
    // 9 of the 10 seconds have passed, so the next request still times out (C3h). The one-second
    // sleep after it completes the downtime.
    sleep(9);
    CHECK(exchange(fd, 0x06, 0x04, {}) == "C3");
    sleep(1);
    CHECK(exchange(fd, 0x06, 0x04, {}) == "00 55 00");
    CHECK(control("--reset-board") == 0);
    close(fd);

    // Which paths open can change at run time too.
    CHECK(control("--no-device") == 0);
    // openDevice() leaves the errno of the last path, so this check sees ENOENT for that one.
    CHECK(openDevice() == -1 && errno == ENOENT);
    CHECK(control("--clear") == 0);
    CHECK(control("--only-path /dev/ipmidev/0") == 0);
    CHECK(open("/dev/ipmi0", O_RDWR) == -1 && errno == ENOENT);
    fd = open("/dev/ipmidev/0", O_RDWR);
    CHECK(fd >= 0);
    close(fd);
    CHECK(control("--clear") == 0);
}

// One exchange per row: the request and the reply it must get.
struct Exchange {
    unsigned char netfn;
    unsigned char cmd;
    Bytes data;
    // The full reply as exchange() formats it, completion code first, or just the code for an
    // error.
    const char* want;
};

// Rows run in order against the same board, so a row may rely on what an earlier one changed. A
// mismatch is printed with its request instead of through CHECK, which would give the same source
// line for every row; the remaining rows still run.
void checkRows(int fd, const char* what, const std::vector<Exchange>& rows) {
    for (const Exchange& row : rows) {
        const std::string got = exchange(fd, row.netfn, row.cmd, row.data);
        if (got != row.want) {
            std::printf("FAIL %s: %02X %02X %s: got \"%s\", want \"%s\"\n", what, row.netfn, row.cmd,
                        hex(row.data.data(), row.data.size()).c_str(), got.c_str(), row.want);
            ++g_failures;
        }
    }
}

void suiteSelReservation(int fd) {
    // The reset also restarts the reservation numbers, so the first one handed out is 0001h. The
    // later steps count on from it.
    CHECK(control("--reset-board") == 0);
    CHECK(exchange(fd, 0x0A, 0x42, {}) == "00 01 00");
    // Request bytes are reservation, record ID, offset and count, each 16-bit value low byte
    // first; the reply is the next record ID and then the bytes read. Offset 02h, count 04h on
    // record 0001h gives 02 0D C2 ED. Offset 0Ch with count 08h gives only the 4 bytes left of 16,
    // and offset 10h lies past the end (C9h).
    checkRows(fd, "reading under reservation 0001h",
              {
                  // A whole record needs no reservation; 0010h bytes from offset 0 are the whole record.
                  {0x0A, 0x43, {0x00, 0x00, 0x00, 0x00, 0x00, 0xFF}, "00 02 00 01 00 02 0D C2 ED 65 20 00 04 01 01 01 59 5A 55"},
                  {0x0A, 0x43, {0x01, 0x00, 0x00, 0x00, 0x00, 0xFF}, "00 02 00 01 00 02 0D C2 ED 65 20 00 04 01 01 01 59 5A 55"},
                  {0x0A, 0x43, {0x00, 0x00, 0x01, 0x00, 0x00, 0x10}, "00 02 00 01 00 02 0D C2 ED 65 20 00 04 01 01 01 59 5A 55"},
                  // A partial read needs the current reservation.
                  {0x0A, 0x43, {0x00, 0x00, 0x01, 0x00, 0x02, 0x04}, "C5"},
                  {0x0A, 0x43, {0x00, 0x00, 0x01, 0x00, 0x00, 0x04}, "C5"},
                  {0x0A, 0x43, {0x01, 0x00, 0x01, 0x00, 0x02, 0x04}, "00 02 00 02 0D C2 ED"},
                  {0x0A, 0x43, {0x01, 0x00, 0x01, 0x00, 0x0C, 0x08}, "00 02 00 01 59 5A 55"},
                  {0x0A, 0x43, {0x01, 0x00, 0x01, 0x00, 0x10, 0x01}, "C9"},
                  // A reservation that is not the current one is refused even for a whole record.
                  {0x0A, 0x43, {0x02, 0x00, 0x01, 0x00, 0x00, 0xFF}, "C5"},
                  // The last entry, one by a record ID out of order, one that is not there.
                  {0x0A, 0x43, {0x00, 0x00, 0xFF, 0xFF, 0x00, 0xFF}, "00 FF FF 0F 00 02 68 58 2E 6B 20 00 04 09 94 EF 04 FF FF"},
                  {0x0A, 0x43, {0x01, 0x00, 0x34, 0x12, 0x00, 0x02}, "00 0F 00 34 12"},
                  {0x0A, 0x43, {0x00, 0x00, 0x99, 0x00, 0x00, 0xFF}, "CB"},
                  {0x0A, 0x43, {0x00, 0x00, 0x01, 0x00, 0x00}, "C7"},
                  // What the operation support byte (0Bh: delete, reserve, allocation) promises.
                  {0x0A, 0x40, {}, "00 51 0F 00 00 F0 68 58 2E 6B 80 1A E1 65 0B"},
                  {0x0A, 0x41, {}, "00 00 08 10 00 F1 07 F1 07 01"},
                  {0x0A, 0x45, {}, "C1"},  // partial add: not promised, not answered
              });

    // A new reservation cancels the old one.
    CHECK(exchange(fd, 0x0A, 0x42, {}) == "00 02 00");
    checkRows(fd, "after a new reservation",
              {
                  {0x0A, 0x43, {0x01, 0x00, 0x01, 0x00, 0x02, 0x04}, "C5"},
                  {0x0A, 0x43, {0x02, 0x00, 0x01, 0x00, 0x02, 0x04}, "00 02 00 02 0D C2 ED"},
              });

    // An add cancels it; the BMC gives the entry the next ID and its clock,
    // and the free space shrinks by one record.
    CHECK(control("--clock 1798300000") == 0);
    // The ID AA AA and the zero time stamp in the request are placeholders that the BMC replaces,
    // here with 0010h and the current clock.
    CHECK(exchange(fd, 0x0A, 0x44, {0xAA, 0xAA, 0x02, 0, 0, 0, 0, 0x20, 0x00, 0x04, 0x01, 0x05, 0x01, 0x57, 0x00, 0x00}) ==
          "00 10 00");
    // The count goes from 15 to 16 and the free space from F000h to EFF0h, 16 bytes less. The
    // former last entry 000Fh now names 0010h as its next instead of FFFFh.
    checkRows(fd, "after an add",
              {
                  {0x0A, 0x43, {0x02, 0x00, 0x01, 0x00, 0x02, 0x04}, "C5"},
                  {0x0A, 0x43, {0x00, 0x00, 0x0F, 0x00, 0x00, 0xFF}, "00 10 00 0F 00 02 68 58 2E 6B 20 00 04 09 94 EF 04 FF FF"},
                  {0x0A, 0x43, {0x00, 0x00, 0x10, 0x00, 0x00, 0xFF}, "00 FF FF 10 00 02 60 E1 2F 6B 20 00 04 01 05 01 57 00 00"},
                  {0x0A, 0x40, {}, "00 51 10 00 F0 EF 60 E1 2F 6B 80 1A E1 65 0B"},
                  {0x0A, 0x41, {}, "00 00 08 10 00 F0 07 F0 07 01"},
              });

    // A delete needs the current reservation and cancels it.
    CHECK(exchange(fd, 0x0A, 0x42, {}) == "00 03 00");
    // Entries keep their IDs when one goes: after 0005h is deleted, 0004h names 0006h as next. The
    // reservation that allowed the delete is spent, so using it a second time gives C5h.
    checkRows(fd, "delete",
              {
                  {0x0A, 0x46, {0x02, 0x00, 0x05, 0x00}, "C5"},
                  {0x0A, 0x46, {0x03, 0x00, 0x05, 0x00}, "00 05 00"},
                  {0x0A, 0x43, {0x03, 0x00, 0x04, 0x00, 0x00, 0x02}, "C5"},
                  {0x0A, 0x43, {0x00, 0x00, 0x04, 0x00, 0x00, 0xFF}, "00 06 00 04 00 02 38 F4 0D 6B 20 00 04 05 AA 6F 00 FF FF"},
                  {0x0A, 0x43, {0x00, 0x00, 0x05, 0x00, 0x00, 0xFF}, "CB"},
                  {0x0A, 0x40, {}, "00 51 0F 00 00 F0 60 E1 2F 6B 60 E1 2F 6B 0B"},
                  {0x0A, 0x46, {0x03, 0x00, 0x06, 0x00}, "C5"},
              });

    // So does a clear, which empties the log; the next entry starts it again.
    CHECK(exchange(fd, 0x0A, 0x42, {}) == "00 04 00");
    // Clearing gives back 15 records of 16 bytes, so the free space rises from F000h to F0F0h. The
    // E0h record added afterwards keeps all its bytes as sent, unlike the 02h record above, whose
    // time stamp the BMC filled in.
    checkRows(fd, "clear",
              {
                  {0x0A, 0x47, {0x03, 0x00, 'C', 'L', 'R', 0xAA}, "C5"},
                  {0x0A, 0x47, {0x04, 0x00, 'C', 'L', 'R', 0xAA}, "00 01"},
                  {0x0A, 0x47, {0x04, 0x00, 'C', 'L', 'R', 0x00}, "C5"},
                  {0x0A, 0x43, {0x00, 0x00, 0x00, 0x00, 0x00, 0xFF}, "CB"},
                  {0x0A, 0x40, {}, "00 51 00 00 F0 F0 60 E1 2F 6B 60 E1 2F 6B 0B"},
                  {0x0A, 0x41, {}, "00 00 08 10 00 00 08 00 08 01"},
                  {0x0A, 0x44, {0, 0, 0xE0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, "00 01 00"},
                  {0x0A, 0x43, {0x00, 0x00, 0x00, 0x00, 0x00, 0xFF}, "00 FF FF 01 00 E0 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D"},
              });

    // Changes made behind the handlers (a run-time set) are seen at once.
    CHECK(control("--set sel.rec.00002 = 07 00 02 00 00 00 00 20 00 04 01 01 01 00 00 00") == 0);
    CHECK(exchange(fd, 0x0A, 0x43, {0x00, 0x00, 0x01, 0x00, 0x00, 0xFF}) ==
          "00 07 00 01 00 E0 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D");
    // Only the completion code, version and count are compared here; the sizes and time stamps
    // after them are left out.
    CHECK(exchange(fd, 0x0A, 0x40, {}).rfind("00 51 02 00", 0) == 0);
    CHECK(control("--reset-board") == 0);
    CHECK(exchange(fd, 0x0A, 0x43, {0x00, 0x00, 0x00, 0x00, 0x00, 0xFF}) ==
          "00 02 00 01 00 02 0D C2 ED 65 20 00 04 01 01 01 59 5A 55");
    // After the reset, record 1234h must be found again in its place before 000Fh.
    CHECK(exchange(fd, 0x0A, 0x43, {0x00, 0x00, 0x34, 0x12, 0x00, 0xFF}) ==
          "00 0F 00 34 12 02 3C 57 2E 6B 20 00 04 CE 93 6F 07 FF FF");
    CHECK(control("--clear") == 0);
}

void suiteSdrReservation(int fd) {
    CHECK(control("--reset-board") == 0);
    CHECK(exchange(fd, 0x0A, 0x22, {}) == "00 01 00");
    // The request layout is that of the SEL reads. FFh returns the whole record: 0011h has a
    // 5-byte header whose last byte, 0Bh, announces the 11 bytes after it. The info reply gives
    // 11h (17) records and 1000h bytes free.
    checkRows(fd, "SDR reads",
              {
                  // From offset 0 no reservation is needed, further in the current one.
                  {0x0A, 0x23, {0x00, 0x00, 0x00, 0x00, 0x00, 0x05}, "00 02 00 01 00 51 01 33"},
                  {0x0A, 0x23, {0x00, 0x00, 0x11, 0x00, 0x00, 0xFF}, "00 FF FF 11 00 51 C0 0B 57 01 00 0D 01 2C 60 17 18 19 1A"},
                  {0x0A, 0x23, {0x00, 0x00, 0x01, 0x00, 0x05, 0x03}, "C5"},
                  {0x0A, 0x23, {0x01, 0x00, 0x01, 0x00, 0x05, 0x03}, "00 02 00 20 00 01"},
                  {0x0A, 0x23, {0x02, 0x00, 0x01, 0x00, 0x00, 0x05}, "C5"},
                  {0x0A, 0x23, {0x00, 0x00, 0x12, 0x00, 0x00, 0x05}, "CB"},
                  {0x0A, 0x20, {}, "00 51 11 00 00 10 00 00 00 00 00 00 00 00 2A"},
              });
    // An added record takes the ID after the last and cancels the reservation.
    CHECK(control("--clock 1798300000") == 0);
    // The length byte must match the data: 03h with three bytes after the header is accepted, 04h
    // with the same three is refused with C7h. The 8-byte record lowers the free space from 1000h
    // to 0FF8h.
    checkRows(fd, "SDR add",
              {
                  {0x0A, 0x24, {0x00, 0x00, 0x51, 0xC0, 0x03, 0x4C, 0x1C, 0x00}, "00 12 00"},
                  {0x0A, 0x24, {0x00, 0x00, 0x51, 0xC0, 0x04, 0x4C, 0x1C, 0x00}, "C7"},
                  {0x0A, 0x23, {0x01, 0x00, 0x01, 0x00, 0x05, 0x03}, "C5"},
                  {0x0A, 0x23, {0x00, 0x00, 0x11, 0x00, 0x00, 0x02}, "00 12 00 11 00"},
                  {0x0A, 0x23, {0x00, 0x00, 0x12, 0x00, 0x00, 0xFF}, "00 FF FF 12 00 51 C0 03 4C 1C 00"},
                  {0x0A, 0x20, {}, "00 51 12 00 F8 0F 60 E1 2F 6B 00 00 00 00 2A"},
              });
    // The reservation number is 0001h again after the add cancelled the first, whereas the SEL
    // goes on counting. The delete below uses this number.
    CHECK(exchange(fd, 0x0A, 0x22, {}) == "00 01 00");
    // The reply names the deleted record. The delete also cancels the reservation, makes 0011h the
    // last record again and brings the free space back to 1000h.
    checkRows(fd, "SDR delete",
              {
                  {0x0A, 0x26, {0x01, 0x00, 0x12, 0x00}, "00 12 00"},
                  {0x0A, 0x23, {0x01, 0x00, 0x11, 0x00, 0x02, 0x01}, "C5"},
                  {0x0A, 0x23, {0x00, 0x00, 0x11, 0x00, 0x00, 0x02}, "00 FF FF 11 00"},
                  {0x0A, 0x20, {}, "00 51 11 00 00 10 60 E1 2F 6B 60 E1 2F 6B 2A"},
              });
    CHECK(control("--reset-board") == 0);
    CHECK(control("--clear") == 0);
}

// What a general client asks of any BMC that advertises a chassis and LAN.
void suiteStandardCommands(int fd) {
    CHECK(control("--reset-board") == 0);
    // Several rows depend on the one before. LAN parameter 0 is set to 1, a second attempt gets
    // 81h while it is held, and setting it to 2 frees it, so the next read gives 00. Power down
    // changes the chassis status from 21h to 20h and power up changes it back. The boot flags are
    // read back as they were set.
    checkRows(fd, "channels, LAN, chassis, self test, boot flags",
              {
                  {0x06, 0x42, {0x0E}, "00 0F 0C 05 00 F2 1B 00 FF FF"},
                  {0x06, 0x42, {0x0F}, "00 0F 0C 05 00 F2 1B 00 FF FF"},
                  {0x06, 0x42, {0x01}, "00 01 04 01 80 F2 1B 00 00 00"},
                  {0x06, 0x42, {0x00}, "00 00 01 01 00 F2 1B 00 00 00"},
                  {0x06, 0x42, {0x02}, "CC"},
                  {0x06, 0x42, {}, "C7"},
                  {0x06, 0x41, {0x01, 0x80}, "00 02 04"},
                  {0x06, 0x41, {0x01, 0x40}, "00 02 04"},
                  {0x06, 0x41, {0x0E, 0x80}, "00 02 04"},
                  {0x06, 0x41, {0x01, 0x00}, "CC"},
                  {0x06, 0x41, {0x05, 0x40}, "CC"},
                  {0x0C, 0x02, {0x01, 0x00, 0x00, 0x00}, "00 11 00"},
                  {0x0C, 0x02, {0x01, 0x01, 0x00, 0x00}, "00 11 17"},
                  {0x0C, 0x02, {0x01, 0x99, 0x00, 0x00}, "80"},
                  {0x0C, 0x01, {0x01, 0x01, 0x15}, "82"},
                  {0x0C, 0x01, {0x01, 0x00, 0x01}, "00"},
                  {0x0C, 0x01, {0x01, 0x00, 0x01}, "81"},
                  {0x0C, 0x02, {0x01, 0x00, 0x00, 0x00}, "00 11 01"},
                  {0x0C, 0x01, {0x01, 0x00, 0x02}, "00"},
                  {0x0C, 0x02, {0x01, 0x00, 0x00, 0x00}, "00 11 00"},
                  {0x0C, 0x01, {0x01, 0x00, 0x03}, "CC"},
                  {0x00, 0x01, {}, "00 21 00 40"},
                  {0x00, 0x02, {0x00}, "00"},  // power down
                  {0x00, 0x01, {}, "00 20 00 40"},
                  {0x00, 0x02, {0x01}, "00"},  // power up
                  {0x00, 0x01, {}, "00 21 00 40"},
                  {0x00, 0x01, {0x00}, "C7"},
                  {0x06, 0x04, {}, "00 55 00"},
                  {0x00, 0x08, {0x05, 0x80, 0x04, 0x00, 0x00, 0x00}, "00"},
                  {0x00, 0x09, {0x05, 0x00, 0x00}, "00 01 05 80 04 00 00 00"},
                  {0x00, 0x09, {0x03, 0x00, 0x00}, "80"},
                  {0x3F, 0x77, {}, "C1"},
              });
    CHECK(control("--reset-board") == 0);
    CHECK(control("--clear") == 0);
}

int cmdSuite() {
    // The functions are looked up in the running process rather than linked, so this program also
    // starts without the simulator. dlsym then returns null and the suite ends with a message
    // instead of calling through a null pointer.
    control = reinterpret_cast<ControlFn>(dlsym(RTLD_DEFAULT, "bmcsim_control"));
    requestCount = reinterpret_cast<CountFn>(dlsym(RTLD_DEFAULT, "bmcsim_request_count"));
    lastRequest = reinterpret_cast<LastFn>(dlsym(RTLD_DEFAULT, "bmcsim_last_request"));
    if (!control || !requestCount || !lastRequest) {
        std::printf("FAIL: not running under bmcsim\n");
        return 1;
    }
    int fd = openDevice();
    if (fd < 0 || !setUp(fd)) {
        std::printf("FAIL: no device\n");
        return 1;
    }
    // The parts share this descriptor and one board, so each clears its overrides and leaves the
    // queue empty for the next. suiteDriver() goes first because it begins by checking for an
    // empty queue; suiteClockAndIdentity() opens descriptors of its own.
    suiteDriver(fd);
    suiteLookup(fd);
    suiteMutate(fd);
    suiteFailures(fd);
    suiteSelReservation(fd);
    suiteSdrReservation(fd);
    suiteStandardCommands(fd);
    suiteClockAndIdentity();
    std::printf("%s (%d failures)\n", g_failures ? "FAILED" : "passed", g_failures);
    // Any number of failures gives status 1, so a script can rely on the exit status without
    // reading the output.
    return g_failures ? 1 : 0;
}

}  // namespace

// Status 2 means wrong usage: no mode, an unknown one, or a wrong number of arguments for
// "repeat", "sleep" or "walk", which then match no branch and reach the last return.
int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string mode = argv[1];
    if (mode == "raw") return cmdRaw(argc, argv);
    if (mode == "open") return cmdOpen();
    if (mode == "repeat" && argc == 3) return cmdRepeat(std::atoi(argv[2]));
    if (mode == "sleep" && argc == 3) {
        // Under a virtual clock the time printed next should be later by these seconds without any
        // real waiting. Text that is not a number counts as 0.
        sleep(static_cast<unsigned>(std::atoi(argv[2])));
        std::printf("%lld\n", static_cast<long long>(time(nullptr)));
        return 0;
    }
    if (mode == "time") return cmdTime();
    if (mode == "uid") {
        std::printf("%u %u\n", static_cast<unsigned>(getuid()), static_cast<unsigned>(geteuid()));
        return 0;
    }
    if (mode == "suite") return cmdSuite();
    if (mode == "walk" && argc == 3) return cmdWalk(argv[2]);
    return 2;
}
