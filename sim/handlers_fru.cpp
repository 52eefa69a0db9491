// The BMC's FRU inventory device 0 (Storage 0Ah: Get FRU Inventory Area Info
// 10h, Read FRU Data 11h, Write FRU Data 12h), its OEM write lock (30h/06h),
// the FRU version (30h/70h 0Eh) and the SBB mid-plane text fields (30h/70h
// BCh).  The SBB node registers are master write-read devices, kept as
// "cpld.0B.72" (present byte) and "cpld.07.56" (node blocks) with the other
// register devices.
//
// Board keys: "fru.0" the device contents (its length is the device size),
// "fru.info" (optional) the three bytes the information request answers
// instead (size low, size high, access type), "fru.lock" 01 while writes are
// refused, "fru.ver" major and minor, "sbb.N" the text of SBB field N
// (decimal); "sbb.writable" lists the field numbers a write may change.
//
// Faults of the device, each keyed by the offset of a request (least
// significant byte first):
//   "fru.read.short"   LO HI N   a read there returns at most N bytes
//   "fru.write.refuse" LO HI CC  a write there is refused with CC
//   "fru.write.short"  LO HI N   a write there stores its first N bytes and
//                                answers the count written N
//   "fru.write.drop"   LO HI     a write there answers success and stores
//                                nothing (a write-protected part)
// "fru.write.raise" SIG raises that signal in the program at its first write
// (once).  "fru.lock.log" collects the lock state byte of every lock request
// that was taken, and with "fru.lock.fd" FD each such byte is also written to
// that descriptor as it happens (for a test whose program dies by a signal
// before the final state is written).
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>

#include "sim.h"

