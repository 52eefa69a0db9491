// FRU images as bytes: the parser, the field codes, the date input, the
// image builder and the text backup form.  Nothing here sends a request.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <utility>
#include <initializer_list>

#include "fru_util.h"

namespace {

// The same byte would also pass as a type/length byte of type 11b with length 1, so only
// readCustom compares against it, after the standard fields have been consumed.
constexpr BYTE kEndMarker = 0xC1;
constexpr BYTE kTextType = 0xC0;
constexpr BYTE kLengthMask = 0x3F;
// 9496 days of 86400 seconds, which is what daysFromCivil yields for that date. Both date
// conversions must use this one value or a stored date would not read back the same.
constexpr std::int64_t kFruEpoch = 820454400;  // 1996-01-01 00:00:00 UTC

// Indexed directly by the chassis type byte, so the position of each string matters: 23 (17h)
// gives "Rack Mount Chassis". Slots 0, 37 and 38 hold filler so that "Blade" lands on 39.
constexpr const char* kChassisTypes[40] = {
    "Unspecified",          "Other",           "Unknown",           "Desktop",
    "Low Profile Desktop",  "Pizza Box",       "Mini Tower",        "Tower",
    "Portable",             "LapTop",          "Notebook",          "Hand Held",
    "Docking Station",      "All in One",      "Sub Notebook",      "Space-saving",
    "Lunch Box",            "Main Server Chassis", "Expansion Chassis", "SubChassis",
    "Bus Expansion Chassis", "Peripheral Chassis", "RAID Chassis",    "Rack Mount Chassis",
    "Sealed-case PC",       "Multi-system Chassis", "CompactPCI",     "AdvancedTCA",
    "Blade",                "Blade Enclosure", "Tablet",            "Convertible",
    "Detachable",           "IoT Gateway",     "Embedded PC",       "Mini PC",
    "Stick PC",             "Unspecified",     "Unspecified",       "Blade",
};

// The label is padded to 31 columns, so with " = " each value starts in column 34;
// listMacAddresses relies on that width for its second row. A longer line is cut by snprintf,
// which then also loses its newline.
void listText(std::string& out, const char* label, const char* value) {
    char line[160];
    std::snprintf(line, sizeof line, "%-31s = %s\n", label, value);
    out += line;
}

// Reads the type/length field at *index into `text`; the byte after it must
// lie inside the image.
bool readTextField(const BYTE* image, std::size_t size, std::size_t* index, BYTE* length, char* text) {
    // The caller must ensure *index < size, since this byte is read unchecked. readTextFields
    // tests it once, and each successful read leaves the index inside the image for the next one.
    const std::size_t at = *index;
    // The top two type bits are dropped, so every field is taken as plain characters. With six
    // length bits, `text` needs room for 63 characters and the closing zero.
    const BYTE l = image[at] & kLengthMask;
    const std::size_t next = at + 1 + l;
    // For a field at 11 with length 5, next is 17, so the image must have at least 18 bytes. This
    // one test also covers all the text bytes read below.
    if (next >= size) return false;
    std::size_t n = 0;
    while (n < l && image[at + 1 + n] != 0) {
        text[n] = static_cast<char>(image[at + 1 + n]);
        ++n;
    }
    // The copy ends at the first zero byte, yet *length and *index use the coded length. A field
    // padded with zeros therefore gives a short string while the walk still lands on the next
    // type/length byte.
    text[n] = '\0';
    *length = l;
    *index = next;
    return true;
}

// Reads the fields in list order, which must be their order in the image, because each one starts
// where the one before it ended. On failure the earlier members are already overwritten.
bool readTextFields(const BYTE* image, std::size_t size, std::size_t* index,
                    std::initializer_list<std::pair<BYTE*, char*>> fields) {
    if (*index >= size) return false;
    for (const auto& f : fields)
        if (!readTextField(image, size, index, f.first, f.second)) return false;
    return true;
}

// The raw bytes between the last standard field and the end marker.
bool readCustom(const BYTE* image, std::size_t size, std::size_t index, BYTE* customLen, char* custom) {
    std::size_t count = 0;
    while (true) {
        if (index >= size) return false;
        const BYTE b = image[index];
        if (b == kEndMarker) break;
        // A full store is refused only when a further byte arrives, so exactly kFruCustomSize
        // bytes followed by the marker still succeed. The result is not zero-terminated; customLen
        // alone tells its extent.
        if (count == kFruCustomSize) return false;
        custom[count++] = static_cast<char>(b);
        ++index;
    }
    *customLen = static_cast<BYTE>(count);
    return true;
}

bool parseInternalUse(const BYTE* image, std::size_t size, FruRecords& r, bool listing, std::string& out) {
    const BYTE value = image[1];
    // Header offsets count units of 8 bytes, so a value of 2 means byte 16. The other area parsers
    // do the same.
    const std::size_t o = 8u * value;
    if (o + 7 >= size) return false;
    std::memcpy(r.internal.useData, image + o, 8);
    // The area carries no length here, so its size is inferred from its neighbours: if another
    // area starts two units later, it spans 16 bytes. With value 1 and a chassis offset of 3,
    // bytes 8 to 15 go to useData and 16 to 23 to useData2.
    for (int h = 2; h <= 5; ++h) {
        if (image[h] != 0 && image[h] == value + 2) {
            // The second half is optional: an image that ends too soon leaves useData2 as it was
            // and does not fail the parse.
            if (o + 15 < size) std::memcpy(r.internal.useData2, image + o + 8, 8);
            break;
        }
    }
    if (listing) {
        char line[80];
        std::snprintf(line, sizeof line, "%-31s = ", "Internal Use Area");
        out += line;
        // The printout starts at byte 1; byte 0 stays in useData, and buildFruImage writes it back
        // with the rest.
        for (int i = 1; i < 8; ++i) {
            std::snprintf(line, sizeof line, "%02X ", r.internal.useData[i]);
            out += line;
        }
        out += "\n";
    }
    return true;
}

// The area's first two bytes are stepped over, the type is at o+2 and the text starts at o+3. The
// end is found by walking the fields to the end marker, not from the length byte at o+1. Listing
// happens only once the whole area has parsed.
bool parseChassis(const BYTE* image, std::size_t size, FruRecords& r, bool listing, std::string& out) {
    fru_area_chassis& c = r.chassis;
    const std::size_t o = 8u * image[2];
    if (o + 2 >= size || o + 3 >= size) return false;
    c.type = image[o + 2];
    // Chassis text begins at o+3, with no date in between; the board area needs o+6 because three
    // date bytes follow its third byte.
    std::size_t index = o + 3;
    if (!readTextFields(image, size, &index, {{&c.part_len, c.part}, {&c.serial_len, c.serial}})) return false;
    if (!readCustom(image, size, index, &c.custom_len, c.custom)) return false;
    if (listing) {
        char line[160];
        std::snprintf(line, sizeof line, "%-31s = %s(%02Xh)\n", "Chassis Type (CT)", getChassisType(c.type), c.type);
        out += line;
        listText(out, "Chassis Part Number (CP)", c.part);
        listText(out, "Chassis Serial Number (CS)", c.serial);
    }
    return true;
}

// Keeps the date as its three raw bytes, so rebuilding an image does not pass them through a
// conversion. The five text fields must be read in this order. The fifth, b.fru, is not listed but
// has to be consumed to reach the custom bytes.
bool parseBoard(const BYTE* image, std::size_t size, FruRecords& r, bool listing, std::string& out,
                bool versionVariant) {
    fru_area_board& b = r.board;
    const std::size_t o = 8u * image[3];
    if (o + 6 >= size) return false;
    std::memcpy(b.mfg_date_time, image + o + 3, 3);
    std::size_t index = o + 6;
    if (!readTextFields(image, size, &index,
                        {{&b.mfg_len, b.mfg},
                         {&b.prod_len, b.prod},
                         {&b.serial_len, b.serial},
                         {&b.part_len, b.part},
                         {&b.fru_len, b.fru}}))
        return false;
    if (!readCustom(image, size, index, &b.custom_len, b.custom)) return false;
    if (listing) {
        char date[32];
        getMfgDateTime(date, b.mfg_date_time);
        char line[160];
        std::snprintf(line, sizeof line, "%-31s = %s (%02X %02X %02X)\n", "Board Mfg. Date/Time(BDT)", date,
                      b.mfg_date_time[0], b.mfg_date_time[1], b.mfg_date_time[2]);
        out += line;
        listText(out, "Board Manufacturer (BM)", b.mfg);
        listText(out, "Board Product Name (BPN)", b.prod);
        listText(out, "Board Serial Number (BS)", b.serial);
        listText(out, "Board Part Number (BP)", b.part);
        // In these variants the custom bytes are split further for the listing only; b.custom and
        // b.custom_len stay the raw form that buildFruImage writes.
        if (versionVariant) {
            fru1_board_cust custom;
            parseFRU1BoardCustomFields(b.custom, b.custom_len, &custom);
            out += boardCustomListing(custom);
        }
    }
    return true;
}

// Seven text fields follow the three leading bytes. The last, p.fru, is read but not listed, since
// the custom bytes can only be found after it.
bool parseProduct(const BYTE* image, std::size_t size, FruRecords& r, bool listing, std::string& out) {
    fru_area_product& p = r.product;
    const std::size_t o = 8u * image[4];
    if (o + 3 >= size) return false;
    std::size_t index = o + 3;
    if (!readTextFields(image, size, &index,
                        {{&p.mfg_len, p.mfg},
                         {&p.name_len, p.name},
                         {&p.part_len, p.part},
                         {&p.version_len, p.version},
                         {&p.serial_len, p.serial},
                         {&p.asset_len, p.asset},
                         {&p.fru_len, p.fru}}))
        return false;
    if (!readCustom(image, size, index, &p.custom_len, p.custom)) return false;
    if (listing) {
        listText(out, "Product Manufacturer (PM)", p.mfg);
        listText(out, "Product Name (PN)", p.name);
        listText(out, "Product Part/Model Number (PPM)", p.part);
        listText(out, "Product Version (PV)", p.version);
        listText(out, "Product Serial Number (PS)", p.serial);
        listText(out, "Product Asset Tag (PAT)", p.asset);
    }
    return true;
}

// The variant's listing of the first record: 24 characters from its fifth
// data byte, as two groups of twelve with a colon after every second one.
void listMacAddresses(const FruRecords& r, std::string& out) {
    char line[64];
    // The label and " = " take 34 columns, matching the 34 spaces that indent the second group
    // below.
    std::snprintf(line, sizeof line, "%-31s = ", "MAC Addresses");
    out += line;
    if (r.fru_area_multi_len > 0) {
        const fru_area_multi& m = r.multi[0];
        for (std::size_t i = 0; i < 24; ++i) {
            const std::size_t at = 4 + i;
            // A position past the record's length or holding zero adds no character, but the
            // separators are still written, so a short record lists as bare colons.
            if (at < m.rec_len && m.data[at] != 0) out += m.data[at];
            // Index 11 ends the first group with a line break in place of a colon. Odd indexes get
            // a colon except 23, the last, so twelve characters appear as six pairs with five
            // colons.
            if (i == 11) out += "\n" + std::string(34, ' ');
            else if (i % 2 == 1 && i % 12 != 11) out += ":";
        }
    }
    out += "\n";
}

// Walks the chained records until one has bit 80h in its flag byte. Both checksums are stored
// without being compared, and buildFruImage later writes them back unchanged.
bool parseMulti(const BYTE* image, std::size_t size, FruRecords& r) {
    r.fru_area_multi_len = 0;
    std::size_t h = 8u * image[5];
    while (true) {
        // Five header bytes are read below, so h+4 must lie inside the image. The count is tested
        // before r.multi is indexed; a chain still without its last flag after kFruMultiMax
        // records fails here.
        if (r.fru_area_multi_len == kFruMultiMax || h + 4 >= size) return false;
        fru_area_multi& m = r.multi[r.fru_area_multi_len];
        m.rec_type_id = image[h];
        m.flag = image[h + 1];
        m.rec_len = image[h + 2];
        m.rec_checksum = image[h + 3];
        m.head_checksum = image[h + 4];
        // A record longer than its store is refused like any other overrun.
        if (h + 5 + m.rec_len > size || m.rec_len > kFruMultiDataSize) return false;
        std::memcpy(m.data, image + h + 5, m.rec_len);
        // Counted only after the data is copied, so after a failure fru_area_multi_len covers just
        // the complete records before it.
        ++r.fru_area_multi_len;
        if (m.flag & 0x80) return true;
        // A record at 80 with 20 data bytes is followed by one at 105; records are packed and need
        // not start on a multiple of 8.
        h += 5u + m.rec_len;
    }
}

// Days since 1970-01-01 of a proleptic Gregorian date (any month value).
std::int64_t daysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
    // Normalise the month first so that month 13 is January of the next year.
    y += (m >= 1 ? (m - 1) / 12 : -((12 - m) / 12));
    // Month 0 becomes December of the year before, and month 13 becomes month 1 with the year
    // already raised by the line above. The year must be adjusted first, because this line
    // overwrites m.
    m = ((m - 1) % 12 + 12) % 12 + 1;
    // Years are counted from March so that a leap day falls at the end of the year. For
    // 1996-01-01, y becomes 1995, giving era 4, yoe 395, doy 306 and doe 144576, and the result is
    // 584388 + 144576 - 719468 = 9496.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The inverse of daysFromCivil, with the same March-based year. Day 9496 gives doe 144576, yoe
// 395, doy 306 and mp 10, hence day 1, month 1 and, because the month is at most 2, year 1995 + 1
// = 1996.
void civilFromDays(std::int64_t z, int* year, int* month, int* day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp + (mp < 10 ? 3 : -9);
    *year = static_cast<int>(yoe + era * 400 + (m <= 2));
    *month = static_cast<int>(m);
    *day = static_cast<int>(d);
}

// Reads up to `count` digits and stops at the first other character, so "12x4" gives 12 and a
// piece without digits gives 0. The start position must lie within the string.
int pieceNumber(const char* text, std::size_t from, std::size_t count) {
    int value = 0;
    for (std::size_t i = from; i < from + count && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

// One row per settable field, used for finding a code and for choosing the length limit.
struct FieldRow {
    FruField field;
    const char* code;
    const char* name;  // the words of the too-long message
    bool midLimited;   // 32 characters in mid-plane mode
};

// findFruField searches this table, but applyFruField indexes it by the enumerator's value. Rows
// must therefore stand in enumerator order, and the two message tables below must keep the same
// order.
constexpr FieldRow kFieldRows[] = {
    {FruField::CT, "CT", nullptr, false},
    {FruField::CP, "CP", "Chassis Part Number", true},
    {FruField::CS, "CS", "Chassis Serial Number", true},
    {FruField::BDT, "BDT", nullptr, false},
    {FruField::BM, "BM", "Board Manufacturer", false},
    {FruField::BPN, "BPN", "Board Product Name", false},
    {FruField::BS, "BS", "Board Serial Number", false},
    {FruField::BP, "BP", "Board Part Number", false},
    {FruField::PM, "PM", "Product Manufacturer", true},
    {FruField::PN, "PN", "Product Name", true},
    {FruField::PPM, "PPM", "Product Part/Model Number", true},
    {FruField::PV, "PV", "Product Vision", true},
    {FruField::PS, "PS", "Product Serial Number", true},
    {FruField::PAT, "PAT", "Product Asset Tag", true},
};

// The messages, each whole, as the field table gives them.
constexpr const char* kTooLong63[14] = {
    nullptr,
    "Chassis Part Number over 63 characters.\n",
    "Chassis Serial Number over 63 characters.\n",
    nullptr,
    "Board Manufacturer over 63 characters.\n",
    "Board Product Name over 63 characters.\n",
    "Board Serial Number over 63 characters.\n",
    "Board Part Number over 63 characters.\n",
    "Product Manufacturer over 63 characters.\n",
    "Product Name over 63 characters.\n",
    "Product Part/Model Number over 63 characters.\n",
    "Product Vision over 63 characters.\n",
    "Product Serial Number over 63 characters.\n",
    "Product Asset Tag over 63 characters.\n",
};
// Null wherever midLimited is false in kFieldRows, as the 32-character limit is never chosen for
// those rows. Setting midLimited on a row needs a message here too.
constexpr const char* kTooLong32[14] = {
    nullptr,
    "Chassis Part Number over 32 characters.\n",
    "Chassis Serial Number over 32 characters.\n",
    nullptr, nullptr, nullptr, nullptr, nullptr,
    "Product Manufacturer over 32 characters.\n",
    "Product Name over 32 characters.\n",
    "Product Part/Model Number over 32 characters.\n",
    "Product Vision over 32 characters.\n",
    "Product Serial Number over 32 characters.\n",
    "Product Asset Tag over 32 characters.\n",
};

// The text member of a text field, and the presence flag of its area.
char* textMember(FruRecords& r, FruField field, char** flag) {
    // The flag is only pointed to, not set, so fruFieldText can use the same lookup for reading.
    // CT and BDT are not text and get null for both results; callers must deal with them
    // beforehand.
    switch (field) {
        case FruField::CP: *flag = &r.hasChassis; return r.chassis.part;
        case FruField::CS: *flag = &r.hasChassis; return r.chassis.serial;
        case FruField::BM: *flag = &r.hasBoard; return r.board.mfg;
        case FruField::BPN: *flag = &r.hasBoard; return r.board.prod;
        case FruField::BS: *flag = &r.hasBoard; return r.board.serial;
        case FruField::BP: *flag = &r.hasBoard; return r.board.part;
        case FruField::PM: *flag = &r.hasProduct; return r.product.mfg;
        case FruField::PN: *flag = &r.hasProduct; return r.product.name;
        case FruField::PPM: *flag = &r.hasProduct; return r.product.part;
        case FruField::PV: *flag = &r.hasProduct; return r.product.version;
        case FruField::PS: *flag = &r.hasProduct; return r.product.serial;
        case FruField::PAT: *flag = &r.hasProduct; return r.product.asset;
        default: *flag = nullptr; return nullptr;
    }
}

// Leading blanks, an optional 0x, then hexadecimal digits; the low 8 bits.
bool parseHexByte(const char* text, BYTE* value) {
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    // The prefix is skipped only when a hexadecimal digit follows. Otherwise the "0" itself is the
    // number, so "0x" alone reads as 0.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit(static_cast<unsigned char>(p[2]))) p += 2;
    if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
    unsigned v = 0;
    for (; std::isxdigit(static_cast<unsigned char>(*p)); ++p) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
        // Masking at each step keeps any digit count from overflowing: "1FF" runs through 01, 1F
        // and FF. Reading stops at the first character that is not a digit, and what follows is
        // ignored.
        v = ((v << 4) | static_cast<unsigned>(c <= '9' ? c - '0' : c - 'a' + 10)) & 0xFFu;
    }
    *value = static_cast<BYTE>(v);
    return true;
}

// The bound keeps the scan inside the member even without a closing zero. It also keeps the length
// within the six bits putText has for it, which holds only while kFruTextSize is at most 64.
std::size_t textLength(const char* text) { return strnlen(text, kFruTextSize - 1); }

// Appends one text field (type 11b) at *at.
void putText(BYTE* out, std::size_t* at, const char* text) {
    // "ABC" becomes C3 41 42 43, and an empty text the single byte C0, so an empty field still
    // keeps its place in the order.
    const std::size_t n = textLength(text);
    out[(*at)++] = static_cast<BYTE>(kTextType + n);
    std::memcpy(out + *at, text, n);
    *at += n;
}

// 17 gives 24, while 16 stays 16.
std::size_t roundUp8(std::size_t n) { return (n + 7) / 8 * 8; }

// Returns the byte that brings the total to 0 modulo 256. A sum of 1F5h gives 0Bh, and a sum whose
// low byte is 0 gives 0, which the outer mask ensures.
BYTE zeroSumChecksum(const BYTE* bytes, std::size_t count) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += bytes[i];
    return static_cast<BYTE>((0x100 - (sum & 0xFF)) & 0xFF);
}

// Writes one area starting at `start` from its already placed body (bytes
// from start+2 to *at), closing it with the end marker, fill and checksum.
void closeArea(BYTE* out, std::size_t start, std::size_t* at) {
    out[(*at)++] = kEndMarker;
    // The added 1 reserves the checksum byte. With start 8 and a body ending before 23, the marker
    // goes to 23, the size is 17 rounded up to 24, the length byte is 3 and the next area starts
    // at 32.
    const std::size_t size = roundUp8(*at - start + 1);
    out[start] = 0x01;
    out[start + 1] = static_cast<BYTE>(size / 8);
    *at = start + size;
    // Must come last, as the sum covers the version, length and marker bytes just written. The
    // fill is not written here: it is zero because buildFruImage cleared the buffer.
    out[*at - 1] = zeroSumChecksum(out + start, size - 1);
}

}  // namespace

