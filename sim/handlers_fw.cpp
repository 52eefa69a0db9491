// The BMC's identification and maintenance state: firmware build date and
// OEM firmware revision, BIOS version and build date, the main-board CPLD
// registers behind master write-read, the OEM CPLD queries, the host's system
// MAC addresses, the fan speed mode and the chassis intrusion flag.
//
// Board keys: "fw.oemrev" (three 32-bit numbers, least significant byte
// first), "fw.build" (the build date text), "bios.version", "bios.build",
// "cpld.BB.SS" (the registers of the device at slave address SS on bus BB,
// register 0 first), "cpld.qzr", "cpld.golden", "sysmac.count",
// "sysmac.lan1", "sysmac.other", "fan.mode", "fan.cap", "chassis.intrusion".
#include <cstdio>
#include <string>

#include "sim.h"

namespace {

using sim::Board;
using sim::Bytes;
using sim::Reply;
using sim::Request;

// The firmware build record carries its date from byte 20 on.
constexpr std::size_t kBuildDateOffset = 20;

bool fail(Reply& reply, uint8_t cc) {
    reply.cc = cc;
    return true;
}

bool fromKey(const Board& board, const char* key, Reply& reply) {
    auto value = board.get(key);
    if (!value) return false;
    reply.data = *value;
    return true;
}

std::string hex2(uint8_t v) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", v);
    return text;
}

bool oemFirmwareRevision(Board& board, const Request& req, Reply& reply) {
    if (!req.data.empty()) return fail(reply, sim::kCcReqDataLenInvalid);
    return fromKey(board, "fw.oemrev", reply);
}

bool firmwareBuild(Board& board, const Request& req, Reply& reply) {
    if (!req.data.empty()) return fail(reply, sim::kCcReqDataLenInvalid);
    auto date = board.get("fw.build");
    if (!date) return false;
    reply.data.assign(kBuildDateOffset, 0x00);
    reply.data.insert(reply.data.end(), date->begin(), date->end());
    return true;
}

// 00h 00h the version text, 01h 00h (or 01h alone) the build date.
bool biosInfo(Board& board, const Request& req, Reply& reply) {
    const Bytes& d = req.data;
    if (d.size() == 2 && d[0] == 0x00 && d[1] == 0x00) return fromKey(board, "bios.version", reply);
    if ((d.size() == 2 && d[0] == 0x01 && d[1] == 0x00) || (d.size() == 1 && d[0] == 0x01))
        return fromKey(board, "bios.build", reply);
    return false;
}

// Master write-read of CPLD registers: bus, slave address, read count, register.
bool masterWriteRead(Board& board, const Request& req, Reply& reply) {
    const Bytes& d = req.data;
    if (d.size() < 3) return fail(reply, sim::kCcReqDataLenInvalid);
    // Other devices on the buses (power supplies, controllers) are other
    // handlers' business; with nobody answering the request ends in C1h.
    auto registers = board.get("cpld." + hex2(d[0]) + "." + hex2(d[1]));
    if (!registers) return false;
    std::size_t start = d.size() >= 4 ? d[3] : 0;
    std::size_t count = d[2];
    if (start + count > registers->size()) return fail(reply, sim::kCcParamOutOfRange);
    reply.data.assign(registers->begin() + static_cast<long>(start),
                      registers->begin() + static_cast<long>(start + count));
    return true;
}

// 29h the CPLD version (least significant byte first); 28h 06h 02h 02h the
// golden image's version.  Other sub-functions belong to the network handlers.
bool oemCpld(Board& board, const Request& req, Reply& reply) {
    const Bytes& d = req.data;
    if (d.size() == 1 && d[0] == 0x29) return fromKey(board, "cpld.qzr", reply);
    if (d.size() == 4 && d[0] == 0x28 && d[1] == 0x06 && d[2] == 0x02 && d[3] == 0x02)
        return fromKey(board, "cpld.golden", reply);
    return false;
}

// Three reserved bytes, the port count (low three bits), the first port's MAC.
bool systemMac(Board& board, const Request&, Reply& reply) {
    auto count = board.get("sysmac.count");
    if (!count || count->empty()) return false;
    // Bytes 0-1: the board ID (low byte first), kept by the event-log fragment.
    const Bytes id = board.getOr("board.id", {0x00, 0x00});
    reply.data = {id.size() > 0 ? id[0] : uint8_t{0}, id.size() > 1 ? id[1] : uint8_t{0}, 0x00,
                  (*count)[0]};
    const Bytes lan1 = board.getOr("sysmac.lan1", Bytes(6, 0x00));
    reply.data.insert(reply.data.end(), lan1.begin(), lan1.end());
    return true;
}

bool otherSystemMac(Board& board, const Request&, Reply& reply) {
    return fromKey(board, "sysmac.other", reply);
}

// 00h reads the mode, 01h MODE sets a supported one, 02h reads the mode mask.
bool fanMode(Board& board, const Request& req, Reply& reply) {
    const Bytes& d = req.data;
    if (d.empty()) return fail(reply, sim::kCcReqDataLenInvalid);
    if (d[0] == 0x00 && d.size() == 1) return fromKey(board, "fan.mode", reply);
    if (d[0] == 0x02 && d.size() == 1) return fromKey(board, "fan.cap", reply);
    if (d[0] == 0x01 && d.size() == 2) {
        const Bytes cap = board.getOr("fan.cap", {0xFF});
        const uint8_t mask = cap.empty() ? 0xFF : cap[0];
        if (d[1] > 7 || (mask & (1u << d[1])) == 0) return fail(reply, sim::kCcInvalidDataField);
        board.set("fan.mode", {d[1]});
        return true;
    }
    return fail(reply, sim::kCcInvalidDataField);
}

bool clearIntrusion(Board& board, const Request& req, Reply& reply) {
    if (!req.data.empty()) return fail(reply, sim::kCcReqDataLenInvalid);
    if (!board.has("chassis.intrusion")) return false;
    board.set("chassis.intrusion", {0x00});
    return true;
}

constexpr sim::HandlerEntry kFwHandlers[] = {
    {0x3C, 0x20, oemFirmwareRevision},
    {0x3E, 0x09, firmwareBuild},
    {0x30, 0xAC, biosInfo},
    {0x06, 0x52, masterWriteRead},
    {0x30, 0x68, oemCpld},
    {0x30, 0x21, systemMac},
    {0x30, 0x9F, otherSystemMac},
    {0x30, 0x45, fanMode},
    {0x30, 0x03, clearIntrusion},
};
SIM_REGISTER_HANDLERS(kFwHandlers);

}  // namespace
