// The pure parts of the pre-checks: number reading, the filtered listing's
// count and period words, and the usage outcomes.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "generic_util.h"
#include "varnolt.h"

namespace {

// Checks the steps that run before an event listing: reading a number, accepting a count and a
// period word, and working out a start time for the handler. FakeListing stands in for the handler
// and reports back through static fields and the global printEventLogHeader, so reset() must come
// before each run. runListing() builds the argument list, captures the printed text and returns it
// with the status. The last tests fix the help and usage texts and their status 31.
struct ScanCase {
    const char* text;
    bool found;
    long long value;
};

TEST(ScanNumber, TakesTheLeadingNumberOrReportsNone) {
    const ScanCase cases[] = {
        {"12", true, 12},
        {"12abc", true, 12},
        {"  7", true, 7},
        {"-3", true, -3},
        {"+5", true, 5},
        {"0x10", true, 0},
        {"4094.5", true, 4094},
        {"99999999999999999999", true, LLONG_MAX},
        {"-99999999999999999999", true, LLONG_MIN},
        {"", false, 0},
        {"abc", false, 0},
        {"-", false, 0},
        {"- 3", false, 0},
        {"\xff\xfe", false, 0},
    };
    for (const ScanCase& c : cases) {
        // The odd start value makes a found number that was never stored fail the comparison.
        long long v = -12345;
        EXPECT_EQ(scanNumber(c.text, &v), c.found) << '"' << c.text << '"';
        if (c.found) {
            EXPECT_EQ(v, c.value) << '"' << c.text << '"';
        }
    }
    EXPECT_FALSE(scanNumber(nullptr, nullptr));
}

// Stricter than scanNumber: text after the digits, even a space, refuses the count. Leading zeros
// don't mean octal, so 0365 is 365 and not 245.
TEST(ListingCount, WhollyANumberAndAtLeastOne) {
    const ScanCase cases[] = {
        {"1", true, 1},
        {"3", true, 3},
        {"0365", true, 365},
        {"99999999999999999999", true, LLONG_MAX},  // huge: refused later, by date
        {"0", false, 0},
        {"-1", false, 0},
        {"3x", false, 0},
        {"x3", false, 0},
        {"", false, 0},
        {"3 ", false, 0},
        {"1.5", false, 0},
    };
    for (const ScanCase& c : cases) {
        long long v = -1;
        EXPECT_EQ(parseListingCount(c.text, &v), c.found) << '"' << c.text << '"';
        if (c.found) {
            EXPECT_EQ(v, c.value) << '"' << c.text << '"';
        }
    }
}

// The match is exact in case and length; nullptr means no such unit.
TEST(ListingPeriod, NamesTheThreeUnitWords) {
    EXPECT_STREQ(listingPeriodName("-y"), "Year");
    EXPECT_STREQ(listingPeriodName("-m"), "Month");
    EXPECT_STREQ(listingPeriodName("-d"), "Day");
    EXPECT_EQ(listingPeriodName("-Y"), nullptr);
    EXPECT_EQ(listingPeriodName("-day"), nullptr);
    EXPECT_EQ(listingPeriodName(""), nullptr);
}

// A listing handler that records its calls and answers as told.
struct FakeListing {
    static int calls;
    static time_t start;
    static int status;
    static BOOL printsRecord;
    // Static, because runFilteredListing takes a plain function pointer that can't carry an
    // object.
    static int run(time_t from) {
        ++calls;
        start = from;
        // This global is how a handler tells runFilteredListing that it printed a record.
        printEventLogHeader = printsRecord;
        return status;
    }
    static void reset(int result, BOOL record) {
        calls = 0;
        // A start of -5 can't be mistaken for a time passed in by the caller.
        start = -5;
        status = result;
        printsRecord = record;
        printEventLogHeader = 0;
    }
};
int FakeListing::calls = 0;
time_t FakeListing::start = 0;
int FakeListing::status = 0;
BOOL FakeListing::printsRecord = 0;

struct ListingRun {
    int status;
    std::string out;
};

ListingRun runListing(const char* period, const char* count) {
    char prog[] = "varnolt";
    char opt[] = "-sel";
    char list[] = "list";
    std::string p = period, c = count;
    // The words must be writable char pointers, hence &p[0]; this also works for an empty count,
    // where it points at the terminator.
    char* argv[] = {prog, opt, list, &p[0], &c[0], nullptr};
    testing::internal::CaptureStdout();
    // The status is stored first because the captured text is complete only after the call.
    const int status = runFilteredListing(5, argv, &FakeListing::run);
    return {status, testing::internal::GetCapturedStdout()};
}

// The handler must not run at all: a bad count prints its message on stdout and ends with 12.
TEST(FilteredListing, RefusesABadCountBeforeListing) {
    for (const char* count : {"0", "-2", "3x", "", "abc"}) {
        FakeListing::reset(0, 0);
        const ListingRun r = runListing("-d", count);
        EXPECT_EQ(r.status, 12) << count;
        EXPECT_EQ(r.out, "Invalid value\n") << count;
        EXPECT_EQ(FakeListing::calls, 0) << count;
    }
}

// The line needs both a status of 0 and no printed record. A failed listing passes its own status
// on and prints nothing more.
TEST(FilteredListing, PrintsTheNoEventLineOnlyForAnEmptySuccessfulListing) {
    FakeListing::reset(0, 0);
    ListingRun r = runListing("-y", "1");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "There are no event in last 1 Year(s)\n");
    EXPECT_EQ(FakeListing::calls, 1);
    EXPECT_GT(FakeListing::start, 0);