// Takes any int and never returns null; 0, negative values and values over 39 get the same text as
// the unspecified slots.
const char* getChassisType(int index) {
    if (index < 1 || index > 39) return "Unspecified";
    return kChassisTypes[index];
}

void getMfgDateTime(char* text, const BYTE* dateBytes) {
    // Minutes since the epoch, lowest byte first. A0 05 00 is 05A0h = 1440 minutes, one day, and
    // prints as 1996/01/02 00:00:00. The seconds are always 00.
    const std::int64_t minutes = dateBytes[0] + 256 * dateBytes[1] + 65536 * dateBytes[2];
    const std::int64_t t = minutes * 60 + kFruEpoch;
    int year = 0, month = 0, day = 0;
    civilFromDays(t / 86400, &year, &month, &day);
    const int secs = static_cast<int>(t % 86400);
    // The size is fixed at 32, so `text` must point to at least 32 bytes.
    std::snprintf(text, 32, "%4d/%02d/%02d %02d:%02d:%02d", year, month, day, secs / 3600, secs / 60 % 60,
                  secs % 60);
}

bool parseFruImage(const BYTE* image, std::size_t size, bool listing, FruRecords& r, std::string& out,
                   bool fruFlagOn, bool vrxFlagOn) {
    if (size == 0) return false;
    // In listing mode a wrong first byte is reported inside the listing and counts as a completed
    // call, with r left untouched. Without listing, parsing goes on from the offsets.
    if (image[0] != 1 && listing) {
        out += "FRU data error!\n";
        return true;
    }
    // The header bytes up to index 5 are read below, whichever areas are present.
    if (size < 6) return false;
    // Type 2 is "Unknown" in the table. Clearing the first character is enough to empty each text,
    // so an area that is absent from this image does not show values from an earlier parse.
    r.chassis.type = 2;
    r.chassis.part[0] = r.chassis.serial[0] = '\0';
    r.board.mfg[0] = r.board.prod[0] = r.board.serial[0] = r.board.part[0] = r.board.fru[0] = '\0';
    r.product.mfg[0] = r.product.name[0] = r.product.part[0] = r.product.version[0] = '\0';
    r.product.serial[0] = r.product.asset[0] = r.product.fru[0] = '\0';
    if (fruFlagOn) r.board.custom[0] = 0;
    r.fru_area_multi_len = 0;
    r.hasInternal = r.hasChassis = r.hasBoard = r.hasProduct = r.hasMulti = 0;
    if (image[1] != 0) {
        // Each presence flag is set before its area is parsed, so after a false return a set flag
        // does not mean the area is complete. `out` may likewise already hold the lines of earlier
        // areas.
        r.hasInternal = 1;
        if (!parseInternalUse(image, size, r, listing, out)) return false;
    }
    if (image[2] != 0) {
        r.hasChassis = 1;
        if (!parseChassis(image, size, r, listing, out)) return false;
    }
    if (image[3] != 0) {
        r.hasBoard = 1;
        if (!parseBoard(image, size, r, listing, out, fruFlagOn || vrxFlagOn)) return false;
    }
    if (image[4] != 0) {
        r.hasProduct = 1;
        if (!parseProduct(image, size, r, listing, out)) return false;
    }
    if (image[5] != 0) {
        r.hasMulti = 1;
        if (!parseMulti(image, size, r)) return false;
        if (listing && vrxFlagOn) listMacAddresses(r, out);
    }
    return true;
}

