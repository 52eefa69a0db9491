// The BMC's restarts and the host's boot control: the factory-default
// requests of each firmware family (they restart the BMC like a Cold Reset),
// System Boot Options parameter 5 (boot flags), Chassis Control and the OEM
// boot order mode query (30h/70h 70h).
//
// Board keys: "factory.last" holds the last factory-default request as
// NETFN CMD DATA..., "factory.count" counts them; "boot.5" the five boot
// flags bytes; "chassis.control" the last chassis control action and
// "chassis.controls" their count; "boot.order" the boot order mode reply
// (absent: the BMC does not know the query).
#include "simcore.h"

namespace {

using sim::Board;
using sim::Bytes;
using sim::Reply;
using sim::Request;

constexpr uint8_t kBootParamFlags = 0x05;
constexpr std::size_t kBootFlagsLength = 5;
constexpr uint8_t kParameterVersion = 0x01;
constexpr uint8_t kLastChassisAction = 0x05;  // soft shutdown

bool fail(Reply& reply, uint8_t cc) {
    reply.cc = cc;
    return true;
}

void count(Board& board, const char* key) {
    Bytes n = board.getOr(key, {0x00});
    if (n.empty()) n.push_back(0);
    n[0] = static_cast<uint8_t>(n[0] + 1);
    board.set(key, n);
}

// A factory default restarts the BMC: silent for bmc.downtime seconds
// (least significant byte first), as after a Cold Reset.
void restart(Board& board) {
    const Bytes down = board.getOr("bmc.downtime", {});
    int64_t seconds = 0;
    for (std::size_t i = down.size(); i-- > 0;) seconds = seconds * 256 + down[i];
    if (seconds > 0) sim::holdSilentUntil(sim::currentTime() + seconds);
}

bool factoryAccepted(Board& board, const Request& req) {
    Bytes record = {req.netfn, req.cmd};
    record.insert(record.end(), req.data.begin(), req.data.end());
    board.set("factory.last", record);
    count(board, "factory.count");
    restart(board);
    return true;
}

// 30h/40h (defaults, also the ADMIN/PELRO password setting), 30h/42h (LAN):
// no data.
bool oemFactoryNoData(Board& board, const Request& req, Reply& reply) {
    if (!req.data.empty()) return fail(reply, sim::kCcReqDataLenInvalid);
    return factoryAccepted(board, req);
}

// 30h/41h: everything (no data), or 01h on the AMI firmware.
bool oemFactoryAll(Board& board, const Request& req, Reply& reply) {
    if (req.data.size() > 1) return fail(reply, sim::kCcReqDataLenInvalid);
    if (req.data.size() == 1 && req.data[0] != 0x01) return fail(reply, sim::kCcInvalidDataField);
    return factoryAccepted(board, req);
}

// 30h/48h OPTION: 0 keeps the user settings, 1 sets the ADMIN/PELRO users.
bool oemFactoryPassword(Board& board, const Request& req, Reply& reply) {
    if (req.data.size() != 1) return fail(reply, sim::kCcReqDataLenInvalid);
    if (req.data[0] > 1) return fail(reply, sim::kCcInvalidDataField);
    return factoryAccepted(board, req);
}

// The standard-family requests: 3Eh/0Dh AAh and 2Eh/CCh with its fixed data.
bool standardFactory(Board& board, const Request& req, Reply& reply) {
    static const Bytes kIpmi20 = {0xAA};
    static const Bytes kIpmi20Plus = {0x5E, 0x2B, 0x00, 0x0A, 0x01, 0xFF, 0x00, 0x00, 0x00};
    const Bytes& expected = req.netfn == 0x3E ? kIpmi20 : kIpmi20Plus;
    if (req.data != expected) return fail(reply, sim::kCcInvalidDataField);
    return factoryAccepted(board, req);
}

// Set System Boot Options: only parameter 5 (boot flags) is kept.
bool setBootOptions(Board& board, const Request& req, Reply& reply) {
    if (req.data.empty()) return fail(reply, sim::kCcReqDataLenInvalid);
    if ((req.data[0] & 0x7F) != kBootParamFlags) return fail(reply, sim::kCcParamNotSupported);
    if (req.data.size() != 1 + kBootFlagsLength) return fail(reply, sim::kCcReqDataLenInvalid);
    board.set("boot.5", Bytes(req.data.begin() + 1, req.data.end()));
    return true;
}

// Get System Boot Options PARAM SET BLOCK: version, parameter, its data.
bool getBootOptions(Board& board, const Request& req, Reply& reply) {
    if (req.data.size() != 3) return fail(reply, sim::kCcReqDataLenInvalid);
    if ((req.data[0] & 0x7F) != kBootParamFlags) return fail(reply, sim::kCcParamNotSupported);
    reply.data = {kParameterVersion, kBootParamFlags};
    const Bytes flags = board.getOr("boot.5", Bytes(kBootFlagsLength, 0x00));
    reply.data.insert(reply.data.end(), flags.begin(), flags.end());
    return true;
}

// Chassis Control ACTION: 0 power down .. 5 soft shutdown.
bool chassisControl(Board& board, const Request& req, Reply& reply) {
    if (req.data.size() != 1) return fail(reply, sim::kCcReqDataLenInvalid);
    if (req.data[0] > kLastChassisAction) return fail(reply, sim::kCcInvalidDataField);
    board.set("chassis.control", {req.data[0]});
    count(board, "chassis.controls");
    return true;
}

bool bootOrderMode(Board& board, const Request& req, Reply& reply) {
    if (req.data.size() != 1 || req.data[0] != 0x70) return false;
    auto mode = board.get("boot.order");
    if (!mode) return false;
    reply.data = *mode;
    return true;
}

constexpr sim::HandlerEntry kResetHandlers[] = {
    {0x30, 0x40, oemFactoryNoData},
    {0x30, 0x41, oemFactoryAll},
    {0x30, 0x42, oemFactoryNoData},
    {0x30, 0x48, oemFactoryPassword},
    {0x3E, 0x0D, standardFactory},
    {0x2E, 0xCC, standardFactory},
    {0x00, 0x08, setBootOptions},
    {0x00, 0x09, getBootOptions},
    {0x00, 0x02, chassisControl},
    {0x30, 0x70, bootOrderMode},
};
SIM_REGISTER_HANDLERS(kResetHandlers);

}  // namespace
