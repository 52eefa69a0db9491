// Power supplies and battery modules on the baseboard's management bus,
// reached by master write-read (06h/52h) and by the OEM bridge (30h/70h
// sub-function 79h, which names a supply by its module number).
//
// A device at slave address SS on bus BB holds its registers in keys
// "pmbus.BB.SS.OO" (bytes from register OO on); behind the OEM bridge, module
// MM's device in "pmbusoem.MM.SS.OO".  A bus without such keys is left to the
// other handlers of the request.  PMBus interfaces (78h-7Eh, B0h-BAh) answer a command
// with the bytes of its key (an identity text from D0h on also one character
// a register); an unknown command is not acknowledged (83h).  FRU storage devices and battery modules (70h-76h,
// A0h-AAh) are flat 256-byte images, FFh where no key says otherwise.
#include <cstdio>
#include <string>

#include "sim.h"

namespace {

using sim::Board;
using sim::Bytes;
using sim::Reply;
using sim::Request;

constexpr uint8_t kCcNak = 0x83;
constexpr uint8_t kSubPmBusBridge = 0x79;
constexpr uint8_t kFirstTextRegister = 0xD0;

std::string hex2(unsigned v) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", v & 0xFFu);
    return text;
}

bool isPmBusInterface(uint8_t slave) {
    return (slave & 1) == 0 && ((slave >= 0x78 && slave <= 0x7E) || (slave >= 0xB0 && slave <= 0xBA));
}
bool isFlatDevice(uint8_t slave) {
    return (slave & 1) == 0 && ((slave >= 0x70 && slave <= 0x76) || (slave >= 0xA0 && slave <= 0xAA));
}

bool hasPrefix(const Board& board, const std::string& prefix) {
    auto it = board.all().lower_bound(prefix);
    return it != board.all().end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

// The key that holds register `reg` (the key of that register, or the
// nearest one below whose bytes reach it), with the offset inside it.
bool findRegister(const Board& board, const std::string& prefix, unsigned reg, std::string* key,
                  std::size_t* offset) {
    for (unsigned start = reg + 1; start-- > 0;) {
        const std::string k = prefix + hex2(start);
        auto value = board.get(k);
        if (!value) continue;
        if (reg - start < value->size()) {
            *key = k;
            *offset = reg - start;
            return true;
        }
        if (start == reg) continue;
        return false;
    }
    return false;
}

// A PMBus command: the bytes of its key from the register on, 00h after its end.
// The identity texts (from D0h on) may be read one character a register.
bool readCommand(const Board& board, const std::string& prefix, uint8_t reg, uint8_t count, Reply& reply) {
    std::string key = prefix + hex2(reg);
    std::size_t offset = 0;
    const bool found = board.has(key) || (reg >= kFirstTextRegister && findRegister(board, prefix, reg, &key, &offset));
    if (!found) {
        reply.cc = kCcNak;
        return true;
    }
    const Bytes value = *board.get(key);
    for (std::size_t i = 0; i < count; ++i)
        reply.data.push_back(offset + i < value.size() ? value[offset + i] : uint8_t{0});
    return true;
}

uint8_t flatByte(const Board& board, const std::string& prefix, unsigned reg) {
    std::string key;
    std::size_t offset = 0;
    if (!findRegister(board, prefix, reg & 0xFF, &key, &offset)) return 0xFF;
    return (*board.get(key))[offset];
}

void readFlat(const Board& board, const std::string& prefix, uint8_t reg, uint8_t count, Reply& reply) {
    for (unsigned i = 0; i < count; ++i) reply.data.push_back(flatByte(board, prefix, reg + i));
}

// Writes change the key that holds each register, or add one.
void writeRegisters(Board& board, const std::string& prefix, uint8_t reg, const Bytes& values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        const unsigned r = (reg + i) & 0xFF;
        std::string key;
        std::size_t offset = 0;
        if (findRegister(board, prefix, r, &key, &offset)) {
            Bytes bytes = *board.get(key);
            bytes[offset] = values[i];
            board.set(key, bytes);
        } else {
            board.set(prefix + hex2(r), {values[i]});
        }
    }
}

// One transaction with the device under `prefix`: `d` from the read count on.
bool transact(Board& board, const std::string& prefix, uint8_t slave, const Bytes& d, std::size_t countAt,
              Reply& reply) {
    if (!hasPrefix(board, prefix)) {
        reply.cc = kCcNak;
        return true;
    }
    const uint8_t count = d[countAt];
    if (d.size() <= countAt + 1) {
        reply.cc = sim::kCcReqDataLenInvalid;
        return true;
    }
    const uint8_t reg = d[countAt + 1];
    if (count == 0) {
        if (d.size() > countAt + 2) writeRegisters(board, prefix, reg, Bytes(d.begin() + countAt + 2, d.end()));
        return true;
    }
    if (isFlatDevice(slave)) {
        readFlat(board, prefix, reg, count, reply);
        return true;
    }
    return readCommand(board, prefix, reg, count, reply);
}

// Master write-read: bus, slave address, read count, then the bytes written.
bool masterWriteRead(Board& board, const Request& req, Reply& reply) {
    const Bytes& d = req.data;
    if (d.size() < 3) return false;
    const uint8_t slave = d[1];
    if (!isPmBusInterface(slave) && !isFlatDevice(slave)) return false;
    // CPLD registers and the chassis controller's port are other handlers'.
    if (board.has("cpld." + hex2(d[0]) + "." + hex2(slave))) return false;
    // Only the buses that carry supplies or modules are this handler's.
    const std::string bus = "pmbus." + hex2(d[0]) + ".";
    if (!hasPrefix(board, bus)) return false;
    const std::string prefix = bus + hex2(slave) + ".";
    if (slave == 0xAA && !hasPrefix(board, prefix)) return false;
    return transact(board, prefix, slave, d, 2, reply);
}

// OEM bridge: 79h, module number, bus, slave address, read count, register.
bool oemBridge(Board& board, const Request& req, Reply& reply) {
    const Bytes& d = req.data;
    if (d.empty() || d[0] != kSubPmBusBridge) return false;
    if (!hasPrefix(board, "pmbusoem.")) return false;  // a BMC without the bridge
    if (d.size() < 6) {
        reply.cc = sim::kCcReqDataLenInvalid;
        return true;
    }
    const std::string prefix = "pmbusoem." + hex2(d[1]) + "." + hex2(d[3]) + ".";
    return transact(board, prefix, d[3], d, 4, reply);
}

constexpr sim::HandlerEntry kPmBusHandlers[] = {
    {0x06, 0x52, masterWriteRead},
    {0x30, 0x70, oemBridge},
};
SIM_REGISTER_HANDLERS(kPmBusHandlers);

}  // namespace
