// Node Manager: the ME's discovery, the bridged request and the commands.
#include "nm_util.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "generic_util.h"
#include "hka_util.h"
#include "sdr_util.h"
#include "varnolt.h"

// Finds the Management Engine (ME) through the BMC's sensor data repository, sends it requests and
// turns the stored replies into text. detectNM fills nmSlaveAddress and nmChannel, and runNMCmd
// addresses the ME with them, so discovery has to come before any bridged request. The request
// functions leave their replies in the arrays below, and the print functions only read those
// arrays, so a request must precede its printer. Bridged replies are stored one position late,
// behind a slot for the completion code, while the OEM power and temperature replies are not
// shifted. All of this is shared global state, so requests must run one at a time.
BYTE nmSlaveAddress = 0;
BYTE nmChannel = 0;
BYTE nmData[kNmDataSize] = {};
// Entries 0 to 2 are indexed by result code minus 31h. Entries 3 and 4 are only subjects handed to
// printGetErrorMessage, and so have no line end. Entry 5 is the text for a walk that found no ME
// record.
const char* nmErrorMessage[6] = {
    "Send NM message command error.\n",
    "Get NM message flag error.\n",
    "Get NM message error.\n",
    "repository info",
    "reserve SDR",
    "Slave address and channel of ME device is not found.\n",
};

BYTE nmDeviceID[16] = {};
// Low four bits of device ID reply byte 11, set only by a successful getDeviceID. A value of 3 or
// more is one of the two conditions for the extended temperature scan and the wide DIMM numbering.
BYTE nmVersion = 0;
BYTE nmSELTime[16] = {};
BYTE nmSelfTestData[3] = {};
BYTE nmListImagesInfo[10] = {};
BYTE hostCPUData[25] = {};
DWORD hostCPUDataLength = 0;
BYTE pState[2] = {};
BYTE tState[2] = {};
int cpuSocketCount = 0;
// One entry per CPU location 0 to 3, filled by getTjMax or sendRawPECI. Zero means not read, and
// the temperature text then assumes 100.
BYTE tjMax[4] = {};
BOOL extended = 0;
// Four blocks of four readings from the extended scan; the standard scan fills only the first
// block.
BYTE cpuTempData[16] = {};
// Zero marks a position without a reading. The extended scan gives each CPU 32 positions (16 x 32
// = 512), the standard scan gives each 16 and uses only the first 64.
BYTE memTempData[512] = {};
BYTE oemPower[3] = {};
BYTE oemTemp[3] = {};

// Indexed by device ID reply byte 9, so the order is fixed and the "unknown" entries at 20 to 22
// hold the later names in place. The range test in formatDeviceID must change together with the
// table size.
const char* platform[25] = {
    "Tylersburg", "Bromolow", "Romley", "Denlow", "Brickland", "Grantley", "Grangeville",
    "Groveport Self Boot", "Groveport Leverage Boot", "Greenlow", "Purley", "Harrisonville",
    "Purley-EPO", "Monte Vista", "Bakerville", "Whitley-Ice Lake", "Mehlow", "Idaville",
    "Jacobsville", "Whitley-Cooper Lake", "unknown", "unknown", "unknown", "Tatlow",
    "EagleStream",
};

namespace {

constexpr BYTE kNetFnIntelOem = 0x2E;
constexpr BYTE kRecordTypeNm = 0xC0;
constexpr unsigned kReservationPauseMs = 2000;
// A repository that cancels every reservation would hold the walk forever.
constexpr int kReservationRetries = 5;
// Intel's manufacturer number 000157h, low byte first. It leads the data of the Intel OEM requests
// and takes up the first three bytes of their replies.
constexpr BYTE kIntelId[3] = {0x57, 0x01, 0x00};

// Commands, by network function.
constexpr BYTE kCmdColdReset = 0x02;         // App
constexpr BYTE kCmdGetSelfTest = 0x04;       // App
constexpr BYTE kCmdClearMessageFlags = 0x30; // App
constexpr BYTE kCmdGetMessageFlags = 0x31;   // App
constexpr BYTE kCmdGetMessage = 0x33;        // App
constexpr BYTE kCmdSendMessage = 0x34;       // App
constexpr BYTE kCmdGetSensorReading = 0x2D;  // Sensor
constexpr BYTE kCmdSendRawPeci = 0x40;       // Intel OEM
constexpr BYTE kCmdCpuMemTemp = 0x4B;        // Intel OEM
constexpr BYTE kCmdListImagesInfo = 0xA8;    // Intel OEM
constexpr BYTE kCmdGetMaxCpuState = 0xD3;    // Intel OEM
constexpr BYTE kCmdGetCpuStateCount = 0xD4;  // Intel OEM
constexpr BYTE kCmdMeReset = 0xDF;           // Intel OEM: to defaults or to update mode
constexpr BYTE kCmdGetHostCpuData = 0xEA;    // Intel OEM
constexpr BYTE kCmdOemReading = 0xE2;        // OEM (the BMC itself)

// Reply bytes that the readers of each reply need.
constexpr std::size_t kDeviceIdBytes = 15;
constexpr std::size_t kSelTimeBytes = 4;
constexpr std::size_t kSelfTestBytes = 2;
constexpr std::size_t kImagesInfoBytes = 9;
constexpr std::size_t kCpuStateBytes = 5;      // the two states at bytes 3 and 4
constexpr std::size_t kHostCpuFlagsBytes = 4;  // the flags at byte 3
constexpr std::size_t kHostCpuDataBytes = 23;  // with valid discovery data
constexpr std::size_t kSensorReadingBytes = 1;
constexpr std::size_t kRawPeciBytes = 7;       // TjMax at byte 6
constexpr std::size_t kOemPowerBytes = 3;
constexpr std::size_t kOemTempBytes = 2;
constexpr std::size_t kSdrWalkBytes = 6;       // next record ID and the record type

std::array<BYTE, 4> intelData(BYTE last) { return {kIntelId[0], kIntelId[1], kIntelId[2], last}; }

// An ME request whose reply (slot layout) is stored.
BYTE storeFromME(const IpmiRequest& request, BYTE* store, std::size_t storeSize,
                 DWORD* stored = nullptr) {
    ReplyBuffer reply{};
    DWORD length = 0;
    const BYTE cc = runNMCmd(request, reply, &length);
    if (cc != 0) return cc;
    storeWholeReply(reply, length, store, storeSize);
    if (stored != nullptr) *stored = length;
    return 0;
}

}  // namespace