// ---- Fields --------------------------------------------------------------------

bool findFruField(const char* word, FruField* field) {
    for (const FieldRow& row : kFieldRows) {
        // Case is ignored, so "bpn" finds BPN. With no match, *field is left alone.
        if (strcasecmp(word, row.code) == 0) {
            *field = row.field;
            return true;
        }
    }
    return false;
}

// Fixed positions YYYYMMDDhhmm: "202403051430" gives 2024, 3, 5, 14 and 30. The text must have all
// twelve characters, because the pieces start at positions up to 10 without a length test.
FruDateParts strTimeToStructTm(const char* text) {
    return {pieceNumber(text, 0, 4), pieceNumber(text, 4, 2), pieceNumber(text, 6, 2), pieceNumber(text, 8, 2),
            pieceNumber(text, 10, 2)};
}

void userInputTimeToMfgDateTimeFormat(const FruDateParts& p, BYTE* dateBytes) {
    // Out-of-range parts carry over instead of failing: 31 April counts as 1 May, and hour 25 as
    // one o'clock the next day. Months are carried inside daysFromCivil.
    const std::int64_t t = daysFromCivil(p.year, p.month, 1) * 86400 + (p.day - 1) * std::int64_t{86400} +
                           p.hour * std::int64_t{3600} + p.minute * std::int64_t{60};
    const std::int64_t difference = t - kFruEpoch;
    std::uint32_t minutes = 0;
    // Dates before 1996 store 00 00 00, and only the low 24 bits of the count fit the field.
    // "199601020000" gives 1440 minutes and the bytes A0 05 00, which getMfgDateTime turns back
    // into the same date.
    if (difference >= 0) minutes = static_cast<std::uint32_t>((difference / 60) & 0xFFFFFF);
    dateBytes[0] = static_cast<BYTE>(minutes & 0xFF);
    dateBytes[1] = static_cast<BYTE>((minutes >> 8) & 0xFF);
    dateBytes[2] = static_cast<BYTE>((minutes >> 16) & 0xFF);
}

