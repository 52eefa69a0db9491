// The chassis micro-controller (MCU) of a multi-node chassis, behind the
// BMC's master write-read on private bus 07h.  Each slave is a 256-byte
// register file that reads and writes with an auto-incrementing address
// (wrapping at FFh); unwritten registers read FFh.
//
// Board keys: "px.SS.RR" holds the bytes from register RR of slave SS on;
// with "px.paged" = 01 (a Nimbrel chassis) the node slaves 82h and 84h take
// a page byte before the register, and their keys are "px.SS.PP.RR".  A
// slave with no key does not acknowledge (completion code 83h).  A write
// (read count 0) updates the key whose bytes cover its first register, or
// starts a new one.
//
// The firmware update port (slave AAh) is there when "px.fw.answer" is set:
// once the MCU is unlocked (register 05h, or 18h on firmware 1.00, of slave
// 80h written with 55h, the MCU id, AAh, 5Ah) it answers the handshake
// 48h, id, 53h, 4Bh with those four bytes (before that with 00h bytes).
// Records ('S', type digit, bytes) are counted in "px.fw.records" (least
// significant byte first) and the last type kept in "px.fw.last".  With
// "px.fw.recordtime" (seconds) the MCU takes that long to write each S0 or
// S1 record and the BMC answers only then: the virtual clock moves on by it,
// the one place where it moves without the program sleeping.
#include <cstdio>
#include <string>

#include "sim.h"

namespace {

using sim::Board;
using sim::Bytes;
using sim::Reply;
using sim::Request;

constexpr uint8_t kBus = 0x07;
constexpr uint8_t kCcNak = 0x83;
constexpr uint8_t kSlaves[] = {0x80, 0x82, 0x84, 0x86, 0xAA};

std::string hex2(unsigned v) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", v & 0xFFu);
    return text;
}

bool isPaged(const Board& board, uint8_t slave) {
    const Bytes paged = board.getOr("px.paged", {0x00});
    return !paged.empty() && paged[0] == 0x01 && (slave == 0x82 || slave == 0x84);
}

// "px.SS." or "px.SS.PP."
std::string prefixOf(uint8_t slave, bool paged, uint8_t page) {
    std::string prefix = "px." + hex2(slave) + ".";
    if (paged) prefix += hex2(page) + ".";
    return prefix;
}

// The register number of a key under the prefix, or -1.
int registerOf(const std::string& key, const std::string& prefix) {
    if (key.compare(0, prefix.size(), prefix) != 0 || key.size() != prefix.size() + 2) return -1;
    unsigned value = 0;
    if (std::sscanf(key.c_str() + prefix.size(), "%2X", &value) != 1) return -1;
    return static_cast<int>(value);
}

bool hasDevice(const Board& board, uint8_t slave) {
    const std::string prefix = "px." + hex2(slave) + ".";
    for (const auto& entry : board.all())
        if (entry.first.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

Bytes registerFile(const Board& board, const std::string& prefix) {
    Bytes file(256, 0xFF);
    for (const auto& entry : board.all()) {
        const int reg = registerOf(entry.first, prefix);
        if (reg < 0) continue;
        for (std::size_t i = 0; i < entry.second.size(); ++i)
            file[(static_cast<std::size_t>(reg) + i) % 256] = entry.second[i];
    }
    return file;
}

void writeRegisters(Board& board, const std::string& prefix, uint8_t start, const Bytes& values) {
    for (const auto& entry : board.all()) {
        const int reg = registerOf(entry.first, prefix);
        if (reg < 0 || reg > start || static_cast<std::size_t>(reg) + entry.second.size() <= start)
            continue;
        Bytes bytes = entry.second;
        const std::size_t offset = static_cast<std::size_t>(start - reg);
        if (bytes.size() < offset + values.size()) bytes.resize(offset + values.size(), 0xFF);
        for (std::size_t i = 0; i < values.size(); ++i) bytes[offset + i] = values[i];
        const std::string key = entry.first;
        board.set(key, bytes);
        return;
    }
    board.set(prefix + hex2(start), values);
}

bool isUnlocked(const Board& board) {
    for (const char* key : {"px.80.05", "px.80.18"}) {
        const Bytes value = board.getOr(key, {});
        if (value.size() >= 4 && value[0] == 0x55 && value[2] == 0xAA && value[3] == 0x5A)
            return true;
    }
    return false;
}

bool updatePort(Board& board, const Bytes& d, Reply& reply) {
    const auto answer = board.get("px.fw.answer");
    if (!answer) {
        reply.cc = kCcNak;
        return true;
    }
    const Bytes written(d.begin() + 3, d.end());
    if (written.size() == 4 && written[0] == 0x48 && written[2] == 0x53 && written[3] == 0x4B) {
        reply.data = isUnlocked(board) ? *answer : Bytes(4, 0x00);
    } else if (written.size() >= 2 && written[0] == 'S') {
        Bytes count = board.getOr("px.fw.records", {0x00, 0x00});
        count.resize(2, 0x00);
        const unsigned n = (count[0] | (count[1] << 8)) + 1u;
        board.set("px.fw.records", {static_cast<uint8_t>(n & 0xFF), static_cast<uint8_t>(n >> 8)});
        board.set("px.fw.last", {written[1]});
        const Bytes took = board.getOr("px.fw.recordtime", {});
        if (!took.empty() && (written[1] == '0' || written[1] == '1')) {
            sim::advanceClock(took[0]);
        }
        reply.data = *answer;
    } else {
        reply.cc = sim::kCcInvalidDataField;
        return true;
    }
    reply.data.resize(d[2], 0x00);
    return true;
}

bool masterWriteRead(Board& board, const Request& req, Reply& reply) {
    const Bytes& d = req.data;
    if (d.size() < 3 || d[0] != kBus) return false;
    const uint8_t slave = d[1];
    bool known = false;
    for (uint8_t s : kSlaves) known = known || s == slave;
    if (!known || board.has("cpld." + hex2(d[0]) + "." + hex2(slave))) return false;
    if (slave == 0xAA) return updatePort(board, d, reply);
    if (!hasDevice(board, slave)) {
        reply.cc = kCcNak;
        return true;
    }
    const bool paged = isPaged(board, slave);
    std::size_t pos = 3;
    uint8_t page = 0;
    if (paged) {
        if (d.size() <= pos) return reply.cc = sim::kCcReqDataLenInvalid, true;
        page = d[pos++];
    }
    if (d.size() <= pos) return reply.cc = sim::kCcReqDataLenInvalid, true;
    const uint8_t reg = d[pos++];
    const std::string prefix = prefixOf(slave, paged, page);
    const uint8_t readCount = d[2];
    if (readCount == 0) {
        if (d.size() > pos) writeRegisters(board, prefix, reg, Bytes(d.begin() + pos, d.end()));
        return true;
    }
    const Bytes file = registerFile(board, prefix);
    for (std::size_t i = 0; i < readCount; ++i) reply.data.push_back(file[(reg + i) % 256]);
    return true;
}

constexpr sim::HandlerEntry kPxHandlers[] = {
    {0x06, 0x52, masterWriteRead},
};
SIM_REGISTER_HANDLERS(kPxHandlers);

}  // namespace
