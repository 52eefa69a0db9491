/* The benchmark's floor: the least a program that talks to the BMC must
 * cost.  With no argument it only opens the IPMI device, as the tool does
 * before its first request.  With a request log (one request a line, as the
 * simulator writes it: "[ipmb SA ]NETFN CMD DATA... ; id=N") it also sets
 * the device up and sends those requests one by one, waiting for each reply
 * and reading nothing from it: what the same requests cost without the
 * tool's own work.  With "-n" it does nothing at all: the cost of starting
 * a process, for runs without the simulator.  Plain C and the C library only, so that nothing but the
 * loader, the device and the requests is counted. */
#include <fcntl.h>
#include <linux/ipmi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <unistd.h>

static int openDevice(void) {
    static const char* const paths[] = {"/dev/ipmi0", "/dev/ipmi/0", "/dev/ipmidev/0"};
    for (size_t i = 0; i < sizeof paths / sizeof paths[0]; ++i) {
        int fd = open(paths[i], O_RDWR);
        if (fd >= 0) return fd;
    }
    return -1;
}

/* Reads hex bytes up to ';' or the line end; returns how many. */
static int parseBytes(const char* text, unsigned char* out, int max) {
    int n = 0;
    while (*text && *text != ';' && *text != '\n' && n < max) {
        char* end;
        unsigned long v;
        while (*text == ' ') ++text;
        if (!*text || *text == ';' || *text == '\n') break;
        v = strtoul(text, &end, 16);
        if (end == text) return -1;
        out[n++] = (unsigned char)v;
        text = end;
    }
    return n;
}

static int sendOne(int fd, long id, int ipmb, unsigned char sa, const unsigned char* msg, int len) {
    struct ipmi_system_interface_addr bmc;
    struct ipmi_ipmb_addr remote;
    struct ipmi_req req;
    struct ipmi_recv recv;
    struct ipmi_addr from;
    unsigned char reply[IPMI_MAX_MSG_LENGTH + 1];
    fd_set readSet;

    memset(&bmc, 0, sizeof bmc);
    bmc.addr_type = IPMI_SYSTEM_INTERFACE_ADDR_TYPE;
    bmc.channel = IPMI_BMC_CHANNEL;
    memset(&remote, 0, sizeof remote);
    remote.addr_type = IPMI_IPMB_ADDR_TYPE;
    remote.slave_addr = sa;

    memset(&req, 0, sizeof req);
    req.addr = ipmb ? (unsigned char*)&remote : (unsigned char*)&bmc;
    req.addr_len = ipmb ? sizeof remote : sizeof bmc;
    req.msgid = id;
    req.msg.netfn = msg[0];
    req.msg.cmd = msg[1];
    req.msg.data = (unsigned char*)msg + 2;
    req.msg.data_len = (unsigned short)(len - 2);
    if (ioctl(fd, IPMICTL_SEND_COMMAND, &req) < 0) return -1;

    FD_ZERO(&readSet);
    FD_SET(fd, &readSet);
    if (select(fd + 1, &readSet, NULL, NULL, NULL) < 0) return -1;

    memset(&recv, 0, sizeof recv);
    recv.addr = (unsigned char*)&from;
    recv.addr_len = sizeof from;
    recv.msg.data = reply;
    recv.msg.data_len = sizeof reply;
    return ioctl(fd, IPMICTL_RECEIVE_MSG_TRUNC, &recv);
}

int main(int argc, char** argv) {
    char line[1024];
    long id = 0;
    int fd;
    FILE* log;
    int events = 0;
    unsigned int address = 0x20;

    if (argc == 2 && strcmp(argv[1], "-n") == 0) return 0;
    fd = openDevice();
    if (fd < 0) {
        fputs("floor: no IPMI device\n", stderr);
        return 1;
    }
    if (argc < 2) return 0;

    if (ioctl(fd, IPMICTL_SET_GETS_EVENTS_CMD, &events) < 0 ||
        ioctl(fd, IPMICTL_SET_MY_ADDRESS_CMD, &address) < 0) {
        fputs("floor: device set-up refused\n", stderr);
        return 1;
    }
    log = fopen(argv[1], "r");
    if (!log) {
        perror(argv[1]);
        return 1;
    }
    while (fgets(line, sizeof line, log)) {
        unsigned char msg[IPMI_MAX_MSG_LENGTH + 2];
        const char* text = line;
        int ipmb = 0, n;
        unsigned char sa = 0;
        if (strncmp(text, "ipmb ", 5) == 0) {
            char* end;
            ipmb = 1;
            sa = (unsigned char)strtoul(text + 5, &end, 16);
            text = end;
        }
        n = parseBytes(text, msg, (int)sizeof msg);
        if (n < 2) {
            fprintf(stderr, "floor: bad log line: %s", line);
            return 1;
        }
        /* A failed exchange costs what it costs; the tool saw the same. */
        (void)sendOne(fd, id++, ipmb, sa, msg, n);
    }
    fclose(log);
    return 0;
}
