// The BMC's NVMe bays (OEM 30h/70h with sub-command 6Ch: metadata, VPD,
// eject flags, flat summary; locate, stop locate and eject) and the host
// agent's system information parameters (Get 06h/59h, Set 06h/58h).
//
// Board keys, bays: "nvme.flat" (slot count) makes the platform flat, its
// bitmaps in "nvme.FF.locate", "nvme.FF.present", "nvme.FF.eject" (8 bytes)
// and its VPDs in "nvme.FF.S.vpd".  Otherwise "nvme.C.fw" (11 bytes) marks
// card C present, "nvme.C.G.present" (4 bytes, bit per slot) makes group G
// exist, with "nvme.C.G.locate" and "nvme.C.G.eject", and the VPD bytes of
// slot S in "nvme.C.G.S.vpd".
//
// Board keys, host agent: "hka.version", "hka.build", "hka.protocol",
// "hka.state" (texts; state "1" running, "0" paused), "hka.start" (4 bytes,
// seconds LE), or "hka.info" (the whole information text); "hka.updated"
// (4 bytes); "hka.smart.N" (drive N's SMART text) and "hka.count" (2 bytes,
// default: the number of consecutive SMART texts); "hka.area" (a message
// still in the command area); "hka.delay" (empty response reads before the
// agent answers); "hka.response" (an answer already in the response area);
// "hka.response.readonly" (the BMC refuses to empty the response area).
// The agent records "hka.lastcmd", "hka.response", "hka.period",
// "hka.cleared", "hka.rescans", "hka.locate.N", "hka.removed.N"; the BMC
// counts the emptyings of the response area in "hka.responseclears".
#include <algorithm>
#include <string>

#include "sim.h"

