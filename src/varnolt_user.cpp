// User command handlers, the credential rules and the forms of -user.
#include "varnolt_user.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "generic_util.h"
#include "signal_hold.h"
#include "user_util.h"
#include "varnolt.h"

// Four and eight decimal digits, different and not each other's reverse.
const char kPlaceholderUserName[] = "7301";
const char kPlaceholderPassword[] = "52948613";

namespace {


constexpr BYTE kCcPrivilegeNotSupported = 0xD5;
constexpr BYTE kCcPasswordRefused = 0xC8;

constexpr BYTE kPrivilegeNoAccess = 15;
constexpr BYTE kPrivilegeNone = 0;
constexpr unsigned int kPrivilegeAdministrator = 4;
// The lowest ID that may be added, deleted or re-privileged.
constexpr int kFirstChangeableUserId = 3;

constexpr std::size_t kNameMin = 4;
constexpr std::size_t kNameMax = 15;
constexpr std::size_t kPasswordMin = 8;
constexpr std::size_t kPasswordMax = 20;

constexpr char kInvalidUserId[] = "Invalid user ID.";
constexpr char kUserIdNotUsed[] = "This user ID has not been used yet.";
constexpr char kNameTaken[] = "This user name has been used, please change to another one.\n";
constexpr char kPrivilegeTitle[] = "For privilege level:";
constexpr char kPrivilegeNotSupported[] = "This privilege is not supported";
constexpr char kSetCredentialsFailed[] = "Failed to set username and password";
constexpr char kClearCredentialsFailed[] = "Failed to clear username and password";
constexpr char kDisableAccountFailed[] = "Failed to disable the user account";

constexpr char kWhatNumberOfUsers[] = "number of users";
constexpr char kWhatUserName[] = "user name";
constexpr char kWhatUserPassword[] = "user password";
constexpr char kWhatUserPrivilege[] = "user privilege";

// 0 is not listed, so it can mean an unreadable privilege word and is refused just as 5 to 14 are.
constexpr unsigned int kAllowedPrivileges[] = {1, 2, 3, 4, 15};

int fail(const char* text, BYTE cc) {
    return failedOther(text, cc);
}

int done() { return doneAndReturnZero(); }

// Platform codes whose BMC takes the name clear through its own request.
bool clearsNameByFill(BYTE platformCode) { return platformCode >= 10 && platformCode <= 12; }

bool sameName(const ipmi_user& user, const char* name) {
    // An unused slot never matches, even against an empty name. The given name is cut to
    // kUserNameBytes before comparing, so characters beyond that length do not make it a different
    // name.
    const std::string held = slotUserName(user);
    return !held.empty() && held == std::string(name, strnlen(name, kUserNameBytes));
}

// Access off in two steps: no privilege, or failing that no access.
bool disableAccess(BYTE uid) {
    return disableUserPlus(uid, kPrivilegeNone) == 0 ||
           disableUserPlus(uid, kPrivilegeNoAccess) == 0;
}

// Access cleared in two steps: no privilege, or failing that no access.
BYTE clearAccess(BYTE uid) {
    if (setUserAccess(uid, kPrivilegeNone) == 0) return 0;
    return setUserAccess(uid, kPrivilegeNoAccess);
}

// The answer to a refused privilege, after the user is disabled again.
int privilegeRefused(BYTE uid, BYTE cc) {
    // The callers have already enabled the ID, so it is disabled before anything is reported. The
    // result is dropped, and the code shown is that of the refused privilege.
    setUserPassword(uid, "", kUserOpDisable);
    if (cc == kCcPrivilegeNotSupported) {
        printOtherErrorMessage(kPrivilegeNotSupported, cc);
        return kStatusUnsupported;
    }
    return fail(userErrorMessage[kUserMsgEnablePlus], cc);
}

int passwordRulesRefusal() {
    std::fflush(stdout);
    std::fputs(userErrorMessage[kUserMsgPasswordRules], stderr);
    return kStatusBadInput;
}

int addOpenBmcUser(BYTE uid, const char* name, const char* password, BYTE privilege) {
    // The name goes first here, and clearing it is part of undoing each later failure. The undo
    // results are ignored, so the code reported is that of the step that failed.
    BYTE cc = setUserName(uid, name);
    if (cc != 0) return failedSet(kWhatUserName, cc);
    cc = setUserPassword(uid, password, kUserOpSetPassword);
    if (cc != 0) {
        setUserName(uid, "");
        return failedSet(kWhatUserPassword, cc);
    }
    cc = setUserAccess(uid, privilege);
    if (cc != 0) {
        setUserName(uid, "");
        if (cc == kCcPrivilegeNotSupported) {
            printOtherErrorMessage(kPrivilegeNotSupported, cc);
            return kStatusUnsupported;
        }
        return fail(userErrorMessage[kUserMsgEnablePlus], cc);
    }
    cc = setUserPassword(uid, "", kUserOpEnable);
    if (cc != 0) {
        setUserAccess(uid, kPrivilegeNoAccess);
        setUserName(uid, "");
        return fail(userErrorMessage[kUserMsgEnable], cc);
    }
    return done();
}

int addOemUser(BYTE uid, const char* name, const char* password, BYTE privilege) {
    // Name and password travel in one request; enabling and the privilege follow. Each failure
    // deletes the user again, even a refused add, so nothing stored halfway is meant to stay
    // behind.
    BYTE cc = addOEMUser(uid, name, password);
    if (cc != 0) {
        deleteOEMUser(uid);
        return fail(kSetCredentialsFailed, cc);
    }
    cc = setUserPassword(uid, "", kUserOpEnable);
    if (cc != 0) {
        deleteOEMUser(uid);
        return fail(userErrorMessage[kUserMsgEnable], cc);
    }
    cc = setUserAccess(uid, privilege);
    if (cc != 0) {
        deleteOEMUser(uid);
        return privilegeRefused(uid, cc);
    }
    return done();
}

// Access off in two steps, then the user disabled; the slot counts as
// disabled when that last request went through.  Returns its code.
BYTE leaveDisabled(BYTE uid) {
    disableAccess(uid);
    return setUserPassword(uid, "", kUserOpDisable);
}

// What a failed step of the standard add had already set.
struct Written {
    bool password = false;
    bool name = false;
};

BYTE sendNameClear(BYTE uid) {
    return clearsNameByFill(version) ? clearUserNameByFill0xFF(uid) : setUserName(uid, "");
}

// The roll-back of the standard add: the slot is disabled first, and only a
// disabled slot has its new credentials taken back, so a failed roll-back
// never leaves an enabled account with an empty password.  Returns false
// (after saying so) when the slot could not be disabled.
bool rollBackStandardAdd(BYTE uid, Written written) {
    const BYTE cc = leaveDisabled(uid);
    if (cc != 0) {
        printOtherErrorMessage(userErrorMessage[kUserMsgDisablePlus], cc);
        return false;
    }
    if (written.password) setUserPassword(uid, "", kUserOpSetPassword);
    if (written.name) sendNameClear(uid);
    return true;
}

// The exit status of a refused step of the standard add, after the roll-back:
// the step's own, or 11 when the slot could not even be disabled.
int refuseStandardAdd(BYTE uid, Written written, int status) {
    return rollBackStandardAdd(uid, written) ? status : kStatusFailed;
}

// The account is enabled last, once its password, name and privilege are in
// place: a refusal on the way never leaves it usable half-made.
int addStandardUser(BYTE uid, const char* name, const char* password, BYTE privilege) {
    Written written;
    BYTE cc = setUserPassword(uid, password, kUserOpSetPassword);
    if (cc == kCcPasswordRefused) {
        std::fputs(userErrorMessage[kUserMsgPasswordRules], stderr);
        return refuseStandardAdd(uid, written, kStatusBadInput);
    }
    if (cc != 0) {
        printSetErrorMessage(kWhatUserPassword, cc);
        return refuseStandardAdd(uid, written, kStatusFailed);
    }
    written.password = true;

    cc = setUserName(uid, name);
    if (cc != 0) {
        printSetErrorMessage(kWhatUserName, cc);
        return refuseStandardAdd(uid, written, kStatusFailed);
    }
    written.name = true;

    cc = setUserAccess(uid, privilege);
    if (cc != 0) {
        const bool unsupported = cc == kCcPrivilegeNotSupported;
        printOtherErrorMessage(
            unsupported ? kPrivilegeNotSupported : userErrorMessage[kUserMsgEnablePlus], cc);
        return refuseStandardAdd(uid, written, unsupported ? kStatusUnsupported : kStatusFailed);
    }

    cc = setUserPassword(uid, "", kUserOpEnable);
    if (cc != 0) {
        printOtherErrorMessage(userErrorMessage[kUserMsgEnable], cc);
        return refuseStandardAdd(uid, written, kStatusFailed);
    }
    return done();
}

int deleteOemUser(BYTE uid) {
    BYTE cc = deleteOEMUser(uid);
    if (cc != 0) return fail(kClearCredentialsFailed, cc);
    cc = clearAccess(uid);
    if (cc != 0) return fail(userErrorMessage[kUserMsgDisablePrivilege], cc);
    // The code of this first try is dropped; an error is reported only when the no-access request
    // is refused as well.
    if (disableUserPlus(uid, kPrivilegeNone) == 0) return done();
    cc = disableUserPlus(uid, kPrivilegeNoAccess);
    if (cc == 0) return done();
    return fail(userErrorMessage[kUserMsgDisablePlus], cc);
}

int clearUserName(BYTE uid) {
    const BYTE cc = sendNameClear(uid);
    if (cc != 0) return failedSet(kWhatUserName, cc);
    return done();
}

int invalidUserId() {
    std::puts(kInvalidUserId);
    return kStatusBadInput;
}

// Ends the process, so code that follows a preValidate call may take the checked values as valid.
[[noreturn]] void refuse(const char* message) {
    std::fflush(stdout);
    std::fputs(message, stderr);
    std::exit(kStatusBadInput);
}

// A privilege word: its number when it is wholly one within the range of the
// rule's argument, else 0, which no rule lets pass.
unsigned int readPrivilege(const char* word, bool* isNumber) {
    long long value = 0;
    *isNumber = parseWholeNumber(word, &value);
    // Checked before the narrowing: 4294967300 would otherwise become 4, the administrator level.
    // Such a number returns 0 with *isNumber still true, and preValidate then refuses the 0.
    if (!*isNumber || value < 0 || value > static_cast<long long>(UINT_MAX)) return 0;
    return static_cast<unsigned int>(value);
}

bool wordIs(const char* word, const char* expected) { return std::strcmp(word, expected) == 0; }

}  // namespace