// Takes the frame by value, so the caller must have filled the summed fields before the call. For
// example, rsSA 2Ch and netFn B8h add up to E4h and give 1Ch, which brings the total to 100h. A
// sum whose low byte is zero gives 100h, which the cast turns into 00h.
BYTE checkSum(BYTE mode, ipmb_data_fields idf) {
    unsigned sum = 0;
    if (mode == 1) {
        sum = idf.rsSA + idf.netFn;
    } else {
        sum = idf.rqSA + idf.rqSeq + idf.cmd;
        for (unsigned i = 0; idf.data != nullptr && i < idf.dataLength; ++i) sum += idf.data[i];
    }
    return static_cast<BYTE>(0x100u - (sum & 0xFFu));
}

BYTE sendMessage(ipmb_data_fields idf) {
    if (idf.dataLength + 8 > kMaxRequestData) return kCcDriverFailure;
    BYTE data[kMaxRequestData] = {static_cast<BYTE>(idf.channel & 0x0F), idf.rsSA, idf.netFn,
                                  idf.chk1, idf.rqSA, idf.rqSeq, idf.cmd};
    if (idf.dataLength > 0) std::memcpy(data + 7, idf.data, idf.dataLength);
    data[7 + idf.dataLength] = idf.chk2;
    ReplyBuffer reply{};
    return sendRequest({kNetFnApp, kCmdSendMessage, data, idf.dataLength + 8u, 0}, reply);
}

BYTE getMessageFlag(BYTE* respBuf, std::size_t respBufSize, DWORD* respLength) {
    ReplyBuffer reply{};
    const BYTE cc = sendRequest({kNetFnApp, kCmdGetMessageFlags, nullptr, 0, 0}, reply, respLength);
    if (cc == 0) handOverReply(reply, *respLength, respBuf, respBufSize);
    return cc;
}

BYTE getMessage(BYTE* respBuf, std::size_t respBufSize, DWORD* respLength) {
    ReplyBuffer reply{};
    const BYTE cc = sendRequest({kNetFnApp, kCmdGetMessage, nullptr, 0, 0}, reply, respLength);
    if (cc == 0) handOverReply(reply, *respLength, respBuf, respBufSize);
    return cc;
}

BYTE clearMessage() {
    // Bit 0: clear the receive message queue.
    const BYTE data[1] = {0x01};
    ReplyBuffer reply{};
    return sendRequest({kNetFnApp, kCmdClearMessageFlags, data, sizeof data, 0}, reply);
}

