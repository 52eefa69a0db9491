// Text, date and encoding helpers shared by every area.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "generic_util.h"

namespace {

// Seconds since 1970 of a UTC calendar time.
std::int64_t utc(int year, int month, int day, int hour = 0, int minute = 0) {
    // Zeroing the struct leaves the seconds and the daylight saving flag at 0.
    tm t{};
    // struct tm counts years from 1900 and months from 0, hence the two shifts.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    // timegm reads the fields as UTC, whereas mktime would make the expected values depend on the
    // machine's time zone.
    return static_cast<std::int64_t>(timegm(&t));
}

// The size argument is the whole buffer, not the free space. With 10 bytes and 6 in use, three
// characters and the terminator fit, so the Z is dropped.
TEST(StrAppend, AppendsWhatFitsAndKeepsTheTerminator) {
    char buf[10] = "abcdef";
    strAppend(buf, sizeof buf, "WXYZ");
    EXPECT_STREQ(buf, "abcdefWXY");

    char roomy[16] = "ab";
    strAppend(roomy, sizeof roomy, "cd");
    EXPECT_STREQ(roomy, "abcd");

    // Exactly filling the buffer: length(dst) + length(src) == size - 1.
    char exact[5] = "ab";
    strAppend(exact, sizeof exact, "cd");
    EXPECT_STREQ(exact, "abcd");

    char full[5] = "abcd";
    // Four characters and the terminator already fill the buffer, so nothing is added.
    strAppend(full, sizeof full, "e");
    EXPECT_STREQ(full, "abcd");
}

TEST(StrAppend, UnterminatedDestinationIsCutInsideItsBuffer) {
    char guarded[8];
    std::memset(guarded, 'x', sizeof guarded);
    // The first four bytes hold no terminator. The function must stop its search at the stated
    // size, put the terminator in the last of those bytes and drop "zz".
    strAppend(guarded, 4, "zz");
    EXPECT_EQ(guarded[3], '\0');
    EXPECT_EQ(std::string(guarded), "xxx");
    EXPECT_EQ(guarded[4], 'x');  // nothing written past the stated size
}

// The result points into the caller's buffer, past the leading white space. It is therefore not
// always the start of the buffer and must not outlive it.
TEST(Trim, StripsOuterWhiteSpaceOnly) {
    char a[] = "  in ner \t\n";
    EXPECT_STREQ(trim(a), "in ner");
    char b[] = " \t\r\n\v\f ";
    char* r = trim(b);
    EXPECT_STREQ(r, "");
    EXPECT_EQ(r, b + std::strlen(" \t\r\n\v\f "));  // points at the terminator
    char c[] = "plain";
    EXPECT_EQ(trim(c), c);
    EXPECT_EQ(trim(nullptr), nullptr);
}

// The delimiter text is a set of single characters, so a comma and a space both cut. Runs count as
// one cut and give no empty tokens. The tokens point into the text, which is why the inputs are
// writable arrays.
TEST(Split, CutsRunsOfDelimitersAndRespectsTheSlotCount) {
    char text[] = ",,a  b,,c, ";
    char* tokens[4] = {};
    ASSERT_EQ(split(tokens, 4, text, ", "), 3u);
    EXPECT_STREQ(tokens[0], "a");
    EXPECT_STREQ(tokens[1], "b");
    EXPECT_STREQ(tokens[2], "c");
    // Slots beyond the returned count are left as they were.
    EXPECT_EQ(tokens[3], nullptr);

    char more[] = "1.2.3.4.5";
    char* two[2] = {};
    ASSERT_EQ(split(two, 2, more, "."), 2u);
    EXPECT_STREQ(two[0], "1");
    EXPECT_STREQ(two[1], "2");

    char empty[] = "   ";
    char* none[1] = {};
    EXPECT_EQ(split(none, 1, empty, " "), 0u);
}

// Matches do not overlap: in "aaaXa" the first two letters go, and the third stays because X
// follows it. The text is shortened in place and the same pointer comes back.
TEST(StrRemove, RemovesEveryOccurrenceLeftToRight) {
    char a[] = "aaaXa";
    EXPECT_STREQ(strremove(a, "aa"), "aXa");
    char b[] = "no match";
    EXPECT_STREQ(strremove(b, "zz"), "no match");
    char c[] = "--x--";
    EXPECT_EQ(strremove(c, "-"), c);
    EXPECT_STREQ(c, "x");
}

// One byte left over gives two fill characters, two bytes give one. The FFh FEh row needs the
// input read as unsigned bytes, since sign extension would spoil the shifted bits.
TEST(Base64, EncodesWithFill) {
    const struct {
        const char* in;
        const char* out;
    } rows[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                {"foo", "Zm9v"},   {"foob", "Zm9vYg=="},  {"admin:pass", "YWRtaW46cGFzcw=="},
                {"\xff\xfe", "//4="}};
    for (const auto& row : rows) {
        char* encoded = base64_encode(row.in);
        // ASSERT leaves the test here, before a null pointer could reach the string comparison.
        ASSERT_NE(encoded, nullptr);
        EXPECT_STREQ(encoded, row.out) << row.in;
        // The encoder returns a new buffer that the caller must release with free.
        std::free(encoded);
    }
}

struct DateRow {
    const char* name;
    std::int64_t now;
    const char* filter;
    std::int64_t value;
    // A separate flag is needed because 0 is itself a valid start, namely 1 January 1970.
    bool ok;
    // Compared only when ok is true.
    std::int64_t start;
};

// The start is midnight of the resulting day, whatever the hour of now. A day that the target
// month lacks becomes its last day: 31 May less one month is 30 April. The 1970 limit is tested
// from both sides: from December 2026, 56 * 12 + 11 = 683 months reach January 1970, and 684 are
// refused. Huge counts must be refused too, not wrap round to a plausible date.
TEST(DateCalc, CalendarEdges) {
    const std::int64_t christmas = utc(2026, 12, 25, 12);
    const DateRow rows[] = {
        {"leap day, a year back", utc(2028, 2, 29, 8), "-y", 1, true, utc(2027, 2, 28)},
        {"31 March, a month back", utc(2027, 3, 31, 8), "-m", 1, true, utc(2027, 2, 28)},
        {"31 March of a leap year", utc(2028, 3, 31, 8), "-m", 1, true, utc(2028, 2, 29)},
        {"31 May, a month back", utc(2027, 5, 31, 8), "-m", 1, true, utc(2027, 4, 30)},
        {"February, three months back", utc(2027, 2, 15, 8), "-m", 3, true, utc(2026, 11, 15)},
        {"February, two months back", utc(2027, 2, 15, 8), "-m", 2, true, utc(2026, 12, 15)},
        {"February, one month back", utc(2027, 2, 15, 8), "-m", 1, true, utc(2027, 1, 15)},
        {"twelve months", utc(2027, 2, 15, 8), "-m", 12, true, utc(2026, 2, 15)},
        {"thirteen months", utc(2027, 2, 15, 8), "-m", 13, true, utc(2026, 1, 15)},
        {"31 January, eleven months back", utc(2027, 1, 31), "-m", 11, true, utc(2026, 2, 28)},
        {"a day", christmas, "-d", 1, true, utc(2026, 12, 24)},
        {"thirty days", christmas, "-d", 30, true, utc(2026, 11, 25)},
        {"other filter words count years", christmas, "-x", 2, true, utc(2024, 12, 25)},
        {"back to 1970", christmas, "-y", 56, true, utc(1970, 12, 25)},
        {"a hundred years", christmas, "-y", 100, false, 0},
        {"before 1970 by a year", christmas, "-y", 57, false, 0},
        {"days to 1 January 1970", christmas, "-d", christmas / 86400, true, 0},
        {"one day more", christmas, "-d", christmas / 86400 + 1, false, 0},
        {"months to 1970", christmas, "-m", 56 * 12 + 11, true, utc(1970, 1, 25)},
        {"a month more", christmas, "-m", 57 * 12, false, 0},
        {"huge day count", christmas, "-d", INT64_MAX, false, 0},
        {"huge month count", christmas, "-m", INT64_MAX, false, 0},
        {"huge year count", christmas, "-y", INT64_MAX, false, 0},
        {"32-bit long overflow of days", christmas, "-d", 2147483647, false, 0},
    };
    for (const DateRow& row : rows) {
        SCOPED_TRACE(row.name);
        // No row expects this value, so a call that reports success without storing a start fails
        // the comparison.
        std::int64_t start = -12345;
        EXPECT_EQ(dateCalcAt(row.now, "+0000", row.filter, row.value, &start), row.ok);
        if (row.ok) {
            EXPECT_EQ(start, row.start);
        }
    }
}

// The offset is a sign, two hour digits and two minute digits, and is added to the start: +0130
// adds 5400 seconds. Text of another length, such as "+01", counts as no offset.
TEST(DateCalc, ZoneOffsetShiftsTheStart) {
    const std::int64_t now = utc(2026, 12, 25, 12);
    const std::int64_t midnight = utc(2026, 12, 24);
    const struct {
        const char* offset;
        std::int64_t start;
    } rows[] = {{"+0130", midnight + 5400}, {"-0200", midnight - 7200}, {"+0000", midnight},
                {"+01", midnight},          {"", midnight},              {"+01000", midnight}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.offset);
        std::int64_t start = 0;
        ASSERT_TRUE(dateCalcAt(now, row.offset, "-d", 1, &start));
        EXPECT_EQ(start, row.start);
    }
}

// The wrapper uses the current time, so the counts are far too large for any present date. Failure
// gives -1 and one line on stderr.
TEST(DateCalc, WrapperReportsAStartBefore1970) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(dateCalc("-y", 100), static_cast<time_t>(-1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Date must be no earlier than 1/1/1970.\n");
    // Reading the captured text also ends the capture, so the second call needs a new one.
    testing::internal::CaptureStderr();
    EXPECT_EQ(dateCalc("-d", LONG_MAX), static_cast<time_t>(-1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Date must be no earlier than 1/1/1970.\n");
}

}  // namespace