// Checks by hand that a digit follows any blanks and an optional sign, then lets strtoll convert
// from the start of the text. " 12" and "-5" pass, while an empty word, "+", "12x" and "12 " fail
// and leave *value untouched. Overflow is no failure: the value saturates, and callers have to
// check the range.
bool parseWholeNumber(const char* text, long long* value) {
    if (text == nullptr) return false;
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    if (*p == '+' || *p == '-') ++p;
    if (*p < '0' || *p > '9') return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    if (end == nullptr || *end != '\0') return false;
    if (value != nullptr) *value = v;
    return true;
}

// Tests the rules in a fixed order and returns the first one broken, so a short name hides a bad
// privilege. A null name or password counts as empty and fails on length. Lengths are in bytes
// with the limits included: a name of 4 or 15 passes, one of 3 or 16 does not.
CredentialRule checkCredentials(const char* name, const char* password, unsigned int privilege) {
    const std::string n = name != nullptr ? name : "";
    const std::string p = password != nullptr ? password : "";
    if (n.size() < kNameMin || n.size() > kNameMax) return CredentialRule::NameLength;
    if (p.size() < kPasswordMin || p.size() > kPasswordMax) return CredentialRule::PasswordLength;
    if (n == p) return CredentialRule::Identical;
    if (std::string(p.rbegin(), p.rend()) == n) return CredentialRule::Reversed;
    for (unsigned int allowed : kAllowedPrivileges)
        if (privilege == allowed) return CredentialRule::Passed;
    return CredentialRule::Privilege;
}

