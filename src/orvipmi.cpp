// IPMI driver transport: packs one request into the driver's records, sends it
// through the device node, waits for the reply and hands back the completion
// code and the reply data.
#include "orvipmi.h"

#include <fcntl.h>
#include <linux/ipmi.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "generic_util.h"
#include "varnolt.h"

int fd = 0;
int initKCS = -1;
BOOL open_ipmi_drv = 0;
int resp_data_len = 0;
BOOL isValidate = 0;
BYTE ipmb_switch = 0;
BYTE ipmb_target_addr = 0;
int waitBMCWakeupFlag = 0;

namespace {


constexpr char kRootMessage[] = "Please use root permission to launch VARNOLT.\n";
constexpr char kNoValidDevice[] = "Can not find a valid IPMI device.\n";

// Tried in this order; the first that opens is kept for the whole process.
constexpr const char* kDevicePaths[] = {"/dev/ipmi0", "/dev/ipmi/0", "/dev/ipmidev/0"};

constexpr std::size_t kRequestFrameSize = 128;
constexpr std::size_t kReplyAreaSize = 256;
// What the driver is offered: completion code plus kMaxReplyData data bytes.
constexpr unsigned short kReceiveSize = kMaxReplyData + 1;

static_assert(kMaxRequestData + 2 == kRequestFrameSize, "frame holds netfn, cmd and the data");
static_assert(kReceiveSize < kReplyAreaSize, "room for the terminator after the data");

// One gate for the first ordinary request: the validation is marked as run
// before it starts, so the detection requests it sends pass straight through.
void runValidationGate() {
    if (isValidate) return;
    isValidate = 1;
    // Detection asks the BMC itself.  Were the first gated request one that
    // the Node Manager bridge sends, its requests would otherwise reach the
    // Management Engine; the bridge's window is closed for them and reopened.
    const BYTE bridged = ipmb_switch;
    ipmb_switch = 0;
    validateSupport();
    ipmb_switch = bridged;
}

}  // namespace

void initIPMIInterface() {
    if (getuid() != 0) {
        std::fputs(kRootMessage, stderr);
        std::exit(kStatusNotRoot);
    }
    if (initKCS != -1) return;

    for (const char* path : kDevicePaths) {
        fd = open(path, O_RDWR);
        if (fd >= 0) break;
    }
    if (fd < 0) {
        // A missing device is not reported here: every request then fails (FFh).
        open_ipmi_drv = 0;
        initKCS = 0;
        return;
    }
    open_ipmi_drv = 1;

    int receiveEvents = 0;
    unsigned int myAddress = kBmcSlaveAddr;
    if (ioctl(fd, IPMICTL_SET_GETS_EVENTS_CMD, &receiveEvents) < 0 ||
        ioctl(fd, IPMICTL_SET_MY_ADDRESS_CMD, &myAddress) < 0) {
        std::fputs(kNoValidDevice, stderr);
        std::exit(kStatusDeviceSetup);
    }
    initKCS = 0;
}

