// The BMC's system event log: Get SEL Info (0Ah/40h), Get SEL Allocation
// Info (41h), Reserve SEL (42h), Get SEL Entry (43h) and Clear SEL (47h).
//
// Board keys: "sel.rec.NN" one 16-byte record each, in log order (the
// record ID is the record's bytes 0-1); "sel.version", "sel.free" (LSB
// first), "sel.add" and "sel.erase" (time stamps, LSB first), "sel.flags",
// "sel.alloc" (the allocation reply), "sel.reservation" (LSB first).
// The board ID (30h/21h) is answered with the system MAC query.
#include <cstdint>
#include <string>
#include <vector>

#include "sim.h"

namespace {

using sim::Board;
using sim::Bytes;
using sim::Reply;
using sim::Request;

constexpr char kRecordPrefix[] = "sel.rec.";
constexpr std::size_t kRecordSize = 16;
constexpr uint8_t kCcReservationCancelled = 0xC5;
constexpr uint8_t kCcNotPresent = 0xCB;
constexpr uint16_t kFirstEntry = 0x0000;
constexpr uint16_t kLastEntry = 0xFFFF;

bool fail(Reply& reply, uint8_t cc) {
    reply.cc = cc;
    return true;
}

std::vector<Bytes> records(const Board& board) {
    std::vector<Bytes> list;
    const std::string prefix = kRecordPrefix;
    for (const auto& [key, value] : board.all())
        if (key.compare(0, prefix.size(), prefix) == 0 && value.size() == kRecordSize)
            list.push_back(value);
    return list;
}

void appendBytes(Bytes& out, const Bytes& value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) out.push_back(i < value.size() ? value[i] : 0x00);
}

bool reservationMatches(const Board& board, uint8_t low, uint8_t high) {
    const Bytes current = board.getOr("sel.reservation", {0x00, 0x00});
    return current.size() >= 2 && current[0] == low && current[1] == high;
}

bool selInfo(Board& board, const Request& req, Reply& reply) {
    if (!req.data.empty()) return fail(reply, sim::kCcReqDataLenInvalid);
    const std::size_t count = records(board).size();
    appendBytes(reply.data, board.getOr("sel.version", {0x51}), 1);
    reply.data.push_back(static_cast<uint8_t>(count & 0xFF));
    reply.data.push_back(static_cast<uint8_t>(count >> 8));
    appendBytes(reply.data, board.getOr("sel.free", {0x00, 0x00}), 2);
    appendBytes(reply.data, board.getOr("sel.add", {0xFF, 0xFF, 0xFF, 0xFF}), 4);
    appendBytes(reply.data, board.getOr("sel.erase", {0xFF, 0xFF, 0xFF, 0xFF}), 4);
    appendBytes(reply.data, board.getOr("sel.flags", {0x00}), 1);
    return true;
}

bool selAllocation(Board& board, const Request& req, Reply& reply) {
    if (!req.data.empty()) return fail(reply, sim::kCcReqDataLenInvalid);
    auto alloc = board.get("sel.alloc");
    if (!alloc) return false;
    reply.data = *alloc;
    return true;
}

// Every reservation cancels the one before.
bool reserveSel(Board& board, const Request& req, Reply& reply) {
    if (!req.data.empty()) return fail(reply, sim::kCcReqDataLenInvalid);
    const Bytes current = board.getOr("sel.reservation", {0x00, 0x00});
    unsigned id = current.size() >= 2 ? (current[0] | (current[1] << 8)) : 0;
    id = (id + 1) & 0xFFFF;
    if (id == 0) id = 1;
    const Bytes next = {static_cast<uint8_t>(id & 0xFF), static_cast<uint8_t>(id >> 8)};
    board.set("sel.reservation", next);
    reply.data = next;
    return true;
}

// Reservation, record ID, offset, bytes to read (FFh the whole record).
bool getSelEntry(Board& board, const Request& req, Reply& reply) {
    const Bytes& d = req.data;
    if (d.size() != 6) return fail(reply, sim::kCcReqDataLenInvalid);
    if (!reservationMatches(board, d[0], d[1])) return fail(reply, kCcReservationCancelled);
    const std::vector<Bytes> list = records(board);
    if (list.empty()) return fail(reply, kCcNotPresent);
    const uint16_t wanted = static_cast<uint16_t>(d[2] | (d[3] << 8));
    std::size_t index = list.size();
    if (wanted == kFirstEntry) index = 0;
    else if (wanted == kLastEntry) index = list.size() - 1;
    else
        for (std::size_t i = 0; i < list.size(); ++i)
            if ((list[i][0] | (list[i][1] << 8)) == wanted) index = i;
    if (index == list.size()) return fail(reply, kCcNotPresent);
    const std::size_t offset = d[4];
    if (offset >= kRecordSize) return fail(reply, sim::kCcParamOutOfRange);
    const std::size_t length = d[5] == 0xFF ? kRecordSize - offset : d[5];
    if (offset + length > kRecordSize) return fail(reply, sim::kCcParamOutOfRange);
    if (index + 1 < list.size()) {
        reply.data = {list[index + 1][0], list[index + 1][1]};
    } else {
        reply.data = {0xFF, 0xFF};
    }
    reply.data.insert(reply.data.end(), list[index].begin() + static_cast<long>(offset),
                      list[index].begin() + static_cast<long>(offset + length));
    return true;
}

// Reservation, "CLR", then AAh (erase) or 00h (erase status); erasing is
// immediate, so the status is always "completed".
bool clearSel(Board& board, const Request& req, Reply& reply) {
    const Bytes& d = req.data;
    if (d.size() != 6) return fail(reply, sim::kCcReqDataLenInvalid);
    if (d[2] != 'C' || d[3] != 'L' || d[4] != 'R') return fail(reply, sim::kCcInvalidDataField);
    if (!reservationMatches(board, d[0], d[1])) return fail(reply, kCcReservationCancelled);
    if (d[5] == 0xAA) {
        std::vector<std::string> keys;
        const std::string prefix = kRecordPrefix;
        for (const auto& entry : board.all())
            if (entry.first.compare(0, prefix.size(), prefix) == 0) keys.push_back(entry.first);
        for (const std::string& key : keys) board.erase(key);
        const uint32_t now = static_cast<uint32_t>(sim::currentTime());
        board.set("sel.erase", {static_cast<uint8_t>(now), static_cast<uint8_t>(now >> 8),
                                static_cast<uint8_t>(now >> 16), static_cast<uint8_t>(now >> 24)});
    } else if (d[5] != 0x00) {
        return fail(reply, sim::kCcInvalidDataField);
    }
    reply.data = {0x01};
    return true;
}

constexpr sim::HandlerEntry kSelHandlers[] = {
    {0x0A, 0x40, selInfo},     {0x0A, 0x41, selAllocation}, {0x0A, 0x42, reserveSel},
    {0x0A, 0x43, getSelEntry}, {0x0A, 0x47, clearSel},
};

}  // namespace

SIM_REGISTER_HANDLERS(kSelHandlers);
