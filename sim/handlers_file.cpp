// The BMC's file exchange (OEM 30h/A0h sub-functions 01h-08h) and the
// maintenance event log clear (OEM 30h/70h FCh).
//
// Board keys: "file.TT" holds the file of type TT (hex): 01 the binary
// configuration, 05 the text configuration, 16 the maintenance event log.
// A type without a key is a file the BMC does not offer: it is never ready.
// "file.resv" is the next reservation ID (two bytes, each reservation takes
// the next one), "file.busy" the number of readiness polls answered "not
// ready" after each prepare.  An upload collects in "file.upload.*"; the
// apply stores it as "file.TT" and records the type in "file.applied".
#include <cstdio>
#include <string>

#include "sim.h"

namespace {

using sim::Board;
using sim::Bytes;
using sim::Reply;
using sim::Request;

// Answers a wrong or missing reservation ID, and also a chunk or an apply that comes before the
// upload was started.
constexpr uint8_t kCcInvalidReservation = 0xC5;
constexpr uint8_t kNotReady = 0x01;
// Limits download chunks only; an upload chunk is bounded by the size announced at the start.
constexpr std::size_t kMaxChunk = 64;

// Type 5 gives "file.05". The digits are upper case, and keys in a board file must match that.
std::string fileKey(uint8_t type) {
    char text[16];
    std::snprintf(text, sizeof text, "file.%02X", type);
    return text;
}

// The caller must make sure that four bytes exist from at on; nothing is checked here. The bytes
// 2C 01 00 00 give 300.
uint32_t le32(const Bytes& d, std::size_t at) {
    return static_cast<uint32_t>(d[at]) | (static_cast<uint32_t>(d[at + 1]) << 8) |
           (static_cast<uint32_t>(d[at + 2]) << 16) | (static_cast<uint32_t>(d[at + 3]) << 24);
}

Bytes le32Bytes(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

// Returns true because a refusal is still an answer; false would hand the request to the next
// handler.
bool fail(Reply& reply, uint8_t cc) {
    reply.cc = cc;
    reply.data.clear();
    return true;
}

// A new reservation ID; the board keeps the next one.
Bytes reserve(Board& board) {
    Bytes resv = board.getOr("file.resv", {0x01, 0x00});
    // A stored value of the wrong length is replaced, which keeps the two index accesses below in
    // range.
    if (resv.size() != 2) resv = {0x01, 0x00};
    // FF 00 is 255, so the next ID is 256, stored as 00 01. After FF FF only the low 16 bits are
    // kept and the count goes on at 00 00.
    const unsigned next = (resv[0] | (resv[1] << 8)) + 1u;
    board.set("file.resv", {static_cast<uint8_t>(next), static_cast<uint8_t>(next >> 8)});
    return resv;
}

// Compares the ID in request bytes 1 and 2, behind the sub-function byte, with the one under key.
// A missing key or a short request never matches.
bool holds(const Board& board, const char* key, const Request& req) {
    const auto held = board.get(key);
    return held && held->size() == 2 && req.data.size() >= 3 && (*held)[0] == req.data[1] &&
           (*held)[1] == req.data[2];
}

// Each new reservation drops an unfinished upload. With the size gone, chunks are refused until
// startUpload has run.
bool getUploadResv(Board& board, Reply& reply) {
    reply.data = reserve(board);
    board.set("file.upload.resv", reply.data);
    board.erase("file.upload.size");
    board.erase("file.upload.data");
    return true;
}

// Seven bytes: sub-function, reservation (2), file size (4). The stored size marks the upload as
// started; starting again under the same reservation discards the data collected so far.
bool startUpload(Board& board, const Request& req, Reply& reply) {
    if (req.data.size() != 7) return fail(reply, sim::kCcReqDataLenInvalid);
    if (!holds(board, "file.upload.resv", req)) return fail(reply, kCcInvalidReservation);
    board.set("file.upload.size", le32Bytes(le32(req.data, 3)));
    board.set("file.upload.data", {});
    return true;
}

// Sub-function, reservation (2), offset (4), then at least one data byte, hence the minimum of
// eight.
bool uploadChunk(Board& board, const Request& req, Reply& reply) {
    if (req.data.size() < 8) return fail(reply, sim::kCcReqDataLenInvalid);
    if (!holds(board, "file.upload.resv", req) || !board.has("file.upload.size"))
        return fail(reply, kCcInvalidReservation);
    const uint32_t size = le32(board.getOr("file.upload.size", {0, 0, 0, 0}), 0);
    Bytes data = board.getOr("file.upload.data", {});
    // Held in 64 bits so that offset + count cannot wrap round and slip under the size limit.
    const uint64_t offset = le32(req.data, 3);
    const std::size_t count = req.data.size() - 7;
    // Chunks may repeat or overlap stored bytes but leave no gap. With 64 of 100 bytes stored,
    // offset 64 takes up to 36 bytes, while offset 65 is refused.
    if (offset > data.size() || offset + count > size) return fail(reply, sim::kCcParamOutOfRange);
    // Only grows the data, so resending an early chunk does not cut off later ones.
    if (data.size() < offset + count) data.resize(static_cast<std::size_t>(offset + count));
    for (std::size_t i = 0; i < count; ++i) data[static_cast<std::size_t>(offset) + i] = req.data[7 + i];
    board.set("file.upload.data", data);
    return true;
}

// The file replaces "file.TT" only here, in one step. A refused apply keeps the upload, so the
// sender can add the missing chunks and try again.
bool applyUpload(Board& board, const Request& req, Reply& reply) {
    if (req.data.size() != 4) return fail(reply, sim::kCcReqDataLenInvalid);
    if (!holds(board, "file.upload.resv", req) || !board.has("file.upload.size"))
        return fail(reply, kCcInvalidReservation);
    const uint32_t size = le32(board.getOr("file.upload.size", {0, 0, 0, 0}), 0);
    const Bytes data = board.getOr("file.upload.data", {});
    // An incomplete file is not applied.
    if (data.size() != size) return fail(reply, sim::kCcInvalidDataField);
    board.set(fileKey(req.data[3]), data);
    board.set("file.applied", {req.data[3]});
    // Ends the reservation: repeating the apply gets C5h.
    board.erase("file.upload.resv");
    board.erase("file.upload.size");
    board.erase("file.upload.data");
    return true;
}

// Accepts a type without a file; that shows only in the polls. Uploads and downloads draw IDs from
// the same counter but hold them under separate keys, so one of each can be open together.
bool prepareDownload(Board& board, const Request& req, Reply& reply) {
    if (req.data.size() != 2) return fail(reply, sim::kCcReqDataLenInvalid);
    reply.data = reserve(board);
    board.set("file.download.resv", reply.data);
    board.set("file.download.type", {req.data[1]});
    // Works on a copy, so that the polls count this down and leave "file.busy" for the next
    // prepare.
    board.set("file.download.wait", board.getOr("file.busy", {0x00}));
    return true;
}

bool downloadReady(Board& board, const Request& req, Reply& reply) {
    if (req.data.size() != 3) return fail(reply, sim::kCcReqDataLenInvalid);
    if (!holds(board, "file.download.resv", req)) return fail(reply, kCcInvalidReservation);
    const uint8_t type = board.getOr("file.download.type", {0x00})[0];
    Bytes wait = board.getOr("file.download.wait", {0x00});
    const auto file = board.get(fileKey(type));
    // With a busy count of 2, the first two polls answer not ready and leave 1, then 0; the third
    // gets the size.
    if (!file || (!wait.empty() && wait[0] != 0)) {
        // The test for zero keeps the count from wrapping to 255.
        if (!wait.empty() && wait[0] != 0) board.set("file.download.wait", {static_cast<uint8_t>(wait[0] - 1)});
        // Padded to five bytes, the same length as the ready reply with its status and four size
        // bytes.
        reply.data = {kNotReady, 0, 0, 0, 0};
        return true;
    }
    reply.data = {0x00};
    const Bytes size = le32Bytes(static_cast<uint32_t>(file->size()));
    reply.data.insert(reply.data.end(), size.begin(), size.end());
    return true;
}

// Reads the file from the board afresh for each chunk, so an apply or a log clear between chunks
// changes what the rest returns. It does not look at the busy count.
bool downloadChunk(Board& board, const Request& req, Reply& reply) {
    if (req.data.size() != 9) return fail(reply, sim::kCcReqDataLenInvalid);
    if (!holds(board, "file.download.resv", req)) return fail(reply, kCcInvalidReservation);
    const uint8_t type = board.getOr("file.download.type", {0x00})[0];
    const auto file = board.get(fileKey(type));
    if (!file) return fail(reply, sim::kCcInvalidDataField);
    const uint64_t offset = le32(req.data, 3);
    const std::size_t length = req.data[7] | (req.data[8] << 8);
    // A read past the end is refused, not shortened: of 100 bytes, offset 64 with length 36 passes
    // and length 37 fails.
    if (length > kMaxChunk || offset + length > file->size()) return fail(reply, sim::kCcParamOutOfRange);
    reply.data.assign(file->begin() + static_cast<long>(offset),
                      file->begin() + static_cast<long>(offset + length));
    return true;
}

// Forgets the download but leaves the file, so later requests with this ID get C5h.
bool downloadDone(Board& board, const Request& req, Reply& reply) {
    if (req.data.size() != 3) return fail(reply, sim::kCcReqDataLenInvalid);
    if (!holds(board, "file.download.resv", req)) return fail(reply, kCcInvalidReservation);
    board.erase("file.download.resv");
    board.erase("file.download.type");
    board.erase("file.download.wait");
    return true;
}

// Returns false for sub-functions it does not know, since other handlers share 30h/A0h, such as
// systemLockdown with 35h.
bool fileTransfer(Board& board, const Request& req, Reply& reply) {
    if (req.data.empty()) return false;
    switch (req.data[0]) {
    case 0x01:
        // Checked here because getUploadResv does not receive the request.
        if (req.data.size() != 1) return fail(reply, sim::kCcReqDataLenInvalid);
        return getUploadResv(board, reply);
    case 0x02: return startUpload(board, req, reply);
    case 0x03: return uploadChunk(board, req, reply);
    case 0x04: return applyUpload(board, req, reply);
    case 0x05: return prepareDownload(board, req, reply);
    case 0x06: return downloadReady(board, req, reply);
    case 0x07: return downloadChunk(board, req, reply);
    case 0x08: return downloadDone(board, req, reply);
    default: return false;
    }
}

// FCh 00h 00h 00h 02h empties the log; FCh 04h 00h 00h 00h leaves one line
// telling that it was cleared ("mel.clearline").
bool clearMaintenanceLog(Board& board, const Request& req, Reply& reply) {
    const Bytes plain = {0xFC, 0x00, 0x00, 0x00, 0x02};
    const Bytes withLog = {0xFC, 0x04, 0x00, 0x00, 0x00};
    // The whole request must match. Everything else is declined, as the FRU and LAN handlers also
    // answer 30h/70h.
    if (req.data == plain) {
        board.set(fileKey(0x16), {});
        return true;
    }
    if (req.data == withLog) {
        // Without "mel.clearline" this leaves the log empty, like the plain clear.
        board.set(fileKey(0x16), board.getOr("mel.clearline", {}));
        return true;
    }
    (void)reply;
    return false;
}

constexpr sim::HandlerEntry kFileHandlers[] = {
    {0x30, 0xA0, fileTransfer},
    {0x30, 0x70, clearMaintenanceLog},
};
SIM_REGISTER_HANDLERS(kFileHandlers);

}  // namespace