bool parseMfgDateInput(const char* text, BYTE* dateBytes) {
    // The length test is what allows strTimeToStructTm to use fixed positions. On false, dateBytes
    // is unchanged.
    if (std::strlen(text) != 12) return false;
    userInputTimeToMfgDateTimeFormat(strTimeToStructTm(text), dateBytes);
    return true;
}

FruSetResult applyFruField(FruRecords& r, FruField field, const char* value, bool midFru, const char** message) {
    switch (field) {
        case FruField::CT: {
            BYTE type = 0;
            // The value is read as hexadecimal, so "17" stores 23, the rack mount type. Text
            // without a leading digit leaves the record and its flag as they were.
            if (!parseHexByte(value, &type)) return FruSetResult::Unchanged;
            r.chassis.type = type;
            r.hasChassis = 1;
            return FruSetResult::Changed;
        }
        case FruField::BDT:
            if (!parseMfgDateInput(value, r.board.mfg_date_time)) return FruSetResult::BadDate;
            r.hasBoard = 1;
            return FruSetResult::Changed;
        default: break;
    }
    const std::size_t index = static_cast<std::size_t>(field);
    const bool lowered = midFru && kFieldRows[index].midLimited;
    // In mid-plane mode a 33-character product name is refused, while a board manufacturer of that
    // length is still accepted. *message is set only for TooLong, and the record is not changed in
    // that case.
    const std::size_t limit = lowered ? 32 : 63;
    if (std::strlen(value) > limit) {
        *message = lowered ? kTooLong32[index] : kTooLong63[index];
        return FruSetResult::TooLong;
    }
    char* flag = nullptr;
    char* member = textMember(r, field, &flag);
    // Setting the flag along with the text makes buildFruImage emit the area even if the image
    // that was parsed did not have it.
    std::snprintf(member, kFruTextSize, "%s", value);
    *flag = 1;
    return FruSetResult::Changed;
}

