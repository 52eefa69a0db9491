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

const char* const kPaths[] = {"/dev/ipmi0", "/dev/ipmi/0", "/dev/ipmidev/0"};

int openDevice() {
    for (const char* p : kPaths) {
        int fd = open(p, O_RDWR);
        if (fd >= 0) return fd;
    }
    return -1;
}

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

long g_msgid = 0;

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
    req.addr_len = 8;
    req.msgid = g_msgid++;
    req.msg.netfn = netfn;
    req.msg.cmd = cmd;
    Bytes copy = data;
    req.msg.data = copy.empty() ? nullptr : copy.data();
    req.msg.data_len = static_cast<unsigned short>(copy.size());
    return ioctl(fd, IPMICTL_SEND_COMMAND, &req);
}

int readable(int fd, long usec) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval tv{0, usec};
    int n = select(fd + 1, &set, nullptr, nullptr, usec < 0 ? nullptr : &tv);
    if (n < 0) return -1;
    return FD_ISSET(fd, &set) ? 1 : 0;
}

struct Received {
    int rc = -1;
    int err = 0;
    ipmi_recv rsp{};
    ipmi_addr addr{};
    unsigned char buf[256] = {};
};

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

Bytes parseHex(int argc, char** argv, int from) {
    Bytes b;
    for (int i = from; i < argc; ++i) b.push_back(static_cast<unsigned char>(std::strtoul(argv[i], nullptr, 16)));
    return b;
}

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

int cmdRepeat(int n) {
    int fd = openDevice();
    if (fd < 0 || !setUp(fd)) return 1;
    for (int i = 0; i < n; ++i) {
        if (send(fd, 0x06, 0x01, {}) < 0 || readable(fd, -1) != 1 || receive(fd).rc < 0) return 1;
    }
    std::printf("done %d\n", n);
    return 0;
}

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
ControlFn control;
CountFn requestCount;
LastFn lastRequest;

std::string last() {
    unsigned char buf[512];
    lastRequest(buf, sizeof buf);
    return reinterpret_cast<char*>(buf);
}

// One exchange; "CC DATA..." or "error: step errno".
std::string exchange(int fd, unsigned char netfn, unsigned char cmd, const Bytes& data, int ipmbSa = -1) {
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
    CHECK(send(fd, 0x06, 0x01, {}) == 0);
    CHECK(readable(fd, 0) == 1);
    Received r = receive(fd);
    CHECK(r.rc == 0);
    CHECK(r.rsp.recv_type == IPMI_RESPONSE_RECV_TYPE);
    CHECK(r.rsp.msgid == id);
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
    Received cut = receive(fd, 4);
    CHECK(cut.rc == -1 && cut.err == EMSGSIZE);
    CHECK(cut.rsp.msg.data_len == 4 && hex(cut.buf, 4) == "00 30 35 30");
    CHECK(receive(fd).err == EAGAIN);
    CHECK(send(fd, 0x06, 0x37, {}) == 0);
    Received keep = receive(fd, 4, IPMICTL_RECEIVE_MSG);
    CHECK(keep.rc == -1 && keep.err == EMSGSIZE);
    Received whole = receive(fd);
    CHECK(whole.rc == 0 && whole.rsp.msg.data_len == 17);

    // Address checks of the driver.
    CHECK(send(fd, 0x06, 0x01, {}, -1, 0) == -1 && errno == EINVAL);
    CHECK(send(fd, 0x06, 0x34, {0x00}) == -1 && errno == EINVAL);  // the driver owns Send Message
    CHECK(readable(fd, 0) == 0);

    // IPMB: the log line names the slave address; the reply comes from it.
    CHECK(control("--reply ipmb 2C 2E C8 => 00 57 01 00") == 0);
    CHECK(send(fd, 0x2E, 0xC8, {0x57, 0x01, 0x00}, 0x2C) == 0);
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
    CHECK(control("--reply 06 38 81 => 00 02") == 0);
    CHECK(control("--reply 06 38 => 00 01") == 0);
    CHECK(exchange(fd, 0x06, 0x38, {0x81, 0x01}) == "00 02");
    CHECK(exchange(fd, 0x06, 0x38, {0x01, 0x01}) == "00 01");
    CHECK(control("--reply 06 38 => 00 03") == 0);  // later, equally specific
    CHECK(exchange(fd, 0x06, 0x38, {0x01, 0x01}) == "00 03");
    CHECK(control("--reply 06 01 => 00") == 0);
    CHECK(exchange(fd, 0x06, 0x01, {}) == "00");
    CHECK(control("--clear") == 0);
    CHECK(requestCount() == 0);

    // Handlers, and C1h for what nobody answers.
    CHECK(exchange(fd, 0x06, 0x01, {}) == "00 20 01 01 73 02 BF A2 5B 00 31 09 00 00 00 00");
    CHECK(exchange(fd, 0x06, 0x04, {}) == "00 55 00");
    CHECK(exchange(fd, 0x06, 0x38, {0x81, 0x01}) == "00 01 97 14 03 00 00 00 00");
    CHECK(exchange(fd, 0x06, 0x38, {0x01, 0x01}) == "00 01 17 14 00 00 00 00 00");
    CHECK(exchange(fd, 0x06, 0x38, {0x82, 0x01}) == "CC");
    CHECK(exchange(fd, 0x06, 0x38, {0x81}) == "C7");
    CHECK(exchange(fd, 0x30, 0x82, {0x40}) == "00 04");
    CHECK(exchange(fd, 0x30, 0xA0, {0x35, 0x00}) == "00 00");
    CHECK(exchange(fd, 0x30, 0xA0, {0x35, 0x01, 0x01}) == "00");
    CHECK(exchange(fd, 0x30, 0xA0, {0x35, 0x00}) == "00 01");
    CHECK(exchange(fd, 0x3F, 0x77, {}) == "C1");
    CHECK(requestCount() == 11);
    CHECK(control("--set guid=\"0501RO\"") == 0);
    CHECK(exchange(fd, 0x06, 0x37, {}) == "00 30 35 30 31 52 4F");
    CHECK(control("--reset-board") == 0);
    CHECK(exchange(fd, 0x30, 0xA0, {0x35, 0x00}) == "00 00");
    CHECK(control("--bogus") == -1);
    CHECK(control("--reply 06 01 00") == -1);
    CHECK(control("--set nokey") == -1);
    CHECK(control("--clear") == 0);
}

