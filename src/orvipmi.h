// IPMI driver transport: the only road from the program to the BMC.
#ifndef VARNOLT_ORVIPMI_H
#define VARNOLT_ORVIPMI_H

#include <array>
#include <cstddef>
#include <cstdint>

typedef unsigned char BYTE;
typedef unsigned int WORD;
typedef unsigned long DWORD;
typedef int BOOL;

// The driver is offered 100 bytes: the completion code and at most 99 data bytes.
constexpr std::size_t kMaxReplyData = 99;
// Room in the 128-byte request frame after network function and command.
constexpr int kMaxRequestData = 126;
constexpr BYTE kBmcSlaveAddr = 0x20;
// Completion code that stands for a failed driver exchange (and the BMC's own "unspecified").
constexpr BYTE kCcDriverFailure = 0xFF;

// Network functions of the requests (the request side; replies add 1).
constexpr BYTE kNetFnChassis = 0x00;
constexpr BYTE kNetFnSensor = 0x04;
constexpr BYTE kNetFnApp = 0x06;
constexpr BYTE kNetFnStorage = 0x0A;
constexpr BYTE kNetFnTransport = 0x0C;
constexpr BYTE kNetFnGroupExtension = 0x2C;
constexpr BYTE kNetFnOem = 0x30;

// A reply buffer with room for every reply the transport can deliver.
using ReplyBuffer = std::array<BYTE, 256>;

// Completion codes that more than one area acts on.
constexpr BYTE kCcNoAcknowledge = 0x83;  // Master Write-Read: the device did not acknowledge
constexpr BYTE kCcReservationCancelled = 0xC5;
constexpr BYTE kCcInsufficientPrivilege = 0xD4;  // adds the privilege report to failures

// Commands that more than one area sends.
constexpr BYTE kCmdGetDeviceId = 0x01;      // App
constexpr BYTE kCmdGetBoardId = 0x21;       // OEM: board ID (bytes 0-1), then the system MACs
constexpr BYTE kCmdGetSdr = 0x23;           // Storage
constexpr BYTE kCmdGetSelTime = 0x48;       // Storage
constexpr BYTE kCmdMasterWriteRead = 0x52;  // App: a read or write on a private bus
constexpr BYTE kCmdOemExtended = 0x70;      // OEM: its first data byte names the function

// One request, described once: what goes out, and how many reply bytes its
// reader needs.  sendRequest is the call every area sends through.
struct IpmiRequest {
    BYTE netFn;
    BYTE cmd;
    const BYTE* data;
    std::size_t dataLength;
    std::size_t minReply;  // a success reply shorter than this is a failed request
};

// Sends the request through the gated transport.  A success reply shorter
// than request.minReply fails with FFh; a failure leaves *replyLength 0 and
// the reply buffer untouched.
BYTE sendRequest(const IpmiRequest& request, ReplyBuffer& reply, DWORD* replyLength = nullptr);

// For request functions that fill a caller's buffer: hands over at most
// outSize reply bytes (none when out is null); *replyLength is the whole
// reply's length, 0 on failure.
BYTE sendRequestInto(const IpmiRequest& request, BYTE* out, std::size_t outSize,
                     DWORD* replyLength = nullptr);
// The hand-over step alone, for paths that check a reply before passing it
// on: at most outSize of its length bytes (nothing when out is null).
void handOverReply(const ReplyBuffer& reply, DWORD length, BYTE* out, std::size_t outSize);
// For a request whose reply carries nothing that is read.
inline BYTE sendCommand(const IpmiRequest& request) { return sendRequestInto(request, nullptr, 0); }
// For a request whose success reply fills a fixed global of `size` bytes: a
// longer reply is none this program understands and ends the run with
// "Unknown Error.".  *copied: the bytes the reply filled.
BYTE sendRequestIntoGlobal(const IpmiRequest& request, BYTE* target, std::size_t size,
                           std::size_t* copied = nullptr);