std::string fruFieldText(const FruRecords& r, FruField field) {
    char line[96];
    switch (field) {
        case FruField::CT: std::snprintf(line, sizeof line, "%02X\n", r.chassis.type); return line;
        case FruField::BDT: {
            char date[32];
            getMfgDateTime(date, r.board.mfg_date_time);
            std::snprintf(line, sizeof line, "%s (%02X %02X %02X)\n", date, r.board.mfg_date_time[0],
                          r.board.mfg_date_time[1], r.board.mfg_date_time[2]);
            return line;
        }
        default: break;
    }
    char* flag = nullptr;
    // The cast only satisfies textMember's signature; neither the member nor the flag is written
    // here.
    const char* member = textMember(const_cast<FruRecords&>(r), field, &flag);
    return std::string(member, textLength(member)) + "\n";
}

// ---- Building ------------------------------------------------------------------

std::size_t buildFruImage(const FruRecords& r, BYTE* out) {
    // The closing fill of every area depends on this clearing. `out` must have room for
    // kFruWriteBufferSize bytes.
    std::memset(out, 0, kFruWriteBufferSize);
    // The first 8 bytes are left for the header, which can only be filled in once the area offsets
    // are known.
    std::size_t at = 8;
    BYTE offsets[4] = {0, 0, 0, 0};
    if (r.hasInternal == 1) {
        std::memcpy(out + at, r.internal.useData, 8);
        at += 8;
    }
    if (r.hasChassis == 1) {
        const std::size_t start = at;
        // The division is exact, because the header, the internal area and each closed area take a
        // multiple of 8 bytes. With an internal area present, the chassis starts at 16 and its
        // offset is 2.
        offsets[0] = static_cast<BYTE>(start / 8);
        at += 2;
        out[at++] = r.chassis.type;
        putText(out, &at, r.chassis.part);
        putText(out, &at, r.chassis.serial);
        std::memcpy(out + at, r.chassis.custom, r.chassis.custom_len);
        at += r.chassis.custom_len;
        closeArea(out, start, &at);
    }
    if (r.hasBoard == 1) {
        const std::size_t start = at;
        offsets[1] = static_cast<BYTE>(start / 8);
        at += 2;
        out[at++] = r.board.lang;
        std::memcpy(out + at, r.board.mfg_date_time, 3);
        at += 3;
        // The same order as in parseBoard; changing one without the other would put texts into the
        // wrong members on the next read.
        for (const char* text : {r.board.mfg, r.board.prod, r.board.serial, r.board.part, r.board.fru})
            putText(out, &at, text);
        std::memcpy(out + at, r.board.custom, r.board.custom_len);
        at += r.board.custom_len;
        closeArea(out, start, &at);
    }
    if (r.hasProduct == 1) {
        const std::size_t start = at;
        offsets[2] = static_cast<BYTE>(start / 8);
        at += 2;
        out[at++] = r.product.lang;
        for (const char* text : {r.product.mfg, r.product.name, r.product.part, r.product.version,
                                 r.product.serial, r.product.asset, r.product.fru})
            putText(out, &at, text);
        std::memcpy(out + at, r.product.custom, r.product.custom_len);
        at += r.product.custom_len;
        closeArea(out, start, &at);
    }
    if (r.hasMulti == 1) {
        // The records come last because they are packed without padding; an area after them might
        // not start on a multiple of 8.
        offsets[3] = static_cast<BYTE>(at / 8);
        // Limits a negative or too large count to the array before it is indexed.
        const int count = std::min(std::max(r.fru_area_multi_len, 0), kFruMultiMax);
        for (int i = 0; i < count; ++i) {
            const fru_area_multi& m = r.multi[i];
            const std::size_t len = std::min<std::size_t>(m.rec_len, kFruMultiDataSize);
            out[at++] = m.rec_type_id;
            out[at++] = m.flag;
            out[at++] = m.rec_len;
            out[at++] = m.rec_checksum;
            out[at++] = m.head_checksum;
            std::memcpy(out + at, m.data, len);
            at += len;
        }
        // This zero byte is counted in the returned length, though it belongs to no record.
        out[at++] = 0x00;
    }
    out[0] = 0x01;
    // The internal area, when present, is always written first, at byte 8, so its offset is the
    // constant 1.
    out[1] = r.hasInternal == 1 ? 0x01 : 0x00;
    std::memcpy(out + 2, offsets, 4);
    out[6] = 0x00;
    // Covers bytes 0 to 6, so the offsets must already be in place.
    out[7] = zeroSumChecksum(out, 7);
    return at;
}

