// The BMC's network state: the standard LAN configuration parameters of each
// LAN channel (Set 0Ch/01h, Get 0Ch/02h) and the OEM network requests
// 30h/68h (IPv6 settings, DNS), 30h/47h (host name) and 30h/70h (LAN
// interface, link configuration, link status).
//
// Board keys: "lan.C.PP" holds the data of parameter PP (hex) of channel C,
// without the revision byte; "lan.C.PP.S" the data of set selector S
// (decimal) for the parameters that have one (38h, 3Bh).  A channel exists
// when it has an IP address ("lan.C.03").  The OEM state lives in
// "lan.ipv6.*", "lan.hostname", "lan.interface*", "lan.link*".
#include <cstdio>
#include <string>

#include "sim.h"

namespace {

using sim::Board;
using sim::Bytes;
using sim::Reply;
using sim::Request;

constexpr uint8_t kParameterRevision = 0x11;
constexpr uint8_t kCcReadOnly = 0x82;

constexpr uint8_t kCcSetInProgress = 0x81;

constexpr uint8_t kParamSetInProgress = 0x00;
constexpr uint8_t kParamAuthSupport = 0x01;
constexpr uint8_t kParamIPSource = 0x04;
constexpr uint8_t kParamAddressing = 0x33;
constexpr uint8_t kParamIPv6Status = 0x37;
constexpr uint8_t kParamIPv6Static = 0x38;
constexpr uint8_t kParamIPv6Dynamic = 0x3B;

std::string hex2(uint8_t v) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", v);
    return text;
}

std::string paramKey(uint8_t channel, uint8_t param) {
    return "lan." + std::to_string(channel) + "." + hex2(param);
}

std::string slotKey(uint8_t channel, uint8_t param, uint8_t selector) {
    return paramKey(channel, param) + "." + std::to_string(selector);
}

bool hasSetSelector(uint8_t param) { return param == kParamIPv6Static || param == kParamIPv6Dynamic; }

bool channelExists(const Board& board, uint8_t channel) {
    return board.has(paramKey(channel, 0x03));
}

// Writable parameters and the length of their data.
struct Writable {
    uint8_t param;
    std::size_t length;
};
constexpr Writable kWritable[] = {
    {0x00, 1}, {0x03, 4}, {0x04, 1},  {0x05, 6}, {0x06, 4},  {0x08, 2},  {0x0A, 2}, {0x0C, 4},  {0x14, 2},
    {0x33, 1}, {0x40, 1}, {0x41, 16}, {0x43, 1}, {0x44, 16}, {0x45, 16}, {0x47, 1}, {0x48, 16},
};

const Writable* findWritable(uint8_t param) {
    for (const Writable& w : kWritable) {
        if (w.param == param) return &w;
    }
    return nullptr;
}

// A refusal: the completion code alone.
bool fail(Reply& reply, uint8_t cc) {
    reply.cc = cc;
    reply.data.clear();
    return true;
}

// Request: channel (bit 7 = revision only), parameter, set selector, block selector.
bool getLanConfig(Board& board, const Request& req, Reply& reply) {
    if (req.data.size() != 4) return fail(reply, sim::kCcReqDataLenInvalid);
    const uint8_t channel = req.data[0] & 0x0F;
    const uint8_t param = req.data[1];
    if (!channelExists(board, channel)) return fail(reply, sim::kCcInvalidDataField);
    if (req.data[0] & 0x80) {
        reply.data = {kParameterRevision};
        return true;
    }
    std::string key = paramKey(channel, param);
    if (hasSetSelector(param)) {
        if (!board.has(key + ".0") && !board.has(key + ".1")) {
            return fail(reply, sim::kCcParamNotSupported);
        }
        key = slotKey(channel, param, req.data[2]);
        if (!board.has(key)) return fail(reply, sim::kCcParamOutOfRange);
    }
    auto value = board.get(key);
    if (!value) return fail(reply, sim::kCcParamNotSupported);
    reply.data = {kParameterRevision};
    reply.data.insert(reply.data.end(), value->begin(), value->end());
    return true;
}

