// Host agent link: system information parameter reads and writes, the keyed
// command message, the information text and the liveness check.
#include "hka_util.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dcmi_util.h"
#include "generic_util.h"
#include "generic_util_lan.h"
#include "varnolt.h"

// Talks to an agent on the host through system information parameters held by the BMC. Reads go
// through readSystemInfoParameter, and commands are framed by buildKeyedMessage and written to the
// command area by sendKeyedMessage. A command's completion code covers only the write; the agent's
// answer is fetched by pollKeyedResponse, which compares the echoed key with the one given. The
// information text is parsed into an HKAInfo record that checkHKAAlive uses to decide whether the
// agent is running. Refused reads are reported and returned to the caller, whereas malformed
// replies and oversized messages end the process.
const char* const hkaErrorMessage[3] = {
    "Command timeout, please try again.\n",
    "Command fail, please try again.\n",
    "Please check HKA status and refresh HKA data.\n",
};

namespace {

constexpr BYTE kCmdSetSystemInfo = 0x58;
constexpr BYTE kCmdGetSystemInfo = 0x59;
constexpr BYTE kSizeAsked = 0x20;
// Must stay one below the 33-character fields of HKAInfo, which also hold the terminator.
constexpr std::size_t kPartMax = 32;
constexpr int kParts = 4;
// A free command area answers with at most this many bytes.
constexpr DWORD kFreeAreaLength = 8;

constexpr char kD4Text[] =
    "The firmware does not support the HKA command or the KCS privilege level is insufficient.\n";
constexpr char kInfoReadFailed[] = "Failed to get HKA Info";
constexpr char kResponseReadFailed[] = "Failed to get Command Response";
constexpr char kAreaOccupied[] =
    "HKA command area has been occupied, please resend the command later.\n";
constexpr char kNoAgent[] = "Please make sure HKA exist and restart HKA.\n";
constexpr char kInfoRow[] = " %-24s | %24s \n";

// std::exit does not run destructors of local objects or free heap records, so callers release
// what they own first. Flushing stdout before anything goes to stderr elsewhere keeps the two
// streams in order when they share a terminal.
[[noreturn]] void exitWith(int status) {
    std::fflush(stdout);
    std::exit(status);
}

[[noreturn]] void malformedAndExit() {
    std::fflush(stdout);
    std::fputs(hkaErrorMessage[2], stderr);
    std::exit(kStatusFailed);
}

void printReadFailure(const char* what, BYTE cc) {
    std::fflush(stdout);
    // This one code gets a plain explanation instead of the caller's text with the number.
    if (cc == kCcInsufficientPrivilege)
        std::fputs(kD4Text, stderr);
    else
        std::fprintf(stderr, "%s, Completion Code=%02Xh\n", what, cc);
}

// Four bytes, least significant first: seconds since 1970.
std::uint32_t secondsOf(const BYTE* b) {
    // Each byte is widened to unsigned before the shift; a plain BYTE would become a signed int,
    // and a top byte of 80h or more would not fit after << 24. Bytes 80 51 01 00 give 86400, one
    // day.
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// The field needs length + 1 characters. parseHKAInfo ensures this by refusing parts longer than
// kPartMax.
void copyPart(char* field, const BYTE* bytes, std::size_t length) {
    std::memcpy(field, bytes, length);
    field[length] = '\0';
}

}  // namespace

// ---- pure pieces ----

const char* hkaStatusWord(char first) {
    switch (first) {
    case '1': return "Running";
    case '2': return "Stopped";
    case '0': return "Paused";
    // An empty status part arrives here as a zero character and so reads Unknown.
    default: return "Unknown";
    }
}

std::string ascTimeUtc(std::uint32_t seconds) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const UtcTime t = utcTimeOf(seconds);
    char text[40];
    std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", kDays[t.weekday],
                  kMonths[t.month - 1], t.day, t.hour, t.minute, t.second, t.year);
    return text;
}

HkaParse parseHKAInfo(const BYTE* raw, std::size_t rawLength, HKAInfo* info) {
    *info = HKAInfo{};
    if (raw == nullptr || rawLength <= 4) return HkaParse::Malformed;
    std::size_t start[kParts] = {};
    std::size_t length[kParts] = {};
    int cut = 0;
    std::size_t partStart = 0;
    for (std::size_t i = 0; i < rawLength && cut < kParts; ++i) {
        if (raw[i] != ';') continue;
        const std::size_t partLength = i - partStart;
        if (partLength > kPartMax) return HkaParse::Malformed;
        start[cut] = partStart;
        length[cut] = partLength;
        ++cut;
        partStart = i + 1;
    }
    // The start time is the fifth part, the four bytes after the fourth ';';
    // a text too short to hold them names no start time at all.
    if (cut < kParts || rawLength - partStart < 4) {
        info->isNULL = 1;
        return HkaParse::Ok;
    }
    char* const fields[3] = {info->version, info->build, info->protocol_version};
    for (int p = 0; p < 3; ++p) copyPart(fields[p], raw + start[p], length[p]);
    const char first = length[3] > 0 ? static_cast<char>(raw[start[3]]) : '\0';
    std::snprintf(info->status, sizeof info->status, "%s", hkaStatusWord(first));
    const BYTE* startBytes = raw + partStart;
    std::snprintf(info->startTime, sizeof info->startTime, "%s", ascTimeUtc(secondsOf(startBytes)).c_str());
    return HkaParse::Ok;
}

