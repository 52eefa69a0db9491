// The BMC's sensor data repository and its sensors: Get SDR Repository Info,
// Reserve SDR Repository, Get SDR in pieces under a reservation, Add SDR,
// Delete SDR, Get Sensor Reading, Get/Set Sensor Thresholds and the OEM SDR
// version.
//
// Board keys: "sdr.rec.IIII" (one whole record, header included; IIII its
// record ID in upper-case hex; records are walked in record-ID order),
// "sdr.reservation" (the current reservation ID, least significant byte
// first; 00 00 = none, as after any change to the repository),
// "sdr.version" (major, minor), "sdr.free" (free space, 2 bytes),
// "sdr.stamps" (most recent addition and erase, 4 bytes each),
// "sdr.reading.NN" (Get Sensor Reading reply of sensor number NN in hex;
// absent = sensor not present), "sdr.thresh.NN" (Get Sensor Thresholds
// reply: readable mask and the six raw thresholds LNC, LC, LNR, UNC, UC,
// UNR; absent = none readable).
//
// A record is found by its key and the next one is the next key, so no
// request walks the repository; the record count is kept until the records
// change.
#include <cstdio>
#include <iterator>
#include <string>

#include "sim.h"

namespace {

using sim::Board;
using sim::Bytes;
using sim::Reply;
using sim::Request;

constexpr uint8_t kCcOutOfSpace = 0xC4;
constexpr uint8_t kCcReservationCancelled = 0xC5;
constexpr uint8_t kCcNotPresent = 0xCB;
constexpr char kRecordPrefix[] = "sdr.rec.";
constexpr std::size_t kRecordPrefixLength = sizeof kRecordPrefix - 1;

bool fail(Reply& reply, uint8_t cc) {
    reply.cc = cc;
    return true;
}

std::string hex2(uint8_t v) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", v);
    return text;
}

std::string recordKey(unsigned id) {
    char text[16];
    std::snprintf(text, sizeof text, "sdr.rec.%04X", id & 0xFFFFu);
    return text;
}

bool isRecordKey(const std::string& key) {
    return key.size() == kRecordPrefixLength + 4 && key.compare(0, kRecordPrefixLength, kRecordPrefix) == 0;
}

unsigned idOfKey(const std::string& key) {
    return static_cast<unsigned>(std::stoul(key.substr(kRecordPrefixLength), nullptr, 16));
}

using Entry = std::map<std::string, Bytes>::const_iterator;

// The record key at or after e, or end.
Entry skipToRecord(const Board& board, Entry e) {
    const auto end = board.all().end();
    while (e != end && e->first.compare(0, kRecordPrefixLength, kRecordPrefix) == 0 && !isRecordKey(e->first)) ++e;
    return e != end && isRecordKey(e->first) ? e : end;
}

Entry firstRecord(const Board& board) { return skipToRecord(board, board.all().lower_bound(kRecordPrefix)); }

Entry lastRecord(const Board& board) {
    const auto& all = board.all();
    auto e = all.lower_bound("sdr.rec/");  // '/' follows '.': the first key past the records
    while (e != all.begin()) {
        --e;
        if (e->first.compare(0, kRecordPrefixLength, kRecordPrefix) != 0) break;
        if (isRecordKey(e->first)) return e;
    }
    return all.end();
}

std::size_t recordCount(const Board& board) {
    static bool valid = false;
    static uint64_t stamp = 0;
    static std::size_t count = 0;
    if (valid && stamp == board.stamp("sdr.rec")) return count;
    count = 0;
    for (Entry e = firstRecord(board); e != board.all().end(); e = skipToRecord(board, std::next(e))) ++count;
    valid = true;
    stamp = board.stamp("sdr.rec");
    return count;
}

// The record for an ID (0000h: the first one) and the ID of the one after it.
bool findRecord(const Board& board, unsigned id, std::string* key, unsigned* nextId) {
    const Entry it = id == 0x0000 ? firstRecord(board) : board.all().find(recordKey(id));
    if (it == board.all().end()) return false;
    *key = it->first;
    const Entry next = skipToRecord(board, std::next(it));
    *nextId = next == board.all().end() ? 0xFFFF : idOfKey(next->first);
    return true;
}

bool reservationHolds(const Board& board, uint8_t lsb, uint8_t msb) {
    const Bytes current = board.getOr("sdr.reservation", {0x00, 0x00});
    return current.size() == 2 && (current[0] != 0 || current[1] != 0) && current[0] == lsb &&
           current[1] == msb;
}

