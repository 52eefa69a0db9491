// The BMC's system event log: Get SEL Info (0Ah/40h), Get SEL Allocation
// Info (41h), Reserve SEL (42h), Get SEL Entry (43h), Add SEL Entry (44h),
// Delete SEL Entry (46h) and Clear SEL (47h).
//
// Board keys: "sel.rec.NN" one 16-byte record each, in log order (the key
// order; the record ID is the record's bytes 0-1); "sel.version", "sel.free"
// (bytes, LSB first), "sel.add" and "sel.erase" (time stamps, LSB first),
// "sel.overflow" (01: an event was dropped for lack of space), "sel.alloc"
// (the allocation reply; absent: the BMC does not answer it),
// "sel.reservation" (the last reservation handed out, LSB first) and
// "sel.cancelled" (01 once a clear, a delete or an add cancelled it).
//
// A log may hold tens of thousands of records, so no request walks them:
// an index from record ID to key, rebuilt only when the records change
// behind the handlers' back, finds an entry, and the key order gives the
// next one.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <unordered_map>

#include "sim.h"

namespace {

using sim::Board;
using sim::Bytes;
using sim::Reply;
using sim::Request;

constexpr char kRecordPrefix[] = "sel.rec.";
constexpr char kRecordGroup[] = "sel.rec";
constexpr std::size_t kRecordSize = 16;
constexpr uint8_t kCcOutOfSpace = 0xC4;
constexpr uint8_t kCcReservationCancelled = 0xC5;
constexpr uint8_t kCcNotPresent = 0xCB;
constexpr uint16_t kFirstEntry = 0x0000;
constexpr uint16_t kLastEntry = 0xFFFF;
constexpr uint8_t kWholeRecord = 0xFF;

// Operation support bits of Get SEL Info.
constexpr uint8_t kSupportOverflow = 0x80;
constexpr uint8_t kSupportDelete = 0x08;
constexpr uint8_t kSupportReserve = 0x02;
constexpr uint8_t kSupportAllocation = 0x01;

using Entry = std::map<std::string, Bytes>::const_iterator;

bool fail(Reply& reply, uint8_t cc) {
    reply.cc = cc;
    return true;
}

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

Bytes le16Bytes(unsigned v) { return {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>((v >> 8) & 0xFF)}; }

Bytes le32Bytes(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

bool isRecord(const Entry& e) {
    const std::string& key = e->first;
    const std::size_t n = sizeof kRecordPrefix - 1;
    return key.size() > n && key.compare(0, n, kRecordPrefix) == 0 && key.find('.', n) == std::string::npos &&
           e->second.size() == kRecordSize;
}

bool inPrefix(const Entry& e) { return e->first.compare(0, sizeof kRecordPrefix - 1, kRecordPrefix) == 0; }

uint16_t idOf(const Entry& e) { return le16(e->second.data()); }

// The record at or after e in log order, or end.
Entry skipToRecord(const Board& board, Entry e) {
    const auto end = board.all().end();
    while (e != end && inPrefix(e) && !isRecord(e)) ++e;
    return e != end && inPrefix(e) ? e : end;
}

Entry firstRecord(const Board& board) { return skipToRecord(board, board.all().lower_bound(kRecordPrefix)); }

Entry lastRecord(const Board& board) {
    const auto& all = board.all();
    // '/' follows '.': the first key past the records.
    auto e = all.lower_bound(std::string(kRecordGroup) + "/");
    while (e != all.begin()) {
        --e;
        if (!inPrefix(e)) break;
        if (isRecord(e)) return e;
    }
    return all.end();
}

Entry nextRecord(const Board& board, Entry e) { return skipToRecord(board, std::next(e)); }

struct Index {
    bool valid = false;
    uint64_t stamp = 0;
    std::size_t count = 0;
    bool duplicateIds = false;
    std::unordered_map<uint16_t, std::string> keyOfId;  // the first record of each ID
};

Index& indexOf(const Board& board) {
    // Never destroyed: a request may still come from the program's own
    // exit-time code, after static destructors.
    static Index& index = *new Index;
    const uint64_t stamp = board.stamp(kRecordGroup);
    if (index.valid && index.stamp == stamp) return index;
    index = Index{};
    for (Entry e = firstRecord(board); e != board.all().end(); e = nextRecord(board, e)) {
        ++index.count;
        index.duplicateIds |= !index.keyOfId.emplace(idOf(e), e->first).second;
    }
    index.valid = true;
    index.stamp = stamp;
    return index;
}

// After the handlers' own change to the records, whose effect on the index
// they applied themselves.
void keepIndex(const Board& board, Index& index) { index.stamp = board.stamp(kRecordGroup); }

Entry findRecord(const Board& board, uint16_t id) {
    const auto end = board.all().end();
    if (id == kFirstEntry) return firstRecord(board);
    if (id == kLastEntry) return lastRecord(board);
    const Index& index = indexOf(board);
    auto it = index.keyOfId.find(id);
    return it == index.keyOfId.end() ? end : board.all().find(it->second);
}

void appendBytes(Bytes& out, const Bytes& value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) out.push_back(i < value.size() ? value[i] : 0x00);
}

// A two-byte count (LSB first) at offset of a board value, moved by delta
// and kept within 0 to FFFFh; a value too short to hold it is left alone.
void adjustCount(Board& board, const char* key, std::size_t offset, long delta) {
    const Bytes* value = board.find(key);
    if (!value || value->size() < offset + 2) return;
    Bytes changed = *value;
    long v = le16(changed.data() + offset) + delta;
    v = v < 0 ? 0 : (v > 0xFFFF ? 0xFFFF : v);
    changed[offset] = static_cast<uint8_t>(v & 0xFF);
    changed[offset + 1] = static_cast<uint8_t>(v >> 8);
    board.set(key, changed);
}

// Records added (positive) or removed (negative): the free space follows.
void accountSpace(Board& board, long records) {
    adjustCount(board, "sel.free", 0, -records * static_cast<long>(kRecordSize));
    adjustCount(board, "sel.alloc", 4, -records);  // free allocation units
    adjustCount(board, "sel.alloc", 6, -records);  // largest free block
}

void stampNow(Board& board, const char* key) {
    board.set(key, le32Bytes(static_cast<uint32_t>(sim::currentTime())));
}

// ---------------------------------------------------------------- reservation

bool reservationCurrent(const Board& board, const uint8_t* id) {
    const Bytes* issued = board.find("sel.reservation");
    const Bytes* cancelled = board.find("sel.cancelled");
    if (!issued || issued->size() < 2 || (cancelled && *cancelled == Bytes{0x01})) return false;
    const uint16_t current = le16(issued->data());
    return current != 0 && current == le16(id);
}

// Whatever changes the log cancels the reservation.
void cancelReservation(Board& board) { board.set("sel.cancelled", {0x01}); }

bool reserveSel(Board& board, const Request& req, Reply& reply) {
    if (!req.data.empty()) return fail(reply, sim::kCcReqDataLenInvalid);
    const Bytes current = board.getOr("sel.reservation", {0x00, 0x00});
    unsigned id = current.size() >= 2 ? le16(current.data()) : 0;
    id = (id + 1) & 0xFFFF;
    if (id == 0) id = 1;  // 0000h is never a reservation
    reply.data = le16Bytes(id);
    board.set("sel.reservation", reply.data);
    board.erase("sel.cancelled");
    return true;
}

// After the handlers' own add or delete, applied to the index already: the
// free space follows, the change is stamped, the reservation cancelled; the
// reply is the record's ID.
bool logChanged(Board& board, Index& index, long records, const char* stampKey, uint16_t id, Reply& reply) {
    keepIndex(board, index);
    accountSpace(board, records);
    stampNow(board, stampKey);
    cancelReservation(board);
    reply.data = le16Bytes(id);
    return true;
}

// ---------------------------------------------------------------- requests

bool selInfo(Board& board, const Request& req, Reply& reply) {
    if (!req.data.empty()) return fail(reply, sim::kCcReqDataLenInvalid);
    const std::size_t count = indexOf(board).count;
    const unsigned shown = count > 0xFFFF ? 0xFFFF : static_cast<unsigned>(count);
    appendBytes(reply.data, board.getOr("sel.version", {0x51}), 1);
    appendBytes(reply.data, le16Bytes(shown), 2);
    appendBytes(reply.data, board.getOr("sel.free", {0x00, 0x00}), 2);
    appendBytes(reply.data, board.getOr("sel.add", {0xFF, 0xFF, 0xFF, 0xFF}), 4);
    appendBytes(reply.data, board.getOr("sel.erase", {0xFF, 0xFF, 0xFF, 0xFF}), 4);
    // What this BMC answers: delete and reserve always, the allocation
    // request when the board holds its reply; partial add never.
    uint8_t support = kSupportDelete | kSupportReserve;
    if (board.has("sel.alloc")) support |= kSupportAllocation;
    if (board.getOr("sel.overflow", {0x00}) == Bytes{0x01}) support |= kSupportOverflow;
    reply.data.push_back(support);
    return true;
}

bool selAllocation(Board& board, const Request& req, Reply& reply) {
    if (!req.data.empty()) return fail(reply, sim::kCcReqDataLenInvalid);
    const Bytes* alloc = board.find("sel.alloc");
    if (!alloc) return false;
    reply.data = *alloc;
    return true;
}

// Reservation, record ID, offset, bytes to read (FFh the whole record).  A
// whole record may be read with reservation 0000h whatever reservation is
// current; a partial read needs the current one, and any other ID given
// must be the current one too.
bool getSelEntry(Board& board, const Request& req, Reply& reply) {
    const Bytes& d = req.data;
    if (d.size() != 6) return fail(reply, sim::kCcReqDataLenInvalid);
    const std::size_t offset = d[4];
    const bool whole = offset == 0 && (d[5] == kWholeRecord || d[5] >= kRecordSize);
    const bool noReservation = le16(d.data()) == 0;
    if (!(whole && noReservation) && !reservationCurrent(board, d.data()))
        return fail(reply, kCcReservationCancelled);
    const Entry e = findRecord(board, le16(d.data() + 2));
    if (e == board.all().end()) return fail(reply, kCcNotPresent);
    if (offset >= kRecordSize) return fail(reply, sim::kCcParamOutOfRange);
    const std::size_t available = kRecordSize - offset;
    const std::size_t length = d[5] < available ? d[5] : available;
    const Entry next = nextRecord(board, e);
    reply.data = le16Bytes(next == board.all().end() ? kLastEntry : idOf(next));
    const Bytes& record = e->second;
    reply.data.insert(reply.data.end(), record.begin() + static_cast<long>(offset),
                      record.begin() + static_cast<long>(offset + length));
    return true;
}

// The key after the last record's, so that the new record is the last in
// log order: its trailing number counts up, and one that would grow a digit
// ("99") gets a digit more instead ("990"), which still sorts after it.
std::string keyAfter(const Board& board) {
    const Entry last = lastRecord(board);
    if (last == board.all().end()) return std::string(kRecordPrefix) + "00001";
    std::string key = last->first;
    std::size_t i = key.size();
    while (i > sizeof kRecordPrefix - 1 && key[i - 1] == '9') --i;
    if (i == sizeof kRecordPrefix - 1 || key[i - 1] < '0' || key[i - 1] > '8') return key + "0";
    ++key[i - 1];
    for (std::size_t j = i; j < key.size(); ++j) key[j] = '0';
    return key;
}

// The ID after the last record's that no record holds; 0000h and FFFFh
// name the first and the last entry, so no record gets them.
uint16_t freeId(const Board& board, const Index& index) {
    const Entry last = lastRecord(board);
    unsigned id = last == board.all().end() ? 0 : idOf(last);
    do {
        id = (id + 1) & 0xFFFF;
    } while (id == kFirstEntry || id == kLastEntry || index.keyOfId.count(static_cast<uint16_t>(id)) != 0);
    return static_cast<uint16_t>(id);
}

// A 16-byte record; the BMC gives it its record ID and, for the record
// types with a time stamp (02h system event, C0h-DFh OEM), its clock.
bool addSelEntry(Board& board, const Request& req, Reply& reply) {
    if (req.data.size() != kRecordSize) return fail(reply, sim::kCcReqDataLenInvalid);
    Index& index = indexOf(board);
    const Bytes free = board.getOr("sel.free", {0x00, 0x00});
    if (index.keyOfId.size() >= 0xFFFE || (free.size() >= 2 && le16(free.data()) < kRecordSize)) {
        board.set("sel.overflow", {0x01});
        return fail(reply, kCcOutOfSpace);
    }
    Bytes record = req.data;
    const uint16_t id = freeId(board, index);
    record[0] = static_cast<uint8_t>(id & 0xFF);
    record[1] = static_cast<uint8_t>(id >> 8);
    const uint8_t type = record[2];
    if (type == 0x02 || (type >= 0xC0 && type <= 0xDF)) {
        const Bytes now = le32Bytes(static_cast<uint32_t>(sim::currentTime()));
        std::copy(now.begin(), now.end(), record.begin() + 3);
    }
    const std::string key = keyAfter(board);
    board.set(key, record);
    index.keyOfId.emplace(id, key);
    ++index.count;
    return logChanged(board, index, 1, "sel.add", id, reply);
}

// Reservation, record ID (0000h first, FFFFh last); the reply is the ID deleted.
bool deleteSelEntry(Board& board, const Request& req, Reply& reply) {
    const Bytes& d = req.data;
    if (d.size() != 4) return fail(reply, sim::kCcReqDataLenInvalid);
    if (!reservationCurrent(board, d.data())) return fail(reply, kCcReservationCancelled);
    const Entry e = findRecord(board, le16(d.data() + 2));
    if (e == board.all().end()) return fail(reply, kCcNotPresent);
    const uint16_t id = idOf(e);
    Index& index = indexOf(board);
    board.erase(std::string(e->first));
    index.keyOfId.erase(id);
    --index.count;
    logChanged(board, index, -1, "sel.erase", id, reply);
    // With two records of one ID the other one now answers for it.
    if (index.duplicateIds) index.valid = false;
    return true;
}

// Reservation, "CLR", then AAh (erase) or 00h (erase status); erasing is
// immediate, so the status is always "completed".
bool clearSel(Board& board, const Request& req, Reply& reply) {
    const Bytes& d = req.data;
    if (d.size() != 6) return fail(reply, sim::kCcReqDataLenInvalid);
    if (d[2] != 'C' || d[3] != 'L' || d[4] != 'R') return fail(reply, sim::kCcInvalidDataField);
    if (!reservationCurrent(board, d.data())) return fail(reply, kCcReservationCancelled);
    if (d[5] == 0xAA) {
        Index& index = indexOf(board);
        accountSpace(board, -static_cast<long>(index.count));
        board.eraseWithPrefix(kRecordPrefix);
        index = Index{};
        index.valid = true;
        keepIndex(board, index);
        stampNow(board, "sel.erase");
        board.erase("sel.overflow");
        cancelReservation(board);
    } else if (d[5] != 0x00) {
        return fail(reply, sim::kCcInvalidDataField);
    }
    reply.data = {0x01};
    return true;
}

constexpr sim::HandlerEntry kSelHandlers[] = {
    {0x0A, 0x40, selInfo},     {0x0A, 0x41, selAllocation}, {0x0A, 0x42, reserveSel},
    {0x0A, 0x43, getSelEntry}, {0x0A, 0x44, addSelEntry},   {0x0A, 0x46, deleteSelEntry},
    {0x0A, 0x47, clearSel},
};

}  // namespace

SIM_REGISTER_HANDLERS(kSelHandlers);
