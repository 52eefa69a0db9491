// Shared utilities (sleep, text helpers, dates), the KCS privilege query and
// the parsing of the raw request command.
#include "generic_util.h"

#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

// The helpers here turn user text into bytes and dates, and send two BMC requests. For dates,
// dateCalc reads the clock and the zone offset, and dateCalcAt moves the current day back through
// civilFromDays, clampDay and daysFromCivil before turning it into seconds again. The text helpers
// work in storage the caller supplies, except base64_encode, which returns new memory.
// exec_raw_cmd parses hexadecimal words and, like getKCSAccess, returns the result of
// runIpmiCmdWithResponseSizeCheck unchanged.
BOOL printEventLogHeader = 0;

namespace {


constexpr BYTE kCmdOemKcsAccess = 0x82;
constexpr BYTE kKcsAccessSelector = 0x40;

constexpr char kWhiteSpace[] = " \t\n\v\f\r";
constexpr char kDateTooEarly[] = "Date must be no earlier than 1/1/1970.\n";

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kEpochYear = 1970;

// strchr also finds the terminator of its list, so without the first test an empty text would
// count as white space and trim would walk past its end.
bool isWhiteSpace(char c) { return c != '\0' && std::strchr(kWhiteSpace, c) != nullptr; }

// Days since 1 January 1970 of a proleptic Gregorian date (month 1..12).
std::int64_t daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day) {
    // The year is counted from March, which puts the leap day last; January and February belong to
    // the year before.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    // March is month 0 here, and the formula gives the days before each month: 0 for March, 31 for
    // April, 61 for May.
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era is 400 years or 146097 days. For 1 January 1970 the year is 1969, the era 4 and
    // dayOfEra 135080, so 584388 + 135080 - 719468 gives 0.
    return era * 146097 + dayOfEra - 719468;
}

// The fields are signed because dateCalcAt lets the month fall to zero or below before it borrows
// a year.
struct CivilDate {
    std::int64_t year;
    std::int64_t month;  // 1..12
    std::int64_t day;    // 1..31
};

// Inverse of daysFromCivil, with the same March-based year and the same 719468-day shift.
CivilDate civilFromDays(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    // The corrections take out the leap days before dividing by 365. On the last day of an era,
    // 146096, they give 145999 / 365 = 399, where the plain division would give 400.
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t mp = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Rounds towards minus infinity for negative values, so second -1 falls on day -1 and not on day
// 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// A day that the month of the new date does not have becomes its last day.
std::int64_t clampDay(std::int64_t year, std::int64_t month, std::int64_t day) {
    if (month == 4 || month == 6 || month == 9 || month == 11) return day > 30 ? 30 : day;
    // Divisibility by four matches the Gregorian leap rule from 1901 to 2099.
    if (month == 2 && day > 28) return year % 4 == 0 ? 29 : 28;
    return day;
}

// Low byte of a hexadecimal word, read the way strtol reads it; the 64-bit
// read makes both builds agree on words too long for a 32-bit long.
BYTE hexWordLowByte(const char* word) {
    if (word == nullptr) return 0;
    // "1FF" and "0x1FF" both give 0xFF, "-1" gives 0xFF as well, and a word with no hexadecimal
    // digits gives 0.
    return static_cast<BYTE>(static_cast<unsigned long long>(std::strtoll(word, nullptr, 16)) &
                             0xFFu);
}

}  // namespace

void orv_sleep(unsigned int milliSeconds) {
    // Only whole seconds are waited: 2500 sleeps for two, and anything under 1000 just flushes
    // stdout.
    const unsigned int seconds = milliSeconds / 1000;
    if (seconds > 0) sleep(seconds);
    std::fflush(stdout);
}