bool repositoryInfo(Board& board, const Request& req, Reply& reply) {
    if (!req.data.empty()) return fail(reply, sim::kCcReqDataLenInvalid);
    const std::size_t count = recordCount(board);
    const Bytes free = board.getOr("sdr.free", {0x00, 0x10});
    reply.data = {0x51, static_cast<uint8_t>(count & 0xFF), static_cast<uint8_t>(count >> 8),
                  free.size() > 0 ? free[0] : uint8_t{0}, free.size() > 1 ? free[1] : uint8_t{0}};
    // Most recent addition and erase time stamps, then the operation support
    // (non-modal updates, delete and reserve supported).
    const Bytes stamps = board.getOr("sdr.stamps", Bytes(8, 0x00));
    for (std::size_t i = 0; i < 8; ++i) reply.data.push_back(i < stamps.size() ? stamps[i] : 0);
    reply.data.push_back(0x2A);
    return true;
}

bool reserve(Board& board, const Request& req, Reply& reply) {
    if (!req.data.empty()) return fail(reply, sim::kCcReqDataLenInvalid);
    const Bytes current = board.getOr("sdr.reservation", {0x00, 0x00});
    unsigned id = current.size() == 2 ? static_cast<unsigned>(current[1] << 8 | current[0]) : 0;
    id = (id + 1) & 0xFFFF;
    if (id == 0) id = 1;  // 0000h is never a reservation
    reply.data = {static_cast<uint8_t>(id & 0xFF), static_cast<uint8_t>(id >> 8)};
    board.set("sdr.reservation", reply.data);
    return true;
}

// Reservation, record ID, offset, bytes to read (FFh: the rest).  A read
// from offset 0 may use reservation 0000h whatever reservation is current;
// one from further in needs the current one, and any other ID given must
// be the current one too.
bool getSdr(Board& board, const Request& req, Reply& reply) {
    const Bytes& d = req.data;
    if (d.size() != 6) return fail(reply, sim::kCcReqDataLenInvalid);
    const uint8_t offset = d[4];
    const uint8_t count = d[5];
    const bool noReservation = d[0] == 0 && d[1] == 0;
    if (!(offset == 0 && noReservation) && !reservationHolds(board, d[0], d[1]))
        return fail(reply, kCcReservationCancelled);
    std::string key;
    unsigned nextId = 0;
    if (!findRecord(board, static_cast<unsigned>(d[3] << 8 | d[2]), &key, &nextId))
        return fail(reply, kCcNotPresent);
    const Bytes& record = *board.find(key);
    if (offset > record.size()) return fail(reply, sim::kCcParamOutOfRange);
    const std::size_t available = record.size() - offset;
    const std::size_t taken = count == 0xFF ? available : (count < available ? count : available);
    reply.data = {static_cast<uint8_t>(nextId & 0xFF), static_cast<uint8_t>(nextId >> 8)};
    reply.data.insert(reply.data.end(), record.begin() + offset, record.begin() + offset + taken);
    return true;
}

// Any change to the repository cancels the reservation and is stamped:
// bytes 0-3 of "sdr.stamps" the last addition, 4-7 the last erase.
void changed(Board& board, std::size_t stampAt) {
    board.set("sdr.reservation", {0x00, 0x00});
    Bytes stamps = board.getOr("sdr.stamps", Bytes(8, 0x00));
    stamps.resize(8, 0x00);
    const uint32_t now = static_cast<uint32_t>(sim::currentTime());
    for (std::size_t i = 0; i < 4; ++i) stamps[stampAt + i] = static_cast<uint8_t>(now >> (8 * i));
    board.set("sdr.stamps", stamps);
}

void moveFree(Board& board, long delta) {
    const Bytes free = board.getOr("sdr.free", {0x00, 0x10});
    if (free.size() < 2) return;
    long v = (free[0] | free[1] << 8) + delta;
    v = v < 0 ? 0 : (v > 0xFFFF ? 0xFFFF : v);
    board.set("sdr.free", {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8)});
}