// ---- Text backup ---------------------------------------------------------------

namespace {

void byteLine(std::string& text, BYTE b) {
    char line[8];
    std::snprintf(line, sizeof line, "\t%02X\n", b);
    text += line;
}

// One text field: its type/length byte, then its text up to the first zero.
void fieldLines(std::string& text, const BYTE* image, std::size_t at) {
    const BYTE tl = image[at];
    byteLine(text, tl);
    const std::size_t l = tl & kLengthMask;
    // An empty field, or one that starts with a zero byte, gets only its type/length line and no
    // quoted line.
    if (l == 0 || image[at + 1] == 0) return;
    std::size_t n = 0;
    while (n < l && image[at + 1 + n] != 0) ++n;
    // "ABC" is written as a line C3 and a line 'ABC', each after a tab. fruTextToImage relies on
    // exactly this tab and these two apostrophes when it cuts the text out.
    text += "\t'";
    text.append(reinterpret_cast<const char*>(image + at + 1), n);
    text += "'\n";
}

// An area: `fixed` leading bytes, `fields` text fields, then the rest of the
// area as byte lines.
void areaLines(std::string& text, const char* title, const BYTE* image, std::size_t o, int fixed, int fields) {
    text += title;
    text += "\n";
    for (int i = 0; i < fixed; ++i) byteLine(text, image[o + i]);
    std::size_t at = o + fixed;
    for (int i = 0; i < fields; ++i) {
        fieldLines(text, image, at);
        at += 1 + (image[at] & kLengthMask);
    }
    // The area's own length byte, in units of 8, sets the end, so custom bytes, end marker, fill
    // and checksum all follow as byte lines. The limit keeps the loop inside the image buffer.
    const std::size_t end = std::min<std::size_t>(o + 8u * image[o + 1], kFruImageSize);
    for (; at < end; ++at) byteLine(text, image[at]);
}

}  // namespace

