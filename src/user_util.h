// BMC user accounts of LAN channel 1: the user table, the user requests and
// the two list printers, with the pure request builders and text builders
// they rest on.
#ifndef VARNOLT_USER_UTIL_H
#define VARNOLT_USER_UTIL_H

#include <cstddef>
#include <string>
#include <vector>

#include "orvipmi.h"

// One record per user ID.  userName holds the 16 name bytes exactly as the
// BMC returns them: zero-padded, and with no terminator for a 16-character
// name, so every reader takes at most 16 characters.
struct ipmi_user {
    int uid;
    char userName[16];
    BYTE status;            // Get User Access reply byte 1; bits 7:6 = 01b is enabled
    BYTE privilegeChannel;  // Get User Access reply byte 3; bits 3:0 privilege limit
};

constexpr int kUserTableSlots = 64;
// User IDs 0 and 1 have no slot; ID n sits in slot n - 2.
constexpr int kFirstUserId = 2;
// The largest ID a 6-bit count can name.
constexpr int kLastUserId = 63;
constexpr std::size_t kUserNameBytes = 16;

extern ipmi_user userList[kUserTableSlots];
extern int maximumNumberOfUsers;
extern int countOfUsers;

// Indexed failure texts of the user commands.
constexpr int kUserMsgEnable = 0;
constexpr int kUserMsgEnablePlus = 1;
constexpr int kUserMsgDisablePlus = 2;
constexpr int kUserMsgDisablePrivilege = 3;
constexpr int kUserMsgPasswordRules = 4;
constexpr int kUserMsgPrivilegeNotSupported = 5;
extern const char* const userErrorMessage[6];

// Set User Password operations.
constexpr BYTE kUserOpDisable = 0;
constexpr BYTE kUserOpEnable = 1;
constexpr BYTE kUserOpSetPassword = 2;

// Requests; each returns the completion code of its one request.
BYTE getNumberOfUsers();
BYTE getUserName(BYTE uid);
BYTE getUserAccess(BYTE uid);
BYTE setUserName(BYTE uid, const char* userName);
BYTE clearUserNameByFill0xFF(BYTE uid);
BYTE setUserPassword(BYTE uid, const char* userPassword, BYTE optionCode);
BYTE setUserAccess(BYTE uid, BYTE privilege);
BYTE disableUserPlus(BYTE uid, BYTE privilege);
BOOL checkOEMUserFunction();
BYTE addOEMUser(BYTE uid, const char* userName, const char* userPassword);
BYTE deleteOEMUser(BYTE uid);

// Printers.
const char* getPrivilege(BYTE privChannel);
void printNumberOfUsers();
void printUserList();

// Pure pieces of the above.
// The slot of a user ID, or null for an ID without one.
ipmi_user* userSlot(int uid);
// The name held in a slot, at most 16 characters.
std::string slotUserName(const ipmi_user& user);
// Request data of Set User Name: uid, then the name zero-padded to 16 bytes
// (a longer name is cut at 16).
std::vector<BYTE> buildSetUserNameData(BYTE uid, const char* userName);
// Request data of Set User Password: uid (bit 7 set for a password longer
// than 15 characters), the operation, then the password (copied only for
// the set operation) zero-padded to 16 or 20 bytes.
std::vector<BYTE> buildSetUserPasswordData(BYTE uid, const char* userPassword, BYTE optionCode);
// Request data of the OEM user add: 39h 01h, uid-1, the two lengths and the
// base64 text of "name:password" (cut to 63 characters before encoding);
// empty when the encoding could not be made.
std::vector<BYTE> buildAddOEMUserData(BYTE uid, const char* userName, const char* userPassword);
// The user table text: two header lines and one line per user ID from 2 to
// maximum whose name is not empty.
std::string formatUserList(const ipmi_user* table, int slots, int maximum);
// The two count lines.
std::string formatNumberOfUsers(int maximum, int count);
// The five "name: number" lines of the privilege levels, 4, 3, 2, 1, 15.
std::string formatPrivilegeLevels();

#endif
