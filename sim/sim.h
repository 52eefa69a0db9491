// Simulated BMC: the state a board holds and the handler table that answers
// requests from it.  Each area adds a file sim/handlers_<area>.cpp with a
// table of handlers, registered at load time with SIM_REGISTER_HANDLERS.
#ifndef BMCSIM_SIM_H
#define BMCSIM_SIM_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim {

using Bytes = std::vector<uint8_t>;

struct Request {
    bool ipmb = false;       // IPMB address record instead of the system interface
    uint8_t channel = 0;     // address record's channel
    uint8_t slaveAddr = 0;   // IPMB only
    uint8_t lun = 0;
    uint8_t netfn = 0;
    uint8_t cmd = 0;
    Bytes data;
    long msgid = 0;
};

struct Reply {
    uint8_t cc = 0;
    Bytes data;
};

// Board state: named byte strings, loaded from the board file (and overrides),
// changed by set requests, optionally written back at exit.  Keys are
// area-prefixed, for example "guid", "devid", "lan.1.03" (channel 1,
// parameter 03h), "lan.1.38.2" (set selector 2).
class Board {
public:
    bool has(const std::string& key) const { return values_.count(key) != 0; }
    std::optional<Bytes> get(const std::string& key) const;
    Bytes getOr(const std::string& key, const Bytes& fallback) const;
    std::string text(const std::string& key, const std::string& fallback = "") const;
    void set(const std::string& key, const Bytes& value);
    void setText(const std::string& key, const std::string& value);
    void erase(const std::string& key);
    // Erases every key that starts with prefix.
    void eraseWithPrefix(const std::string& prefix);
    // The value in place (no copy), or null.
    const Bytes* find(const std::string& key) const;
    const std::map<std::string, Bytes>& all() const { return values_; }

    // Changes whenever a key of the group is set or erased; the group of a
    // key is its name up to the last '.' ("sel.rec" for "sel.rec.01").  No
    // two changes, on this board or another, give the same stamp, so a
    // handler can keep what it derives from a group (an index, a count) for
    // as long as the stamp stays the same, instead of rescanning the board
    // on every request.
    uint64_t stamp(const std::string& group) const;

private:
    void touch(const std::string& key);

    std::map<std::string, Bytes> values_;
    std::map<std::string, uint64_t> stamps_;
};

// Returns true when it answered the request (reply filled in); false lets the
// next handler for the same netfn/cmd try, and finally "invalid command" (C1h).
using Handler = bool (*)(Board& board, const Request& req, Reply& reply);

struct HandlerEntry {
    uint8_t netfn;
    uint8_t cmd;
    Handler fn;
};

void registerHandlers(const HandlerEntry* table, std::size_t count);
// Handlers of the devices on the BMC's IPMB (IPMB-addressed requests only;
// the handlers above see system interface requests only).
void registerIpmbHandlers(const HandlerEntry* table, std::size_t count);

// Seconds since 1970 on the simulator's virtual clock, for time stamps that a
// handler records (the clock moves only when the product sleeps, or when
// a handler advances it).
int64_t currentTime();
// Moves the virtual clock on, for a board whose own work takes time (a
// front end without a virtual clock ignores it).
void advanceClock(int64_t seconds);

// Completion codes a handler commonly answers with.
constexpr uint8_t kCcInvalidCommand = 0xC1;
constexpr uint8_t kCcReqDataLenInvalid = 0xC7;
constexpr uint8_t kCcParamOutOfRange = 0xC9;
constexpr uint8_t kCcInvalidDataField = 0xCC;
constexpr uint8_t kCcParamNotSupported = 0x80;

}  // namespace sim

#define SIM_CONCAT2(a, b) a##b
#define SIM_CONCAT(a, b) SIM_CONCAT2(a, b)
#define SIM_REGISTER_HANDLERS(table)                                                         \
    static const bool SIM_CONCAT(simRegistered_, __LINE__) =                                 \
        (sim::registerHandlers(table, sizeof(table) / sizeof((table)[0])), true)
#define SIM_REGISTER_IPMB_HANDLERS(table)                                                    \
    static const bool SIM_CONCAT(simIpmbRegistered_, __LINE__) =                             \
        (sim::registerIpmbHandlers(table, sizeof(table) / sizeof((table)[0])), true)

#endif