namespace {

constexpr int kMessagePolls = 10;
constexpr unsigned kMessagePollPauseMs = 1000;
// Get Message: channel, netFn/LUN, rqSA, chk1... the ME's completion code at 6,
// its data from 7, a checksum last.
constexpr std::size_t kMessageCodePosition = 6;

// Message path: wraps the request in an IPMB frame, hands it to the BMC, waits until a message is
// queued and unpacks it into the slot layout. Failures of the transport give 31h to 33h, while a
// nonzero completion code from the ME is returned unchanged.
BYTE runNMCmdByMessage(BYTE netFn, BYTE cmd, const BYTE* data, int dataLength, BYTE* respBuf,
                       std::size_t respBufSize, DWORD* respLength) {
    if (dataLength < 0 || dataLength + 8 > kMaxRequestData) return kCcDriverFailure;
    ipmb_data_fields idf{};
    idf.channel = nmChannel;
    idf.rsSA = nmSlaveAddress;
    // The network function sits in the upper six bits and the LUN, here 0, in the lower two, so
    // 2Eh becomes B8h.
    idf.netFn = static_cast<BYTE>(netFn << 2);
    // Needs rsSA and netFn set above. The second checksum likewise has to wait until the data
    // pointer and its length are in place.
    idf.chk1 = checkSum(1, idf);
    idf.rqSA = kBmcSlaveAddr;
    idf.rqSeq = 0x00;
    idf.cmd = cmd;
    idf.data = dataLength > 0 ? data : nullptr;
    idf.dataLength = static_cast<unsigned short>(dataLength);
    idf.chk2 = checkSum(2, idf);
    if (sendMessage(idf) != 0) return kNmSendFailed;

    bool available = false;
    // At most ten polls with a pause after each miss. A failed flag read counts as a miss too, so
    // a passing error does not end the wait.
    for (int poll = 0; poll < kMessagePolls && !available; ++poll) {
        BYTE flags[4] = {};
        DWORD flagsLength = 0;
        if (getMessageFlag(flags, sizeof flags, &flagsLength) == 0 && flagsLength >= 1 &&
            (flags[0] & 0x01) != 0)
            available = true;
        else
            orv_sleep(kMessagePollPauseMs);
    }
    if (!available) return kNmNoMessage;

    ReplyBuffer message{};
    DWORD n = 0;
    if (getMessage(message.data(), message.size(), &n) != 0) return kNmGetMessageFailed;
    // The ME's completion code and the final checksum must be there.
    if (n < kMessageCodePosition + 2 || n > message.size()) return kNmGetMessageFailed;
    const BYTE meCode = message[kMessageCodePosition];
    if (meCode != 0) return meCode;
    // A message of 23 bytes gives 16: the completion code and 15 data bytes. The shortest accepted
    // message, 8 bytes, gives 1, and the copy below then moves nothing.
    const std::size_t count = n - kMessageCodePosition - 1;  // code and data, no checksum
    if (count > respBufSize) return kCcDriverFailure;
    respBuf[0] = meCode;
    std::memcpy(respBuf + 1, message.data() + kMessageCodePosition + 1, count - 1);
    *respLength = static_cast<DWORD>(n - 7);
    // Done last, when the reply is already in respBuf, so its result does not change the outcome.
    clearMessage();
    return 0;
}

}  // namespace

BYTE runNMCmd(BYTE netFn, BYTE cmd, const BYTE* data, int dataLength, BYTE* respBuf,
              std::size_t respBufSize, DWORD* respLength) {
    *respLength = 0;
    if (respBufSize < 2) return kCcDriverFailure;
    if (open_ipmi_drv != 1)
        return runNMCmdByMessage(netFn, cmd, data, dataLength, respBuf, respBufSize, respLength);
    if (dataLength < 0) return kCcDriverFailure;
    const BYTE savedTarget = ipmb_target_addr;
    ipmb_target_addr = nmSlaveAddress;
    ipmb_switch = 1;
    ReplyBuffer reply{};
    DWORD length = 0;
    BYTE cc = sendRequest({netFn, cmd, data, static_cast<std::size_t>(dataLength), 0}, reply, &length);
    ipmb_target_addr = savedTarget;
    ipmb_switch = 0;
    // One byte is kept free for the slot in front of the reply.
    if (cc == 0 && length > respBufSize - 1) cc = kCcDriverFailure;
    if (cc == 0 && length > 0) {
        respBuf[0] = reply[0];
        std::memcpy(respBuf + 1, reply.data(), length);
        *respLength = length + 1;
    }
    return cc;
}

BYTE runNMCmd(const IpmiRequest& request, ReplyBuffer& reply, DWORD* replyLength) {
    DWORD ignored = 0;
    if (replyLength == nullptr) replyLength = &ignored;
    *replyLength = 0;
    ReplyBuffer received{};
    DWORD length = 0;
    BYTE cc = runNMCmd(request.netFn, request.cmd, request.data,
                       static_cast<int>(request.dataLength), received.data(), received.size(),
                       &length);
    // The slot in front of the reply bytes does not count.
    if (cc == 0 && request.minReply > 0 && length < request.minReply + 1) cc = kCcDriverFailure;
    if (cc != 0) return cc;
    std::memcpy(reply.data(), received.data(), length);
    *replyLength = length;
    return 0;
}