const char* credentialRuleMessage(CredentialRule rule) {
    switch (rule) {
        case CredentialRule::Passed: return "";
        case CredentialRule::NameLength: return "User name must be 4 ~ 15 characters.\n";
        case CredentialRule::PasswordLength: return "Password must be 8 ~ 20 characters.\n";
        case CredentialRule::Identical: return "User name and password should not be identical.\n";
        case CredentialRule::Reversed: return "Password can not be reverse of the user name.\n";
        case CredentialRule::Privilege: return "Privilege level error.\n\n";
    }
    return "";
}

// Returns only when every rule passes. For a privilege error it also lists the levels on stdout,
// and the flushes around the error text keep the two streams in order.
void preValidate(const char* name, const char* password, unsigned int privilege) {
    const CredentialRule rule = checkCredentials(name, password, privilege);
    if (rule == CredentialRule::Passed) return;
    if (rule != CredentialRule::Privilege) refuse(credentialRuleMessage(rule));
    std::fflush(stdout);
    std::fputs(credentialRuleMessage(rule), stderr);
    std::fflush(stderr);
    std::fputs(formatPrivilegeLevels().c_str(), stdout);
    std::fflush(stdout);
    std::exit(kStatusBadInput);
}

// Loads names and access into the user slots, then prints the table in one go. A single failed
// access read ends the command before the table, though the user count is already printed.
int bmc_GetUserList() {
    const BYTE cc = getNumberOfUsers();
    if (cc != 0) return failedGet(kWhatNumberOfUsers, cc);
    printNumberOfUsers();
    for (int uid = kFirstUserId; uid <= maximumNumberOfUsers && uid <= kLastUserId; ++uid) {
        const BYTE id = static_cast<BYTE>(uid);
        // An ID whose name cannot be read is left out of the table.
        if (getUserName(id) != 0) continue;
        if (userSlot(uid)->userName[0] == '\0') continue;
        const BYTE accessCc = getUserAccess(id);
        if (accessCc != 0) return failedGet(kWhatUserPrivilege, accessCc);
    }
    printUserList();
    return kStatusOk;
}