int kcs_Interface(BYTE* RequestCmd, BYTE* ResponseBuf, int kcs_ReqLength, int kcs_CurLength) {
    static int curr_seq = 0;
    (void)kcs_CurLength;

    resp_data_len = 0;
    if (RequestCmd == nullptr || ResponseBuf == nullptr || kcs_ReqLength < 2 ||
        kcs_ReqLength > static_cast<int>(kRequestFrameSize))
        return -1;

    ipmi_system_interface_addr bmcAddr{};
    bmcAddr.addr_type = IPMI_SYSTEM_INTERFACE_ADDR_TYPE;
    bmcAddr.channel = IPMI_BMC_CHANNEL;
    bmcAddr.lun = 0;

    ipmi_ipmb_addr ipmbAddr{};
    ipmbAddr.addr_type = IPMI_IPMB_ADDR_TYPE;
    ipmbAddr.channel = 0;
    ipmbAddr.slave_addr = ipmb_target_addr;
    ipmbAddr.lun = 0;

    WipedBytes<kMaxRequestData> requestData;
    const int dataLength = kcs_ReqLength - 2;
    std::memcpy(requestData.bytes, RequestCmd + 2, static_cast<std::size_t>(dataLength));

    ipmi_req req{};
    if (ipmb_switch == 1) {
        req.addr = reinterpret_cast<unsigned char*>(&ipmbAddr);
        req.addr_len = sizeof ipmbAddr;
    } else {
        req.addr = reinterpret_cast<unsigned char*>(&bmcAddr);
        req.addr_len = sizeof bmcAddr;
    }
    req.msgid = curr_seq;
    req.msg.netfn = static_cast<unsigned char>(RequestCmd[0] >> 2);
    req.msg.cmd = RequestCmd[1];
    req.msg.data_len = static_cast<unsigned short>(dataLength);
    req.msg.data = requestData.bytes;
    // The id advances for every send attempt, also one that then fails.
    ++curr_seq;

    if (fd < 0 || fd >= FD_SETSIZE) return -1;
    if (ioctl(fd, IPMICTL_SEND_COMMAND, &req) < 0) return -1;

    // No time limit: the driver answers every request it accepted, with its
    // own error reply when the BMC does not.
    fd_set readSet;
    FD_ZERO(&readSet);
    FD_SET(fd, &readSet);
    if (select(fd + 1, &readSet, nullptr, nullptr, nullptr) < 0) return -1;
    if (!FD_ISSET(fd, &readSet)) return -1;

    ipmi_addr senderAddr{};
    ipmi_recv recv{};
    recv.recv_type = 0;
    recv.addr = reinterpret_cast<unsigned char*>(&senderAddr);
    recv.addr_len = sizeof senderAddr;
    recv.msgid = 0;
    recv.msg.netfn = 0;
    recv.msg.cmd = 0;
    recv.msg.data_len = kReceiveSize;
    recv.msg.data = ResponseBuf;
    // A reply longer than the area makes the driver fail with EMSGSIZE after
    // copying what fits: that is a failed exchange, never a partial reply.
    if (ioctl(fd, IPMICTL_RECEIVE_MSG_TRUNC, &recv) < 0) return -1;
    // A reply without even a completion code, or one the driver claims is
    // longer than the area it was offered, cannot be read.
    if (recv.msg.data_len == 0 || recv.msg.data_len > kReceiveSize) return -1;

    const BYTE completionCode = ResponseBuf[0];
    if (completionCode != 0) return completionCode;

    resp_data_len = recv.msg.data_len - 1;
    if (resp_data_len > 0) {
        std::memmove(ResponseBuf, ResponseBuf + 1, static_cast<std::size_t>(resp_data_len));
        ResponseBuf[resp_data_len] = 0;
    }
    return 0;
}

BYTE runIpmiCmd2Unchecked(BYTE ipmbAddr, BYTE netFn, BYTE cmd, const BYTE* data, int dataLength,
                          BYTE* respBuf, DWORD* respLength) {
    (void)ipmbAddr;  // every caller names the BMC; the address record decides
    initIPMIInterface();

    DWORD ignoredLength = 0;
    if (respLength == nullptr) respLength = &ignoredLength;
    *respLength = 0;
    // The frame has room for kMaxRequestData bytes: a longer request is never
    // sent, and fails like a refused driver exchange.
    if (dataLength < 0 || dataLength > kMaxRequestData || (dataLength > 0 && data == nullptr))
        return kCcDriverFailure;

    WipedBytes<kRequestFrameSize> frame;
    frame.bytes[0] = static_cast<BYTE>(netFn << 2);
    frame.bytes[1] = cmd;
    if (dataLength > 0) std::memcpy(frame.bytes + 2, data, static_cast<std::size_t>(dataLength));

    BYTE replyArea[kReplyAreaSize] = {};
    const int result = kcs_Interface(frame.bytes, replyArea, dataLength + 2, 0);
    const BYTE completionCode = static_cast<BYTE>(result & 0xFF);
    if (result < 0) resp_data_len = 0;

    if (completionCode == 0 && resp_data_len > 0) {
        *respLength = static_cast<DWORD>(resp_data_len);
        if (respBuf != nullptr)
            std::memcpy(respBuf, replyArea, static_cast<std::size_t>(resp_data_len));
    }
    return completionCode;
}