// Set in progress: 00h complete, 01h in progress, 02h commit.  Writes take
// effect at once, so a commit completes the set; a second "in progress"
// while one is open is refused.
bool setInProgress(Board& board, uint8_t channel, uint8_t value, Reply& reply) {
    if (value > 0x02) return fail(reply, sim::kCcInvalidDataField);
    const std::string key = paramKey(channel, kParamSetInProgress);
    if (value == 0x01 && board.getOr(key, {0x00}) == Bytes{0x01}) return fail(reply, kCcSetInProgress);
    board.set(key, {value == 0x01 ? uint8_t{0x01} : uint8_t{0x00}});
    return true;
}

// Static address slot write: [slot, source/enable, 16 address bytes, prefix].
bool setStaticAddress(Board& board, uint8_t channel, const Bytes& value, Reply& reply) {
    if (value.size() != 19) return fail(reply, sim::kCcReqDataLenInvalid);
    const Bytes status = board.getOr(paramKey(channel, kParamIPv6Status), {0x00, 0x00});
    if (status.empty() || value[0] >= status[0]) return fail(reply, sim::kCcParamOutOfRange);
    Bytes slot = value;
    // Address status: 00h active for an enabled address, 01h disabled.
    slot.push_back((value[1] & 0x80) ? 0x00 : 0x01);
    board.set(slotKey(channel, kParamIPv6Static, value[0]), slot);
    return true;
}

bool setLanConfig(Board& board, const Request& req, Reply& reply) {
    if (req.data.size() < 3) return fail(reply, sim::kCcReqDataLenInvalid);
    const uint8_t channel = req.data[0] & 0x0F;
    const uint8_t param = req.data[1];
    if (!channelExists(board, channel)) return fail(reply, sim::kCcInvalidDataField);
    const Bytes value(req.data.begin() + 2, req.data.end());
    if (param == kParamIPv6Static) return setStaticAddress(board, channel, value, reply);
    if (param == kParamAuthSupport || param == kParamIPv6Status || param == kParamIPv6Dynamic) {
        return fail(reply, kCcReadOnly);
    }
    const Writable* w = findWritable(param);
    if (w == nullptr || !board.has(paramKey(channel, param))) {
        return fail(reply, sim::kCcParamNotSupported);
    }
    if (value.size() != w->length) return fail(reply, sim::kCcReqDataLenInvalid);
    if (param == kParamSetInProgress) return setInProgress(board, channel, value[0], reply);
    if (param == kParamIPSource && value[0] > 0x04) return fail(reply, sim::kCcInvalidDataField);
    if (param == kParamAddressing && value[0] > 0x02) {
        return fail(reply, sim::kCcInvalidDataField);
    }
    board.set(paramKey(channel, param), value);
    return true;
}

// IPv6 DNS server as the BMC reports it: eight hexadecimal groups.
std::string ipv6Text(const uint8_t* a) {
    char text[48];
    std::snprintf(text, sizeof text, "%x:%x:%x:%x:%x:%x:%x:%x", a[0] << 8 | a[1], a[2] << 8 | a[3],
                  a[4] << 8 | a[5], a[6] << 8 | a[7], a[8] << 8 | a[9], a[10] << 8 | a[11],
                  a[12] << 8 | a[13], a[14] << 8 | a[15]);
    return text;
}

