// User commands: the handlers of -user, the credential rules and the forms
// of the option word.
#ifndef VARNOLT_VARNOLT_USER_H
#define VARNOLT_VARNOLT_USER_H

#include "orvipmi.h"

int bmc_GetUserList();
int bmc_GetUserLevel();
int bmc_AddUser(BYTE uid, const char* userName, const char* password, BYTE userAccess);
int bmc_DelUser(BYTE uid);
int bmc_SetUserLevel(BYTE uid, BYTE userAccess);
int bmc_SetUserPassword(BYTE uid, const char* password);

// Returns only when name, password and privilege pass every rule; otherwise
// prints the rule's message and ends the process with status 12.
void preValidate(const char* name, const char* password, unsigned int privilege);

// The forms of -user: argv[1] is the option word; returns the exit status.
int userForms(int argc, char** argv);

// Pure pieces of the above, kept apart for testing.
enum class CredentialRule {
    Passed,
    NameLength,
    PasswordLength,
    Identical,
    Reversed,
    Privilege,
};
// The first rule that name, password and privilege break.
CredentialRule checkCredentials(const char* name, const char* password, unsigned int privilege);
// The message of a broken rule (empty for Passed); the privilege rule's
// level list is printed apart.
const char* credentialRuleMessage(CredentialRule rule);
// A word that is wholly a decimal number (white space before it and a sign
// allowed); an overflowing number saturates.
bool parseWholeNumber(const char* text, long long* value);
// The placeholder credentials that let the privilege rule run alone; they
// pass the name and password rules and are never sent anywhere.
extern const char kPlaceholderUserName[];
extern const char kPlaceholderPassword[];

#endif