void setLastUpdateTime(HKAInfo* info, const BYTE* time4) {
    std::snprintf(info->lastUpdateTime, sizeof info->lastUpdateTime, "%s",
                  ascTimeUtc(secondsOf(time4)).c_str());
}

std::vector<BYTE> buildKeyedMessage(const BYTE* key, int keyLength, BYTE code, const BYTE* args,
                                    std::size_t argLength) {
    // Counts what follows the seven header bytes: '1', two separators, the code, the key and the
    // arguments. A 6-byte key with one argument gives n = 11 and a message of 18 bytes. The cast
    // would wrap beyond 255, but sendKeyedMessage refuses messages far shorter than that.
    const BYTE n = static_cast<BYTE>(keyLength + 4 + static_cast<int>(argLength));
    std::vector<BYTE> message = {0x10, n, 0x00, 0x00, 0x00, n, 0x00, '1', ';'};
    message.insert(message.end(), key, key + keyLength);
    message.push_back(';');
    message.push_back(code);
    if (argLength > 0) message.insert(message.end(), args, args + argLength);
    return message;
}

// The separator must not occur inside the key, since ';' marks its end in the message. 3Bh becomes
// 3Ch and 00h becomes 01h. Other bytes stay, so two different addresses can end up with the same
// key.
void adjustKey(BYTE* key, int keyLength) {
    for (int i = 0; i < keyLength; ++i)
        if (key[i] == 0x00 || key[i] == ';') ++key[i];
}

// ---- requests ----

BYTE getSystemInfoParameters(const BYTE* data, int dataLength, BYTE* respBuf,
                             std::size_t respBufSize, DWORD* respLength) {
    return sendRequestInto(
        {kNetFnApp, kCmdGetSystemInfo, data, static_cast<std::size_t>(dataLength), 0}, respBuf,
        respBufSize, respLength);
}

BYTE setSystemInfoParameters(BYTE selector, const BYTE* data, int dataLength, BYTE* respBuf,
                             std::size_t respBufSize, DWORD* respLength) {
    if (dataLength < 0 || static_cast<std::size_t>(dataLength) > kHkaMaxMessage) malformedAndExit();
    BYTE request[1 + kHkaMaxMessage] = {selector};
    if (dataLength > 0) std::memcpy(request + 1, data, static_cast<std::size_t>(dataLength));
    return sendRequestInto({kNetFnApp, kCmdSetSystemInfo, request, dataLength + 1u, 0}, respBuf,
                           respBufSize, respLength);
}

BYTE readSystemInfoParameter(BYTE selector, std::uint16_t item, std::uint16_t offset, BYTE size,
                             ReplyBuffer& reply, DWORD* respLength) {
    const BYTE request[8] = {0x10,
                             selector,
                             0x00,
                             static_cast<BYTE>(item & 0xFF),
                             static_cast<BYTE>(item >> 8),
                             static_cast<BYTE>(offset & 0xFF),
                             static_cast<BYTE>(offset >> 8),
                             size};
    reply.fill(0);
    *respLength = 0;
    return getSystemInfoParameters(request, sizeof request, reply.data(), reply.size(),
                                   respLength);
}

BYTE sendKeyedMessage(const BYTE* key, int keyLength, BYTE code, const BYTE* args,
                      std::size_t argLength) {
    const std::vector<BYTE> message = buildKeyedMessage(key, keyLength, code, args, argLength);
    // The limit is on the whole message, header included: with a 6-byte key, 127 - 7 - 4 - 6
    // leaves 110 bytes for arguments.
    if (message.size() > kHkaMaxMessage) malformedAndExit();
    ReplyBuffer reply{};
    DWORD length = 0;
    return setSystemInfoParameters(kHkaSelCommandArea, message.data(),
                                   static_cast<int>(message.size()), reply.data(), reply.size(),
                                   &length);
}

// The drive senders return the raw completion code, so 0 means accepted. The BOOL senders below
// turn this round and return true for acceptance.
BYTE setNVMERemoveByKey(const BYTE* key, int keyLength, BYTE device) {
    return sendKeyedMessage(key, keyLength, kHkaCmdRemove, &device, 1);
}

