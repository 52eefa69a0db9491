// BMC user accounts of LAN channel 1: the user table, the user requests and
// the list printers.
#include "user_util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "generic_util.h"
#include "varnolt.h"

// Builds and sends the IPMI requests that read and change BMC user accounts, and formats the
// cached results as text. The read requests fill the shared table and the two counters below; the
// printers work only from that cached state and send nothing. A listing therefore needs the user
// counts first, then the name and access of each ID, and the print last. Requests with variable
// contents get their bytes from separate builders, and those carrying a password are wiped once
// sent.
ipmi_user userList[kUserTableSlots] = {};
// Stays 0 until getNumberOfUsers succeeds, and with 0 printUserList prints just its two header
// lines.
int maximumNumberOfUsers = 0;
int countOfUsers = 0;

// The kUserMsg constants in the header are positions in this array, so reordering or inserting a
// text means renumbering them too.
const char* const userErrorMessage[6] = {
    "Failed to enable the user",
    "Failed to enable the user(+)",
    "Failed to disable the user(+)",
    "Failed to disable the user privilege",
    "Invalid Password\n\nPassword requirements:\n- Require password length: 8 to 20 characters\n"
    "- Password can not be reverse of the user name\n- Password must include characters from "
    "at least 3 of the listed character classes\n- Allowed character classes\n - a - z\n - A - "
    "Z\n - 0 - 9\n - Special characters\n",
    "This privilege is not supported",
};

namespace {

constexpr BYTE kCmdSetUserAccess = 0x43;
constexpr BYTE kCmdGetUserAccess = 0x44;
constexpr BYTE kCmdSetUserName = 0x45;
constexpr BYTE kCmdGetUserName = 0x46;
constexpr BYTE kCmdSetUserPassword = 0x47;

constexpr BYTE kCmdOemUser = 0x68;
constexpr BYTE kOemUserSelector = 0x39;
constexpr BYTE kOemUserAdd = 0x01;
constexpr BYTE kOemUserDelete = 0x02;
// The BMC that knows the OEM user function answers its bare probe so.
constexpr BYTE kCcOemUserWanted = 0xC7;

constexpr BYTE kUserChannel = 1;
// Set User Access byte 0: change bits on, link authentication and IPMI
// messaging on (or off), channel 1.
constexpr BYTE kAccessEnabledChannel1 = 0xB1;
// Differs from the enabling value only in bits 5 and 4: 0xB1 is 1011 0001, 0x81 is 1000 0001. Bit
// 7 must stay set in both, as it marks the change bits as valid, and the low four bits carry the
// channel.
constexpr BYTE kAccessDisabledChannel1 = 0x81;

constexpr std::size_t kShortPasswordBytes = 16;
constexpr std::size_t kLongPasswordBytes = 20;
constexpr BYTE kLongPasswordFlag = 0x80;
// "name:password" is formatted into this many bytes before encoding.
constexpr std::size_t kOemCredentialBuffer = 64;

// Reply bytes each read takes.
constexpr std::size_t kNumberOfUsersBytes = 2;
constexpr std::size_t kUserAccessBytes = 4;

struct PrivilegeName {
    BYTE level;
    const char* name;
};
// Levels without an entry, 0 and 6 to 14, come out of getPrivilege as empty text. Level 5 has a
// name for the user list but is not among kListedPrivileges.
constexpr PrivilegeName kPrivilegeNames[] = {
    {1, "Callback"}, {2, "User"}, {3, "Operator"}, {4, "Administrator"},
    {5, "OEM Proprietary"}, {15, "No Access"},
};
// The order in which the privilege levels are listed.
constexpr BYTE kListedPrivileges[] = {4, 3, 2, 1, 15};

constexpr char kListFormat[] = "%-7s | %-16s | %-15s | %-6s\n";
// Same column widths as kListFormat, with a number in the first column; change both together or
// the rows drift from their headers.
constexpr char kListRowFormat[] = "%7d | %-16s | %-15s | %-6s\n";
constexpr char kCountFormat[] = "%-32s : %d\n";
constexpr char kLevelFormat[] = "%-20s: %d\n";

// Sends a request that carried a password and wipes its bytes afterwards.
BYTE sendSecretRequest(BYTE netFn, BYTE cmd, std::vector<BYTE>& data) {
    const BYTE cc = sendCommand({netFn, cmd, data.data(), data.size(), 0});
    wipeSecret(data.data(), data.size());
    return cc;
}

void appendFormatted(std::string& out, const char* format, const char* a, const char* b,
                     const char* c, const char* d) {
    char line[128];
    std::snprintf(line, sizeof line, format, a, b, c, d);
    out += line;
}

}  // namespace