int bmc_GetUserLevel() {
    std::puts(kPrivilegeTitle);
    std::fputs(formatPrivilegeLevels().c_str(), stdout);
    return kStatusOk;
}

int bmc_AddUser(BYTE uid, const char* userName, const char* password, BYTE userAccess) {
    getIPMIVersion();
    const BYTE cc = getNumberOfUsers();
    if (cc != 0) return failedGet(kWhatNumberOfUsers, cc);
    for (int id = kFirstUserId; id <= maximumNumberOfUsers && id <= kLastUserId; ++id) {
        if (getUserName(static_cast<BYTE>(id)) != 0) continue;
        if (sameName(*userSlot(id), userName)) {
            std::fflush(stdout);
            std::fputs(kNameTaken, stderr);
            return kStatusFailed;
        }
    }
    // From the first change on, an interrupted add would leave the slot
    // half-made: the terminating signals wait until it is consistent.
    SignalHold hold;
    if (isOpenBMC()) return addOpenBmcUser(uid, userName, password, userAccess);
    if (checkOEMUserFunction()) return addOemUser(uid, userName, password, userAccess);
    return addStandardUser(uid, userName, password, userAccess);
}

int bmc_DelUser(BYTE uid) {
    getIPMIVersion();
    BYTE cc = 0;
    if (isOpenBMC()) {
        cc = setUserPassword(uid, "", kUserOpDisable);
        if (cc != 0) return fail(kDisableAccountFailed, cc);
        cc = setUserAccess(uid, kPrivilegeNoAccess);
        if (cc != 0) return fail(userErrorMessage[kUserMsgDisablePrivilege], cc);
        return clearUserName(uid);
    }
    if (checkOEMUserFunction()) return deleteOemUser(uid);

    // Access is cleared and the account disabled before the password is blanked, so a failure in
    // between does not leave an enabled ID with an empty password. The name goes last, and a
    // failure stops the sequence without restoring earlier steps.
    cc = getUserAccess(uid);
    if (cc != 0) return failedGet(kWhatUserPrivilege, cc);
    cc = clearAccess(uid);
    if (cc != 0) return fail(userErrorMessage[kUserMsgDisablePrivilege], cc);
    cc = setUserPassword(uid, "", kUserOpDisable);
    if (cc != 0) return fail(kDisableAccountFailed, cc);
    cc = setUserPassword(uid, "", kUserOpSetPassword);
    if (cc != 0) return failedSet(kWhatUserPassword, cc);
    if (disableUserPlus(uid, kPrivilegeNone) != 0) {
        cc = disableUserPlus(uid, kPrivilegeNoAccess);
        if (cc != 0) return fail(userErrorMessage[kUserMsgDisablePlus], cc);
    }
    // clearUserName picks its request from version, so the firmware check comes before it.
    confirmIPMIFirmwareRev();
    return clearUserName(uid);
}

int bmc_SetUserLevel(BYTE uid, BYTE userAccess) {
    // Unlike the add paths, a refused level undoes nothing: the ID is neither disabled nor
    // renamed.
    const BYTE cc = setUserAccess(uid, userAccess);
    if (cc == 0) return done();
    if (cc == kCcPrivilegeNotSupported) {
        printOtherErrorMessage(kPrivilegeNotSupported, cc);
        return kStatusUnsupported;
    }
    return fail(userErrorMessage[kUserMsgEnablePlus], cc);
}