BYTE detectNM() {
    BYTE cc = getSDRRepositoryInfo();
    if (cc == kCcInsufficientPrivilege) {
        printGetErrorMessage("SDR repository information", cc);
        std::fflush(stdout);
        std::exit(kStatusFailed);
    }
    if (cc != 0) return kNmRepositoryInfoFailed;
    if (getReserveSDRID() != 0) return kNmReservationFailed;
    if (sdrRecordCount < 1) return kNmNoRecord;

    int i = 0;
    unsigned recordId = 0;
    int retries = 0;
    for (;;) {
        const BYTE request[6] = {sdrReserveID[0], sdrReserveID[1],
                                 static_cast<BYTE>(recordId & 0xFF),
                                 static_cast<BYTE>(recordId >> 8), 0x00, 0x20};
        ReplyBuffer reply{};
        DWORD length = 0;
        cc = sendRequest({kNetFnStorage, kCmdGetSdr, request, sizeof request, kSdrWalkBytes}, reply,
                         &length);
        if (cc == 0) {
            if (reply[5] == kRecordTypeNm) {
                nmChannel = reply[13];
                nmSlaveAddress = reply[12];
                if (length > kNmDataSize) printUnknownErrorAndExit();
                std::memset(nmData, 0, sizeof nmData);
                std::memcpy(nmData, reply.data(), length);
                return 0;
            }
            recordId = reply[0] | static_cast<unsigned>(reply[1]) << 8;
            ++i;
            retries = 0;
            // FFFFh closes the repository: asking for it would read past the last record.
            if (recordId == 0xFFFF) return kNmNoRecord;
        } else if (cc == kCcReservationCancelled && retries < kReservationRetries) {
            ++retries;
            orv_sleep(kReservationPauseMs);
            if (getReserveSDRID() != 0) return kNmReservationFailed;
        } else {
            return cc;
        }
        if (i >= sdrRecordCount) return kNmNoRecord;
    }
}

// Ends the run for the message path and discovery codes, each with its own exit status. Any other
// code returns to the caller, which must then report it itself.
void printNMErrMessageAndExit(BYTE cCode) {
    int status = 0;
    switch (cCode) {
        case 0x31: case 0x32: case 0x33:
            std::fputs(nmErrorMessage[cCode - 0x31], stderr);
            status = kStatusBridgeFailed;
            break;
        case kNmRepositoryInfoFailed:
            printGetErrorMessage(nmErrorMessage[3], cCode);
            status = kStatusFailed;
            break;
        case kNmReservationFailed:
            printGetErrorMessage(nmErrorMessage[4], cCode);
            status = kStatusFailed;
            break;
        case kNmNoRecord:
            std::fputs(nmErrorMessage[5], stderr);
            status = kStatusUnsupported;
            break;
        default:
            return;
    }
    std::fflush(stdout);
    std::exit(status);
}

// Returns only when the ME was found, so code after this call can use its address and channel.
void detectNMStatus() {
    const BYTE cc = detectNM();
    if (cc == 0) return;
    printNMErrMessageAndExit(cc);
    // A Get SDR refusal: the walk cannot tell where the ME is.
    printGetErrorMessage("SDR", cc);
    std::fflush(stdout);
    std::exit(kStatusFailed);
}

std::string formatNMSDR(const BYTE* data, std::size_t length) {
    // One output line: label and its padded width, the format of a single byte, the first position
    // and number of bytes, and the text that closes the line.
    struct Row {
        const char* label;
        int width;
        const char* format;
        std::size_t first, count;
        const char* end;
    };
    static constexpr Row kRows[] = {
        {"Record ID", 18, "%02X", 2, 2, "\n"},
        {"SDR Version", 18, "%02X", 4, 1, "h\n"},
        {"Record Type", 18, "%02X", 5, 1, "h\n"},
        {"Record Length", 18, "%02X", 6, 1, "h\n"},
        {"OEM ID", 18, "%02X", 7, 3, " h\n"},
        {"Record Subtype", 18, "%02X", 10, 1, "h\n"},
        {"SubType Version", 18, "%02X", 11, 1, "h\n"},
        {"Salve Address", 18, "%02X", 12, 1, "h\n"},
        {"Channel", 18, "%02X", 13, 1, "h\n"},
        {"Health Event Sensor Number", 38, "%02X", 14, 1, "h\n"},
        {"Exception Event Sensor Number", 38, "%02X", 15, 1, "h\n"},
        {"Operational Capabilities Sensor Number", 38, "%02X", 16, 1, "h\n"},
        {"Alert Threshold Exceeded Sensor Number", 38, "%02X", 17, 1, "h\n"},
    };
    std::string out;
    for (const Row& row : kRows) {
        appendf(out, "%-*s = ", row.width, row.label);
        for (std::size_t i = 0; i < row.count; ++i) {
            // Positions past the given length print as 00, so a short record still gives all
            // lines. Bytes appear in stored order: record ID 0105h shows as "05 01".
            const std::size_t p = row.first + i;
            if (i > 0) out += ' ';
            appendf(out, row.format, static_cast<unsigned>(p < length ? data[p] : 0));
        }
        out += row.end;
    }
    return out;
}

void printNMSDR() { std::fputs(formatNMSDR(nmData, sizeof nmData).c_str(), stdout); }

// ---- requests ----

BYTE getDeviceID() {
    const BYTE cc = storeFromME({kNetFnApp, kCmdGetDeviceId, nullptr, 0, kDeviceIdBytes},
                                nmDeviceID, sizeof nmDeviceID);
    if (cc == 0) nmVersion = nmDeviceID[12] & 0x0F;
    return cc;
}

BYTE getSELTime() {
    return storeFromME({kNetFnStorage, kCmdGetSelTime, nullptr, 0, kSelTimeBytes}, nmSELTime,
                       sizeof nmSELTime);
}