// Its store step alone, for paths that send otherwise: a reply longer than
// the global ends the run.
void storeWholeReply(const ReplyBuffer& reply, DWORD length, BYTE* target, std::size_t size);

extern int fd;
extern int initKCS;
extern BOOL open_ipmi_drv;
extern int resp_data_len;
extern BOOL isValidate;
extern BYTE ipmb_switch;
extern BYTE ipmb_target_addr;
extern int waitBMCWakeupFlag;

void initIPMIInterface();
int kcs_Interface(BYTE* RequestCmd, BYTE* ResponseBuf, int kcs_ReqLength, int kcs_CurLength);

// Ungated request; respBuf must have room for kMaxReplyData bytes (use the
// wrappers below, which check that at compile time).
BYTE runIpmiCmd2Unchecked(BYTE ipmbAddr, BYTE netFn, BYTE cmd, const BYTE* data, int dataLength,
                          BYTE* respBuf, DWORD* respLength);
BYTE runIpmiCmdUnchecked(BYTE ipmbAddr, BYTE netFn, BYTE cmd, const BYTE* data, int dataLength,
                         BYTE* respBuf, DWORD* respLength);

template <std::size_t N>
inline BYTE runIpmiCmd2(BYTE ipmbAddr, BYTE netFn, BYTE cmd, const BYTE* data, int dataLength,
                        BYTE (&respBuf)[N], DWORD* respLength) {
    static_assert(N >= kMaxReplyData, "runIpmiCmd2 may copy 99 bytes");
    return runIpmiCmd2Unchecked(ipmbAddr, netFn, cmd, data, dataLength, respBuf, respLength);
}
template <std::size_t N>
inline BYTE runIpmiCmd2(BYTE ipmbAddr, BYTE netFn, BYTE cmd, const BYTE* data, int dataLength,
                        std::array<BYTE, N>& respBuf, DWORD* respLength) {
    static_assert(N >= kMaxReplyData, "runIpmiCmd2 may copy 99 bytes");
    return runIpmiCmd2Unchecked(ipmbAddr, netFn, cmd, data, dataLength, respBuf.data(), respLength);
}
template <std::size_t N>
inline BYTE runIpmiCmd(BYTE ipmbAddr, BYTE netFn, BYTE cmd, const BYTE* data, int dataLength,
                       BYTE (&respBuf)[N], DWORD* respLength) {
    static_assert(N >= kMaxReplyData, "runIpmiCmd may copy 99 bytes");
    return runIpmiCmdUnchecked(ipmbAddr, netFn, cmd, data, dataLength, respBuf, respLength);
}
template <std::size_t N>
inline BYTE runIpmiCmd(BYTE ipmbAddr, BYTE netFn, BYTE cmd, const BYTE* data, int dataLength,
                       std::array<BYTE, N>& respBuf, DWORD* respLength) {
    static_assert(N >= kMaxReplyData, "runIpmiCmd may copy 99 bytes");
    return runIpmiCmdUnchecked(ipmbAddr, netFn, cmd, data, dataLength, respBuf.data(), respLength);
}

// Copies at most respBufSize bytes; *respLength is the full reply length.
BYTE runIpmiCmdWithResponseSizeCheck(BYTE ipmbAddr, BYTE netFn, BYTE cmd, const BYTE* data,
                                     int dataLength, BYTE* respBuf, std::size_t respBufSize,
                                     DWORD* respLength);


void printFailedToOpenMessage(const char* str);

// Overwrites a buffer that held a password; the stores are not optimised away.
void wipeSecret(void* buffer, std::size_t size);

// Bytes that are wiped when they go out of scope: the transport's own
// copies of a request, which may carry a password.
template <std::size_t N>
struct WipedBytes {
    BYTE bytes[N] = {};
    WipedBytes() = default;
    WipedBytes(const WipedBytes&) = delete;
    WipedBytes& operator=(const WipedBytes&) = delete;
    ~WipedBytes() { wipeSecret(bytes, N); }
};

#endif
