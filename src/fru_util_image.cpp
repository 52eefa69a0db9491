// FRU images as bytes: the parser, the field codes, the date input, the
// image builder and the text backup form.  Nothing here sends a request.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <utility>
#include <initializer_list>
#include <vector>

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

struct TextSlot {
    BYTE* length;
    char* text;
    fru_field_raw* raw;
};

// Reads the type/length field at *index into `text` (cut at a zero byte)
// and, whole, into `raw`; the byte after it must lie inside the image.
bool readTextField(const BYTE* image, std::size_t size, std::size_t* index, const TextSlot& slot) {
    const std::size_t at = *index;
    const BYTE l = image[at] & kLengthMask;
    const std::size_t next = at + 1 + l;
    if (next >= size) return false;
    std::size_t n = 0;
    while (n < l && image[at + 1 + n] != 0) {
        slot.text[n] = static_cast<char>(image[at + 1 + n]);
        ++n;
    }
    slot.text[n] = '\0';
    *slot.length = l;
    slot.raw->kept = 1;
    slot.raw->type_len = image[at];
    std::memcpy(slot.raw->bytes, image + at + 1, l);
    *index = next;
    return true;
}

bool readTextFields(const BYTE* image, std::size_t size, std::size_t* index, std::initializer_list<TextSlot> fields) {
    if (*index >= size) return false;
    for (const TextSlot& f : fields)
        if (!readTextField(image, size, index, f)) return false;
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
    const std::size_t o = 8u * value;
    if (o + 7 >= size) return false;
    std::memcpy(r.internal.useData, image + o, 8);
    for (int h = 2; h <= 5; ++h) {
        if (image[h] != 0 && image[h] == value + 2) {
            if (o + 15 < size) std::memcpy(r.internal.useData2, image + o + 8, 8);
            break;
        }
    }
    // The area ends where the next area begins; with none after it, its
    // end is unknown and the first 8 bytes stand for it.
    std::size_t end = o + 8;
    BYTE next = 0;
    for (int h = 2; h <= 5; ++h)
        if (image[h] > value && (next == 0 || image[h] < next)) next = image[h];
    if (next != 0) end = std::min<std::size_t>(8u * next, size);
    r.internal.data_len = static_cast<int>(end - o);
    std::memcpy(r.internal.data, image + o, end - o);
    if (listing) {
        char line[80];
        std::snprintf(line, sizeof line, "%-31s = ", "Internal Use Area");
        out += line;
        for (int i = 1; i < 8; ++i) {
            std::snprintf(line, sizeof line, "%02X ", r.internal.useData[i]);
            out += line;
        }
        out += "\n";
    }
    return true;
}

bool parseChassis(const BYTE* image, std::size_t size, FruRecords& r, bool listing, std::string& out) {
    fru_area_chassis& c = r.chassis;
    const std::size_t o = 8u * image[2];
    if (o + 2 >= size || o + 3 >= size) return false;
    c.type = image[o + 2];
    std::size_t index = o + 3;
    if (!readTextFields(image, size, &index,
                        {{&c.part_len, c.part, &c.raw[0]}, {&c.serial_len, c.serial, &c.raw[1]}}))
        return false;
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

bool parseBoard(const BYTE* image, std::size_t size, FruRecords& r, bool listing, std::string& out,
                bool versionVariant) {
    fru_area_board& b = r.board;
    const std::size_t o = 8u * image[3];
    if (o + 6 >= size) return false;
    b.lang = image[o + 2];
    std::memcpy(b.mfg_date_time, image + o + 3, 3);
    std::size_t index = o + 6;
    if (!readTextFields(image, size, &index,
                        {{&b.mfg_len, b.mfg, &b.raw[0]},
                         {&b.prod_len, b.prod, &b.raw[1]},
                         {&b.serial_len, b.serial, &b.raw[2]},
                         {&b.part_len, b.part, &b.raw[3]},
                         {&b.fru_len, b.fru, &b.raw[4]}}))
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
        if (versionVariant) {
            fru1_board_cust custom;
            parseFRU1BoardCustomFields(b.custom, b.custom_len, &custom);
            out += boardCustomListing(custom);
        }
    }
    return true;
}

