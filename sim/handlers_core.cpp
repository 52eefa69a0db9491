// The BMC's identity, self test, reset and the two OEM queries that every
// command may run into (KCS privilege, system lockdown).
#include "simcore.h"

#include <string>

namespace {

using sim::Board;
using sim::Bytes;
using sim::Reply;
using sim::Request;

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

bool getSelfTestResults(Board& board, const Request&, Reply& reply) {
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
    if (req.data.size() < 2) {
        reply.cc = sim::kCcReqDataLenInvalid;
        return true;
    }
    auto caps = board.get("chauth." + std::to_string(req.data[0] & 0x0F));
    if (!caps) {
        reply.cc = sim::kCcInvalidDataField;
        return true;
    }
    reply.data = *caps;
    // Asked in the IPMI 1.5 form, the BMC reports no extended capabilities.
    if (!(req.data[0] & 0x80) && reply.data.size() >= 4) {
        reply.data[1] &= 0x7F;
        reply.data[3] = 0;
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
    {0x30, 0x82, getKcsPrivilege},
    {0x30, 0xA0, systemLockdown},
};
SIM_REGISTER_HANDLERS(kCoreHandlers);

}  // namespace
