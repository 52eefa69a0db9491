// The BMC's user accounts on LAN channel 1: Set/Get User Access (06h/43h,
// 44h), Set/Get User Name (06h/45h, 46h), Set User Password (06h/47h) and the
// OEM user function 30h/68h 39h (add with base64 credentials, delete).
//
// Board keys: "user.max" the number of user IDs; per ID N "user.N.name",
// "user.N.password", "user.N.enable" (01 enabled, 02 disabled) and
// "user.N.access" (bit 6 callback only, bit 5 link authentication, bit 4
// IPMI messaging, bits 3:0 privilege limit); "user.oem" 01 when the BMC
// offers the OEM user function.
#include <string>

#include "sim.h"

namespace {

using sim::Board;
using sim::Bytes;
using sim::Reply;
using sim::Request;

constexpr uint8_t kUserChannel = 1;
constexpr uint8_t kDefaultMaxUsers = 10;
constexpr std::size_t kNameBytes = 16;
constexpr uint8_t kEnabled = 0x01;
constexpr uint8_t kDisabled = 0x02;
constexpr uint8_t kCcPasswordRules = 0xC8;
constexpr uint8_t kCcPasswordMismatch = 0x80;

// Returning true marks the request as answered, with the completion code telling the failure, so
// handlers can end on this call. Data is cleared so that an error reply carries no half-built
// payload.
bool fail(Reply& reply, uint8_t cc) {
    reply.cc = cc;
    reply.data.clear();
    return true;
}

// The ID is written in decimal without padding, so the name of user 10 is under "user.10.name".
std::string userKey(uint8_t uid, const char* field) {
    return "user." + std::to_string(uid) + "." + field;
}

// The mask keeps the count within the six bits of a user ID: a stored 4Ah gives 10. A missing or
// empty key gives the default, but a stored zero stays zero and makes validUser refuse each ID.
uint8_t maxUsers(const Board& board) {
    const Bytes value = board.getOr("user.max", {kDefaultMaxUsers});
    return value.empty() ? kDefaultMaxUsers : static_cast<uint8_t>(value[0] & 0x3F);
}

bool validUser(const Board& board, uint8_t uid) { return uid >= 1 && uid <= maxUsers(board); }

// The fallback covers a key stored with no bytes as well as an absent one, so value[0] is read
// only when it exists.
uint8_t byteOf(const Board& board, const std::string& key, uint8_t fallback) {
    const Bytes value = board.getOr(key, {fallback});
    return value.empty() ? fallback : value[0];
}

// The bytes up to the first zero.
Bytes untilZero(Bytes::const_iterator begin, Bytes::const_iterator end) {
    // Fixed-size fields arrive padded with zeros. A field that fills its whole width has no zero
    // and is kept entire, while a leading zero gives an empty result.
    Bytes out;
    for (auto it = begin; it != end && *it != 0; ++it) out.push_back(*it);
    return out;
}

// This BMC's password rule: characters of at least 3 of the 4 classes.
bool passwordAcceptable(const Bytes& password) {
    bool lower = false, upper = false, digit = false, special = false;
    for (uint8_t c : password) {
        if (c >= 'a' && c <= 'z') lower = true;
        else if (c >= 'A' && c <= 'Z') upper = true;
        else if (c >= '0' && c <= '9') digit = true;
        else special = true;
    }
    // The flags add up as 0 or 1 each: "Passw0rd" has 8 characters and 3 classes and passes,
    // "password1" has only 2 and fails.
    return password.size() >= 8 && (lower + upper + digit + special) >= 3;
}

// 0Fh is the IPMI value for no access; 0 and 6 to 0Eh are refused.
bool privilegeValid(uint8_t privilege) {
    return (privilege >= 1 && privilege <= 5) || privilege == 0x0F;
}

bool getUserAccess(Board& board, const Request& req, Reply& reply) {
    if (req.data.size() != 2) return fail(reply, sim::kCcReqDataLenInvalid);
    const uint8_t uid = req.data[1] & 0x3F;
    if ((req.data[0] & 0x0F) != kUserChannel || !validUser(board, uid)) {
        return fail(reply, sim::kCcInvalidDataField);
    }
    const uint8_t maximum = maxUsers(board);
    uint8_t enabledCount = 0;
    // The maximum is at most 63, so the 8-bit counter cannot wrap and the total fits the six bits
    // below the status.
    for (uint8_t id = 1; id <= maximum; ++id) {
        if (byteOf(board, userKey(id, "enable"), kDisabled) == kEnabled) ++enabledCount;
    }
    // An ID without an enable key reports status 0 here, although the count above treats it as
    // disabled. With status 1 and three enabled users the second reply byte is 43h.
    const uint8_t status = byteOf(board, userKey(uid, "enable"), 0x00) & 0x03;
    // One fixed name: the anonymous user ID 1.
    reply.data = {maximum, static_cast<uint8_t>(status << 6 | enabledCount), 0x01,
                  byteOf(board, userKey(uid, "access"), 0x0F)};
    return true;
}

bool setUserAccess(Board& board, const Request& req, Reply& reply) {
    if (req.data.size() != 3 && req.data.size() != 4) {
        return fail(reply, sim::kCcReqDataLenInvalid);
    }
    const uint8_t uid = req.data[1] & 0x3F;
    const uint8_t privilege = req.data[2] & 0x0F;
    if ((req.data[0] & 0x0F) != kUserChannel || !validUser(board, uid) ||
        !privilegeValid(privilege)) {
        return fail(reply, sim::kCcInvalidDataField);
    }
    // Bits 6:4 change only when bit 7 of the first byte is set; the privilege is replaced either
    // way. With 34h stored and privilege 2, a first byte of 01h gives 32h and 91h gives 12h.
    uint8_t bits = byteOf(board, userKey(uid, "access"), 0x0F) & 0x70;
    if (req.data[0] & 0x80) bits = req.data[0] & 0x70;
    board.set(userKey(uid, "access"), {static_cast<uint8_t>(bits | privilege)});
    return true;
}

bool getUserName(Board& board, const Request& req, Reply& reply) {
    if (req.data.size() != 1) return fail(reply, sim::kCcReqDataLenInvalid);
    const uint8_t uid = req.data[0] & 0x3F;
    if (!validUser(board, uid)) return fail(reply, sim::kCcInvalidDataField);
    Bytes name = board.getOr(userKey(uid, "name"), {});
    // The reply has a fixed width, so a short or missing name is filled with zeros.
    name.resize(kNameBytes, 0);
    reply.data = name;
    return true;
}

void storeName(Board& board, uint8_t uid, const Bytes& name) {
    board.set(userKey(uid, "name"), name);
}

void storePassword(Board& board, uint8_t uid, const Bytes& password) {
    board.set(userKey(uid, "password"), password);
}

bool setUserName(Board& board, const Request& req, Reply& reply) {
    if (req.data.size() != 1 + kNameBytes) return fail(reply, sim::kCcReqDataLenInvalid);
    const uint8_t uid = req.data[0] & 0x3F;
    // ID 1 keeps its fixed empty name.
    if (uid < 2 || !validUser(board, uid)) return fail(reply, sim::kCcInvalidDataField);
    storeName(board, uid, untilZero(req.data.begin() + 1, req.data.end()));
    return true;
}

bool setUserPassword(Board& board, const Request& req, Reply& reply) {
    const Bytes& d = req.data;
    const bool longForm = d.size() >= 1 && (d[0] & 0x80) != 0;
    // After the ID and operation bytes come 16 password bytes, or 20 when bit 7 of the ID byte is
    // set. Two bytes alone suffice to enable or disable. Empty requests fail here, before d[0] is
    // read again.
    const bool sizeOk = d.size() == 2 || (!longForm && d.size() == 18) || (longForm && d.size() == 22);
    if (!sizeOk) return fail(reply, sim::kCcReqDataLenInvalid);
    const uint8_t uid = d[0] & 0x3F;
    if (!validUser(board, uid)) return fail(reply, sim::kCcInvalidDataField);
    const uint8_t operation = d[1] & 0x03;
    // Disable and enable return before any password is looked at; 02h (set) and 03h (test) go on.
    switch (operation) {
        case 0x00:
            board.set(userKey(uid, "enable"), {kDisabled});
            return true;
        case 0x01:
            board.set(userKey(uid, "enable"), {kEnabled});
            return true;
        default: break;
    }
    if (d.size() == 2) return fail(reply, sim::kCcReqDataLenInvalid);
    const Bytes password = untilZero(d.begin() + 2, d.end());
    if (operation == 0x03) {
        // Set stores the password without its padding, so the test must trim its own in the same
        // way before comparing.
        if (password != board.getOr(userKey(uid, "password"), {})) {
            return fail(reply, kCcPasswordMismatch);
        }
        return true;
    }
    // An all-zero password clears it.
    if (!password.empty() && !passwordAcceptable(password)) return fail(reply, kCcPasswordRules);
    storePassword(board, uid, password);
    return true;
}

int base64Value(uint8_t c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Decoded bytes are appended to out, which the caller passes in empty; on failure it may already
// hold some of them.
bool base64Decode(Bytes::const_iterator begin, Bytes::const_iterator end, Bytes& out) {
    if ((end - begin) % 4 != 0) return false;
    uint32_t bits = 0;
    int count = 0;
    for (auto it = begin; it != end; ++it) {
        // Padding ends the data, and the fewer than 8 bits still pending are dropped: "QQ=="
        // yields the single byte 41h.
        if (*it == '=') break;
        const int v = base64Value(*it);
        if (v < 0) return false;
        bits = bits << 6 | static_cast<uint32_t>(v);
        count += 6;
        // Each character adds 6 bits and a byte leaves once 8 are pending. "QTpi" gives "A:b",
        // with 4, 2 and 0 bits left after each byte.
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<uint8_t>(bits >> count));
        }
    }
    return true;
}