BYTE nmSelfTest() {
    std::memset(nmSelfTestData, 0, sizeof nmSelfTestData);
    return storeFromME({kNetFnApp, kCmdGetSelfTest, nullptr, 0, kSelfTestBytes}, nmSelfTestData,
                       sizeof nmSelfTestData);
}

BYTE nmReset() {
    ReplyBuffer reply{};
    return runNMCmd({kNetFnApp, kCmdColdReset, nullptr, 0, 0}, reply, nullptr);
}

BYTE nmReset2Default() {
    const auto data = intelData(0x02);
    ReplyBuffer reply{};
    return runNMCmd({kNetFnIntelOem, kCmdMeReset, data.data(), data.size(), 0}, reply, nullptr);
}

BYTE nmUpdateMode() {
    const auto data = intelData(0x01);
    ReplyBuffer reply{};
    return runNMCmd({kNetFnIntelOem, kCmdMeReset, data.data(), data.size(), 0}, reply, nullptr);
}

BYTE listImagesInfo(BYTE image) {
    std::memset(nmListImagesInfo, 0, sizeof nmListImagesInfo);
    const auto data = intelData(image);
    return storeFromME({kNetFnIntelOem, kCmdListImagesInfo, data.data(), data.size(),
                        kImagesInfoBytes},
                       nmListImagesInfo, sizeof nmListImagesInfo);
}

// Both state requests answer the P-state and T-state values at bytes 3 and 4;
// slot 0 holds the maximum states, slot 1 their number.
static BYTE readCPUStates(BYTE cmd, int slot) {
    const auto data = intelData(0x00);
    ReplyBuffer reply{};
    const BYTE cc =
        runNMCmd({kNetFnIntelOem, cmd, data.data(), data.size(), kCpuStateBytes}, reply, nullptr);
    if (cc == 0) {
        pState[slot] = reply[4];
        tState[slot] = reply[5];
    }
    return cc;
}

BYTE getMaxCPUState() { return readCPUStates(kCmdGetMaxCpuState, 0); }

BYTE getNumberOfCPUStates() { return readCPUStates(kCmdGetCpuStateCount, 1); }

BYTE getHostCPUData() {
    std::memset(hostCPUData, 0, sizeof hostCPUData);
    hostCPUDataLength = 0;
    // The flags byte (reply byte 3) always; the states, CPU count and
    // discovery data (up to reply byte 22) only when they are marked valid.
    const auto data = intelData(0x00);
    BYTE cc = storeFromME({kNetFnIntelOem, kCmdGetHostCpuData, data.data(), data.size(),
                           kHostCpuFlagsBytes},
                          hostCPUData, sizeof hostCPUData, &hostCPUDataLength);
    if (cc == 0 && (hostCPUData[4] & 0x10) != 0 && hostCPUDataLength < kHostCpuDataBytes + 1)
        cc = kCcDriverFailure;
    return cc;
}

namespace {

// Not bridged: the BMC answers these itself, reply byte n at n.
BYTE oemReading(BYTE selector, std::size_t minReply, BYTE* store, std::size_t storeSize) {
    const BYTE data[3] = {selector, 0x00, 0x00};
    return sendRequestIntoGlobal({kNetFnOem, kCmdOemReading, data, sizeof data, minReply}, store,
                                 storeSize);
}

}  // namespace

// The power value is reply bytes 1-2, the temperature reply byte 1.
BYTE oemGetPower() { return oemReading(0x00, kOemPowerBytes, oemPower, sizeof oemPower); }
BYTE oemGetTemp() { return oemReading(0x10, kOemTempBytes, oemTemp, sizeof oemTemp); }

// ---- printers ----

std::string formatDeviceID(const BYTE* b) {
    std::string out;
    appendf(out, "%-17s = %02xh\n", "Device ID", b[0]);
    // The parts are half bytes: with b[2] = 04h, b[3] = 12h, b[12] = 34h and b[13] = 50h the line
    // reads 4.1.2.345.
    appendf(out, "%-17s = %x.%x.%x.%x%x\n", "Firmware Version", b[2] & 0x0Fu, b[3] >> 4u,
            b[3] & 0x0Fu, static_cast<unsigned>(b[12]), b[13] >> 4u);
    appendf(out, "%-17s = %f\n", "IPMI Version", b[4] == 0x02 ? 2.0 : 1.5);
    appendf(out, "%-17s = %02x %02x %02x\n", "Manufacturer ID", b[6], b[7], b[8]);
    out += "Product ID Minor Ver = ";
    if (b[9] <= 24)
        appendf(out, "%s platform\n", platform[b[9]]);
    else
        out += "unknown platform\n";
    // One byte holds two revisions, DCMI in the high half and Node Manager in the low half: 35h
    // gives DCMI 1.5 and NM 5.0. The value 13h leaves both lines out. Halves beyond the tables
    // print an empty revision.
    if (b[11] != 0x13) {
        static constexpr const char* kDcmi[4] = {"", "1.0", "1.1", "1.5"};
        static constexpr const char* kNm[7] = {"", "1.5", "2.0", "3.0", "4.0", "5.0", "6.0"};
        out += "Implemented DCMI version = ";
        const unsigned high = b[11] >> 4;
        if (b[11] <= 0x0F)
            out += "DCMI not implemented/enabled\n";
        else
            appendf(out, "DCMI Revision %s\n", high < 4 ? kDcmi[high] : "");
        out += "Firmware implemented version = ";
        const unsigned low = b[11] & 0x0F;
        if (low == 0)
            out += "Intel NM not implemented/enabled\n";
        else
            appendf(out, "NM Revision %s\n", low < 7 ? kNm[low] : "");
    }
    out += "Image Flag = ";
    switch (b[14]) {
        case 0: out += "recovery image\n"; break;
        case 1: case 2: appendf(out, "operational image %d\n", b[14]); break;
        case 3: out += "unspecified: flasherror indication\n"; break;
        default: out += "unspecified\n"; break;
    }
    out += "raw  =";
    for (int i = 0; i < 15; ++i) appendf(out, " %02x", b[i]);
    out += '\n';
    return out;
}

