// Power management: the BMC's DCMI requests (group extension DCh of network
// function 2Ch) and OEM power/temperature request (30h/E2h), and the
// Management Engine that sits on the BMC's IPMB and runs Node Manager.
//
// Board keys:
//   dcmi.cap.P      data of capability parameter P (from reply byte 4 on)
//   dcmi.power      Get Power Reading reply after the group byte (17 bytes)
//   dcmi.ctl        management controller identifier string (text, <= 16)
//   nm.oem.power    OEM power reply (3 bytes), nm.oem.temp likewise
//   nm.sa           the ME's IPMB slave address (it answers nothing else)
//   nm.devid        the ME's Get Device ID reply (15 bytes)
//   nm.seltime      the ME's SEL time (4 bytes, LSB first)
//   nm.selftest     the ME's self-test result (2 bytes)
//   nm.image.N      image N information after the manufacturer ID (absent:
//                   area not present)
//   nm.pstate, nm.tstate  current maximum allowed state, number of states
//   nm.hostcpu      Host CPU Data after the manufacturer ID
//   nm.resets, nm.defaults, nm.updatemode  how often the ME was reset
//   nm.tjmax.N      the ME's TjMax sensor reading of CPU N (sensor 30h + N)
//   nm.peci.N       RdPkgConfig index 16 value of CPU N (4 bytes, LSB first)
//                   that the BMC's raw PECI request reads
//   nm.temp.cpus    number of CPUs the temperature request knows
//   nm.temp.cpu     DTS margin of CPU 0, 1, ...
//   nm.temp.extended  present: the ME takes the channel 4-7 selector (bit 6)
//   nm.temp.dimm.C.H  DIMM temperatures of CPU C, channels 0-3 (H 0) or 4-7
//                   (H 1), four DIMMs per channel; absent: no DIMM there
//                   (reads 0).  A set of CPUs beyond nm.temp.cpus: A1h.
#include <algorithm>
#include <string>

#include "sim.h"