bool parseProduct(const BYTE* image, std::size_t size, FruRecords& r, bool listing, std::string& out) {
    fru_area_product& p = r.product;
    const std::size_t o = 8u * image[4];
    if (o + 3 >= size) return false;
    p.lang = image[o + 2];
    std::size_t index = o + 3;
    if (!readTextFields(image, size, &index,
                        {{&p.mfg_len, p.mfg, &p.raw[0]},
                         {&p.name_len, p.name, &p.raw[1]},
                         {&p.part_len, p.part, &p.raw[2]},
                         {&p.version_len, p.version, &p.raw[3]},
                         {&p.serial_len, p.serial, &p.raw[4]},
                         {&p.asset_len, p.asset, &p.raw[5]},
                         {&p.fru_len, p.fru, &p.raw[6]}}))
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

bool parseMulti(const BYTE* image, std::size_t size, FruRecords& r) {
    r.fru_area_multi_len = 0;
    std::size_t h = 8u * image[5];
    while (true) {
        if (r.fru_area_multi_len == kFruMultiMax || h + 4 >= size) return false;
        fru_area_multi& m = r.multi[r.fru_area_multi_len];
        m.rec_type_id = image[h];
        m.flag = image[h + 1];
        m.rec_len = image[h + 2];
        m.rec_checksum = image[h + 3];
        m.head_checksum = image[h + 4];
        if (h + 5 + m.rec_len > size) return false;
        std::memcpy(m.data, image + h + 5, m.rec_len);
        ++r.fru_area_multi_len;
        if (m.flag & 0x80) return true;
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

struct TextField {
    char* text;
    char* flag;  // the presence flag of its area
    fru_field_raw* raw;
};

TextField textMember(FruRecords& r, FruField field) {
    switch (field) {
        case FruField::CP: return {r.chassis.part, &r.hasChassis, &r.chassis.raw[0]};
        case FruField::CS: return {r.chassis.serial, &r.hasChassis, &r.chassis.raw[1]};
        case FruField::BM: return {r.board.mfg, &r.hasBoard, &r.board.raw[0]};
        case FruField::BPN: return {r.board.prod, &r.hasBoard, &r.board.raw[1]};
        case FruField::BS: return {r.board.serial, &r.hasBoard, &r.board.raw[2]};
        case FruField::BP: return {r.board.part, &r.hasBoard, &r.board.raw[3]};
        case FruField::PM: return {r.product.mfg, &r.hasProduct, &r.product.raw[0]};
        case FruField::PN: return {r.product.name, &r.hasProduct, &r.product.raw[1]};
        case FruField::PPM: return {r.product.part, &r.hasProduct, &r.product.raw[2]};
        case FruField::PV: return {r.product.version, &r.hasProduct, &r.product.raw[3]};
        case FruField::PS: return {r.product.serial, &r.hasProduct, &r.product.raw[4]};
        case FruField::PAT: return {r.product.asset, &r.hasProduct, &r.product.raw[5]};
        default: return {nullptr, nullptr, nullptr};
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

// 17 gives 24, while 16 stays 16.
std::size_t roundUp8(std::size_t n) { return (n + 7) / 8 * 8; }

// Returns the byte that brings the total to 0 modulo 256. A sum of 1F5h gives 0Bh, and a sum whose
// low byte is 0 gives 0, which the outer mask ensures.
BYTE zeroSumChecksum(const BYTE* bytes, std::size_t count) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += bytes[i];
    return static_cast<BYTE>((0x100 - (sum & 0xFF)) & 0xFF);
}

// Lays bytes out in the write buffer; what would pass its end is counted
// but not written, so that the caller sees the length the records need.
class ImageWriter {
public:
    explicit ImageWriter(BYTE* out) : out_(out) {}
    std::size_t at() const { return at_; }
    void skip(std::size_t n) { at_ += n; }
    void put(BYTE b) {
        if (at_ < kFruWriteBufferSize) out_[at_] = b;
        ++at_;
    }
    void put(const void* bytes, std::size_t n) {
        const BYTE* p = static_cast<const BYTE*>(bytes);
        for (std::size_t i = 0; i < n; ++i) put(p[i]);
    }
    // A text field: as parsed when it was not set since, else type 11b.
    void text(const char* text, const fru_field_raw& raw) {
        if (raw.kept) {
            put(raw.type_len);
            put(raw.bytes, raw.type_len & kLengthMask);
            return;
        }
        const std::size_t n = textLength(text);
        put(static_cast<BYTE>(kTextType + n));
        put(text, n);
    }
    // Closes the area begun at `start` (its body placed from start+2): end
    // marker, fill to a multiple of 8 with the checksum last, version and
    // size in front.
    void closeArea(std::size_t start) {
        put(kEndMarker);
        const std::size_t size = roundUp8(at_ - start + 1);
        while (at_ < start + size - 1) put(0x00);
        if (start + size > kFruWriteBufferSize) {
            at_ = start + size;
            return;
        }
        out_[start] = 0x01;
        out_[start + 1] = static_cast<BYTE>(size / 8);
        out_[start + size - 1] = zeroSumChecksum(out_ + start, size - 1);
        at_ = start + size;
    }

private:
    BYTE* out_;
    std::size_t at_ = 0;
};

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
    if (image[0] != 1 && listing) {
        out += "FRU data error!\n";
        return true;
    }
    if (size < 6) return false;
    r.chassis.type = 2;
    r.chassis.part[0] = r.chassis.serial[0] = '\0';
    r.board.mfg[0] = r.board.prod[0] = r.board.serial[0] = r.board.part[0] = r.board.fru[0] = '\0';
    r.product.mfg[0] = r.product.name[0] = r.product.part[0] = r.product.version[0] = '\0';
    r.product.serial[0] = r.product.asset[0] = r.product.fru[0] = '\0';
    if (fruFlagOn) r.board.custom[0] = 0;
    r.fru_area_multi_len = 0;
    r.hasInternal = r.hasChassis = r.hasBoard = r.hasProduct = r.hasMulti = 0;
    // The texts are empty again, so no parsed form of them stands either.
    for (fru_field_raw& f : r.chassis.raw) f.kept = 0;
    for (fru_field_raw& f : r.board.raw) f.kept = 0;
    for (fru_field_raw& f : r.product.raw) f.kept = 0;
    if (image[1] != 0) {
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
    const std::size_t limit = lowered ? 32 : 63;
    if (std::strlen(value) > limit) {
        *message = lowered ? kTooLong32[index] : kTooLong63[index];
        return FruSetResult::TooLong;
    }
    const TextField member = textMember(r, field);
    std::snprintf(member.text, kFruTextSize, "%s", value);
    member.raw->kept = 0;
    *member.flag = 1;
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
    const char* member = textMember(const_cast<FruRecords&>(r), field).text;
    return std::string(member, textLength(member)) + "\n";
}

// ---- Building ------------------------------------------------------------------

std::size_t buildFruImage(const FruRecords& r, BYTE* out) {
    std::memset(out, 0, kFruWriteBufferSize);
    ImageWriter w(out);
    w.skip(8);
    std::size_t offsets[4] = {0, 0, 0, 0};
    if (r.hasInternal == 1) {
        if (r.internal.data_len > 0)
            w.put(r.internal.data, std::min<std::size_t>(static_cast<std::size_t>(r.internal.data_len), kFruInternalMax));
        else
            w.put(r.internal.useData, 8);
        // The next area starts on an 8-byte boundary.
        while (w.at() % 8 != 0) w.put(0x00);
    }
    if (r.hasChassis == 1) {
        const std::size_t start = w.at();
        offsets[0] = start / 8;
        w.skip(2);
        w.put(r.chassis.type);
        w.text(r.chassis.part, r.chassis.raw[0]);
        w.text(r.chassis.serial, r.chassis.raw[1]);
        w.put(r.chassis.custom, r.chassis.custom_len);
        w.closeArea(start);
    }
    if (r.hasBoard == 1) {
        const std::size_t start = w.at();
        offsets[1] = start / 8;
        w.skip(2);
        w.put(r.board.lang);
        w.put(r.board.mfg_date_time, 3);
        const char* texts[5] = {r.board.mfg, r.board.prod, r.board.serial, r.board.part, r.board.fru};
        for (int i = 0; i < 5; ++i) w.text(texts[i], r.board.raw[i]);
        w.put(r.board.custom, r.board.custom_len);
        w.closeArea(start);
    }
    if (r.hasProduct == 1) {
        const std::size_t start = w.at();
        offsets[2] = start / 8;
        w.skip(2);
        w.put(r.product.lang);
        const char* texts[7] = {r.product.mfg,    r.product.name,  r.product.part, r.product.version,
                                r.product.serial, r.product.asset, r.product.fru};
        for (int i = 0; i < 7; ++i) w.text(texts[i], r.product.raw[i]);
        w.put(r.product.custom, r.product.custom_len);
        w.closeArea(start);
    }
    if (r.hasMulti == 1) {
        offsets[3] = w.at() / 8;
        const int count = std::min(std::max(r.fru_area_multi_len, 0), kFruMultiMax);
        for (int i = 0; i < count; ++i) {
            const fru_area_multi& m = r.multi[i];
            w.put(m.rec_type_id);
            w.put(m.flag);
            w.put(m.rec_len);
            w.put(m.rec_checksum);
            w.put(m.head_checksum);
            w.put(m.data, m.rec_len);
        }
        w.put(0x00);
    }
    // An offset is one byte in 8-byte units: an area starting past 2040
    // cannot be named, so such records do not fit.
    for (std::size_t o : offsets)
        if (o > 0xFF) return std::max<std::size_t>(w.at(), kFruWriteBufferSize + 1);
    out[0] = 0x01;
    out[1] = r.hasInternal == 1 ? 0x01 : 0x00;
    for (int i = 0; i < 4; ++i) out[2 + i] = static_cast<BYTE>(offsets[i]);
    out[6] = 0x00;
    out[7] = zeroSumChecksum(out, 7);
    return w.at();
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
                    bool* overflow, std::size_t* badLine) {
    *overflow = false;
    std::size_t n = 0;
    std::size_t pos = 0;
    std::size_t lineNumber = 0;
    auto append = [&](BYTE b) {
        if (n == capacity) {
            *overflow = true;
            return false;
        }
        out[n++] = b;
        return true;
    };
    auto bad = [&]() {
        if (badLine != nullptr) *badLine = lineNumber;
        return false;
    };
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        const bool hasNewline = end != std::string::npos;
        if (!hasNewline) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = hasNewline ? end + 1 : end;
        ++lineNumber;
        // A copy with CRLF line ends reads as the file it was made from.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line.compare(0, 2, "__") == 0) continue;
        if (line.find('\'') == std::string::npos) {
            // The same hexadecimal reading as a chassis type: a "0x" in front
            // is part of the number, not a zero byte.
            BYTE v = 0;
            if (!parseHexByte(line.c_str(), &v)) return bad();
            if (!append(v)) return false;
            continue;
        }
        // Tab and opening apostrophe in front, closing apostrophe behind:
        // a line without them was cut or damaged, and its bytes unknown.
        if (line.size() < 3 || line[1] != '\'' || line.back() != '\'') return bad();
        for (std::size_t i = 2; i + 1 < line.size(); ++i)
            if (!append(static_cast<BYTE>(line[i]))) return false;
    }
    *length = n;
    return true;
}

bool fruTextHoldsImage(const BYTE* image, std::size_t size, const std::string& text) {
    if (text.find('\r') != std::string::npos) return false;
    std::vector<BYTE> restored(kFruWriteBufferSize);
    std::size_t length = 0;
    bool overflow = false;
    if (!fruTextToImage(text, restored.data(), restored.size(), &length, &overflow)) return false;
    return length <= size && std::equal(restored.begin(), restored.begin() + static_cast<long>(length), image);
}

std::string fruImageProblem(const BYTE* image, std::size_t length) {
    if (length == 0) return "";
    if (length < 8) return "the file is shorter than the common header";
    if (zeroSumChecksum(image, 7) != image[7]) return "common header checksum error";
    const struct {
        int header;
        const char* name;
    } areas[] = {{2, "chassis"}, {3, "board"}, {4, "product"}};
    if (image[1] != 0 && 8u * image[1] >= length) return "internal use area beyond the end of the file";
    char text[96];
    for (const auto& a : areas) {
        if (image[a.header] == 0) continue;
        const std::size_t o = 8u * image[a.header];
        const std::size_t size = o + 1 < length ? 8u * image[o + 1] : 0;
        if (o + 1 >= length || size == 0 || o + size > length) {
            std::snprintf(text, sizeof text, "%s area beyond the end of the file", a.name);
            return text;
        }
        unsigned sum = 0;
        for (std::size_t i = o; i < o + size; ++i) sum += image[i];
        if (sum % 256 != 0) {
            std::snprintf(text, sizeof text, "%s area checksum error", a.name);
            return text;
        }
    }
    if (image[5] != 0) {
        std::size_t h = 8u * image[5];
        for (int record = 1;; ++record) {
            if (h + 5 > length || h + 5 + image[h + 2] > length) return "multi-record area beyond the end of the file";
            const std::size_t dataLength = image[h + 2];
            unsigned sum = 0;
            for (std::size_t i = h + 5; i < h + 5 + dataLength; ++i) sum += image[i];
            if (zeroSumChecksum(image + h, 4) != image[h + 4] || (sum + image[h + 3]) % 256 != 0) {
                std::snprintf(text, sizeof text, "multi-record %d checksum error", record);
                return text;
            }
            if (image[h + 1] & 0x80) break;
            h += 5 + dataLength;
        }
    }
    return "";
}