// 09h 00h P reads setting P; 09h 01h MODE AUTO + 18 zero bytes writes both;
// 0Ah 00h 01h reads the DNS server, 0Ah 01h 01h 00h ADDR sets it, 0Ah 01h 01h 01h clears it.
bool oemIPv6(Board& board, const Request& req, Reply& reply) {
    const Bytes& d = req.data;
    if (d.size() < 2) return false;
    if (d[0] == 0x09 && d[1] == 0x00) {
        if (d.size() != 3) return fail(reply, sim::kCcReqDataLenInvalid);
        static const char* const kKeys[] = {"lan.ipv6.mode", "lan.ipv6.autoconfig",
                                            "lan.ipv6.addrlist", "lan.ipv6.duid"};
        if (d[2] > 3) return fail(reply, sim::kCcInvalidDataField);
        reply.data = board.getOr(kKeys[d[2]], {});
        return true;
    }
    if (d[0] == 0x09 && d[1] == 0x01) {
        if (d.size() != 22) return fail(reply, sim::kCcReqDataLenInvalid);
        const uint8_t mode = d[2];
        const uint8_t autoConfig = d[3];
        // Stateful needs auto-configuration; disabled allows none.
        if (mode > 2 || autoConfig > 1 || (mode == 1 && autoConfig == 0) ||
            (mode == 2 && autoConfig == 1)) {
            return fail(reply, sim::kCcInvalidDataField);
        }
        board.set("lan.ipv6.mode", {mode});
        board.set("lan.ipv6.autoconfig", {autoConfig});
        return true;
    }
    if (d[0] == 0x0A && d[1] == 0x00) {
        if (d.size() != 3 || d[2] != 0x01) return fail(reply, sim::kCcInvalidDataField);
        reply.data = board.getOr("lan.ipv6.dns", {});
        return true;
    }
    if (d[0] == 0x0A && d[1] == 0x01) {
        if (d.size() == 4 && d[2] == 0x01 && d[3] == 0x01) {
            board.set("lan.ipv6.dns", {});
            return true;
        }
        if (d.size() != 20 || d[2] != 0x01 || d[3] != 0x00) {
            return fail(reply, sim::kCcReqDataLenInvalid);
        }
        board.setText("lan.ipv6.dns", ipv6Text(d.data() + 4));
        return true;
    }
    return false;
}

// 02h reads the host name, 01h NAME writes it (1 to 64 bytes).
bool oemHostName(Board& board, const Request& req, Reply& reply) {
    const Bytes& d = req.data;
    if (d.empty()) return false;
    if (d[0] == 0x02 && d.size() == 1) {
        reply.data = board.getOr("lan.hostname", {});
        return true;
    }
    if (d[0] == 0x01) {
        if (d.size() < 2 || d.size() > 65) return fail(reply, sim::kCcReqDataLenInvalid);
        board.set("lan.hostname", Bytes(d.begin() + 1, d.end()));
        return true;
    }
    return false;
}

// 0Ch 00h interface, 0Ch 01h MODE set, 0Ch 02h capability, 63h 00h link
// configuration, 60h link status.
bool oemLanInterface(Board& board, const Request& req, Reply& reply) {
    const Bytes& d = req.data;
    if (d.empty()) return false;
    if (d[0] == 0x60 && d.size() == 1) {
        reply.data = board.getOr("lan.linkstatus", {});
        return true;
    }
    if (d[0] == 0x63 && d.size() == 2 && d[1] == 0x00) {
        reply.data = board.getOr("lan.linkconfig", {0x00});
        return true;
    }
    if (d[0] != 0x0C || d.size() < 2) return false;
    if (d[1] == 0x00 && d.size() == 2) {
        reply.data = board.getOr("lan.interface", {0x00});
        return true;
    }
    if (d[1] == 0x02 && d.size() == 2) {
        reply.data = board.getOr("lan.interface.cap", {0x00});
        return true;
    }
    if (d[1] == 0x01 && d.size() == 3) {
        const uint8_t mode = d[2];
        const Bytes cap = board.getOr("lan.interface.cap", {0x00});
        bool allowed = false;
        if (mode < 8) {
            allowed = !cap.empty() && (cap[0] == 0 || ((cap[0] >> mode) & 1) != 0);
        } else if (mode == 8) {
            allowed = cap.size() >= 2 && (cap[1] & 1) != 0;
        }
        if (!allowed) return fail(reply, sim::kCcInvalidDataField);
        board.set("lan.interface", {mode});
        return true;
    }
    return false;
}

constexpr sim::HandlerEntry kLanHandlers[] = {
    {0x0C, 0x01, setLanConfig},
    {0x0C, 0x02, getLanConfig},
    {0x30, 0x68, oemIPv6},
    {0x30, 0x47, oemHostName},
    {0x30, 0x70, oemLanInterface},
};
SIM_REGISTER_HANDLERS(kLanHandlers);

}  // namespace