std::string formatSelfTestResult(BYTE code, BYTE detail) {
    static constexpr const char* kBits57[8] = {
        " - Reserved.", " - Firmware boot error.", " - SDR repository empty.",
        " - PIA access error.", " - SEL access error.", " - FRU access error.",
        " - SDR access error.", " - Factory Presets check sum error.",
    };
    static constexpr const char* kRecovery[3] = {
        "Recovery entered due to recovery jumper being asserted.",
        "Recovery entered due to security strap override jumper being asserted.",
        "Recovery mode entered by IPMI command \"Force ME Recovert\".",
    };
    static constexpr const char* kNonUma[3] = {"3 consecutive UMA errors.", "DWR flow.",
                                               "Pre-Go-S1 flow."};
    std::string out;
    // Writes the opening line of a result with both raw bytes, so the detail stays visible even
    // where no text exists for it.
    auto first = [&](const char* text) { appendf(out, "%s < %02x %02x >\n", text, code, detail); };
    switch (code) {
        case 0x55: first("No Error."); break;
        case 0x56: first("Self Test function not implemented in this controller."); break;
        case 0x57:
            first("Corrupted or inaccessible data or devices.");
            out += "Self-test error bit field.\n";
            // The table index is the bit number, and the highest bit comes first: detail 82h lists
            // the Factory Presets line, then the firmware boot error.
            for (int n = 7; n >= 0; --n)
                if ((detail >> n) & 1) (out += kBits57[n]) += '\n';
            break;
        case 0x58:
            first("Fatal hardware error.");
            out += "Exception type.\n";
            break;
        case 0x80:
            first("PSU Monitoring service error.");
            // Bit n stands for unit n + 1, so detail 05h names PSU[1] and PSU[3].
            for (int n = 0; n < 8; ++n)
                if ((detail >> n) & 1) appendf(out, "PSU[%d] is not responding.\n", n + 1);
            break;
        case 0x81:
            first("Firmware entered Recovery boot-loader mode.");
            // Here the detail is a number and not a bit field; 3 and above add no second line.
            if (detail < 3) (out += kRecovery[detail]) += '\n';
            break;
        case 0x82:
            first("HSC monitoring error.");
            for (int n = 0; n < 8; ++n)
                if ((detail >> n) & 1) appendf(out, "HSC[%d] is not responding.\n", n + 1);
            break;
        case 0x83:
            first("Firmware entered non-UMA restricted mode of operation.");
            if (detail < 3) (out += kNonUma[detail]) += '\n';
            break;
        case 0xFF: out += "reserved.\n"; break;
        default: out += '\n'; break;
    }
    return out;
}

std::string formatImagesInfo(const BYTE* b) {
    std::string out = "Image Type = ";
    const BYTE t = b[8];
    // The low two bits select the image and bit 2 marks the running one: 05h reads as operational
    // image 1, currently running. Kind 3 gets no image text.
    const unsigned kind = t & 3u;
    if (kind == 0)
        out += "Recovery image";
    else if (kind != 3)
        appendf(out, "Operational image %u", kind);
    if ((t & 0x04) != 0) out += " (This Image is currently running)";
    out += "\nraw  = ";
    for (int i = 0; i < 9; ++i) appendf(out, "%02X ", b[i]);
    out += '\n';
    return out;
}

std::string formatHostCPUData(const BYTE* b) {
    std::string out = "Host CPU data:\n";
    appendf(out, "End of POST notification was %s received\n", (b[3] & 0x80) ? "" : "NOT");
    appendf(out, "Host CPU discovery data is %s valid\n", (b[3] & 0x10) ? "" : "NOT");
    // The remaining bytes may not have arrived when this bit is clear, so nothing after the flags
    // may be printed.
    if ((b[3] & 0x10) == 0) return out;
    // Tied to the last manufacturer ID byte, which is 00h in every Intel reply.
    if ((b[2] & 0x08) != 0)
        out += "Node Manager already activated regular power limiting policies after Host startup\n";
    appendf(out, "Number of %s-States = %d\n", "P", b[4]);
    appendf(out, "Number of %s-States = %d\n", "T", b[5]);
    appendf(out, "Number of installed CPUs/socket = %d\n", b[6]);
    for (int k = 0; k < 2; ++k) {
        appendf(out, "Processor Discovery Data-%d = ", k + 1);
        // Two groups of eight bytes: 7 to 14, then 15 to 22.
        for (int i = 7 + 8 * k; i < 15 + 8 * k; ++i) appendf(out, "%02X ", b[i]);
        out += '\n';
    }
    return out;
}