ipmi_user* userSlot(int uid) {
    // IDs 2 to 63 map to slots 0 to 61; the check keeps 0 and 1 from producing a negative index.
    if (uid < kFirstUserId || uid > kLastUserId) return nullptr;
    return &userList[uid - kFirstUserId];
}

std::string slotUserName(const ipmi_user& user) {
    return std::string(user.userName, strnlen(user.userName, kUserNameBytes));
}

std::vector<BYTE> buildSetUserNameData(BYTE uid, const char* userName) {
    std::vector<BYTE> data(1 + kUserNameBytes, 0);
    data[0] = uid;
    // A null name leaves the whole name field zero.
    if (userName != nullptr) {
        const std::size_t length = strnlen(userName, kUserNameBytes);
        std::memcpy(data.data() + 1, userName, length);
    }
    return data;
}

std::vector<BYTE> buildSetUserPasswordData(BYTE uid, const char* userPassword, BYTE optionCode) {
    const char* password = userPassword != nullptr ? userPassword : "";
    // Only the first 21 characters matter: they tell the two forms apart.
    const std::size_t length = strnlen(password, kLongPasswordBytes + 1);
    // The short form holds at most 15 characters, which leaves a zero at the end of its 16 bytes.
    // A 16-character password for user 3 takes the long form: first byte 0x83, 22 bytes in all.
    const bool longForm = length > kShortPasswordBytes - 1;
    const std::size_t field = longForm ? kLongPasswordBytes : kShortPasswordBytes;
    std::vector<BYTE> data(2 + field, 0);
    data[0] = static_cast<BYTE>(longForm ? (uid | kLongPasswordFlag) : uid);
    data[1] = optionCode;
    if (optionCode == kUserOpSetPassword) {
        // The length can be 21 for an overlong password, so it is capped at the field size to stay
        // inside the vector.
        const std::size_t copied = length < field ? length : field;
        std::memcpy(data.data() + 2, password, copied);
    }
    return data;
}

// For user 3, "bob" and an 8-character password, the data is 39h 01h 02h 03h 08h followed by the
// base64 text. Both lengths count the plain strings, not the encoded ones.
std::vector<BYTE> buildAddOEMUserData(BYTE uid, const char* userName, const char* userPassword) {
    const char* name = userName != nullptr ? userName : "";
    const char* password = userPassword != nullptr ? userPassword : "";
    char credentials[kOemCredentialBuffer];
    std::snprintf(credentials, sizeof credentials, "%s:%s", name, password);
    char* encoded = base64_encode(credentials);
    // Cleared before the null check so that the plain password doesn't stay on the stack when
    // encoding fails.
    wipeSecret(credentials, sizeof credentials);
    if (encoded == nullptr) return {};
    const std::size_t encodedLength = std::strlen(encoded);
    std::vector<BYTE> data;
    data.reserve(5 + encodedLength);
    data.push_back(kOemUserSelector);
    data.push_back(kOemUserAdd);
    data.push_back(static_cast<BYTE>(uid - 1));
    data.push_back(static_cast<BYTE>(std::strlen(name)));
    data.push_back(static_cast<BYTE>(std::strlen(password)));
    data.insert(data.end(), encoded, encoded + encodedLength);
    // The encoded text is owned here and reveals the password as readily as the plain one, so it
    // is wiped before being freed.
    wipeSecret(encoded, encodedLength);
    std::free(encoded);
    return data;
}

BYTE getNumberOfUsers() {
    const BYTE data[] = {kUserChannel, 0x01};
    ReplyBuffer reply{};
    const BYTE cc =
        sendRequest({kNetFnApp, kCmdGetUserAccess, data, sizeof data, kNumberOfUsersBytes}, reply);
    if (cc != 0) return cc;
    maximumNumberOfUsers = reply[0] & 0x3F;
    countOfUsers = reply[1] & 0x3F;
    return 0;
}

BYTE getUserName(BYTE uid) {
    const BYTE data[] = {uid};
    ReplyBuffer reply{};
    DWORD length = 0;
    const BYTE cc = sendRequest({kNetFnApp, kCmdGetUserName, data, sizeof data, 0}, reply, &length);
    if (cc != 0) return cc;
    if (length < kUserNameBytes) printUnknownErrorAndExit();
    if (ipmi_user* user = userSlot(uid)) std::memcpy(user->userName, reply.data(), kUserNameBytes);
    return 0;
}

BYTE getUserAccess(BYTE uid) {
    const BYTE data[] = {kUserChannel, uid};
    ReplyBuffer reply{};
    const BYTE cc =
        sendRequest({kNetFnApp, kCmdGetUserAccess, data, sizeof data, kUserAccessBytes}, reply);
    if (cc != 0) return cc;
    if (ipmi_user* user = userSlot(uid)) {
        user->status = reply[1];
        user->privilegeChannel = reply[3];
    }
    return 0;
}