namespace {

using sim::Board;
using sim::Bytes;
using sim::Reply;
using sim::Request;

constexpr uint8_t kCcNotInPresentState = 0xD5;
constexpr uint8_t kCcDestinationUnavailable = 0xCB;

bool fail(Reply& reply, uint8_t cc) {
    reply.cc = cc;
    reply.data.clear();
    return true;
}

// Only device 0 exists.
bool deviceExists(const Request& req) { return !req.data.empty() && req.data[0] == 0x00; }

// The fault value of `key` when it names the offset of this request.
bool faultAt(Board& board, const char* key, std::size_t offset, std::size_t valueBytes, Bytes* value) {
    const auto fault = board.get(key);
    if (!fault || fault->size() < 2 + valueBytes) return false;
    if ((*fault)[0] + 256u * (*fault)[1] != offset) return false;
    value->assign(fault->begin() + 2, fault->end());
    return true;
}

bool getInventoryAreaInfo(Board& board, const Request& req, Reply& reply) {
    if (req.data.size() != 1) return fail(reply, sim::kCcReqDataLenInvalid);
    if (!deviceExists(req) || !board.has("fru.0")) return fail(reply, kCcDestinationUnavailable);
    if (auto info = board.get("fru.info")) {
        reply.data = *info;
        return true;
    }
    const std::size_t size = board.getOr("fru.0", {}).size();
    reply.data = {static_cast<uint8_t>(size & 0xFF), static_cast<uint8_t>((size >> 8) & 0xFF), 0x00};
    return true;
}

// Device, offset (least significant byte first), count; the reply is the
// count returned and the bytes.  Reads stop at the end of the device.
bool readFruData(Board& board, const Request& req, Reply& reply) {
    if (req.data.size() != 4) return fail(reply, sim::kCcReqDataLenInvalid);
    if (!deviceExists(req) || !board.has("fru.0")) return fail(reply, kCcDestinationUnavailable);
    const Bytes contents = board.getOr("fru.0", {});
    const std::size_t offset = req.data[1] + 256u * req.data[2];
    if (offset >= contents.size()) return fail(reply, sim::kCcParamOutOfRange);
    std::size_t count = std::min<std::size_t>({req.data[3], contents.size() - offset, 32});
    Bytes shortCount;
    if (faultAt(board, "fru.read.short", offset, 1, &shortCount)) count = std::min<std::size_t>(count, shortCount[0]);
    reply.data.assign(1, static_cast<uint8_t>(count));
    reply.data.insert(reply.data.end(), contents.begin() + static_cast<long>(offset),
                      contents.begin() + static_cast<long>(offset + count));
    return true;
}

// Device, offset, data; refused while the write lock is on and beyond the
// end of the device.  The reply is the count written.
bool writeFruData(Board& board, const Request& req, Reply& reply) {
    if (req.data.size() < 4) return fail(reply, sim::kCcReqDataLenInvalid);
    if (!deviceExists(req) || !board.has("fru.0")) return fail(reply, kCcDestinationUnavailable);
    if (board.getOr("fru.lock", {0x01}) != Bytes{0x00}) return fail(reply, kCcNotInPresentState);
    if (auto sig = board.get("fru.write.raise")) {
        board.erase("fru.write.raise");
        if (!sig->empty()) std::raise((*sig)[0]);
    }
    Bytes contents = board.getOr("fru.0", {});
    const std::size_t offset = req.data[1] + 256u * req.data[2];
    std::size_t count = req.data.size() - 3;
    if (offset + count > contents.size()) return fail(reply, sim::kCcParamOutOfRange);
    Bytes fault;
    if (faultAt(board, "fru.write.refuse", offset, 1, &fault)) return fail(reply, fault[0]);
    if (faultAt(board, "fru.write.drop", offset, 0, &fault)) {
        reply.data = {static_cast<uint8_t>(count)};
        return true;
    }
    if (faultAt(board, "fru.write.short", offset, 1, &fault)) count = std::min<std::size_t>(count, fault[0]);
    std::copy(req.data.begin() + 3, req.data.begin() + 3 + static_cast<long>(count),
              contents.begin() + static_cast<long>(offset));
    board.set("fru.0", contents);
    reply.data = {static_cast<uint8_t>(count)};
    return true;
}

// 00h write lock off, 01h on.
bool fruWriteLock(Board& board, const Request& req, Reply& reply) {
    if (req.data.size() != 1) return fail(reply, sim::kCcReqDataLenInvalid);
    if (req.data[0] > 1) return fail(reply, sim::kCcInvalidDataField);
    board.set("fru.lock", {req.data[0]});
    Bytes log = board.getOr("fru.lock.log", {});
    log.push_back(req.data[0]);
    board.set("fru.lock.log", log);
    if (auto fd = board.get("fru.lock.fd"); fd && !fd->empty())
        (void)!::write((*fd)[0], &req.data[0], 1);
    reply.data.clear();
    return true;
}

// 0Eh 00h reads the FRU version, 0Eh 01h MAJOR MINOR sets it; BCh N 00h
// reads SBB field N, BCh N 01h TEXT writes it.  Other sub-functions belong
// to other areas.
bool oemFruVersionAndSbb(Board& board, const Request& req, Reply& reply) {
    const Bytes& d = req.data;
    if (d.empty()) return false;
    if (d[0] == 0x0E) {
        if (d.size() == 2 && d[1] == 0x00) {
            if (!board.has("fru.ver")) return false;
            reply.data = board.getOr("fru.ver", {});
            return true;
        }
        if (d.size() == 4 && d[1] == 0x01) {
            board.set("fru.ver", {d[2], d[3]});
            reply.data.clear();
            return true;
        }
        return fail(reply, sim::kCcReqDataLenInvalid);
    }
    if (d[0] == 0xBC) {
        if (d.size() < 3 || d[1] > 9) return fail(reply, sim::kCcInvalidDataField);
        const std::string key = "sbb." + std::to_string(d[1]);
        if (d[2] == 0x00 && d.size() == 3) {
            if (!board.has(key)) return false;
            reply.data = board.getOr(key, {});
            return true;
        }
        if (d[2] == 0x01) {
            const Bytes writable = board.getOr("sbb.writable", {0x00, 0x09});
            if (std::find(writable.begin(), writable.end(), d[1]) == writable.end())
                return fail(reply, sim::kCcInvalidDataField);
            // The mid-plane keeps 24 characters of a value.
            const std::size_t kept = std::min<std::size_t>(d.size() - 3, 24);
            board.set(key, Bytes(d.begin() + 3, d.begin() + 3 + static_cast<long>(kept)));
            reply.data.clear();
            return true;
        }
        return fail(reply, sim::kCcInvalidDataField);
    }
    return false;
}

const sim::HandlerEntry kFruHandlers[] = {
    {0x0A, 0x10, getInventoryAreaInfo},
    {0x0A, 0x11, readFruData},
    {0x0A, 0x12, writeFruData},
    {0x30, 0x06, fruWriteLock},
    {0x30, 0x70, oemFruVersionAndSbb},
};
SIM_REGISTER_HANDLERS(kFruHandlers);

}  // namespace