// A whole record, header included; the BMC gives it the ID after the last
// record's and answers with it.
bool addSdr(Board& board, const Request& req, Reply& reply) {
    const Bytes& d = req.data;
    if (d.size() < 5 || static_cast<std::size_t>(d[4]) != d.size() - 5)
        return fail(reply, sim::kCcReqDataLenInvalid);
    const Bytes free = board.getOr("sdr.free", {0x00, 0x10});
    if (free.size() >= 2 && static_cast<std::size_t>(free[0] | free[1] << 8) < d.size())
        return fail(reply, kCcOutOfSpace);
    // 0000h and FFFFh name the first and the last record: no record gets them.
    const Entry last = lastRecord(board);
    unsigned id = last == board.all().end() ? 0 : idOfKey(last->first);
    unsigned tried = 0;
    do {
        id = (id + 1) & 0xFFFF;
        if (++tried > 0xFFFF) return fail(reply, kCcOutOfSpace);
    } while (id == 0x0000 || id == 0xFFFF || board.has(recordKey(id)));
    Bytes record = d;
    record[0] = static_cast<uint8_t>(id & 0xFF);
    record[1] = static_cast<uint8_t>(id >> 8);
    board.set(recordKey(id), record);
    moveFree(board, -static_cast<long>(d.size()));
    changed(board, 0);
    reply.data = {record[0], record[1]};
    return true;
}

bool deleteSdr(Board& board, const Request& req, Reply& reply) {
    const Bytes& d = req.data;
    if (d.size() != 4) return fail(reply, sim::kCcReqDataLenInvalid);
    if (!reservationHolds(board, d[0], d[1])) return fail(reply, kCcReservationCancelled);
    const unsigned id = static_cast<unsigned>(d[3] << 8 | d[2]);
    const Bytes* record = board.find(recordKey(id));
    if (!record) return fail(reply, kCcNotPresent);
    moveFree(board, static_cast<long>(record->size()));
    board.erase(recordKey(id));
    changed(board, 4);
    reply.data = {d[2], d[3]};
    return true;
}

bool sensorReading(Board& board, const Request& req, Reply& reply) {
    if (req.data.size() != 1) return fail(reply, sim::kCcReqDataLenInvalid);
    auto reading = board.get("sdr.reading." + hex2(req.data[0]));
    if (!reading) return fail(reply, kCcNotPresent);
    reply.data = *reading;
    return true;
}

bool getThresholds(Board& board, const Request& req, Reply& reply) {
    if (req.data.size() != 1) return fail(reply, sim::kCcReqDataLenInvalid);
    auto thresholds = board.get("sdr.thresh." + hex2(req.data[0]));
    if (!thresholds) return fail(reply, kCcNotPresent);
    reply.data = *thresholds;
    return true;
}

// Sensor number, mask of the thresholds to set, then LNC, LC, LNR, UNC, UC, UNR.
bool setThresholds(Board& board, const Request& req, Reply& reply) {
    const Bytes& d = req.data;
    if (d.size() != 8) return fail(reply, sim::kCcReqDataLenInvalid);
    const std::string key = "sdr.thresh." + hex2(d[0]);
    auto thresholds = board.get(key);
    if (!thresholds || thresholds->size() != 7) return fail(reply, kCcNotPresent);
    if ((d[1] & ~(*thresholds)[0] & 0x3F) != 0) return fail(reply, sim::kCcInvalidDataField);
    for (int i = 0; i < 6; ++i) {
        if ((d[1] & (1u << i)) != 0) (*thresholds)[static_cast<std::size_t>(i) + 1] = d[2 + i];
    }
    board.set(key, *thresholds);
    return true;
}

// OEM 30h/70h 0Dh: 00h reads the SDR version, 01h MAJOR MINOR sets it.
// Other sub-functions of 70h belong to other areas.
bool sdrVersion(Board& board, const Request& req, Reply& reply) {
    const Bytes& d = req.data;
    if (d.empty() || d[0] != 0x0D) return false;
    if (d.size() == 2 && d[1] == 0x00) {
        reply.data = board.getOr("sdr.version", {0x00, 0x00});
        return true;
    }
    if (d.size() == 4 && d[1] == 0x01) {
        board.set("sdr.version", {d[2], d[3]});
        return true;
    }
    return fail(reply, sim::kCcInvalidDataField);
}

const sim::HandlerEntry kSdrHandlers[] = {
    {0x0A, 0x20, repositoryInfo}, {0x0A, 0x22, reserve},       {0x0A, 0x23, getSdr},
    {0x0A, 0x24, addSdr},         {0x0A, 0x26, deleteSdr},     {0x04, 0x2D, sensorReading},
    {0x04, 0x27, getThresholds},  {0x04, 0x26, setThresholds}, {0x30, 0x70, sdrVersion},
};
SIM_REGISTER_HANDLERS(kSdrHandlers);

}  // namespace