void orv_getch() {
    termios saved{};
    const bool haveTerminal = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (haveTerminal) {
        termios raw = saved;
        // Without line mode, read returns on the first key and needs no Enter; without echo, the
        // key is not shown.
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    char c = 0;
    // When stdin is a pipe or file the terminal steps are skipped, but one byte is still consumed;
    // at end of input this returns at once.
    const ssize_t ignored = read(STDIN_FILENO, &c, 1);
    (void)ignored;
    if (haveTerminal) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

// Runs of delimiters count as one, so "a,,b" cut at "," gives "a" and "b". The stored pointers
// point into str and last only as long as it does. Once the slots are full, the remaining text is
// left uncut behind the last token.
std::size_t split(char** arr, std::size_t slots, char* str, const char* del) {
    if (arr == nullptr || str == nullptr || del == nullptr) return 0;
    std::size_t stored = 0;
    char* p = str;
    while (stored < slots) {
        p += std::strspn(p, del);
        if (*p == '\0') break;
        arr[stored++] = p;
        p += std::strcspn(p, del);
        if (*p == '\0') break;
        *p++ = '\0';
    }
    return stored;
}

void strAppend(char* _Dst, std::size_t _Size, const char* _Src) {
    if (_Dst == nullptr || _Size == 0) return;
    const std::size_t used = strnlen(_Dst, _Size);
    if (used >= _Size) {
        // Not a text that fits its buffer: keep it terminated and add nothing.
        _Dst[_Size - 1] = '\0';
        return;
    }
    if (_Src == nullptr) return;
    // One byte is kept for the terminator: with _Size 8 and "abcde" present, room is 2 and a
    // longer source is cut to two characters.
    const std::size_t room = _Size - 1 - used;
    const std::size_t length = strnlen(_Src, room);
    std::memcpy(_Dst + used, _Src, length);
    _Dst[used + length] = '\0';
}

char* strremove(char* str, const char* sub) {
    if (str == nullptr || sub == nullptr) return str;
    const std::size_t subLength = std::strlen(sub);
    if (subLength == 0) return str;
    char* out = str;
    const char* in = str;
    while (*in != '\0') {
        // Matching goes on in the input and never looks back at the output, so removing "ab" from
        // "aabb" leaves "ab".
        if (std::strncmp(in, sub, subLength) == 0) {
            in += subLength;
        } else {
            *out++ = *in++;
        }
    }
    *out = '\0';
    return str;
}

char* trim(char* str) {
    if (str == nullptr) return nullptr;
    while (isWhiteSpace(*str)) ++str;
    // str may have moved past leading white space by now, so the returned pointer can differ from
    // the one passed in; a caller that owns the memory must keep the original pointer to free it.
    std::size_t length = std::strlen(str);
    while (length > 0 && isWhiteSpace(str[length - 1])) str[--length] = '\0';
    return str;
}

char* base64_encode(const char* str) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (str == nullptr) return nullptr;
    const std::size_t length = std::strlen(str);
    // Each started group of three bytes takes four characters: length 4 gives two groups, so 8
    // characters and the terminator.
    const std::size_t groups = (length + 2) / 3;
    char* out = static_cast<char*>(std::malloc(groups * 4 + 1));
    if (out == nullptr) return nullptr;
    // Read as unsigned, since a negative char would spread its sign bits over the whole triple.
    const auto* in = reinterpret_cast<const unsigned char*>(str);
    char* o = out;
    for (std::size_t i = 0; i < length; i += 3) {
        const std::size_t left = length - i;
        const std::uint32_t b0 = in[i];
        const std::uint32_t b1 = left > 1 ? in[i + 1] : 0;
        const std::uint32_t b2 = left > 2 ? in[i + 2] : 0;
        // A missing byte counts as 0 and its output character becomes '='; "M" gives 0x4D0000 and
        // thus "TQ==".
        const std::uint32_t triple = (b0 << 16) | (b1 << 8) | b2;
        *o++ = kAlphabet[(triple >> 18) & 0x3F];
        *o++ = kAlphabet[(triple >> 12) & 0x3F];
        *o++ = left > 1 ? kAlphabet[(triple >> 6) & 0x3F] : '=';
        *o++ = left > 2 ? kAlphabet[triple & 0x3F] : '=';
    }
    *o = '\0';
    return out;
}

bool dateCalcAt(std::int64_t now, const char* offsetText, const char* filter, std::int64_t value,
                std::int64_t* start) {
    // Counts are 1 or more; a negative count names no period in the past.
    if (value < 0 || start == nullptr) return false;

    CivilDate date{};
    // "-d" counts days and "-m" months; any other filter, null included, counts years.
    if (filter != nullptr && std::strcmp(filter, "-d") == 0) {
        // Compared by division so that no count overflows the product.
        if (now < 0 || value > now / kSecondsPerDay) return false;
        date = civilFromDays(floorDiv(now - value * kSecondsPerDay, kSecondsPerDay));
    } else {
        const CivilDate today = civilFromDays(floorDiv(now, kSecondsPerDay));
        date = today;
        if (filter != nullptr && std::strcmp(filter, "-m") == 0) {
            // Whole years come off first, then the remaining months. From March, 14 months back
            // gives January of the year before; 15 leaves a remainder of 3, so a further year is
            // borrowed and the month becomes December.
            const std::int64_t months = value % 12;
            date.year -= value / 12;
            date.month -= months;
            if (months >= today.month) {
                date.year -= 1;
                date.month += 12;
            }
        } else {
            date.year -= value;
        }
        // Has to follow the month change: one month before 31 March is 28 or 29 February.
        date.day = clampDay(date.year, date.month, date.day);
        if (date.year < kEpochYear) return false;
    }

    std::int64_t result = daysFromCivil(date.year, date.month, date.day) * kSecondsPerDay;
    // "+0530" makes an offset of 5 * 3600 + 30 * 60 = 19800 seconds; a character that is no digit
    // counts as 0.
    if (offsetText != nullptr && std::strlen(offsetText) == 5) {
        const auto digit = [offsetText](int i) {
            const char c = offsetText[i];
            return c >= '0' && c <= '9' ? c - '0' : 0;
        };
        const std::int64_t offset =
            (digit(1) * 10 + digit(2)) * 3600 + (digit(3) * 10 + digit(4)) * 60;
        if (offsetText[0] == '+') result += offset;
        if (offsetText[0] == '-') result -= offset;
    }
    *start = result;
    return true;
}

time_t dateCalc(const char* filter, long value) {
    const time_t now = std::time(nullptr);
    // Stays empty if the local time cannot be had, and dateCalcAt then applies no offset.
    char offsetText[16] = "";
    tm local{};
    if (localtime_r(&now, &local) != nullptr &&
        std::strftime(offsetText, sizeof offsetText, "%z", &local) == 0)
        offsetText[0] = '\0';
    std::int64_t start = 0;
    if (!dateCalcAt(static_cast<std::int64_t>(now), offsetText, filter, value, &start)) {
        std::fputs(kDateTooEarly, stderr);
        return static_cast<time_t>(-1);
    }
    return static_cast<time_t>(start);
}

BYTE getKCSAccess(BYTE* respBuf, std::size_t respBufSize, DWORD* respLength) {
    const BYTE data[] = {kKcsAccessSelector};
    return sendRequestInto({kNetFnOem, kCmdOemKcsAccess, data, sizeof data, 0}, respBuf,
                           respBufSize, respLength);
}

BYTE exec_raw_cmd(int argc, char** argv, BYTE* respBuf, std::size_t respBufSize,
                  DWORD* respLength) {
    // argv starts at the network function word; argc counts the whole command
    // line, whose first two words are the program and the option.
    if (argv == nullptr || argc < 4) {
        if (respLength != nullptr) *respLength = 0;
        return kCcDriverFailure;
    }
    const BYTE netFn = hexWordLowByte(argv[0]);
    const BYTE cmd = hexWordLowByte(argv[1]);
    const int dataCount = argc - 4;
    if (dataCount > kMaxRequestData) {
        std::fflush(stdout);
        std::fprintf(stderr, "Data size must not exceed %d bytes.\n", kMaxRequestData);
        std::exit(kStatusBadInput);
    }
    BYTE data[kMaxRequestData] = {};
    for (int i = 0; i < dataCount; ++i) data[i] = hexWordLowByte(argv[2 + i]);
    return sendRequestInto({netFn, cmd, data, static_cast<std::size_t>(dataCount), 0}, respBuf,
                           respBufSize, respLength);
}

void appendf(std::string& out, const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // vsnprintf returns the length the full text would need, so a 300-character result is appended
    // as its first 255; a negative result appends nothing.
    if (n > 0) out.append(line, static_cast<std::size_t>(n) < sizeof line ? n : sizeof line - 1);
}
