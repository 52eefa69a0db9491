// The management controller identifier text, from the reply bytes alone.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "dcmi_util.h"

namespace {

struct IdCase {
    const char* name;
    BYTE length;        // reply byte 1
    const char* bytes;  // reply bytes from 2 on (up to 16)
    std::size_t count;
    std::optional<std::string> text;
};

TEST(DcmiControllerId, TextIsCutAtItsLengthOrItsFirstZero) {
    const IdCase cases[] = {
        {"none", 0, "ignored", 7, std::string("(Empty)\n")},
        {"short", 4, "rack7-node", 10, std::string("rack\n")},
        {"full", 16, "0123456789abcdef", 16, std::string("0123456789abcdef\n")},
        {"zero inside", 6, "ab\0cdef", 7, std::string("ab\n")},
        {"too long", 17, "0123456789abcdef", 16, std::nullopt},
    };
    for (const IdCase& c : cases) {
        BYTE info[kDcmiInfoSize] = {0xDC, c.length};
        std::memcpy(info + 2, c.bytes, c.count);
        EXPECT_EQ(formatControllerIDString(info), c.text) << c.name;
    }
}

}  // namespace