// Writes the image in byte order within each section; the "__" titles are for the reader and are
// skipped by fruTextToImage. If the first byte is not 1, the result is false and the text is
// empty.
bool fruImageToText(const BYTE* image, std::size_t size, std::string& text, bool boardVersionField) {
    text.clear();
    if (image[0] != 1) return false;
    text += "__Common\n";
    for (int i = 0; i < 8; ++i) byteLine(text, image[i]);
    if (image[1] != 0) {
        text += "__Internal\n";
        for (int i = 0; i < 8; ++i) byteLine(text, image[8 * image[1] + i]);
    }
    // The counts mirror the parsers: three leading bytes and two texts for a chassis, six bytes
    // including the date for a board, three bytes and seven texts for a product.
    if (image[2] != 0) areaLines(text, "__Chassis", image, 8u * image[2], 3, 2);
    // The flag makes the first field after the five standard ones appear as text; otherwise it
    // comes out as byte lines like other custom data.
    if (image[3] != 0) areaLines(text, "__Board", image, 8u * image[3], 6, boardVersionField ? 6 : 5);
    if (image[4] != 0) areaLines(text, "__Product", image, 8u * image[4], 3, 7);
    if (image[5] != 0) {
        text += "__Multi\n";
        std::size_t h = 8u * image[5];
        while (h < size) {
            // One round prints a header with its data. If the length byte lies past the image it
            // counts as 0, and the end is cut to size, so h always advances and the loop ends even
            // without a last flag.
            const std::size_t end = std::min<std::size_t>(h + 5 + (h + 2 < size ? image[h + 2] : 0), size);
            // Must be read before the inner loop, which moves h past this record.
            const bool last = h + 1 < size && (image[h + 1] & 0x80) != 0;
            for (; h < end; ++h) byteLine(text, image[h]);
            if (last) break;
        }
    }
    return true;
}