namespace {

using sim::Board;
using sim::Bytes;
using sim::Reply;
using sim::Request;

constexpr uint8_t kDcmiGroup = 0xDC;
constexpr uint8_t kCcAreaNotPresent = 0x84;
constexpr uint8_t kCcNotPresent = 0xCB;
const Bytes kIntelId = {0x57, 0x01, 0x00};

bool fail(Reply& reply, uint8_t cc) {
    reply.cc = cc;
    reply.data.clear();
    return true;
}

bool ok(Reply& reply, const Bytes& data) {
    reply.cc = 0;
    reply.data = data;
    return true;
}


// ---- BMC: DCMI ----

bool dcmiCapabilities(Board& board, const Request& req, Reply& reply) {
    if (req.data.size() != 2 || req.data[0] != kDcmiGroup) return fail(reply, sim::kCcInvalidDataField);
    const std::string key = "dcmi.cap." + std::to_string(req.data[1]);
    if (!board.has(key)) return fail(reply, sim::kCcParamOutOfRange);
    Bytes data = {kDcmiGroup, 0x01, 0x05, 0x02};  // DCMI 1.5, parameter revision 2
    const Bytes value = board.getOr(key, {});
    data.insert(data.end(), value.begin(), value.end());
    return ok(reply, data);
}

bool dcmiPowerReading(Board& board, const Request& req, Reply& reply) {
    if (req.data.size() != 4 || req.data[0] != kDcmiGroup) return fail(reply, sim::kCcInvalidDataField);
    if (req.data[1] != 0x01) return fail(reply, sim::kCcInvalidDataField);
    if (!board.has("dcmi.power")) return fail(reply, sim::kCcInvalidCommand);
    Bytes data = {kDcmiGroup};
    const Bytes value = board.getOr("dcmi.power", {});
    data.insert(data.end(), value.begin(), value.end());
    return ok(reply, data);
}

bool dcmiGetControllerId(Board& board, const Request& req, Reply& reply) {
    if (req.data.size() != 3 || req.data[0] != kDcmiGroup) return fail(reply, sim::kCcInvalidDataField);
    const uint8_t offset = req.data[1];
    const uint8_t count = req.data[2];
    if (count > 16) return fail(reply, sim::kCcInvalidDataField);
    const std::string text = board.text("dcmi.ctl");
    Bytes data = {kDcmiGroup, static_cast<uint8_t>(text.size())};
    for (std::size_t i = offset; i < text.size() && i < std::size_t(offset) + count; ++i)
        data.push_back(static_cast<uint8_t>(text[i]));
    return ok(reply, data);
}

bool dcmiSetControllerId(Board& board, const Request& req, Reply& reply) {
    if (req.data.size() < 3 || req.data[0] != kDcmiGroup) return fail(reply, sim::kCcInvalidDataField);
    const uint8_t offset = req.data[1];
    const uint8_t count = req.data[2];
    if (req.data.size() != 3u + count || std::size_t(offset) + count > 64)
        return fail(reply, sim::kCcReqDataLenInvalid);
    std::string text = board.text("dcmi.ctl");
    text.resize(offset, '\0');
    for (uint8_t i = 0; i < count; ++i) text.push_back(static_cast<char>(req.data[3 + i]));
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    board.setText("dcmi.ctl", text);
    return ok(reply, {kDcmiGroup, static_cast<uint8_t>(text.size())});
}

// OEM 30h/E2h: 00h power, 10h temperature.
bool oemPowerTemp(Board& board, const Request& req, Reply& reply) {
    if (req.data.size() != 3) return fail(reply, sim::kCcReqDataLenInvalid);
    const char* key = req.data[0] == 0x00 ? "nm.oem.power" : req.data[0] == 0x10 ? "nm.oem.temp" : nullptr;
    if (key == nullptr) return fail(reply, sim::kCcInvalidDataField);
    if (!board.has(key)) return fail(reply, sim::kCcInvalidCommand);
    return ok(reply, board.getOr(key, {}));
}

// Raw PECI (2Eh/40h): only RdPkgConfig of index 16 is modelled.
bool rawPeci(Board& board, const Request& req, Reply& reply) {
    if (req.data.size() < 6 || !std::equal(kIntelId.begin(), kIntelId.end(), req.data.begin()))
        return fail(reply, sim::kCcInvalidDataField);
    const int cpu = req.data[3] - 0x30;
    const std::string key = "nm.peci." + std::to_string(cpu);
    if (cpu < 0 || !board.has(key)) return fail(reply, 0x81);  // no such client
    Bytes data = kIntelId;
    data.push_back(0x40);  // PECI completion: good
    const Bytes value = board.getOr(key, {});
    data.insert(data.end(), value.begin(), value.end());
    return ok(reply, data);
}

const sim::HandlerEntry kBmcHandlers[] = {
    {0x2C, 0x01, dcmiCapabilities},
    {0x2C, 0x02, dcmiPowerReading},
    {0x2C, 0x09, dcmiGetControllerId},
    {0x2C, 0x0A, dcmiSetControllerId},
    {0x30, 0xE2, oemPowerTemp},
    {0x2E, 0x40, rawPeci},
};
SIM_REGISTER_HANDLERS(kBmcHandlers);

// ---- the Management Engine on the IPMB ----

bool isMe(const Board& board, const Request& req) {
    const Bytes sa = board.getOr("nm.sa", {});
    return !sa.empty() && req.slaveAddr == sa[0];
}

bool hasIntelId(const Request& req, std::size_t length) {
    return req.data.size() == length && std::equal(kIntelId.begin(), kIntelId.end(), req.data.begin());
}

Bytes withIntelId(const Bytes& rest) {
    Bytes data = kIntelId;
    data.insert(data.end(), rest.begin(), rest.end());
    return data;
}

void bump(Board& board, const std::string& key) {
    Bytes count = board.getOr(key, {0});
    if (count.empty()) count = {0};
    count[0] = static_cast<uint8_t>(count[0] + 1);
    board.set(key, count);
}

bool meStored(Board& board, const Request& req, Reply& reply, const char* key) {
    if (!isMe(board, req)) return false;
    if (!req.data.empty()) return fail(reply, sim::kCcReqDataLenInvalid);
    if (!board.has(key)) return fail(reply, sim::kCcInvalidCommand);
    return ok(reply, board.getOr(key, {}));
}

bool meDeviceId(Board& board, const Request& req, Reply& reply) {
    return meStored(board, req, reply, "nm.devid");
}
bool meSelTime(Board& board, const Request& req, Reply& reply) {
    return meStored(board, req, reply, "nm.seltime");
}
bool meSelfTest(Board& board, const Request& req, Reply& reply) {
    return meStored(board, req, reply, "nm.selftest");
}

bool meColdReset(Board& board, const Request& req, Reply& reply) {
    if (!isMe(board, req)) return false;
    bump(board, "nm.resets");
    return ok(reply, {});
}

// 2Eh/DFh: 01h update mode, 02h restore factory defaults (both restart the ME).
bool meForceUpdate(Board& board, const Request& req, Reply& reply) {
    if (!isMe(board, req)) return false;
    if (!hasIntelId(req, 4)) return fail(reply, sim::kCcInvalidDataField);
    if (req.data[3] == 0x01)
        bump(board, "nm.updatemode");
    else if (req.data[3] == 0x02)
        bump(board, "nm.defaults");
    else
        return fail(reply, sim::kCcInvalidDataField);
    return ok(reply, kIntelId);
}

bool meImageInfo(Board& board, const Request& req, Reply& reply) {
    if (!isMe(board, req)) return false;
    if (!hasIntelId(req, 4)) return fail(reply, sim::kCcInvalidDataField);
    if (req.data[3] > 2) return fail(reply, sim::kCcParamOutOfRange);
    const std::string key = "nm.image." + std::to_string(req.data[3]);
    if (!board.has(key)) return fail(reply, kCcAreaNotPresent);
    return ok(reply, withIntelId(board.getOr(key, {})));
}

// 2Eh/D3h current maximum allowed P/T state, 2Eh/D4h number of states.
bool meCpuStates(Board& board, const Request& req, Reply& reply) {
    if (!isMe(board, req)) return false;
    if (!hasIntelId(req, 4)) return fail(reply, sim::kCcInvalidDataField);
    const std::size_t which = req.cmd == 0xD3 ? 0 : 1;
    const Bytes p = board.getOr("nm.pstate", {0, 0});
    const Bytes t = board.getOr("nm.tstate", {0, 0});
    if (p.size() < 2 || t.size() < 2) return fail(reply, 0xD5);
    return ok(reply, withIntelId({p[which], t[which]}));
}

bool meHostCpuData(Board& board, const Request& req, Reply& reply) {
    if (!isMe(board, req)) return false;
    if (!hasIntelId(req, 4)) return fail(reply, sim::kCcInvalidDataField);
    if (!board.has("nm.hostcpu")) return fail(reply, 0xD5);
    return ok(reply, withIntelId(board.getOr("nm.hostcpu", {})));
}

// Get Sensor Reading of the ME's TjMax sensors.
bool meSensorReading(Board& board, const Request& req, Reply& reply) {
    if (!isMe(board, req)) return false;
    if (req.data.size() != 1) return fail(reply, sim::kCcReqDataLenInvalid);
    const int cpu = req.data[0] - 0x30;
    const std::string key = "nm.tjmax." + std::to_string(cpu);
    if (cpu < 0 || !board.has(key)) return fail(reply, kCcNotPresent);
    const Bytes value = board.getOr(key, {0});
    return ok(reply, {value.empty() ? uint8_t{0} : value[0], 0xC0, 0x00});
}

// Get CPU and Memory Temperature.  Selector: bits 3-0 which CPUs of the set
// report their DTS margin, bits 5-4 the set of four CPUs, bit 6 channels
// 4-7 instead of 0-3.  Mask m: one bit per DIMM (channel bit / 4, DIMM
// bit % 4) of CPU m of the set.  The reply holds one byte per set bit.
bool meCpuMemTemp(Board& board, const Request& req, Reply& reply) {
    if (!isMe(board, req)) return false;
    if (!hasIntelId(req, 12)) return fail(reply, sim::kCcInvalidDataField);
    const uint8_t selector = req.data[3];
    const bool high = (selector & 0x40) != 0;
    if (high && !board.has("nm.temp.extended")) return fail(reply, sim::kCcInvalidDataField);
    const Bytes cpus = board.getOr("nm.temp.cpus", {0});
    const int count = cpus.empty() ? 0 : cpus[0];
    const int first = ((selector >> 4) & 3) * 4;
    if (first >= count) return fail(reply, 0xA1);  // no CPU in that set
    const Bytes margins = board.getOr("nm.temp.cpu", {});
    Bytes data = kIntelId;
    for (int c = 0; c < 4; ++c) {
        if (((selector >> c) & 1) == 0) continue;
        const std::size_t cpu = static_cast<std::size_t>(first + c);
        data.push_back(cpu < margins.size() ? margins[cpu] : 0);
    }
    for (int m = 0; m < 4; ++m) {
        const unsigned mask = req.data[4 + 2 * m] | unsigned(req.data[5 + 2 * m]) << 8;
        if (mask == 0) continue;
        // A CPU or channel without DIMMs reads 0 (no reading).
        const std::string key =
            "nm.temp.dimm." + std::to_string(first + m) + "." + (high ? "1" : "0");
        const Bytes dimms = first + m < count ? board.getOr(key, {}) : Bytes{};
        for (int j = 0; j < 16; ++j)
            if ((mask >> j) & 1) data.push_back(static_cast<std::size_t>(j) < dimms.size() ? dimms[j] : 0);
    }
    return ok(reply, data);
}

const sim::HandlerEntry kMeHandlers[] = {
    {0x06, 0x01, meDeviceId},     {0x0A, 0x48, meSelTime},       {0x06, 0x04, meSelfTest},
    {0x06, 0x02, meColdReset},    {0x2E, 0xDF, meForceUpdate},   {0x2E, 0xA8, meImageInfo},
    {0x2E, 0xD3, meCpuStates},    {0x2E, 0xD4, meCpuStates},     {0x2E, 0xEA, meHostCpuData},
    {0x04, 0x2D, meSensorReading}, {0x2E, 0x4B, meCpuMemTemp},
};
SIM_REGISTER_IPMB_HANDLERS(kMeHandlers);

}  // namespace
