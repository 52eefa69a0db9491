// The call that the request functions filling a caller's buffer share: what
// reaches the caller's bytes and what length it is told, for a long, a short
// and a failed reply.
#include <gtest/gtest.h>

#include <array>

#include "generic_util.h"
#include "sim_fixture.h"

namespace {

constexpr BYTE kSentinel = 0x5A;

class RequestInto : public SimTest {};

TEST_F(RequestInto, HandsOverWhatFitsAndTellsTheWholeLength) {
    reply("30 68 => 00 10 11 12 13 14 15");
    const BYTE data[] = {0x01};
    std::array<BYTE, 8> out;
    out.fill(kSentinel);
    DWORD length = 0;
    EXPECT_EQ(sendRequestInto({kNetFnOem, 0x68, data, sizeof data, 6}, out.data(), 4, &length), 0);
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(out[3], 0x13);
    EXPECT_EQ(out[4], kSentinel);  // never past outSize
    EXPECT_EQ(lastRequest(), "30 68 01");
}

TEST_F(RequestInto, ShortOrFailedRepliesReachNothing) {
    const BYTE data[] = {0x01};
    struct Case {
        const char* rule;
        BYTE cc;
    };
    const Case cases[] = {
        {"30 68 => 00 10 11", 0xFF},  // a success shorter than the 3 bytes asked for
        {"30 68 => C1", 0xC1},
    };
    for (const Case& c : cases) {
        control("--clear");
        reply(c.rule);
        std::array<BYTE, 8> out;
        out.fill(kSentinel);
        DWORD length = 77;
        EXPECT_EQ(sendRequestInto({kNetFnOem, 0x68, data, sizeof data, 3}, out.data(), out.size(),
                                  &length),
                  c.cc)
            << c.rule;
        EXPECT_EQ(length, 0u) << c.rule;
        EXPECT_EQ(out[0], kSentinel) << c.rule;
    }
}

}  // namespace