BYTE setNVMELocateByKey(const BYTE* key, int keyLength, BYTE device) {
    return sendKeyedMessage(key, keyLength, kHkaCmdLocate, &device, 1);
}

BYTE setNVMEStopLocateByKey(const BYTE* key, int keyLength, BYTE device) {
    return sendKeyedMessage(key, keyLength, kHkaCmdStopLocate, &device, 1);
}

BYTE rescanByKey(const BYTE* key, int keyLength) {
    return sendKeyedMessage(key, keyLength, kHkaCmdRescan, nullptr, 0);
}

BOOL setHkaPauseByKey(const BYTE* key, int keyLength) {
    // Pause and resume share one command code and differ only in this argument, 1 or 2.
    const BYTE arg = 1;
    return sendKeyedMessage(key, keyLength, kHkaCmdPauseResume, &arg, 1) == 0;
}

BOOL setHkaResumeByKey(const BYTE* key, int keyLength) {
    const BYTE arg = 2;
    return sendKeyedMessage(key, keyLength, kHkaCmdPauseResume, &arg, 1) == 0;
}

BOOL setHkaRefreshByKey(const BYTE* key, int keyLength) {
    return sendKeyedMessage(key, keyLength, kHkaCmdRefresh, nullptr, 0) == 0;
}

BOOL setHkaClearByKey(const BYTE* key, int keyLength) {
    return sendKeyedMessage(key, keyLength, kHkaCmdClear, nullptr, 0) == 0;
}

BOOL setHkaPeriodByKey(const BYTE* key, int keyLength, BYTE seconds) {
    return sendKeyedMessage(key, keyLength, kHkaCmdPeriod, &seconds, 1) == 0;
}

BOOL setHkaEXECByKey(const BYTE* key, int keyLength, const BYTE* payload, int payloadLength) {
    // The 11 stands for the seven header bytes, '1', two separators and the code. A negative
    // length is caught before it is converted to an unsigned size, and an oversized payload before
    // the message is built.
    if (payloadLength < 0 ||
        static_cast<std::size_t>(keyLength + payloadLength + 11) > kHkaMaxMessage)
        malformedAndExit();
    return sendKeyedMessage(key, keyLength, kHkaCmdExec, payload,
                            static_cast<std::size_t>(payloadLength)) == 0;
}

namespace {

// One whole parameter of the agent's areas; a refusal is reported under `failure`.
BYTE readArea(BYTE selector, const char* failure, ReplyBuffer& reply, DWORD* length) {
    const BYTE cc = readSystemInfoParameter(selector, 0, 0, kSizeAsked, reply, length);
    if (cc != 0) printReadFailure(failure, cc);
    return cc;
}

// Reads a parameter whose reply carries a length at byte 6 and data from
// byte dataStart; a length that passes the reply is a malformed reply.
BYTE readLengthPrefixed(BYTE selector, std::size_t dataStart, const char* failure, BYTE* result,
                        int* resultLength) {
    ReplyBuffer reply{};
    DWORD length = 0;
    *resultLength = 0;
    const BYTE cc = readArea(selector, failure, reply, &length);
    if (cc != 0) return cc;
    if (length < 7) malformedAndExit();
    const std::size_t n = reply[6];
    if (n + dataStart > length) malformedAndExit();
    std::memcpy(result, reply.data() + dataStart, n);
    *resultLength = static_cast<int>(n);
    return 0;
}

}  // namespace

BYTE getHKAInfoArray(BYTE* result, int* resultLength) {
    // The information text starts straight after the length byte; the command response below
    // starts one byte later, at 8.
    return readLengthPrefixed(kHkaSelInfo, 7, kInfoReadFailed, result, resultLength);
}

BYTE getCommandResponse(BYTE* result, int* resultLength) {
    return readLengthPrefixed(kHkaSelResponse, 8, kResponseReadFailed, result, resultLength);
}

BYTE getHKALastUpdateTime(BYTE* result, int* resultLength) {
    ReplyBuffer reply{};
    DWORD length = 0;
    *resultLength = 0;
    const BYTE cc = readArea(kHkaSelLastUpdate, kInfoReadFailed, reply, &length);
    if (cc != 0) return cc;
    if (length > 7) {
        // Positions the reply does not reach are zero (the area was cleared).
        for (std::size_t i = 0; i < 4; ++i) result[i] = 7 + i < length ? reply[7 + i] : 0;
        *resultLength = 4;
    }
    return 0;
}

