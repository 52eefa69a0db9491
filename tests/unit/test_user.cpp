// User requests' data, the user table text and the credential rules.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "user_util.h"
#include "varnolt_user.h"

namespace {

using Bytes = std::vector<BYTE>;

// Copies the characters without a terminator, then resizes to padTo. Shorter text is filled with
// zeros, but longer text would be cut, so the expected field has to be given its real length.
Bytes bytesOf(const std::string& text, std::size_t padTo) {
    Bytes out(text.begin(), text.end());
    out.resize(padTo, 0);
    return out;
}

// Takes head by value because it is extended and returned; the caller's vector stays unchanged.
Bytes concat(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// The request is the user ID followed by a fixed 16-byte name, 17 bytes in all. A null name gives
// the same bytes as an empty one, and a 20-character name keeps its first 16 with no terminator.
TEST(UserRequests, SetUserNamePadsTo16AndCutsLongerNames) {
    EXPECT_EQ(buildSetUserNameData(5, "newuser"), concat({0x05}, bytesOf("newuser", 16)));
    EXPECT_EQ(buildSetUserNameData(7, ""), concat({0x07}, Bytes(16, 0x00)));
    EXPECT_EQ(buildSetUserNameData(7, nullptr), concat({0x07}, Bytes(16, 0x00)));
    EXPECT_EQ(buildSetUserNameData(3, "abcdefghijklmnopqrst"),
              concat({0x03}, bytesOf("abcdefghijklmnop", 16)));
}

struct PasswordCase {
    const char* password;
    // Becomes the second data byte: 0 for disable, 1 for enable and 2 for set password in the rows
    // below.
    BYTE operation;
    Bytes expected;
};

// The password length picks the field size, and bit 7 of the ID byte tells which was used: ID 5 is
// sent as 05h with 16 bytes, or as 85h with 20. The switch lies between 15 and 16 characters, so
// both sides are tested.
TEST(UserRequests, SetUserPasswordForms) {
    const PasswordCase cases[] = {
        // Up to 15 characters: the 16-byte field, bit 7 clear.
        {"Passw0rd!Passw0", kUserOpSetPassword,
         concat({0x05, 0x02}, bytesOf("Passw0rd!Passw0", 16))},
        // 16 to 20 characters: the 20-byte field, bit 7 set.
        {"Passw0rd!Passw0r", kUserOpSetPassword,
         concat({0x85, 0x02}, bytesOf("Passw0rd!Passw0r", 20))},
        {"Passw0rd!Passw0rd!ab", kUserOpSetPassword,
         concat({0x85, 0x02}, bytesOf("Passw0rd!Passw0rd!ab", 20))},
        // A longer text is cut to the field, never overrun.
        {"Passw0rd!Passw0rd!abcdef", kUserOpSetPassword,
         concat({0x85, 0x02}, bytesOf("Passw0rd!Passw0rd!ab", 20))},
        // Enable and disable carry an all-zero 16-byte field.
        {"", kUserOpEnable, concat({0x05, 0x01}, Bytes(16, 0))},
        {"", kUserOpDisable, concat({0x05, 0x00}, Bytes(16, 0))},
        // The password is copied only for the set operation.
        {"Passw0rd!", kUserOpEnable, concat({0x05, 0x01}, Bytes(16, 0))},
        // The empty password of the set operation clears it.
        {"", kUserOpSetPassword, concat({0x05, 0x02}, Bytes(16, 0))},
    };
    for (const PasswordCase& c : cases) {
        // The operation is cast to int so that a failure prints a number instead of a control
        // character.
        EXPECT_EQ(buildSetUserPasswordData(5, c.password, c.operation), c.expected)
            << c.password << " op " << int(c.operation);
    }
    // A null password must be accepted when the operation does not use it.
    EXPECT_EQ(buildSetUserPasswordData(5, nullptr, kUserOpDisable),
              concat({0x05, 0x00}, Bytes(16, 0)));
}

TEST(UserRequests, OemAddCarriesLengthsAndBase64Credentials) {
    // "newuser:Passw0rd!" in standard base64.
    const std::string encoded = "bmV3dXNlcjpQYXNzdzByZCE=";
    // The third byte is the user ID minus one, so ID 5 gives 04h. Then come the lengths of the
    // plain name and password, 7 and 9, and the 24 encoded characters without a terminator.
    const Bytes expected = concat({0x39, 0x01, 0x04, 0x07, 0x09}, bytesOf(encoded, encoded.size()));
    EXPECT_EQ(buildAddOEMUserData(5, "newuser", "Passw0rd!"), expected);
}

// The joined text would be 40 + 1 + 40 = 81 characters. The cut at 63 keeps the name, the colon
// and 22 characters of the password.
TEST(UserRequests, OemAddCutsTheCredentialTextAt63Characters) {
    const std::string name(40, 'a');
    const std::string password(40, 'b');
    const Bytes data = buildAddOEMUserData(3, name.c_str(), password.c_str());
    // 63 characters encode to 84; the lengths stay those of the inputs.
    ASSERT_EQ(data.size(), 5u + 84u);
    // ID 3 minus one.
    EXPECT_EQ(data[2], 0x02);
    EXPECT_EQ(data[3], 40);
    EXPECT_EQ(data[4], 40);
    // The last whole group is "bbb", which encodes to "YmJi".
    EXPECT_EQ(data[data.size() - 1], 'i');  // 63 = 21 whole groups: no padding
}

// The high nibble must be ignored: 34h reads as 4 and F2h as 2. Codes without a name give an empty
// string, not a null pointer, so callers can print the result directly.
TEST(UserPrivilege, NamesByLowFourBits) {
    const struct {
        BYTE code;
        const char* name;
    } cases[] = {
        {0x00, ""},         {0x01, "Callback"}, {0x02, "User"},         {0x03, "Operator"},
        {0x04, "Administrator"}, {0x05, "OEM Proprietary"}, {0x06, ""}, {0x0E, ""},
        {0x0F, "No Access"}, {0x34, "Administrator"}, {0xF2, "User"},
    };
    for (const auto& c : cases) EXPECT_STREQ(getPrivilege(c.code), c.name) << int(c.code);
}

// Fixes the order as well as the text: 4 down to 1, then 15, with names padded to 20 columns.
TEST(UserPrivilege, LevelList) {
    EXPECT_EQ(formatPrivilegeLevels(),
              "Administrator       : 4\n"
              "Operator            : 3\n"
              "User                : 2\n"
              "Callback            : 1\n"
              "No Access           : 15\n");
}

// Google Test builds a new fixture for each TEST_F, so entries put in by one test are not seen by
// the next.
class UserTable : public ::testing::Test {
protected:
    // Zeroed entries have an empty name, which is how the list recognises an unused ID.
    ipmi_user table[kUserTableSlots] = {};

    // Fills the slot for one ID. The index is not checked, so uid must lie between kFirstUserId
    // and the last slot of the table.
    void put(int uid, const char* name, BYTE status, BYTE privilege) {
        ipmi_user& u = table[uid - kFirstUserId];
        std::memset(u.userName, 0, sizeof u.userName);
        // strnlen caps the copy at the field size. A 16-character name therefore fills the field
        // with no terminator, which the formatter has to cope with.
        std::memcpy(u.userName, name, strnlen(name, sizeof u.userName));
        u.status = status;
        u.privilegeChannel = privilege;
    }
};

constexpr char kHeader[] =
    "User ID | User Name        | Privilege Level | Enable\n"
    "------- | ---------        | --------------- | ------\n";

// ID 3 is skipped because it has no name, and ID 6 because it lies above the maximum of 5. Enable
// reads Yes for status 43h, whose top two bits are 01, and No for 83h and C0h, where they are 10
// and 11. Privilege 30h has low bits 0 and leaves its column blank.
TEST_F(UserTable, ListsNamedIdsUpToTheMaximum) {
    put(2, "ADMIN", 0x43, 0x34);
    put(4, "sixteen-chars-xy", 0x83, 0x33);  // fills all 16 bytes, no terminator
    put(5, "off", 0xC0, 0x30);
    put(6, "beyond", 0x40, 0x04);
    EXPECT_EQ(formatUserList(table, kUserTableSlots, 5),
              std::string(kHeader) +
                  "      2 | ADMIN            | Administrator   | Yes   \n"
                  "      4 | sixteen-chars-xy | Operator        | No    \n"
                  "      5 | off              |                 | No    \n");
}

// The first listed ID is 2, so a maximum of 1 or 0 leaves nothing to print even when slot 0 is
// filled.
TEST_F(UserTable, MaximumBelowTwoPrintsTheHeaderOnly) {
    put(2, "ADMIN", 0x40, 0x04);
    EXPECT_EQ(formatUserList(table, kUserTableSlots, 1), kHeader);
    EXPECT_EQ(formatUserList(table, kUserTableSlots, 0), kHeader);
}

TEST_F(UserTable, TheLastIdOfTheTable) {
    put(63, "last", 0x40, 0x02);
    EXPECT_EQ(formatUserList(table, kUserTableSlots, 63),
              std::string(kHeader) + "     63 | last             | User            | Yes   \n");
}

// A slot's index is the ID minus two, so 63 maps to 61. The result points into the shared
// userList, and IDs outside the range give null, which callers must check before use.
TEST(UserTableSlots, OnlyIds2To63HaveSlots) {
    EXPECT_EQ(userSlot(0), nullptr);
    EXPECT_EQ(userSlot(1), nullptr);
    EXPECT_EQ(userSlot(2), &userList[0]);
    EXPECT_EQ(userSlot(63), &userList[61]);
    EXPECT_EQ(userSlot(64), nullptr);
    EXPECT_EQ(userSlot(-1), nullptr);
}

// The first argument is the maximum and the second the enabled count; swapping them would still
// compile.
TEST(UserCounts, TwoLines) {
    EXPECT_EQ(formatNumberOfUsers(10, 3),
              "Maximum number of Users          : 10\n"
              "Count of currently enabled Users : 3\n");
}

struct RuleCase {
    const char* name;
    const char* password;
    unsigned int privilege;
    CredentialRule rule;
};

// The first broken rule decides the result: name length, password length, identical, reversed,
// then privilege. To reach a later rule, a row must satisfy the earlier ones; "321ecila" is as
// long as a valid password for that reason. Accepted lengths are tested at both ends, 4 and 15 for
// names, 8 and 20 for passwords.
TEST(CredentialRules, InOrder) {
    const RuleCase cases[] = {
        {"abcd", "Passw0rd", 4, CredentialRule::Passed},
        {"abcdefghijklmno", "Passw0rd!Passw0rd!ab", 15, CredentialRule::Passed},
        {"abc", "Passw0rd", 4, CredentialRule::NameLength},
        {"abcdefghijklmnop", "Passw0rd", 4, CredentialRule::NameLength},
        {"", "Passw0rd", 4, CredentialRule::NameLength},
        // The name rule comes first, whatever else is wrong.
        {"abc", "x", 9, CredentialRule::NameLength},
        {"abcd", "Passw0r", 4, CredentialRule::PasswordLength},
        {"abcd", "Passw0rd!Passw0rd!abc", 4, CredentialRule::PasswordLength},
        {"Passw0rd", "Passw0rd", 4, CredentialRule::Identical},
        {"alice123", "321ecila", 4, CredentialRule::Reversed},
        // A palindrome is identical before it is reversed.
        {"abccbaab", "abccbaab", 4, CredentialRule::Identical},
        {"abcd", "Passw0rd", 0, CredentialRule::Privilege},
        {"abcd", "Passw0rd", 5, CredentialRule::Privilege},
        {"abcd", "Passw0rd", 16, CredentialRule::Privilege},
        {"abcd", "Passw0rd", 4294967295u, CredentialRule::Privilege},
    };
    for (const RuleCase& c : cases) {
        EXPECT_EQ(checkCredentials(c.name, c.password, c.privilege), c.rule)
            << c.name << " / " << c.password << " / " << c.privilege;
    }
    // The accepted levels are a set, not a range: 5 lies between 4 and 15 and is still refused
    // above.
    for (unsigned int p : {1u, 2u, 3u, 4u, 15u})
        EXPECT_EQ(checkCredentials("abcd", "Passw0rd", p), CredentialRule::Passed) << p;
}

// Both texts have the minimum accepted length and consist of digits only, since strspn reaches
// their full length. They pass the name and password rules, so the result depends on the privilege
// alone, and a caller can check a level without real credentials.
TEST(CredentialRules, PlaceholdersPassAllButThePrivilegeRule) {
    EXPECT_EQ(std::strlen(kPlaceholderUserName), 4u);
    EXPECT_EQ(std::strlen(kPlaceholderPassword), 8u);
    EXPECT_EQ(std::strspn(kPlaceholderUserName, "0123456789"), 4u);
    EXPECT_EQ(std::strspn(kPlaceholderPassword, "0123456789"), 8u);
    EXPECT_EQ(checkCredentials(kPlaceholderUserName, kPlaceholderPassword, 4),
              CredentialRule::Passed);
    EXPECT_EQ(checkCredentials(kPlaceholderUserName, kPlaceholderPassword, 0),
              CredentialRule::Privilege);
}

// The messages carry their own line ends, so a caller should print them as they are. The privilege
// message ends in two.
TEST(CredentialRules, Messages) {
    EXPECT_STREQ(credentialRuleMessage(CredentialRule::NameLength),
                 "User name must be 4 ~ 15 characters.\n");
    EXPECT_STREQ(credentialRuleMessage(CredentialRule::PasswordLength),
                 "Password must be 8 ~ 20 characters.\n");
    EXPECT_STREQ(credentialRuleMessage(CredentialRule::Identical),
                 "User name and password should not be identical.\n");
    EXPECT_STREQ(credentialRuleMessage(CredentialRule::Reversed),
                 "Password can not be reverse of the user name.\n");
    EXPECT_STREQ(credentialRuleMessage(CredentialRule::Privilege), "Privilege level error.\n\n");
}

// The whole text must be a decimal number with an optional sign. Leading zeros do not switch to
// octal, so "007" is 7, and a trailing space is refused. An overflowing number is still accepted
// and held at the largest long long, so range checks are left to the caller.
TEST(UserIdWord, WholeNumbersOnly) {
    const struct {
        const char* text;
        bool ok;
        long long value;
    } cases[] = {
        {"3", true, 3},     {"63", true, 63},  {"-1", true, -1}, {"+4", true, 4},
        {"007", true, 7},   {"3x", false, 0},  {"x3", false, 0}, {"", false, 0},
        {"-", false, 0},    {"3 ", false, 0},  {"0x3", false, 0},
        {"99999999999999999999999", true, 9223372036854775807LL},
    };
    for (const auto& c : cases) {
        long long v = 0;
        EXPECT_EQ(parseWholeNumber(c.text, &v), c.ok) << c.text;
        // The output is compared only on success; its content after a refusal is not part of the
        // contract tested here.
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    // Null text must be refused before the output pointer is used, as that is null too.
    EXPECT_FALSE(parseWholeNumber(nullptr, nullptr));
}

// sizeof counts the terminator, so all 10 bytes of the array are wiped and checked.
TEST(UserSecrets, WipeClearsEveryByte) {
    char buffer[] = "Passw0rd!";
    wipeSecret(buffer, sizeof buffer);
    for (char c : buffer) EXPECT_EQ(c, '\0');
}

// The transport's request copies: wiped when they go out of scope.
TEST(UserSecrets, WipedBytesClearThemselvesOnDestruction) {
    alignas(WipedBytes<32>) unsigned char storage[sizeof(WipedBytes<32>)];
    auto* copy = new (storage) WipedBytes<32>;
    std::memcpy(copy->bytes, "Passw0rd!Passw0rd!", 18);
    copy->~WipedBytes();
    for (unsigned char c : storage) EXPECT_EQ(c, 0u);
}

}  // namespace