namespace {

using sim::Board;
using sim::Bytes;
using sim::Reply;
using sim::Request;

constexpr uint8_t kSub = 0x6C;

std::string num(unsigned v) { return std::to_string(v); }

// Resizing both pads a short or missing value with zeros and cuts a long one, so callers can index
// up to the requested size whatever the board holds.
Bytes bytesOr(const Board& board, const std::string& key, std::size_t size) {
    Bytes b = board.getOr(key, {});
    b.resize(size, 0);
    return b;
}

bool isFlat(const Board& board) { return board.has("nvme.flat"); }

// Only the pair FFh/FFh names the flat platform. Numbers are written in decimal, so card 0, group
// 1 gives "nvme.0.1", while card FFh with group 0 gives "nvme.255.0".
std::string groupKey(uint8_t card, uint8_t group) {
    if (card == 0xFF && group == 0xFF) return "nvme.FF";
    return "nvme." + num(card) + "." + num(group);
}

// The flat group exists through "nvme.flat" alone, even without a "present" bitmap; every other
// group needs its own "present" key.
bool groupExists(const Board& board, uint8_t card, uint8_t group) {
    if (card == 0xFF && group == 0xFF) return isFlat(board);
    return board.has(groupKey(card, group) + ".present");
}

// Returns nothing so that void helpers can end with "return reject(...)"; the bool handlers append
// ", true" to mark the request as answered. Data is cleared so that an error carries no partial
// reply.
void reject(Reply& reply, uint8_t cc) {
    reply.cc = cc;
    reply.data.clear();
}

// A platform that is not flat still gets a successful 26-byte reply, all zero, so byte 0 is what
// tells the two cases apart.
void summary(const Board& board, Reply& reply) {
    Bytes d(26, 0);
    if (isFlat(board)) {
        d[0] = 1;
        d[1] = board.getOr("nvme.flat", {0})[0];
        const char* names[] = {"locate", "present", "eject"};
        for (int i = 0; i < 3; ++i) {
            const Bytes b = bytesOr(board, std::string("nvme.FF.") + names[i], 8);
            // The three 8-byte bitmaps land at offsets 2, 10 and 18, which fills the 26 bytes
            // exactly.
            std::copy(b.begin(), b.end(), d.begin() + 2 + 8 * i);
        }
    }
    reply.data = d;
}

// An absent card is not an error: it yields 21 zero bytes with byte 1 left at 0. The error is kept
// for a card that is present but lacks the requested group, so the card test has to come first.
void metadata(const Board& board, uint8_t card, uint8_t group, Reply& reply) {
    const std::string fwKey = "nvme." + num(card) + ".fw";
    Bytes d(21, 0);
    if (!board.has(fwKey)) {  // no card in that position
        reply.data = d;
        return;
    }
    if (!groupExists(board, card, group)) return reject(reply, sim::kCcParamOutOfRange);
    const Bytes loc = bytesOr(board, groupKey(card, group) + ".locate", 4);
    const Bytes pres = bytesOr(board, groupKey(card, group) + ".present", 4);
    const Bytes fw = bytesOr(board, fwKey, 11);
    d[1] = 1;
    // Each 4-byte bitmap is split in two: slots 0-15 go here, slots 16-31 into bytes 17-20, behind
    // the 11 bytes of the fw key at 6-16.
    d[2] = loc[0], d[3] = loc[1], d[4] = pres[0], d[5] = pres[1];
    std::copy(fw.begin(), fw.end(), d.begin() + 6);
    d[17] = loc[2], d[18] = loc[3], d[19] = pres[2], d[20] = pres[3];
    reply.data = d;
}

// The first reply byte is the size of the whole VPD, not of the chunk, so a reader knows when to
// stop. With a 20-byte VPD, offset 16 and length 8 return 20 followed by bytes 16 to 19. An offset
// past the end, or a slot without a VPD, returns the size byte alone.
void vpdChunk(const Board& board, const Bytes& r, Reply& reply) {
    const uint8_t card = r[2], slot = r[3], group = r[5], offset = r[6], length = r[7];
    const std::string key = groupKey(card, group) + "." + num(slot) + ".vpd";
    if (!groupExists(board, card, group)) return reject(reply, sim::kCcParamOutOfRange);
    const Bytes vpd = board.getOr(key, {});
    reply.data = {static_cast<uint8_t>(vpd.size())};
    for (std::size_t i = offset; i < vpd.size() && i < static_cast<std::size_t>(offset) + length; ++i)
        reply.data.push_back(vpd[i]);
}

void ejectFlags(const Board& board, uint8_t card, uint8_t group, Reply& reply) {
    if (!groupExists(board, card, group)) return reject(reply, sim::kCcParamOutOfRange);
    const Bytes e = bytesOr(board, groupKey(card, group) + ".eject", 4);
    Bytes d(14, 0);
    // Slots 0-15 are reported in bytes 4-5 and slots 16-31 in bytes 12-13; the other bytes stay
    // zero.
    d[4] = e[0], d[5] = e[1], d[12] = e[2], d[13] = e[3];
    reply.data = d;
}

void setBay(Board& board, const Bytes& r, Reply& reply) {
    const uint8_t card = r[2], slot = r[3], action = r[4], group = r[5];
    const bool flat = card == 0xFF && group == 0xFF;
    const std::size_t width = flat ? 8 : 4;
    // The slot limit is 64 on the flat platform and 32 elsewhere. It must hold before the bitmap
    // is indexed with slot / 8 below.
    if (!groupExists(board, card, group) || slot >= width * 8)
        return reject(reply, sim::kCcParamOutOfRange);
    const char* which = action == 2 ? ".eject" : ".locate";
    if (action > 2) return reject(reply, sim::kCcInvalidDataField);
    const std::string key = groupKey(card, group) + which;
    Bytes b = bytesOr(board, key, width);
    // Slot 10, for example, is bit 2 (04h) of byte 1.
    const uint8_t bit = static_cast<uint8_t>(1u << (slot % 8));
    if (action == 0) b[slot / 8] |= bit;
    if (action == 1) b[slot / 8] &= static_cast<uint8_t>(~bit);
    // Eject toggles, unlike locate with its separate set and clear actions, so a second eject
    // request for the same slot takes the first one back.
    if (action == 2) b[slot / 8] ^= bit;
    board.set(key, b);
    reply.data.clear();
}

// Returning false leaves the request to other handlers of 30h/70h, which is shared between
// sub-commands. Once the sub-command matches, the result is true even for errors. Byte 1 then
// selects a change (01h) or a read (00h).
bool pcieSsd(Board& board, const Request& req, Reply& reply) {
    const Bytes& d = req.data;
    if (d.size() < 2 || d[0] != kSub) return false;
    if (d[1] == 0x01) {
        if (d.size() != 6) return reject(reply, sim::kCcReqDataLenInvalid), true;
        setBay(board, d, reply);
        return true;
    }
    if (d[1] != 0x00) return reject(reply, sim::kCcInvalidDataField), true;
    // The eject flags are read with a 6-byte request, so this test must precede the 8-byte length
    // check. An 8-byte request of type 2 ends in the switch default as an invalid field.
    if (d.size() == 6 && d[4] == 2) {
        ejectFlags(board, d[2], d[5], reply);
        return true;
    }
    if (d.size() != 8) return reject(reply, sim::kCcReqDataLenInvalid), true;
    switch (d[4]) {
    case 0: metadata(board, d[2], d[5], reply); break;
    case 1: vpdChunk(board, d, reply); break;
    case 3: summary(board, reply); break;
    default: reject(reply, sim::kCcInvalidDataField);
    }
    return true;
}

// ---- host agent ----

Bytes header(uint8_t selector) { return {0x11, selector, 0x00, 0x00, 0x00, 0x00}; }

// A stored "hka.info" is returned unchanged, with nothing appended. Otherwise the defaults give
// "1.0;1;1;1;", 10 characters, then 4 raw start bytes and a final 00h, 15 bytes in total. The
// start bytes may be zero themselves, so the first 00h need not be the end.
Bytes infoText(const Board& board) {
    if (board.has("hka.info")) return board.getOr("hka.info", {});
    std::string text = board.text("hka.version", "1.0") + ";" + board.text("hka.build", "1") + ";" +
                       board.text("hka.protocol", "1") + ";" + board.text("hka.state", "1") + ";";
    Bytes b(text.begin(), text.end());
    const Bytes start = bytesOr(board, "hka.start", 4);
    b.insert(b.end(), start.begin(), start.end());
    b.push_back(0x00);
    return b;
}

// Without "hka.count" the count stops at the first gap: texts for drives 0, 1 and 3 give 2.
int driveCount(const Board& board) {
    if (board.has("hka.count")) {
        const Bytes c = bytesOr(board, "hka.count", 2);
        return c[0] | c[1] << 8;
    }
    int n = 0;
    while (board.has("hka.smart." + num(static_cast<unsigned>(n)))) ++n;
    return n;
}

bool getSystemInfo(Board& board, const Request& req, Reply& reply) {
    const Bytes& d = req.data;
    if (d.size() < 2) return false;
    const uint8_t sel = d[1];
    // Selectors outside the agent's set are declined before the length check, so other handlers
    // can still answer them. CBh lies inside the range but is not served here.
    if (sel < 0xCA || sel > 0xD0 || sel == 0xCB) return false;
    if (d.size() != 8) return reject(reply, sim::kCcReqDataLenInvalid), true;
    Bytes r = header(sel);
    switch (sel) {
    case 0xCA: {
        const Bytes t = bytesOr(board, "hka.updated", 4);
        r.push_back(4);
        r.insert(r.end(), t.begin(), t.end());
        break;
    }
    case 0xCC: {
        const Bytes t = infoText(board);
        r.push_back(static_cast<uint8_t>(t.size()));
        r.insert(r.end(), t.begin(), t.end());
        break;
    }
    case 0xCD: {
        const int n = driveCount(board);
        r.push_back(2);
        r.push_back(static_cast<uint8_t>(n & 0xFF));
        r.push_back(static_cast<uint8_t>(n >> 8));
        break;
    }
    case 0xCE: {
        const unsigned item = d[3] | d[4] << 8, offset = d[5] | d[6] << 8;
        const std::string key = "hka.smart." + num(item);
        if (!board.has(key)) return reject(reply, sim::kCcParamOutOfRange), true;
        const Bytes t = board.getOr(key, {});
        // Header bytes 2-3 carry the full text size, low byte first, so the reader can plan its
        // further chunks.
        r[2] = static_cast<uint8_t>(t.size() & 0xFF);
        r[3] = static_cast<uint8_t>(t.size() >> 8);
        // Clamping the start keeps the unsigned subtraction below from wrapping. A chunk is at
        // most 32 bytes: a 100-byte text read from offset 96 gives 4 bytes, and an offset at or
        // past the end gives a successful, empty chunk.
        const std::size_t from = std::min<std::size_t>(offset, t.size());
        const std::size_t n = std::min<std::size_t>({t.size() - from, d[7], 32});
        r.push_back(static_cast<uint8_t>(n));
        r.insert(r.end(), t.begin() + static_cast<long>(from), t.begin() + static_cast<long>(from + n));
        break;
    }
    case 0xCF: {
        if (board.has("hka.area")) {
            const Bytes a = board.getOr("hka.area", {});
            r.insert(r.end(), a.begin(), a.end());
        } else {
            r.resize(8, 0);
        }
        break;
    }
    case 0xD0: {
        Bytes response;
        if (board.has("hka.response")) {
            // Each read spends one unit of the wait and returns an empty response; with a delay of
            // 2 the third read gets the answer. Reading does not remove the response, so it can be
            // fetched again until the next accepted command replaces it.
            const Bytes wait = board.getOr("hka.wait", {0});
            if (!wait.empty() && wait[0] > 0)
                board.set("hka.wait", {static_cast<uint8_t>(wait[0] - 1)});
            else
                response = board.getOr("hka.response", {});
        }
        r.push_back(static_cast<uint8_t>(response.size()));
        r.push_back(0x00);
        r.insert(r.end(), response.begin(), response.end());
        break;
    }
    default: return false;
    }
    reply.data = r;
    return true;
}

// The agent takes the keyed message at once and answers with the key.
void agentRuns(Board& board, const Bytes& msg) {
    // Offsets count from the byte after the selector: 10h at 0, "1;" at 7, a six-byte key at 9-14,
    // ";" at 15, the command code at 16 and an optional argument at 17. A message that does not
    // fit changes nothing here, and an earlier response stays readable.
    if (msg.size() < 17 || msg[0] != 0x10 || msg[7] != '1' || msg[8] != ';' || msg[15] != ';')
        return;
    const Bytes key(msg.begin() + 9, msg.begin() + 15);
    const uint8_t code = msg[16];
    const bool hasArg = msg.size() > 17;
    // A missing argument counts as 0, so a locate without one applies to drive 0.
    const uint8_t arg = hasArg ? msg[17] : 0;
    switch (code) {
    // Argument 1 pauses the agent; any other value, or none, sets it running.
    case 1: board.setText("hka.state", arg == 1 ? "0" : "1"); break;
    case 2: board.set("hka.period", {arg}); break;
    case 3: board.set("hka.cleared", {0x01}); break;
    case 5: {
        const int64_t now = sim::currentTime();
        board.set("hka.updated", {static_cast<uint8_t>(now), static_cast<uint8_t>(now >> 8),
                                  static_cast<uint8_t>(now >> 16), static_cast<uint8_t>(now >> 24)});
        break;
    }
    case 6: board.set("hka.removed." + num(arg), {0x01}); break;
    case 7: board.set("hka.locate." + num(arg), {0x01}); break;
    case 8: board.set("hka.locate." + num(arg), {0x00}); break;
    case 9: {
        const Bytes n = board.getOr("hka.rescans", {0});
        board.set("hka.rescans", {static_cast<uint8_t>((n.empty() ? 0 : n[0]) + 1)});
        break;
    }
    default: break;
    }
    // Unknown command codes reach this point too and are answered like the known ones. The key is
    // echoed so that the sender can match the response to its message.
    Bytes response = key;
    response.push_back(0x00);
    board.set("hka.response", response);
    // The wait is reloaded for each accepted command, so the configured delay applies anew every
    // time.
    board.set("hka.wait", board.getOr("hka.delay", {0x00}));
}

bool setSystemInfo(Board& board, const Request& req, Reply& reply) {
    const Bytes& d = req.data;
    if (!d.empty() && d[0] == 0xD0) {
        // The response area may be emptied by the program, unless the BMC
        // keeps it read-only (IPMI: 82h, parameter is read-only).
        if (board.has("hka.response.readonly")) return reject(reply, 0x82), true;
        board.erase("hka.response");
        board.erase("hka.wait");
        const Bytes n = board.getOr("hka.responseclears", {0});
        board.set("hka.responseclears", {static_cast<uint8_t>((n.empty() ? 0 : n[0]) + 1)});
        reply.data.clear();
        return true;
    }
    if (d.empty() || d[0] != 0xCF) return false;
    const Bytes msg(d.begin() + 1, d.end());
    board.set("hka.lastcmd", msg);
    agentRuns(board, msg);
    reply.data.clear();
    return true;
}

const sim::HandlerEntry kHandlers[] = {
    {0x30, 0x70, pcieSsd},
    {0x06, 0x59, getSystemInfo},
    {0x06, 0x58, setSystemInfo},
};
SIM_REGISTER_HANDLERS(kHandlers);

}  // namespace