std::string formatAscTime(uint32_t seconds) { return ascTimeUtc(seconds) + "\n"; }

void printDeviceID() { std::fputs(formatDeviceID(nmDeviceID + 1).c_str(), stdout); }

void printSELTime() {
    const BYTE* b = nmSELTime + 1;
    // The time arrives low byte first. The casts keep the shifts unsigned, so a last byte of 80h
    // or more does not reach a sign bit.
    const uint32_t t = b[0] | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
                       static_cast<uint32_t>(b[3]) << 24;
    std::printf("%s", formatAscTime(t).c_str());
}

void printNMSelfTestResult() {
    std::fputs(formatSelfTestResult(nmSelfTestData[1], nmSelfTestData[2]).c_str(), stdout);
}

void printImagesInfo() { std::fputs(formatImagesInfo(nmListImagesInfo + 1).c_str(), stdout); }
void printHostCPUData() { std::fputs(formatHostCPUData(hostCPUData + 1).c_str(), stdout); }
// Low byte first: 2Ch 01h is 44 + 256 = 300 watts.
void printOEMPower() { std::printf("%d watts\n", oemPower[1] + 256 * oemPower[2]); }
void printOEMTemp() { std::printf("%d (c)\n", oemTemp[1]); }

// ---- CPU and memory temperatures ----

namespace {

constexpr BYTE kCcNoMoreData = 0xA1;
constexpr BYTE kCcInvalidData = 0xCC;
constexpr std::size_t kCpuReadingsEnd = 7;     // reply bytes 3..6
constexpr std::size_t kMemoryBlockEnd = 19;    // reply bytes 3..18
constexpr std::size_t kMemoryStandardEnd = 35; // reply bytes 3..34

// The variable part of a temperature request: one selector byte and four 16-bit masks, which are
// sent low byte first. Masks left at zero select no memory positions.
struct TempRequest {
    BYTE selector = 0;
    uint16_t masks[4] = {};
};

// One Get CPU and Memory Temperature; on success the reply bytes 3 to
// readEnd - 1 go to `out`.
BYTE sendTempRequest(const TempRequest& r, std::size_t readEnd, BYTE* out) {
    BYTE data[12] = {kIntelId[0], kIntelId[1], kIntelId[2], r.selector};
    for (int m = 0; m < 4; ++m) {
        data[4 + 2 * m] = static_cast<BYTE>(r.masks[m] & 0xFF);
        data[5 + 2 * m] = static_cast<BYTE>(r.masks[m] >> 8);
    }
    // A probe reads nothing of its reply; a stored one must hold what is stored.
    const std::size_t minReply = out == nullptr ? 0 : readEnd;
    ReplyBuffer reply{};
    const BYTE cc =
        runNMCmd({kNetFnIntelOem, kCmdCpuMemTemp, data, sizeof data, minReply}, reply, nullptr);
    if (cc == 0 && out != nullptr) std::memcpy(out, reply.data() + 4, readEnd - 3);
    return cc;
}

// Reads four CPU blocks with selectors 0Fh to 3Fh, then two 16-byte memory blocks for each of 16
// CPUs. It relies on the caller having cleared both arrays, since skipped blocks are not written.
BYTE extendedScan() {
    TempRequest r;
    for (int k = 0; k < 4; ++k) {
        r.selector = static_cast<BYTE>(0x0F + 0x10 * k);
        const BYTE cc = sendTempRequest(r, kCpuReadingsEnd, cpuTempData + 4 * k);
        // Ends the CPU part only; the memory blocks are still read.
        if (cc == kCcNoMoreData) break;
        if (cc != 0) return cc;
    }
    BYTE base = 0x00;
    std::size_t o = 0;
    for (int s = 0; s < 16; ++s) {
        TempRequest m;
        // Each CPU has its own mask within a group of four, and the selector base rises by 10h per
        // group. CPU 5 therefore uses masks[1] with selectors 10h and 50h.
        m.masks[s & 3] = 0xFFFF;
        for (BYTE high : {BYTE{0x00}, BYTE{0x40}}) {
            m.selector = static_cast<BYTE>(base | high);
            BYTE block[16] = {};
            const BYTE cc = sendTempRequest(m, kMemoryBlockEnd, block);
            if (cc == kCcNoMoreData) return 0;
            if (cc != 0 && cc != kCcInvalidData) return cc;
            if (cc == 0) std::memcpy(memTempData + o, block, sizeof block);
            // Advances for a refused block too, so position still encodes the CPU and channel. The
            // 50h block of CPU 5 goes to 5 x 32 + 16 = 176, which the wide text reads back as CPU
            // 5, channel 4.
            o += 16;
        }
        if ((s & 3) == 3) base = static_cast<BYTE>(base + 0x10);
    }
    return 0;
}

// Reads one CPU block and two memory halves of 32 bytes. Any refusal ends it with that code,
// leaving what was already read in the arrays.
BYTE standardScan() {
    TempRequest r;
    r.selector = 0x0F;
    BYTE cc = sendTempRequest(r, kCpuReadingsEnd, cpuTempData);
    if (cc != 0) return cc;
    r.selector = 0x00;
    r.masks[0] = r.masks[1] = 0xFFFF;
    cc = sendTempRequest(r, kMemoryStandardEnd, memTempData);
    if (cc != 0) return cc;
    // The first two masks must be cleared, or the second request would select the first half
    // again. Each mask covers 16 positions, so this half starts at 32.
    r.masks[0] = r.masks[1] = 0;
    r.masks[2] = r.masks[3] = 0xFFFF;
    return sendTempRequest(r, kMemoryStandardEnd, memTempData + 32);
}

}  // namespace