bool fruTextToImage(const std::string& text, BYTE* out, std::size_t capacity, std::size_t* length,
                    bool* overflow) {
    *overflow = false;
    std::size_t n = 0;
    std::size_t pos = 0;
    auto append = [&](BYTE b) {
        // Both a full buffer and a bad number make the function return false; *overflow lets the
        // caller tell them apart. *length is set only on success.
        if (n == capacity) {
            *overflow = true;
            return false;
        }
        out[n++] = b;
        return true;
    };
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        const bool hasNewline = end != std::string::npos;
        // A last line without a newline is still taken, and pos then reaches the end of the text.
        if (!hasNewline) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = hasNewline ? end + 1 : end;
        if (line.empty()) continue;
        // Quoted lines begin with a tab, so a field text starting with two underscores is not
        // mistaken for a title.
        if (line.compare(0, 2, "__") == 0) continue;
        if (line.find('\'') == std::string::npos) {
            // The same hexadecimal reading as a chassis type: a "0x" in front
            // is part of the number, not a zero byte.
            BYTE v = 0;
            if (!parseHexByte(line.c_str(), &v)) return false;
            if (!append(v)) return false;
            continue;
        }
        // Tab and opening apostrophe in front, closing apostrophe behind.
        if (line.size() < 3) continue;
        // Only the two outer positions at each end count, so apostrophes inside the text survive:
        // a tab followed by 'O'N' yields O'N.
        for (std::size_t i = 2; i + 1 < line.size(); ++i)
            if (!append(static_cast<BYTE>(line[i]))) return false;
    }
    *length = n;
    return true;
}
