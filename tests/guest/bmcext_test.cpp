// bmcext seen from the emulator's side of its socket: framing, the driver's
// message queue behind an IPMB request, and the case markers.  The guest
// test shows the same against the real driver; this one pins down the
// bytes, and runs without an emulator.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "caselib.h"

#ifndef VARNOLT_BMCEXT
#define VARNOLT_BMCEXT ""
#endif

extern char** environ;

namespace {

using Bytes = std::vector<uint8_t>;

struct Frame {
    bool control = false;
    Bytes body;
};

class BmcExt : public testing::Test {
protected:
    void SetUp() override {
        dir_ = cases::makeTempDir("bmcext");
        ASSERT_FALSE(dir_.empty());
        // Case 7 names its own device identity; case 8 keeps the board's.
        std::ofstream(dir_ + "/plan") << "case 7\n--set devid=21 02\n--reply 06 04 => 00 AA A0\ncase 8\n";
        const std::string sock = dir_ + "/s";
        std::vector<std::string> argv{VARNOLT_BMCEXT, "--socket", sock, "--out", dir_, "--plan", dir_ + "/plan"};
        std::vector<char*> cargv;
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&pid_, cargv[0], nullptr, nullptr, cargv.data(), environ), 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
        for (int i = 0; i < 100 && fd_ < 0; ++i) {
            int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
                fd_ = fd;
            } else {
                close(fd);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        ASSERT_GE(fd_, 0) << "bmcext did not listen";
        timeval limit{5, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }

    void TearDown() override {
        if (fd_ >= 0) close(fd_);  // the emulator's hang-up ends bmcext
        if (pid_ > 0) {
            int status = 0;
            waitpid(pid_, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        cases::removeTree(dir_);
    }

    // A request as the emulator frames it: escaped, checksummed, A0h-ended.
    void send(uint8_t seq, uint8_t netfn, uint8_t cmd, const Bytes& data, bool goodSum = true) {
        Bytes body{seq, static_cast<uint8_t>(netfn << 2), cmd};
        body.insert(body.end(), data.begin(), data.end());
        uint8_t sum = 0;
        for (uint8_t b : body) sum = static_cast<uint8_t>(sum + b);
        body.push_back(static_cast<uint8_t>(-sum + (goodSum ? 0 : 1)));
        Bytes wire;
        for (uint8_t b : body) {
            if (b == 0xA0 || b == 0xA1 || b == 0xAA) {
                wire.push_back(0xAA);
                wire.push_back(static_cast<uint8_t>(b | 0x10));
            } else {
                wire.push_back(b);
            }
        }
        wire.push_back(0xA0);
        ASSERT_EQ(write(fd_, wire.data(), wire.size()), static_cast<ssize_t>(wire.size()));
    }

    Frame receive() {
        Frame f;
        bool escaped = false;
        uint8_t b;
        while (read(fd_, &b, 1) == 1) {
            if (escaped) {
                f.body.push_back(static_cast<uint8_t>(b & ~0x10));
                escaped = false;
            } else if (b == 0xAA) {
                escaped = true;
            } else if (b == 0xA0 || b == 0xA1) {
                f.control = b == 0xA1;
                return f;
            } else {
                f.body.push_back(b);
            }
        }
        ADD_FAILURE() << "no frame from bmcext";
        return f;
    }

    // A response's completion code and data, after checking its framing.
    Bytes reply(uint8_t seq, uint8_t netfn, uint8_t cmd) {
        Frame f = receive();
        EXPECT_FALSE(f.control);
        if (f.body.size() < 5) {
            ADD_FAILURE() << "short response";
            return {};
        }
        EXPECT_EQ(f.body[0], seq);
        EXPECT_EQ(f.body[1], (netfn | 1) << 2);
        EXPECT_EQ(f.body[2], cmd);
        uint8_t sum = 0;
        for (uint8_t b : f.body) sum = static_cast<uint8_t>(sum + b);
        EXPECT_EQ(sum, 0) << "response checksum";
        return Bytes(f.body.begin() + 3, f.body.end() - 1);
    }

    void marker(uint16_t n, uint8_t phase) {
        send(0x50, 0x36, 0x7A, {'v', 'n', 'c', 's', static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), phase});
        EXPECT_EQ(reply(0x50, 0x36, 0x7A), (Bytes{0x00, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), phase}));
    }

    std::string file(const std::string& name) {
        std::string text;
        cases::readFile(dir_ + "/" + name, text);
        return text;
    }

    std::string dir_;
    pid_t pid_ = -1;
    int fd_ = -1;
};

TEST_F(BmcExt, AnswersFromTheBoardAndSwitchesBoardsAtMarkers) {
    send(1, 0x06, 0x01, {});
    EXPECT_EQ(reply(1, 0x06, 0x01), (Bytes{0x00, 0x20, 0x01, 0x01, 0x73, 0x02, 0xBF, 0xA2, 0x5B, 0x00, 0x31, 0x09,
                                           0x00, 0x00, 0x00, 0x00}));
    marker(7, 0);
    send(2, 0x06, 0x01, {});
    EXPECT_EQ(reply(2, 0x06, 0x01), (Bytes{0x00, 0x21, 0x02}));
    // Reply bytes that are frame markers travel escaped; so do request bytes.
    send(0xAA, 0x06, 0x04, {0xA0, 0xA1});
    EXPECT_EQ(reply(0xAA, 0x06, 0x04), (Bytes{0x00, 0xAA, 0xA0}));
    marker(7, 1);
    marker(8, 0);
    send(3, 0x06, 0x01, {});
    EXPECT_EQ(reply(3, 0x06, 0x01).at(1), 0x20);
    marker(8, 1);
    EXPECT_EQ(file("startup.log"), "06 01\n");
    EXPECT_EQ(file("7.log"), "06 01\n06 04 A0 A1\n");
    EXPECT_EQ(file("8.log"), "06 01\n");
    EXPECT_NE(file("7.state").find("devid = 21 02\n"), std::string::npos);
}

TEST_F(BmcExt, RefusesUnknownCasesAndDropsBadChecksums) {
    send(1, 0x36, 0x7A, {'v', 'n', 'c', 's', 9, 0, 0});
    EXPECT_EQ(reply(1, 0x36, 0x7A), (Bytes{0xCC}));
    send(2, 0x06, 0x01, {}, false);
    send(3, 0x06, 0x04, {});  // the next frame is the first answered
    EXPECT_EQ(reply(3, 0x06, 0x04), (Bytes{0x00, 0x55, 0x00}));
    EXPECT_NE(file("driver.log").find("dropped a malformed frame"), std::string::npos);
}

// Send Message to the Management Engine at 2Ch: answered at once, the
// bridged response queued behind attention for Get Message Flags and Get
// Message, the IPMB frame's addresses, sequence and checksums as the driver
// checks them.
TEST_F(BmcExt, BridgesIpmbRequestsThroughTheMessageQueue) {
    send(1, 0x06, 0x2E, {0x01});  // the driver enables the message interrupt
    EXPECT_EQ(reply(1, 0x06, 0x2E), (Bytes{0x00}));
    marker(8, 0);
    // channel 0; rsSA 2Ch, netFn 06h LUN 0, checksum; rqSA 20h, seq 5 LUN 2, Get Device ID, checksum
    const uint8_t c1 = static_cast<uint8_t>(-(0x2C + 0x18));
    const uint8_t c2 = static_cast<uint8_t>(-(0x20 + 0x16 + 0x01));
    send(2, 0x06, 0x34, {0x00, 0x2C, 0x18, c1, 0x20, 0x16, 0x01, c2});
    Frame attention = receive();
    EXPECT_TRUE(attention.control);
    EXPECT_EQ(attention.body, (Bytes{0x02}));
    EXPECT_EQ(reply(2, 0x06, 0x34), (Bytes{0x00}));
    send(3, 0x06, 0x31, {});
    EXPECT_EQ(reply(3, 0x06, 0x31), (Bytes{0x00, 0x01}));
    send(4, 0x06, 0x33, {});
    Bytes msg = reply(4, 0x06, 0x33);
    ASSERT_GE(msg.size(), 9u);
    EXPECT_EQ(msg[0], 0x00);                 // completion code
    EXPECT_EQ(msg[1], 0x00);                 // channel
    EXPECT_EQ(msg[2], (0x07 << 2) | 2);      // response netFn, rqLUN
    EXPECT_EQ(static_cast<uint8_t>(0x20 + msg[2] + msg[3]), 0);
    EXPECT_EQ(msg[4], 0x2C);                 // rsSA
    EXPECT_EQ(msg[5], (5 << 2) | 0);         // seq, rsLUN
    EXPECT_EQ(msg[6], 0x01);                 // cmd
    EXPECT_EQ(msg[7], 0x00);                 // the ME's completion code
    uint8_t sum = 0;
    for (std::size_t i = 4; i < msg.size(); ++i) sum = static_cast<uint8_t>(sum + msg[i]);
    EXPECT_EQ(sum, 0) << "IPMB body checksum";
    Frame off = receive();
    EXPECT_TRUE(off.control);
    EXPECT_EQ(off.body, (Bytes{0x00}));
    send(5, 0x06, 0x33, {});
    EXPECT_EQ(reply(5, 0x06, 0x33), (Bytes{0x80}));
    marker(8, 1);
    EXPECT_EQ(file("8.log"), "ipmb 2C 06 01\n");
}

}  // namespace