BYTE getTjMax(BYTE cpuLocation) {
    if (cpuLocation >= sizeof tjMax) return kCcDriverFailure;
    const BYTE data[1] = {static_cast<BYTE>(0x30 + cpuLocation)};
    ReplyBuffer reply{};
    const BYTE cc = runNMCmd(
        {kNetFnSensor, kCmdGetSensorReading, data, sizeof data, kSensorReadingBytes}, reply, nullptr);
    if (cc == 0) tjMax[cpuLocation] = reply[1];
    return cc;
}

BYTE sendRawPECI(BYTE cpuLocation) {
    if (cpuLocation >= sizeof tjMax) return kCcDriverFailure;
    const BYTE data[] = {kIntelId[0], kIntelId[1], kIntelId[2], static_cast<BYTE>(0x30 + cpuLocation),
                         0x05, 0x05, 0xA1, 0x00, 0x10, 0x00, 0x00};
    ReplyBuffer reply{};
    const BYTE cc =
        sendRequest({kNetFnIntelOem, kCmdSendRawPeci, data, sizeof data, kRawPeciBytes}, reply);
    if (cc == 0) tjMax[cpuLocation] = reply[6];
    return cc;
}

BYTE getCPUMemTemp() {
    // Refreshes nmVersion, which decides the scan below. A failure is not fatal: the version from
    // an earlier call stays in use.
    getDeviceID();
    std::memset(cpuTempData, 0, sizeof cpuTempData);
    std::memset(memTempData, 0, sizeof memTempData);
    TempRequest r;
    r.selector = 0x40;
    r.masks[0] = 0xFFFF;
    // Records whether selector 40h is accepted; printCPUMEMTemp later uses this flag to choose the
    // same layout as the scan.
    extended = sendTempRequest(r, kCpuReadingsEnd, nullptr) == 0 ? 1 : 0;
    r.selector = 0x0F;
    // masks[0] is still FFFFh, so this probe asks for CPU and memory together. If that is refused
    // but the CPU-only request works, the function succeeds with the memory array left at zero,
    // and no DIMM lines are printed.
    if (sendTempRequest(r, kCpuReadingsEnd, nullptr) != 0) {
        r.masks[0] = 0x0000;
        if (sendTempRequest(r, kCpuReadingsEnd, cpuTempData) == 0) return 0;
    }
    if (extended == 1 && nmVersion >= 3) return extendedScan();
    return standardScan();
}

std::string formatCPUMEMTemp(const BYTE* cpu, const BYTE* memory, const BYTE* tj, bool wide) {
    std::string out;
    for (int c = 0; c < 4; ++c) {
        const int d = cpu[c];
        // Zero and 253 to 255 are not treated as readings, and the line is left out.
        if (d < 1 || d > 252) continue;
        const int t = tj[c] != 0 ? tj[c] : 100;
        // The CPU reading is a distance below the maximum: with 40 read and no TjMax stored the
        // line shows 100 - 40 = 60. DIMM values further down are printed as they are.
        appendf(out, "CPU#%d = %d(c) (TJmax = %d,DTS = %d)\n", c, t - d, t, d);
    }
    for (int i = 0; i < 512; ++i) {
        const int v = memory[i];
        if (v < 1 || v > 252) continue;
        if (wide)
            appendf(out, "[CPU#%d]CHANNEL#%d, DIMM#%d = %d(c)\n", i / 32, (i / 4) & 7, i & 3, v);
        else
            appendf(out, "[CPU#%d]CHANNEL#%d, DIMM#%d = %d(c)\n", i / 16, (i / 4) & 3, i & 3, v);
    }
    return out;
}

void printCPUMEMTemp() {
    // Must stay the same condition as in getCPUMemTemp, because the position of a DIMM reading
    // depends on which scan stored it.
    const bool wide = extended == 1 && nmVersion >= 3;
    std::fputs(formatCPUMEMTemp(cpuTempData, memTempData, tjMax, wide).c_str(), stdout);
}