BYTE runIpmiCmdUnchecked(BYTE ipmbAddr, BYTE netFn, BYTE cmd, const BYTE* data, int dataLength,
                         BYTE* respBuf, DWORD* respLength) {
    runValidationGate();
    return runIpmiCmd2Unchecked(ipmbAddr, netFn, cmd, data, dataLength, respBuf, respLength);
}

BYTE runIpmiCmdWithResponseSizeCheck(BYTE ipmbAddr, BYTE netFn, BYTE cmd, const BYTE* data,
                                     int dataLength, BYTE* respBuf, std::size_t respBufSize,
                                     DWORD* respLength) {
    runValidationGate();
    ReplyBuffer reply{};
    DWORD fullLength = 0;
    const BYTE completionCode =
        runIpmiCmd2Unchecked(ipmbAddr, netFn, cmd, data, dataLength, reply.data(), &fullLength);
    if (completionCode != 0) fullLength = 0;
    if (completionCode == 0 && respBuf != nullptr && respBufSize != 0) {
        const std::size_t copied = fullLength < respBufSize ? fullLength : respBufSize;
        std::memcpy(respBuf, reply.data(), copied);
    }
    if (respLength != nullptr) *respLength = fullLength;
    return completionCode;
}

BYTE sendRequest(const IpmiRequest& request, ReplyBuffer& reply, DWORD* replyLength) {
    DWORD ignored = 0;
    if (replyLength == nullptr) replyLength = &ignored;
    *replyLength = 0;
    if (request.dataLength > static_cast<std::size_t>(kMaxRequestData)) return kCcDriverFailure;
    // The reply is taken whole into a buffer of our own first: a short
    // success must leave the caller's bytes as they were.
    ReplyBuffer received{};
    DWORD length = 0;
    BYTE completionCode = runIpmiCmdWithResponseSizeCheck(
        kBmcSlaveAddr, request.netFn, request.cmd, request.data,
        static_cast<int>(request.dataLength), received.data(), received.size(), &length);
    if (completionCode == 0 && length < request.minReply) completionCode = kCcDriverFailure;
    if (completionCode != 0) return completionCode;
    std::memcpy(reply.data(), received.data(), length);
    *replyLength = length;
    return 0;
}

void handOverReply(const ReplyBuffer& reply, DWORD length, BYTE* out, std::size_t outSize) {
    if (out != nullptr && outSize != 0)
        std::memcpy(out, reply.data(), length < outSize ? length : outSize);
}

BYTE sendRequestInto(const IpmiRequest& request, BYTE* out, std::size_t outSize,
                     DWORD* replyLength) {
    ReplyBuffer reply{};
    DWORD length = 0;
    const BYTE cc = sendRequest(request, reply, &length);
    if (cc == 0) handOverReply(reply, length, out, outSize);
    if (replyLength != nullptr) *replyLength = length;
    return cc;
}

BYTE sendRequestIntoGlobal(const IpmiRequest& request, BYTE* target, std::size_t size,
                           std::size_t* copied) {
    ReplyBuffer reply{};
    DWORD length = 0;
    const BYTE cc = sendRequest(request, reply, &length);
    if (cc != 0) return cc;
    storeWholeReply(reply, length, target, size);
    if (copied != nullptr) *copied = length;
    return 0;
}

void storeWholeReply(const ReplyBuffer& reply, DWORD length, BYTE* target, std::size_t size) {
    if (length > size) printUnknownErrorAndExit();
    std::memcpy(target, reply.data(), length);
}

void wipeSecret(void* buffer, std::size_t size) {
    volatile unsigned char* p = static_cast<volatile unsigned char*>(buffer);
    for (std::size_t i = 0; i < size; ++i) p[i] = 0;
}

void printFailedToOpenMessage(const char* str) {
    std::fprintf(stderr, "Failed to open %s.\n", str != nullptr ? str : "");
}