int bmc_SetUserPassword(BYTE uid, const char* password) {
    const BYTE cc = setUserPassword(uid, password, kUserOpSetPassword);
    if (cc == 0) return done();
    if (cc == kCcPasswordRefused) return passwordRulesRefusal();
    return failedSet(kWhatUserPassword, cc);
}

// Forms of two or more words share the ID checks and are then told apart by count and name: del
// has 2 words, level and setpwd 3, add 5. An unknown form with a usable ID therefore reaches the
// usage error only after the user count was requested and the lockdown check ran.
int userForms(int argc, char** argv) {
    const char* option = argv[1];
    const int words = argc - 2;
    if (words == 0) return optionHelp(option);
    if (words == 1) {
        confirmParmIsHelpAndExit(3, argv);
        if (wordIs(argv[2], "list")) return bmc_GetUserList();
        if (wordIs(argv[2], "help")) return bmc_GetUserLevel();
        return usageError(option);
    }

    // The ID checks: the ID is always the second word.
    long long id = 0;
    const bool idIsNumber = parseWholeNumber(argv[3], &id);
    BYTE cc = getNumberOfUsers();
    if (cc != 0) return failedGet(kWhatNumberOfUsers, cc);
    if (!idIsNumber) return invalidUserId();
    // Both the BMC's own maximum and kLastUserId apply. The test comes before the cast to BYTE,
    // which would turn 259 into 3.
    if (id > maximumNumberOfUsers || id > kLastUserId || id < kFirstUserId) return invalidUserId();
    const BYTE uid = static_cast<BYTE>(id);
    // del, level and setpwd need an ID already in use; add, with five words, skips this. A read
    // failure other than insufficient privilege falls through to the empty-name test.
    if (words == 2 || words == 3) {
        cc = getUserName(uid);
        if (cc == kCcInsufficientPrivilege) return failedGet(kWhatUserName, cc);
        if (userSlot(uid)->userName[0] == '\0') {
            std::puts(kUserIdNotUsed);
            return kStatusBadInput;
        }
    }
    checkSystemLockdownMode();

    const char* form = argv[2];
    if (words == 2 && wordIs(form, "del")) {
        // IDs below 3 are refused for del, level and add; setpwd has no such test and accepts
        // them.
        if (uid < kFirstChangeableUserId) return invalidUserId();
        return bmc_DelUser(uid);
    }
    if (words == 3 && wordIs(form, "level")) {
        if (uid < kFirstChangeableUserId) return invalidUserId();
        bool isNumber = false;
        const unsigned int privilege = readPrivilege(argv[4], &isNumber);
        // The fixed name and password meet their own rules, so only the privilege can fail here. A
        // refused one exits, so the cast below sees 1 to 4 or 15.
        preValidate(kPlaceholderUserName, kPlaceholderPassword, isNumber ? privilege : 0);
        return bmc_SetUserLevel(uid, static_cast<BYTE>(privilege));
    }
    if (words == 3 && wordIs(form, "setpwd")) {
        cc = getUserName(uid);
        if (cc == kCcInsufficientPrivilege) return failedGet(kWhatUserName, cc);
        const std::string currentName = slotUserName(*userSlot(uid));
        // The stored name is passed because the new password is compared with it, forwards and
        // reversed. The administrator level only satisfies the privilege rule, as this form takes
        // no privilege word.
        preValidate(currentName.c_str(), argv[4], kPrivilegeAdministrator);
        return bmc_SetUserPassword(uid, argv[4]);
    }
    if (words == 5 && wordIs(form, "add")) {
        if (uid < kFirstChangeableUserId) return invalidUserId();
        bool isNumber = false;
        const unsigned int privilege = readPrivilege(argv[6], &isNumber);
        // A privilege word that is no number is reported as a privilege error at once; with a
        // number, faults in the name or password come first. Either failure exits, so bmc_AddUser
        // gets only values that passed.
        if (isNumber)
            preValidate(argv[4], argv[5], privilege);
        else
            preValidate(kPlaceholderUserName, kPlaceholderPassword, 0);
        return bmc_AddUser(uid, argv[4], argv[5], static_cast<BYTE>(privilege));
    }
    return usageError(option);
}