void suiteMutate(int fd) {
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
    CHECK(lng.size() == 100 * 3 - 1 && lng.rfind("00 0B 30 55", 0) == 0);
    std::string rnd = exchange(fd, 0x06, 0x01, {});
    CHECK(rnd.rfind("00", 0) == 0);
    CHECK(exchange(fd, 0x06, 0x01, {}).size() == 16 * 3 - 1);  // request 6: untouched
    // The same seed and index give the same bytes.
    CHECK(control("--clear") == 0);
    CHECK(control("--mutate 5:random:7") == 0);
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
    CHECK(send(fd, 0x06, 0x01, {}) == 0);
    CHECK(readable(fd, -1) == -1);
    CHECK(control("--clear") == 0);  // also drops the queued reply
    CHECK(control("--fail recv") == 0);
    CHECK(send(fd, 0x06, 0x01, {}) == 0);
    CHECK(readable(fd, -1) == 1);
    CHECK(receive(fd).rc == -1);
    CHECK(control("--clear") == 0);
    CHECK(control("--fail setevents") == 0);
    int zero = 0;
    unsigned addr = 0x20;
    CHECK(ioctl(fd, IPMICTL_SET_GETS_EVENTS_CMD, &zero) == -1);
    CHECK(ioctl(fd, IPMICTL_SET_MY_ADDRESS_CMD, &addr) == 0);
    CHECK(control("--clear") == 0);
    CHECK(control("--fail setaddr") == 0);
    CHECK(ioctl(fd, IPMICTL_SET_MY_ADDRESS_CMD, &addr) == -1);
    CHECK(ioctl(fd, IPMICTL_SET_GETS_EVENTS_CMD, &zero) == 0);
    CHECK(control("--fail nonsense") == -1);
    CHECK(control("--clear") == 0);
    CHECK(exchange(fd, 0x06, 0x04, {}) == "00 55 00");
}

void suiteClockAndIdentity() {
    CHECK(control("--uid 1000") == 0);
    CHECK(getuid() == 1000 && geteuid() == 1000);
    CHECK(control("--clear") == 0);  // back to root, not to the real ids
    CHECK(getuid() == 0 && geteuid() == 0);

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
    timespec abs{1798200010, 0};
    CHECK(clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &abs, nullptr) == 0);
    CHECK(time(nullptr) == 1798200010);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    CHECK(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
              .count() == 1798200012);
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
    CHECK(control("--set bmc.downtime=0A 00") == 0);
    CHECK(exchange(fd, 0x06, 0x02, {}) == "00");
    CHECK(exchange(fd, 0x06, 0x01, {}) == "C3");
    sleep(9);
    CHECK(exchange(fd, 0x06, 0x04, {}) == "C3");
    sleep(1);
    CHECK(exchange(fd, 0x06, 0x04, {}) == "00 55 00");
    CHECK(control("--reset-board") == 0);
    close(fd);

    // Which paths open can change at run time too.
    CHECK(control("--no-device") == 0);
    CHECK(openDevice() == -1 && errno == ENOENT);
    CHECK(control("--clear") == 0);
    CHECK(control("--only-path /dev/ipmidev/0") == 0);
    CHECK(open("/dev/ipmi0", O_RDWR) == -1 && errno == ENOENT);
    fd = open("/dev/ipmidev/0", O_RDWR);
    CHECK(fd >= 0);
    close(fd);
    CHECK(control("--clear") == 0);
}

int cmdSuite() {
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
    suiteDriver(fd);
    suiteLookup(fd);
    suiteMutate(fd);
    suiteFailures(fd);
    suiteClockAndIdentity();
    std::printf("%s (%d failures)\n", g_failures ? "FAILED" : "passed", g_failures);
    return g_failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string mode = argv[1];
    if (mode == "raw") return cmdRaw(argc, argv);
    if (mode == "open") return cmdOpen();
    if (mode == "repeat" && argc == 3) return cmdRepeat(std::atoi(argv[2]));
    if (mode == "sleep" && argc == 3) {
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
    return 2;
}
