// casemark: run in the guest before and after each case, it tells the BMC
// (bmcext) which case the next requests belong to.  The request goes through
// the same driver as the product's, so when the reply is back the BMC has
// switched boards: no request of the case can overtake it.
//
//     casemark begin|end N
#include <fcntl.h>
#include <linux/ipmi.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Must match what bmcext recognises.
constexpr unsigned char kNetfn = 0x36;
constexpr unsigned char kCmd = 0x7A;

int fail(const char* what) {
    std::fprintf(stderr, "casemark: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "begin") != 0 && std::strcmp(argv[1], "end") != 0))
        return fail("usage: casemark begin|end N");
    char* end = nullptr;
    long n = std::strtol(argv[2], &end, 10);
    if (!*argv[2] || *end || n < 0 || n > 0xFFFF) return fail("case number out of range");
    const unsigned char phase = argv[1][0] == 'b' ? 0 : 1;

    int fd = open("/dev/ipmi0", O_RDWR);
    if (fd < 0) return fail("cannot open /dev/ipmi0");
    unsigned char data[] = {'v', 'n', 'c', 's', static_cast<unsigned char>(n & 0xFF),
                            static_cast<unsigned char>(n >> 8), phase};
    ipmi_system_interface_addr bmc{};
    bmc.addr_type = IPMI_SYSTEM_INTERFACE_ADDR_TYPE;
    bmc.channel = IPMI_BMC_CHANNEL;
    ipmi_req req{};
    req.addr = reinterpret_cast<unsigned char*>(&bmc);
    req.addr_len = sizeof bmc;
    req.msgid = n;
    req.msg.netfn = kNetfn;
    req.msg.cmd = kCmd;
    req.msg.data = data;
    req.msg.data_len = sizeof data;
    if (ioctl(fd, IPMICTL_SEND_COMMAND, &req) < 0) return fail("send failed");

    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval limit{10, 0};
    if (select(fd + 1, &set, nullptr, nullptr, &limit) != 1) return fail("no reply");
    unsigned char reply[IPMI_MAX_MSG_LENGTH];
    ipmi_addr from{};
    ipmi_recv recv{};
    recv.addr = reinterpret_cast<unsigned char*>(&from);
    recv.addr_len = sizeof from;
    recv.msg.data = reply;
    recv.msg.data_len = sizeof reply;
    if (ioctl(fd, IPMICTL_RECEIVE_MSG_TRUNC, &recv) < 0) return fail("receive failed");
    if (recv.msg.data_len != 4 || reply[0] != 0 || reply[1] != data[4] || reply[2] != data[5] || reply[3] != phase)
        return fail("the BMC did not take the marker");
    close(fd);
    return 0;
}