// 39h 01h alone is the probe; 39h 01h ID-1 NAMELEN PASSLEN BASE64 adds the
// user; 39h 02h ID-1 removes the user's credentials.
bool oemUser(Board& board, const Request& req, Reply& reply) {
    const Bytes& d = req.data;
    if (d.size() < 2 || d[0] != 0x39 || byteOf(board, "user.oem", 0x00) != 0x01) return false;
    if (d[1] == 0x01) {
        // The bare probe also ends here: its length error shows that the function exists, whereas
        // a BMC without it has already returned false.
        if (d.size() < 6) return fail(reply, sim::kCcReqDataLenInvalid);
        // The request counts IDs from zero, so 01h means user 2. 00h gives the fixed user 1 and
        // FFh wraps to 0; the check below refuses both.
        const uint8_t uid = static_cast<uint8_t>(d[2] + 1);
        if (uid < 2 || !validUser(board, uid)) return fail(reply, sim::kCcInvalidDataField);
        Bytes credentials;
        if (!base64Decode(d.begin() + 5, d.end(), credentials)) {
            return fail(reply, sim::kCcInvalidDataField);
        }
        const std::size_t nameLength = d[3];
        const std::size_t passwordLength = d[4];
        // The size test must come first, as it proves that credentials[nameLength] is in range. A
        // 3-byte name and an 8-byte password need 12 bytes with the colon at index 3. Splitting by
        // length lets either part contain a colon itself.
        if (credentials.size() != nameLength + 1 + passwordLength ||
            credentials[nameLength] != ':' || nameLength == 0 || nameLength > kNameBytes) {
            return fail(reply, sim::kCcInvalidDataField);
        }
        const Bytes password(credentials.begin() + static_cast<long>(nameLength) + 1,
                             credentials.end());
        // This is the last check before anything is stored, so a refused add leaves the old
        // account as it was.
        if (!passwordAcceptable(password)) return fail(reply, kCcPasswordRules);
        storeName(board, uid, Bytes(credentials.begin(), credentials.begin() + static_cast<long>(nameLength)));
        storePassword(board, uid, password);
        return true;
    }
    if (d[1] == 0x02) {
        if (d.size() != 3) return fail(reply, sim::kCcReqDataLenInvalid);
        const uint8_t uid = static_cast<uint8_t>(d[2] + 1);
        if (uid < 2 || !validUser(board, uid)) return fail(reply, sim::kCcInvalidDataField);
        // The keys stay with empty values rather than being erased, and the access byte is not
        // touched.
        storeName(board, uid, {});
        storePassword(board, uid, {});
        board.set(userKey(uid, "enable"), {kDisabled});
        return true;
    }
    return false;
}

// The table holds no request lengths, so each handler checks its own.
const sim::HandlerEntry kUserHandlers[] = {
    {0x06, 0x43, setUserAccess}, {0x06, 0x44, getUserAccess},   {0x06, 0x45, setUserName},
    {0x06, 0x46, getUserName},   {0x06, 0x47, setUserPassword}, {0x30, 0x68, oemUser},
};
SIM_REGISTER_HANDLERS(kUserHandlers);

}  // namespace
