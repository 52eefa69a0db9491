// The BMC's identity, self test, reset, its channels, the chassis status and
// the two OEM queries that every command may run into (KCS privilege, system
// lockdown).
#include "simcore.h"

#include <string>

namespace {

using sim::Board;
using sim::Bytes;
using sim::Reply;
using sim::Request;

bool fail(Reply& reply, uint8_t cc) {
    reply.cc = cc;
    return true;
}

// A reply straight from one board key; a BMC without the key does not know
// the command (the next handler, finally C1h).
bool fromKey(const Board& board, const char* key, Reply& reply) {
    auto value = board.get(key);
    if (!value) return false;
    reply.data = *value;
    return true;
}

bool getDeviceId(Board& board, const Request&, Reply& reply) { return fromKey(board, "devid", reply); }

bool getSystemGuid(Board& board, const Request&, Reply& reply) { return fromKey(board, "guid", reply); }

bool getSelfTestResults(Board& board, const Request& req, Reply& reply) {
    if (!req.data.empty()) return fail(reply, sim::kCcReqDataLenInvalid);
    reply.data = board.getOr("selftest", {0x55, 0x00});
    return true;
}

// bmc.resets counts the resets; bmc.downtime (seconds, least significant
// byte first) is how long the BMC then stays silent.
bool coldReset(Board& board, const Request&, Reply&) {
    Bytes count = board.getOr("bmc.resets", {0x00});
    if (count.empty()) count.push_back(0);
    count[0] = static_cast<uint8_t>(count[0] + 1);
    board.set("bmc.resets", count);
    Bytes down = board.getOr("bmc.downtime", {});
    int64_t seconds = 0;
    for (std::size_t i = down.size(); i-- > 0;) seconds = seconds * 256 + down[i];
    if (seconds > 0) sim::holdSilentUntil(sim::currentTime() + seconds);
    return true;
}

// Request byte 0: bit 7 asks for the IPMI 2.0 extended data, the low four
// bits name the channel; byte 1 the privilege level.
bool getChannelAuthCapabilities(Board& board, const Request& req, Reply& reply) {
    if (req.data.size() < 2) return fail(reply, sim::kCcReqDataLenInvalid);
    auto caps = board.get("chauth." + std::to_string(req.data[0] & 0x0F));
    if (!caps) return fail(reply, sim::kCcInvalidDataField);
    reply.data = *caps;
    // Asked in the IPMI 1.5 form, the BMC reports no extended capabilities.
    if (!(req.data[0] & 0x80) && reply.data.size() >= 4) {
        reply.data[1] &= 0x7F;
        reply.data[3] = 0;
    }
    return true;
}

// ---------------------------------------------------------------- channels

constexpr uint8_t kPrimaryIpmb = 0x00;
constexpr uint8_t kSystemInterface = 0x0F;
constexpr uint8_t kThisChannel = 0x0E;

// The channel a request names: 0Eh is the one it came in on, the system
// interface.  Returns false for a channel the BMC does not have.  Channel 0
// is the primary IPMB, where the Management Engine and the other
// controllers sit; a host driver bridges to them only over a channel the
// BMC reports as IPMB.
bool resolveChannel(const Board& board, uint8_t requested, uint8_t& channel, bool& lan) {
    channel = requested & 0x0F;
    if (channel == kThisChannel) channel = kSystemInterface;
    // A LAN channel is one with an IP address, as in the LAN area.
    lan = board.has("lan." + std::to_string(channel) + ".03");
    return lan || channel == kSystemInterface || channel == kPrimaryIpmb;
}

// Channel, medium (01h IPMB, 04h 802.3 LAN, 0Ch system interface), protocol
// (01h IPMB-1.0, which LAN channels carry too; 05h KCS), session support
// (LAN: multi-session, none active; IPMB and system interface:
// session-less), the IPMI
// forum's enterprise number, two auxiliary bytes (the system interface's
// interrupts: FFh none assigned).
bool getChannelInfo(Board& board, const Request& req, Reply& reply) {
    if (req.data.size() != 1) return fail(reply, sim::kCcReqDataLenInvalid);
    uint8_t channel = 0;
    bool lan = false;
    if (!resolveChannel(board, req.data[0], channel, lan)) return fail(reply, sim::kCcInvalidDataField);
    if (lan) {
        reply.data = {channel, 0x04, 0x01, 0x80, 0xF2, 0x1B, 0x00, 0x00, 0x00};
    } else if (channel == kPrimaryIpmb) {
        reply.data = {channel, 0x01, 0x01, 0x00, 0xF2, 0x1B, 0x00, 0x00, 0x00};
    } else {
        reply.data = {channel, 0x0C, 0x05, 0x00, 0xF2, 0x1B, 0x00, 0xFF, 0xFF};
    }
    return true;
}

// Channel, then 40h (non-volatile) or 80h (volatile) settings; both are
// the same here: always available, alerting and authentication enabled,
// privilege limit administrator.
bool getChannelAccess(Board& board, const Request& req, Reply& reply) {
    if (req.data.size() != 2) return fail(reply, sim::kCcReqDataLenInvalid);
    uint8_t channel = 0;
    bool lan = false;
    const uint8_t which = req.data[1] & 0xC0;
    if (!resolveChannel(board, req.data[0], channel, lan) || (which != 0x40 && which != 0x80))
        return fail(reply, sim::kCcInvalidDataField);
    reply.data = {0x02, 0x04};
    return true;
}

// ---------------------------------------------------------------- chassis

// "chassis.status": current power state (bit 0 power on, bits 6-5 restore
// policy), last power event, miscellaneous state.  Power follows the last
// Chassis Control: off after a power down (00h) or soft shutdown (05h), on
// after a power up, cycle or hard reset (01h-03h).
bool getChassisStatus(Board& board, const Request& req, Reply& reply) {
    if (!req.data.empty()) return fail(reply, sim::kCcReqDataLenInvalid);
    const Bytes* status = board.find("chassis.status");
    if (!status || status->empty()) return false;
    reply.data = *status;
    if (const Bytes* control = board.find("chassis.control"); control && control->size() == 1) {
        const uint8_t action = (*control)[0];
        if (action == 0x00 || action == 0x05) reply.data[0] &= 0xFE;
        if (action >= 0x01 && action <= 0x03) reply.data[0] |= 0x01;
    }
    return true;
}

bool getKcsPrivilege(Board& board, const Request& req, Reply& reply) {
    if (req.data.size() != 1 || req.data[0] != 0x40) return false;
    reply.data = board.getOr("kcs.priv", {0x04});
    return true;
}

// 35h 00h reads the lockdown state, 35h 01h MODE sets it.
bool systemLockdown(Board& board, const Request& req, Reply& reply) {
    if (req.data.size() < 2 || req.data[0] != 0x35) return false;
    if (req.data[1] == 0x00 && req.data.size() == 2) {
        reply.data = board.getOr("lockdown", {0x00});
        return true;
    }
    if (req.data[1] == 0x01 && req.data.size() == 3) {
        board.set("lockdown", {req.data[2]});
        return true;
    }
    return false;
}

constexpr sim::HandlerEntry kCoreHandlers[] = {
    {0x06, 0x01, getDeviceId},
    {0x06, 0x02, coldReset},
    {0x06, 0x04, getSelfTestResults},
    {0x06, 0x37, getSystemGuid},
    {0x06, 0x38, getChannelAuthCapabilities},
    {0x06, 0x41, getChannelAccess},
    {0x06, 0x42, getChannelInfo},
    {0x00, 0x01, getChassisStatus},
    {0x30, 0x82, getKcsPrivilege},
    {0x30, 0xA0, systemLockdown},
};
SIM_REGISTER_HANDLERS(kCoreHandlers);

}  // namespace