    FakeListing::reset(0, 0);
    r = runListing("-m", "14");
    EXPECT_EQ(r.out, "There are no event in last 14 Month(s)\n");
    FakeListing::reset(0, 0);
    r = runListing("-d", "3");
    EXPECT_EQ(r.out, "There are no event in last 3 Day(s)\n");

    FakeListing::reset(0, 1);  // a record was printed
    r = runListing("-d", "3");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");

    FakeListing::reset(11, 0);  // the listing failed
    r = runListing("-d", "3");
    EXPECT_EQ(r.status, 11);
    EXPECT_EQ(r.out, "");
}

TEST(FilteredListing, StartBefore1970EndsWith12WithoutListing) {
    // The second count reads as LLONG_MAX, so the date arithmetic has to cope with it and still
    // end in the same refusal. Unlike the bad count message, this one goes to stderr.
    for (const char* count : {"100000", "99999999999999999999"}) {
        FakeListing::reset(0, 0);
        testing::internal::CaptureStderr();
        const ListingRun r = runListing("-y", count);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(r.status, 12) << count;
        EXPECT_EQ(r.out, "") << count;
        EXPECT_EQ(err, "Date must be no earlier than 1/1/1970.\n") << count;
        EXPECT_EQ(FakeListing::calls, 0) << count;
    }
}

// usageError prints a line and a blank line, then the same text as optionHelp, so a change to the
// option's help must be made in both expectations.
TEST(UsageOutcomes, PrintAndReturn31) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(optionHelp("-lockdown"), 31);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Command: -lockdown\nCommand(s):\n"
              " -lockdown                  Checks the system's lockdown mode.\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(usageError("-lockdown"), 31);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Invalid command\n\nCommand: -lockdown\nCommand(s):\n"
              " -lockdown                  Checks the system's lockdown mode.\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(invalidOption(), 31);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Invalid command\n\n -help                      Display a list of commands\n");
}

// The position counts from 1, so 3 means argv[2], and the -help behind it in argvA is ignored. A
// wrong match would end the whole test program instead of failing one check.
TEST(TrailingHelp, ReturnsWhenTheTestedWordIsNotHelp) {
    char opt[] = "-sel";
    char w1[] = "-help";
    char w2[] = "list";
    char w3[] = "-HELP";
    char* argvA[] = {opt, opt, w2, w1, nullptr};
    char* argvB[] = {opt, opt, w3, nullptr};
    testing::internal::CaptureStdout();
    confirmParmIsHelpAndExit(3, argvA);  // position 3 holds "list"
    confirmParmIsHelpAndExit(3, argvB);  // the match is exact
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// EXPECT_EXIT runs the call in a child process, so its exit doesn't stop the other tests. The
// empty pattern accepts any stderr text; only the exit status is checked.
TEST(TrailingHelpDeathTest, PrintsOptionHelpAndEndsWith31) {
    char prog[] = "varnolt";
    char opt[] = "-lockdown";
    char w1[] = "x";
    char help[] = "-help";
    char* argv[] = {prog, opt, w1, help, nullptr};
    EXPECT_EXIT(confirmParmIsHelpAndExit(4, argv), testing::ExitedWithCode(31), "");
}

}  // namespace