BOOL isFlagAvailable(BYTE* cCode) {
    ReplyBuffer reply{};
    DWORD length = 0;
    const BYTE cc = readArea(kHkaSelCommandArea, kInfoReadFailed, reply, &length);
    *cCode = cc;
    if (cc != 0) return 0;
    if (length > kFreeAreaLength) {
        std::fflush(stdout);
        std::fputs(kAreaOccupied, stderr);
        return 0;
    }
    return 1;
}

void getModifiedMacAsKey(BYTE* key) {
    const BYTE request[4] = {0x01, 0x05, 0x00, 0x00};
    // The revision byte, then the MAC address.
    constexpr std::size_t kMacReplyBytes = 1 + kHkaKeyLength;
    ReplyBuffer reply{};
    if (sendRequest({kNetFnTransport, lancmd::kGetConfig, request, sizeof request, kMacReplyBytes},
                    reply) == 0)
        std::memcpy(key, reply.data() + 1, kHkaKeyLength);
    adjustKey(key, kHkaKeyLength);
}

HKAInfo* hkaInfoFromRaw(const BYTE* raw, int rawLength) {
    HKAInfo* info = new HKAInfo{};
    // An empty record is returned like a full one, so callers need to look at isNULL before
    // relying on the fields.
    if (rawLength < 0 ||
        parseHKAInfo(raw, static_cast<std::size_t>(rawLength), info) != HkaParse::Ok) {
        delete info;
        malformedAndExit();
    }
    return info;
}

void printHKAInfo(const HKAInfo* info) {
    std::printf(kInfoRow, "Item", "Value");
    std::printf(kInfoRow, "----", "-----");
    std::printf(kInfoRow, "Version", info->version);
    std::printf(kInfoRow, "Build Data", info->build);
    std::printf(kInfoRow, "Protocol Version", info->protocol_version);
    std::printf(kInfoRow, "Status", info->status);
    std::printf(kInfoRow, "HKA Start Time", info->startTime);
    std::printf(kInfoRow, "Last Update Time", info->lastUpdateTime);
}

BOOL checkHKAAlive() {
    BYTE raw[256] = {};
    int rawLength = 0;
    // Running returns true, and any other status word prints a line and returns false. A failed
    // read or an empty record does not return at all but exits with kStatusHka.
    if (getHKAInfoArray(raw, &rawLength) != 0) exitWith(kStatusHka);
    HKAInfo* info = hkaInfoFromRaw(raw, rawLength);
    if (info->isNULL) {
        delete info;
        std::fflush(stdout);
        std::fputs(kNoAgent, stderr);
        exitWith(kStatusHka);
    }
    // The word must match the one hkaStatusWord gives for '1', as the parsed record keeps the text
    // and not the original character.
    const BOOL running = std::strcmp(info->status, "Running") == 0;
    if (!running) std::printf("HKA status is %s.\n", info->status);
    delete info;
    return running;
}

const BYTE kHkaEmptyResponse[7] = {0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

int prepareResponseArea(HkaResponseBaseline* baseline) {
    *baseline = HkaResponseBaseline{};
    ReplyBuffer reply{};
    DWORD length = 0;
    if (setSystemInfoParameters(kHkaSelResponse, kHkaEmptyResponse, sizeof kHkaEmptyResponse,
                                reply.data(), reply.size(), &length) == 0) {
        baseline->cleared = true;
        return 0;
    }
    const BYTE cc = getCommandResponse(baseline->stale, &baseline->staleLength);
    if (cc != 0) return cc == kCcInsufficientPrivilege ? kStatusHka : kStatusFailed;
    return 0;
}

BYTE awaitFreshResponse(const HkaResponseBaseline& baseline, BYTE* response, int* responseLength) {
    *responseLength = 0;
    for (int read = 0; read < kHkaPollReads; ++read) {
        const BYTE cc = getCommandResponse(response, responseLength);
        if (cc != 0) return cc;
        const bool stale = !baseline.cleared && *responseLength == baseline.staleLength &&
                           std::memcmp(response, baseline.stale,
                                       static_cast<std::size_t>(*responseLength)) == 0;
        if (stale) *responseLength = 0;
        if (*responseLength != 0) break;
        orv_sleep(1000);
    }
    return 0;
}

int pollKeyedResponse(const BYTE* key, const HkaResponseBaseline& baseline) {
    BYTE response[256] = {};
    int responseLength = 0;
    const BYTE cc = awaitFreshResponse(baseline, response, &responseLength);
    if (cc != 0) return cc == kCcInsufficientPrivilege ? kStatusHka : kStatusFailed;
    std::fflush(stdout);
    if (responseLength == 0) {
        std::fputs(hkaErrorMessage[0], stderr);
        return kStatusFailed;
    }
    if (responseLength < kHkaKeyLength || std::memcmp(response, key, kHkaKeyLength) != 0) {
        std::fputs(hkaErrorMessage[1], stderr);
        return kStatusFailed;
    }
    return 0;
}