BYTE setUserName(BYTE uid, const char* userName) {
    const std::vector<BYTE> data = buildSetUserNameData(uid, userName);
    return sendCommand({kNetFnApp, kCmdSetUserName, data.data(), data.size(), 0});
}

BYTE clearUserNameByFill0xFF(BYTE uid) { return setUserName(uid, ""); }

BYTE setUserPassword(BYTE uid, const char* userPassword, BYTE optionCode) {
    std::vector<BYTE> data = buildSetUserPasswordData(uid, userPassword, optionCode);
    return sendSecretRequest(kNetFnApp, kCmdSetUserPassword, data);
}

BYTE setUserAccess(BYTE uid, BYTE privilege) {
    const BYTE data[] = {kAccessEnabledChannel1, uid, privilege, 0x00};
    return sendCommand({kNetFnApp, kCmdSetUserAccess, data, sizeof data, 0});
}

BYTE disableUserPlus(BYTE uid, BYTE privilege) {
    const BYTE data[] = {kAccessDisabledChannel1, uid, privilege, 0x00};
    return sendCommand({kNetFnApp, kCmdSetUserAccess, data, sizeof data, 0});
}

BOOL checkOEMUserFunction() {
    const BYTE probe[] = {kOemUserSelector, kOemUserAdd};
    return sendCommand({kNetFnOem, kCmdOemUser, probe, sizeof probe, 0}) == kCcOemUserWanted;
}

BYTE addOEMUser(BYTE uid, const char* userName, const char* userPassword) {
    std::vector<BYTE> data = buildAddOEMUserData(uid, userName, userPassword);
    // Empty data means the encoding failed; nothing is sent and the caller sees a driver failure
    // code.
    if (data.empty()) return kCcDriverFailure;
    return sendSecretRequest(kNetFnOem, kCmdOemUser, data);
}

BYTE deleteOEMUser(BYTE uid) {
    const BYTE data[] = {kOemUserSelector, kOemUserDelete, static_cast<BYTE>(uid - 1)};
    return sendCommand({kNetFnOem, kCmdOemUser, data, sizeof data, 0});
}

const char* getPrivilege(BYTE privChannel) {
    // Drops the upper four bits, so 0x34 reads as level 4, "Administrator".
    const BYTE level = privChannel & 0x0F;
    for (const PrivilegeName& entry : kPrivilegeNames)
        if (entry.level == level) return entry.name;
    return "";
}

std::string formatNumberOfUsers(int maximum, int count) {
    char line[96];
    std::string out;
    std::snprintf(line, sizeof line, kCountFormat, "Maximum number of Users", maximum);
    out += line;
    std::snprintf(line, sizeof line, kCountFormat, "Count of currently enabled Users", count);
    out += line;
    return out;
}

std::string formatUserList(const ipmi_user* table, int slots, int maximum) {
    std::string out;
    appendFormatted(out, kListFormat, "User ID", "User Name", "Privilege Level", "Enable");
    appendFormatted(out, kListFormat, "-------", "---------", "---------------", "------");
    if (table == nullptr) return out;
    // The second condition guards the table when maximum exceeds its slots. With a maximum of 10,
    // IDs 2 to 10 are read from slots 0 to 8.
    for (int uid = kFirstUserId; uid <= maximum && uid - kFirstUserId < slots; ++uid) {
        const ipmi_user& user = table[uid - kFirstUserId];
        const std::string name = slotUserName(user);
        if (name.empty()) continue;
        // Both bits count: 0x42 gives 0x40 and shows "Yes", while 0x82 gives 0x80 and 0x02 gives
        // 0, both shown as "No".
        const bool enabled = (user.status & 0xC0) == 0x40;
        char line[128];
        std::snprintf(line, sizeof line, kListRowFormat, uid, name.c_str(),
                      getPrivilege(user.privilegeChannel & 0x0F), enabled ? "Yes" : "No");
        out += line;
    }
    return out;
}

std::string formatPrivilegeLevels() {
    std::string out;
    for (BYTE level : kListedPrivileges) {
        char line[64];
        std::snprintf(line, sizeof line, kLevelFormat, getPrivilege(level), level);
        out += line;
    }
    return out;
}

void printNumberOfUsers() {
    std::fputs(formatNumberOfUsers(maximumNumberOfUsers, countOfUsers).c_str(), stdout);
}

void printUserList() {
    std::fputs(formatUserList(userList, kUserTableSlots, maximumNumberOfUsers).c_str(), stdout);
}
