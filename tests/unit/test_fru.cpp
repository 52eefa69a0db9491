// FRU images: the parser, the field codes and date input, the image builder
// and the text backup form.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fru_util.h"

namespace {

using Bytes = std::vector<BYTE>;

// A 4096-byte image holding `head` from offset 0, the rest zero.
Bytes image(const Bytes& head, std::size_t size = kFruImageSize, BYTE fill = 0) {
    // The head is copied over the filled buffer without a size check, so it must not be longer
    // than size.
    Bytes out(size, fill);
    std::copy(head.begin(), head.end(), out.begin());
    return out;
}

// Encodes a field as a type/length byte, C0h plus the length, and the characters: "CP1" gives C3h
// 43h 50h 31h. The length has six bits, so s may have at most 63 characters. One character gives
// C1h, the same value as the end marker; only its position in the area tells the two apart.
Bytes text(const std::string& s) {
    Bytes out(1 + s.size());
    out[0] = static_cast<BYTE>(0xC0 + s.size());
    for (std::size_t i = 0; i < s.size(); ++i) out[1 + i] = static_cast<BYTE>(s[i]);
    return out;
}

// Joins the pieces in order, so a test can mix literal area bytes with the output of text().
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// What one parse run yields: the verdict, the listing text and the decoded records. The records
// are filled in even when ok is false, as far as the zeroing and the parser got.
struct Parsed {
    bool ok;
    std::string listing;
    FruRecords records;
};

// Starts from zeroed records, so values found afterwards come from the parser. Tests that need
// older contents in the records call parseFruImage directly.
Parsed parse(const Bytes& img, bool listing = false) {
    Parsed p{};
    std::memset(&p.records, 0, sizeof p.records);
    p.ok = parseFruImage(img.data(), img.size(), listing, p.records, p.listing);
    return p;
}

// Matches what parsing an all-zero image yields as far as ZeroImage checks it: no area present and
// chassis type 2.
FruRecords emptyRecords() {
    FruRecords r;
    std::memset(&r, 0, sizeof r);
    r.chassis.type = 2;
    return r;
}

Bytes build(const FruRecords& r) {
    // The EEh fill makes a byte that the builder counts but does not write stand out, where a
    // zeroed buffer would hide it as padding.
    Bytes out(kFruWriteBufferSize, 0xEE);
    const std::size_t n = buildFruImage(r, out.data());
    out.resize(n);
    return out;
}

// ---- Parser ------------------------------------------------------------------

TEST(FruParse, ZeroImage) {
    const Parsed off = parse(image({}));
    ASSERT_TRUE(off.ok);
    EXPECT_EQ(off.listing, "");
    EXPECT_EQ(off.records.chassis.type, 2);
    // The sum of the five presence flags is 0 only if none is set, given that they are 0 or 1.
    EXPECT_EQ(off.records.hasInternal + off.records.hasChassis + off.records.hasBoard + off.records.hasProduct +
                  off.records.hasMulti,
              0);
    const Parsed on = parse(image({}), true);
    ASSERT_TRUE(on.ok);
    // An image without areas still parses with success; the error text appears in the listing
    // alone, and only when a listing was asked for.
    EXPECT_EQ(on.listing, "FRU data error!\n");
}

TEST(FruParse, MalformedImagesAreRefused) {
    // Area offsets count in units of 8 bytes: FFh points to 2040, and 20h to 256, just behind a
    // 256-byte image. The C5h field claims five characters where two bytes are left. The
    // multi-record at 8 has 5 header bytes and 16 of data, so it would end at 29 in a 20-byte
    // image.
    const struct {
        const char* what;
        Bytes img;
    } cases[] = {
        {"all FFh: internal use beyond the image", image({}, 256, 0xFF)},
        {"chassis field runs past the end", image({1, 0, 1, 0, 0, 0, 0, 0, 1, 1, 0x17, 0xC5, 'A'}, 14)},
        {"board area offset beyond the image", image({1, 0, 0, 0x20, 0, 0, 0, 0}, 256)},
        {"custom bytes run to the end of the image without an end marker",
         image(cat({{1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0}, Bytes(7, 0xC0), Bytes(100, 0x41)}), 8 + 3 + 7 + 100)},
        {"multi-record past the end", image({1, 0, 0, 0, 0, 1, 0, 0, 0xC0, 0x02, 0x10, 0, 0}, 20)},
    };
    for (const auto& c : cases) EXPECT_FALSE(parse(c.img).ok) << c.what;
}

TEST(FruParse, CustomLimitIs128Bytes) {
    // 128 custom bytes then the end marker are kept; one more is an overrun.
    Bytes area = cat({{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0}, Bytes(7, 0xC0), Bytes(128, 0x41), {0xC1}});
    const Parsed ok = parse(image(area));
    ASSERT_TRUE(ok.ok);
    EXPECT_EQ(ok.records.product.custom_len, 128);
    // Goes in before the end marker, making 129 custom bytes with the marker still in place. The
    // refusal is thus due to the length and not to a missing end.
    area.insert(area.end() - 1, 0x42);
    EXPECT_FALSE(parse(image(area)).ok);
}

TEST(FruParse, TextFieldsAreRawBytesCutAtZero) {
    // Board: product name C5h 41 42 00 43 44; serial 45h (type 01b) 5 bytes.
    const Bytes img = image(cat({{1, 0, 0, 1, 0, 0, 0, 0xFE}, {1, 4, 0, 0, 0, 0}, text(""),
                                 {0xC5, 0x41, 0x42, 0x00, 0x43, 0x44}, {0x45, '1', '2', '3', '4', '5'},
                                 text("P"), text(""), {0xC1}}));
    const Parsed p = parse(img);
    ASSERT_TRUE(p.ok);
    // The length is the one the type/length byte declares, 5, while the string reads only up to
    // the zero byte. Code that needs the whole field must use the length.
    EXPECT_EQ(p.records.board.prod_len, 5);
    EXPECT_STREQ(p.records.board.prod, "AB");
    // 45h has type 01b and length 5. The type is ignored and the characters are taken as they
    // stand, not unpacked as BCD.
    EXPECT_EQ(p.records.board.serial_len, 5);
    EXPECT_STREQ(p.records.board.serial, "12345");
    EXPECT_STREQ(p.records.board.part, "P");
    EXPECT_EQ(p.records.board.custom_len, 0);
}

TEST(FruParse, ProductCustomBytesKeepTheirTypeLengthBytes) {
    // Seven empty fields stand before the custom part. The C2h in front of "AB" is stored with it,
    // so the length is 3, and the C1h end marker is not. The checksum bytes are left at zero and
    // the image is accepted all the same.
    const Bytes img = image(cat({{1, 0, 0, 0, 1, 0, 0, 0}, {1, 3, 0}, Bytes(7, 0xC0), {0xC2, 0x41, 0x42, 0xC1}}));
    const Parsed p = parse(img);
    ASSERT_TRUE(p.ok);
    EXPECT_TRUE(p.records.hasProduct);
    EXPECT_EQ(p.records.product.custom_len, 3);
    EXPECT_EQ(Bytes(p.records.product.custom, p.records.product.custom + 3), (Bytes{0xC2, 0x41, 0x42}));
}

TEST(FruParse, InternalUseSecondHalf) {
    Bytes head = {1, 1, 3, 0, 0, 0, 0, 0};
    // Each byte of the internal use area holds its own offset, so a copy from the wrong place is
    // easy to see.
    for (int i = 8; i < 24; ++i) head.push_back(static_cast<BYTE>(i));
    head.insert(head.end(), {1, 1, 0x17, 0xC0, 0xC0, 0xC1, 0, 0x26});
    Parsed p{};
    std::memset(&p.records, 0, sizeof p.records);
    // The 77h fill tells a copied second half from one the parser did not touch. That is why
    // parse(), which zeroes the records, is not used here.
    std::memset(p.records.internal.useData2, 0x77, 8);
    ASSERT_TRUE(parseFruImage(image(head).data(), kFruImageSize, false, p.records, p.listing));
    EXPECT_EQ(p.records.internal.useData[0], 8);
    EXPECT_EQ(p.records.internal.useData2[0], 16);
    EXPECT_EQ(p.records.internal.useData2[7], 23);

    // The next area 24 bytes after the internal use area: not taken.
    head[2] = 4;
    head.insert(head.end(), {1, 1, 0x17, 0xC0, 0xC0, 0xC1, 0, 0x26});
    std::memset(p.records.internal.useData2, 0x77, 8);
    ASSERT_TRUE(parseFruImage(image(head).data(), kFruImageSize, false, p.records, p.listing));
    EXPECT_EQ(p.records.internal.useData2[0], 0x77);
}

TEST(FruParse, MultiRecords) {
    Bytes multi = {1, 0, 0, 0, 0, 1, 0, 0};
    // A record is type, flag, data length, two checksum bytes and the data. The 80h bit in the
    // flag marks the last one, so the third record ends the list and the zero bytes behind it are
    // not read as a fourth.
    for (int i = 0; i < 3; ++i) multi.insert(multi.end(), {0xC0, static_cast<BYTE>(i == 2 ? 0x82 : 0x02), 2, 0, 0, 0xAA, 0xBB});
    const Parsed p = parse(image(multi));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.records.fru_area_multi_len, 3);
    EXPECT_EQ(p.records.multi[2].flag, 0x82);
    // The cast is needed because data holds plain char: where that is signed, BBh would compare as
    // a negative number.
    EXPECT_EQ(static_cast<BYTE>(p.records.multi[1].data[1]), 0xBB);

    Bytes endless = {1, 0, 0, 0, 0, 1, 0, 0};
    // None of these 33 records has the 80h bit, so the list has no end of its own and the image is
    // refused.
    for (int i = 0; i < 33; ++i) endless.insert(endless.end(), {0xC0, 0x02, 0, 0, 0});
    EXPECT_FALSE(parse(image(endless)).ok);
}

TEST(FruParse, Listing) {
    // Internal use at 8, chassis at 16, board at 32, product at 56.
    Bytes img = image({1, 1, 2, 4, 7, 0, 0, 0, 0x01, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70});
    // Each area has to fit before the next one starts: the chassis takes 9 bytes of the 16 up to
    // the board, and the board 16 of the 24 up to the product. The copies below would otherwise
    // overwrite each other.
    const Bytes chassisArea = cat({{1, 2, 0x17}, text("CP1"), text(""), {0xC1}});
    const Bytes boardArea = cat({{1, 2, 0, 0, 0, 1}, text("M"), text("N"), text("S"), text("P"), text(""), {0xC1}});
    const Bytes productArea = cat({{1, 3, 0}, text("PM"), text("PN"), text(""), text(""), text("PS"),
                                   text("AT"), text(""), {0xC1}});
    std::copy(chassisArea.begin(), chassisArea.end(), img.begin() + 16);
    std::copy(boardArea.begin(), boardArea.end(), img.begin() + 32);
    std::copy(productArea.begin(), productArea.end(), img.begin() + 56);
    const Parsed p = parse(img, true);
    ASSERT_TRUE(p.ok);
    // The first internal use byte, 01h, is left out of the line and the seven after it are shown.
    // Empty fields keep their line with nothing behind the equals sign. The date bytes 00 00 01
    // are 65536 minutes, which is 45 days, 12 hours and 16 minutes after the start of 1996.
    EXPECT_EQ(p.listing,
              "Internal Use Area               = 10 20 30 40 50 60 70 \n"
              "Chassis Type (CT)               = Rack Mount Chassis(17h)\n"
              "Chassis Part Number (CP)        = CP1\n"
              "Chassis Serial Number (CS)      = \n"
              "Board Mfg. Date/Time(BDT)       = 1996/02/15 12:16:00 (00 00 01)\n"
              "Board Manufacturer (BM)         = M\n"
              "Board Product Name (BPN)        = N\n"
              "Board Serial Number (BS)        = S\n"
              "Board Part Number (BP)          = P\n"
              "Product Manufacturer (PM)       = PM\n"
              "Product Name (PN)               = PN\n"
              "Product Part/Model Number (PPM) = \n"
              "Product Version (PV)            = \n"
              "Product Serial Number (PS)      = PS\n"
              "Product Asset Tag (PAT)         = AT\n");
}

TEST(FruParse, ChassisTypeNames) {
    // Codes beyond the named range and between the names, such as 25h and 28h, fall back to
    // "Unspecified". So does -1, which must not index a table.
    const struct {
        int code;
        const char* name;
    } cases[] = {{0, "Unspecified"}, {1, "Other"}, {2, "Unknown"}, {0x17, "Rack Mount Chassis"},
                 {0x1E, "Tablet"},   {0x24, "Stick PC"}, {0x25, "Unspecified"}, {0x27, "Blade"},
                 {0x28, "Unspecified"}, {0xFF, "Unspecified"}, {-1, "Unspecified"}};
    for (const auto& c : cases) EXPECT_STREQ(getChassisType(c.code), c.name) << c.code;
}

// ---- Dates -------------------------------------------------------------------

TEST(FruDate, TextOfDateBytes) {
    // The three bytes are minutes since 1996/01/01 00:00, lowest byte first. 90 AF 74 is 74AF90h =
    // 7647120 minutes, or 5310.5 days, which gives noon on 2010/07/16. FFFFFFh is the latest time
    // they can hold.
    const struct {
        Bytes bytes;
        const char* text;
    } cases[] = {
        {{0, 0, 0}, "1996/01/01 00:00:00"},
        {{0, 0, 1}, "1996/02/15 12:16:00"},
        {{0x90, 0xAF, 0x74}, "2010/07/16 12:00:00"},
        {{0xFF, 0xFF, 0xFF}, "2027/11/24 20:15:00"},
    };
    for (const auto& c : cases) {
        char out[32];
        getMfgDateTime(out, c.bytes.data());
        EXPECT_STREQ(out, c.text);
    }
}

TEST(FruDate, Input) {
    // The input is twelve characters, year to minute, without separators. A time before 1996
    // becomes zero, and one past the 24-bit range keeps its low 24 bits. Any other length is
    // refused and must leave the bytes alone, which the preset 11h 22h 33h shows.
    const struct {
        const char* input;
        bool ok;
        Bytes bytes;
    } cases[] = {
        {"201007161200", true, {0x90, 0xAF, 0x74}},
        {"199601010000", true, {0, 0, 0}},
        {"199512312359", true, {0, 0, 0}},
        {"202711242015", true, {0xFF, 0xFF, 0xFF}},
        {"202711242016", true, {0, 0, 0}},  // the low 24 bits of 2^24 minutes
        {"202711242017", true, {1, 0, 0}},
        // Month 13 is January of the next year; day 0 the last day before.
        {"201013011200", true, {0x30, 0x66, 0x78}},
        {"201101011200", true, {0x30, 0x66, 0x78}},
        // A piece is read up to its first non-digit ("5x" is 5, "x5" is 0).
        {"20100716125x", true, {0x95, 0xAF, 0x74}},
        {"2010071612x5", true, {0x90, 0xAF, 0x74}},
        {"20100716120", false, {0x11, 0x22, 0x33}},
        {"2010071612000", false, {0x11, 0x22, 0x33}},
        {"", false, {0x11, 0x22, 0x33}},
    };
    for (const auto& c : cases) {
        BYTE out[3] = {0x11, 0x22, 0x33};
        EXPECT_EQ(parseMfgDateInput(c.input, out), c.ok) << c.input;
        EXPECT_EQ(Bytes(out, out + 3), c.bytes) << c.input;
    }
}

// ---- Fields --------------------------------------------------------------------

TEST(FruFields, CodesAreCaseInsensitive) {
    FruField f;
    ASSERT_TRUE(findFruField("Pat", &f));
    EXPECT_EQ(f, FruField::PAT);
    ASSERT_TRUE(findFruField("pat", &f));
    EXPECT_EQ(f, FruField::PAT);
    ASSERT_TRUE(findFruField("bDt", &f));
    EXPECT_EQ(f, FruField::BDT);
    // Codes match as a whole: neither the beginning of one, "P", nor one with a letter added,
    // "PSX", is taken. "BV" is no code of this table either; the board version is set through
    // applyBoardCustomField.
    EXPECT_FALSE(findFruField("BV", &f));
    EXPECT_FALSE(findFruField("P", &f));
    EXPECT_FALSE(findFruField("PSX", &f));
}

TEST(FruFields, ChassisTypeValues) {
    // The value is read as hexadecimal up to the first character that does not fit, and its low
    // byte is kept: "1ff" gives FFh and "5q" gives 5. With no digit at all the old type 2 stays,
    // yet "0x" counts as the digit 0. The code needs no known name: 28h is accepted although
    // getChassisType has none for it.
    const struct {
        const char* value;
        FruSetResult result;
        BYTE type;
    } cases[] = {
        {"1ff", FruSetResult::Changed, 0xFF}, {"17", FruSetResult::Changed, 0x17},
        {"0x1a", FruSetResult::Changed, 0x1A}, {"  3", FruSetResult::Changed, 0x03},
        {"28", FruSetResult::Changed, 0x28},   {"5q", FruSetResult::Changed, 0x05},
        {"", FruSetResult::Unchanged, 0x02},   {"zz", FruSetResult::Unchanged, 0x02},
        {"0x", FruSetResult::Changed, 0x00},
    };
    for (const auto& c : cases) {
        FruRecords r = emptyRecords();
        const char* message = nullptr;
        EXPECT_EQ(applyFruField(r, FruField::CT, c.value, false, &message), c.result) << c.value;
        EXPECT_EQ(r.chassis.type, c.type) << c.value;
        // The chassis area comes into being only through a real change, so an ignored value does
        // not add one to the image.
        EXPECT_EQ(r.hasChassis, c.result == FruSetResult::Changed ? 1 : 0) << c.value;
    }
}

TEST(FruFields, TextLimits) {
    const std::string s63(63, 'x'), s64(64, 'x'), s32(32, 'y'), s33(33, 'y');
    // Texts hold up to 63 characters. The mid switch lowers this to 32 for the chassis and product
    // fields tried here, while the board fields keep 63: BM takes 63 characters and BS is refused
    // only at 64.
    const struct {
        FruField field;
        const std::string* value;
        bool mid;
        const char* message;  // null: accepted
    } cases[] = {
        {FruField::PM, &s63, false, nullptr},
        {FruField::PM, &s64, false, "Product Manufacturer over 63 characters.\n"},
        {FruField::PV, &s64, false, "Product Vision over 63 characters.\n"},
        {FruField::CS, &s64, false, "Chassis Serial Number over 63 characters.\n"},
        {FruField::BPN, &s64, false, "Board Product Name over 63 characters.\n"},
        {FruField::PN, &s32, true, nullptr},
        {FruField::PN, &s33, true, "Product Name over 32 characters.\n"},
        {FruField::CP, &s33, true, "Chassis Part Number over 32 characters.\n"},
        {FruField::PV, &s33, true, "Product Vision over 32 characters.\n"},
        {FruField::BM, &s63, true, nullptr},
        {FruField::BS, &s64, true, "Board Serial Number over 63 characters.\n"},
    };
    for (const auto& c : cases) {
        FruRecords r = emptyRecords();
        const char* message = nullptr;
        const FruSetResult result = applyFruField(r, c.field, c.value->c_str(), c.mid, &message);
        if (c.message == nullptr) {
            EXPECT_EQ(result, FruSetResult::Changed);
            EXPECT_EQ(fruFieldText(r, c.field), *c.value + "\n");
        } else {
            EXPECT_EQ(result, FruSetResult::TooLong);
            ASSERT_NE(message, nullptr);
            EXPECT_STREQ(message, c.message);
            // A refused text must not leave an empty area behind, so the length is to be checked
            // before a presence flag is set.
            EXPECT_EQ(r.hasChassis + r.hasBoard + r.hasProduct, 0);
        }
    }
}

TEST(FruFields, SettingATextCreatesItsArea) {
    FruRecords r = emptyRecords();
    const char* message = nullptr;
    EXPECT_EQ(applyFruField(r, FruField::PS, "123", false, &message), FruSetResult::Changed);
    EXPECT_EQ(r.hasProduct, 1);
    EXPECT_EQ(r.hasBoard, 0);
    // An empty text is a valid value and creates the board area, unlike an empty chassis type,
    // which changes nothing.
    EXPECT_EQ(applyFruField(r, FruField::BP, "", false, &message), FruSetResult::Changed);
    EXPECT_EQ(r.hasBoard, 1);
    EXPECT_EQ(fruFieldText(r, FruField::BP), "\n");
    // "2010" lacks the other eight digits. The date is refused and the bytes stay zero, so the
    // field reads as the start of 1996.
    EXPECT_EQ(applyFruField(r, FruField::BDT, "2010", false, &message), FruSetResult::BadDate);
    EXPECT_EQ(fruFieldText(r, FruField::BDT), "1996/01/01 00:00:00 (00 00 00)\n");
    EXPECT_EQ(fruFieldText(r, FruField::CT), "02\n");
}

// ---- Builder -------------------------------------------------------------------

TEST(FruBuild, WorkedExampleProductSerial) {
    Parsed p = parse(image({}));
    const char* message = nullptr;
    applyFruField(p.records, FruField::PS, "123", false, &message);
    // The header points to the product area at 1 * 8 and closes with FEh, as 01h + 01h + FEh =
    // 100h. The area holds 01h, its length 2 in units of 8 bytes, a language byte, four empty
    // fields, "123" behind C3h, two more empty fields and C1h. One zero fills it to 16 bytes, and
    // 63h brings its sum to a multiple of 256.
    EXPECT_EQ(build(p.records), (Bytes{0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0xFE, 0x01, 0x02, 0x00, 0xC0,
                                       0xC0, 0xC0, 0xC0, 0xC3, 0x31, 0x32, 0x33, 0xC0, 0xC0, 0xC1, 0x00, 0x63}));
}

TEST(FruBuild, NoAreaIsTheHeaderAlone) {
    // Chassis type 2 alone makes no area; only the presence flags count. FFh completes 01h to
    // 100h.
    EXPECT_EQ(build(emptyRecords()), (Bytes{1, 0, 0, 0, 0, 0, 0, 0xFF}));
}

TEST(FruBuild, AreaSizes) {
    // Board of exactly 16 bytes: no fill, C1h directly before the checksum.
    FruRecords r = emptyRecords();
    r.hasBoard = 1;
    // Six leading bytes, three empty fields, "A" and "BC" with their length bytes, C1h and the
    // checksum make 6 + 3 + 2 + 3 + 1 + 1 = 16.
    std::strcpy(r.board.part, "A");
    std::strcpy(r.board.fru, "BC");
    Bytes b = build(r);
    ASSERT_EQ(b.size(), 24u);
    EXPECT_EQ(b[3], 1);
    EXPECT_EQ(b[9], 0x02);
    EXPECT_EQ(b[22], 0xC1);
    unsigned sum = 0;
    // The bytes of an area, its checksum included, must add up to 0 modulo 256.
    for (std::size_t i = 8; i < 24; ++i) sum += b[i];
    EXPECT_EQ(sum % 256, 0u);

    // Chassis with 1+1 text characters and 6 custom bytes: 15 bytes, one fill.
    r = emptyRecords();
    r.hasChassis = 1;
    std::strcpy(r.chassis.part, "p");
    std::strcpy(r.chassis.serial, "s");
    // The literal is split because a hex escape takes in all hex digits that follow, and a to e
    // are hex digits. Six bytes are copied: the type/length byte and five characters.
    std::memcpy(r.chassis.custom, "\xC5" "abcde", 6);
    r.chassis.custom_len = 6;
    b = build(r);
    ASSERT_EQ(b.size(), 24u);
    // Leaves out the header and the final checksum. The custom bytes go in unchanged between the
    // last fixed field and C1h, and the fill byte comes after the marker.
    EXPECT_EQ(Bytes(b.begin() + 8, b.end() - 1),
              (Bytes{1, 2, 2, 0xC1, 'p', 0xC1, 's', 0xC5, 'a', 'b', 'c', 'd', 'e', 0xC1, 0x00}));
}

TEST(FruBuild, ReordersAreasAndKeepsInternalUseWhole) {
    // Internal use of 16 bytes at 8, product at 4 (32), board at 8 (64), gaps.
    Bytes head = {1, 1, 0, 8, 4, 0, 0, 0};
    head.resize(96, 0);
    for (int i = 8; i < 24; ++i) head[i] = static_cast<BYTE>(i);
    const Bytes product = cat({{1, 2, 0}, text("PM"), Bytes(6, 0xC0), {0xC1}});
    const Bytes boardArea = cat({{1, 2, 0, 1, 2, 3}, text("B"), Bytes(4, 0xC0), {0xC1}});
    std::copy(product.begin(), product.end(), head.begin() + 32);
    std::copy(boardArea.begin(), boardArea.end(), head.begin() + 64);
    const Parsed p = parse(image(head));
    ASSERT_TRUE(p.ok);
    const Bytes b = build(p.records);
    // The internal use area runs up to the next area (the product area at
    // 32): header, internal use (24), board at 32, product at 48.
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 7), (Bytes{1, 1, 0, 4, 6, 0, 0}));
    EXPECT_EQ(Bytes(b.begin() + 8, b.begin() + 32), Bytes(head.begin() + 8, head.begin() + 32));
    EXPECT_EQ(b[32 + 3], 1);
    EXPECT_EQ(b[32 + 6], 0xC1);
    EXPECT_EQ(b[48 + 3], 0xC2);
    EXPECT_EQ(b.size(), 64u);
}

TEST(FruBuild, InternalUseWithNoAreaAfterItIsItsFirstEightBytes) {
    Bytes head = {1, 1, 0, 0, 0, 0, 0, 0xFE};
    for (int i = 0; i < 24; ++i) head.push_back(static_cast<BYTE>(0x40 + i));
    const Parsed p = parse(image(head, 32));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(build(p.records), Bytes(head.begin(), head.begin() + 16));
}

TEST(FruBuild, KeepsTypesOfFieldsNotSetAndReencodesTheOneSet) {
    const Bytes src = image(cat({{1, 0, 0, 0, 1, 3, 0, 0},
                                 {1, 2, 0x19, 0x82, 'a', 'b'}, Bytes(6, 0xC0), {0xC2, 'x', 'y', 0xC1},
                                 {0xC0, 0x82, 0x02, 0x11, 0x22, 0xAB, 0xCD}}));
    // Product area is 3 + 3 + 6 + 3 + 1 = 16 bytes from 8; multi at 24.
    Parsed p = parse(src);
    ASSERT_TRUE(p.ok);
    const Bytes kept = build(p.records);
    EXPECT_EQ(Bytes(kept.begin() + 8, kept.begin() + 14), (Bytes{1, 3, 0x19, 0x82, 'a', 'b'}));
    const char* message = nullptr;
    ASSERT_EQ(applyFruField(p.records, FruField::PM, "ab", false, &message), FruSetResult::Changed);
    const Bytes b = build(p.records);
    EXPECT_EQ(b[10], 0x19);
    EXPECT_EQ(b[11], 0xC2);
    EXPECT_EQ(Bytes(b.begin() + 20, b.begin() + 24), (Bytes{0xC2, 'x', 'y', 0xC1}));
    // Product: 3 + 3 + 6 + 3 + 1 + checksum = 17 bytes -> 24; multi at 32.
    EXPECT_EQ(b[5], 4);
    EXPECT_EQ(Bytes(b.begin() + 32, b.end()), (Bytes{0xC0, 0x82, 0x02, 0x11, 0x22, 0xAB, 0xCD, 0x00}));
    // Building from the rebuilt image gives the same image again.
    const Parsed again = parse(image(b));
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(build(again.records), b);
}

TEST(FruBuild, RecordsThatDoNotFitReportTheLengthTheyNeed) {
    FruRecords r = emptyRecords();
    r.hasMulti = 1;
    r.fru_area_multi_len = kFruMultiMax;
    for (fru_area_multi& m : r.multi) m.rec_len = 255;
    Bytes out(kFruWriteBufferSize, 0xEE);
    EXPECT_GT(buildFruImage(r, out.data()), kFruWriteBufferSize);
}

// ---- Setting one field changes nothing else ------------------------------------

std::string hexBytes(const Bytes& b) {
    std::string out;
    char two[4];
    for (BYTE x : b) {
        std::snprintf(two, sizeof two, "%02X ", x);
        out += two;
    }
    return out;
}

Bytes fromHex(const char* hex) {
    Bytes out;
    for (const char* p = hex; *p != '\0';) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        out.push_back(static_cast<BYTE>(std::stoi(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return out;
}

// Everything of the records a write must keep, field by field, as text: an
// area that is absent shows as such.
std::map<std::string, std::string> view(const FruRecords& r) {
    std::map<std::string, std::string> v;
    auto raw = [](const fru_field_raw& f) {
        return hexBytes(cat({{f.type_len}, Bytes(f.bytes, f.bytes + (f.type_len & 0x3F))}));
    };
    auto custom = [](const char* c, BYTE n) { return hexBytes(Bytes(c, c + n)); };
    v["internal"] = r.hasInternal ? hexBytes(Bytes(r.internal.data, r.internal.data + r.internal.data_len)) : "-";
    if (r.hasChassis) {
        v["CT"] = std::to_string(r.chassis.type);
        v["CP"] = raw(r.chassis.raw[0]);
        v["CS"] = raw(r.chassis.raw[1]);
        v["chassis custom"] = custom(r.chassis.custom, r.chassis.custom_len);
    }
    if (r.hasBoard) {
        v["board lang"] = std::to_string(r.board.lang);
        v["BDT"] = hexBytes(Bytes(r.board.mfg_date_time, r.board.mfg_date_time + 3));
        const char* codes[] = {"BM", "BPN", "BS", "BP", "board fru"};
        for (int i = 0; i < 5; ++i) v[codes[i]] = raw(r.board.raw[i]);
        v["board custom"] = custom(r.board.custom, r.board.custom_len);
    }
    if (r.hasProduct) {
        v["product lang"] = std::to_string(r.product.lang);
        const char* codes[] = {"PM", "PN", "PPM", "PV", "PS", "PAT", "product fru"};
        for (int i = 0; i < 7; ++i) v[codes[i]] = raw(r.product.raw[i]);
        v["product custom"] = custom(r.product.custom, r.product.custom_len);
    }
    if (r.hasMulti) {
        std::string m;
        for (int i = 0; i < r.fru_area_multi_len; ++i) {
            const fru_area_multi& x = r.multi[i];
            m += hexBytes(cat({{x.rec_type_id, x.flag, x.rec_len, x.rec_checksum, x.head_checksum},
                               Bytes(x.data, x.data + x.rec_len)})) + "| ";
        }
        v["multi"] = m;
    }
    return v;
}

// The default board's FRU as the simulated BMC holds it (its first 271
// bytes; unused bytes FFh follow).
const char kDefaultBoardFru[] =
    "01 00 01 06 0D 16 00 D5 01 05 17 D1 4F 52 56 2D 43 48 32 55 2D 31 32 42 2D 52 31 4B 36 CE 43 38 32 39 30 4C"
    "4B 31 32 41 30 31 32 33 C1 00 00 33 01 07 00 DA AA E3 C6 4F 72 76 61 6E 65 C8 4F 52 56 2D 4D 42 32 53 CC 4F"
    "4D 32 32 33 53 36 30 30 31 32 33 CA 4F 52 56 2D 4D 42 32 53 2D 50 C0 C1 00 00 00 00 00 00 00 E2 01 09 00 C6"
    "4F 72 76 61 6E 65 CE 53 59 53 2D 51 31 30 30 41 2D 5A 5A 30 31 CF 53 59 53 2D 51 31 30 30 41 2D 5A 5A 30 31"
    "2B CA 30 31 32 33 34 35 36 37 38 39 CB 53 31 32 33 34 35 36 37 38 39 30 C0 C0 C3 52 30 31 C1 22 01 02 0D 58"
    "98 01 B0 04 74 04 EC 04 78 00 00 00 50 C3 C0 82 47 64 13 7A 5C 00 4F 52 56 2D 4D 42 32 53 20 69 6E 76 65 6E"
    "74 6F 72 79 3A 20 42 49 4F 53 20 32 2E 31 61 2C 20 42 4D 43 20 30 31 2E 30 35 2E 31 31 2C 20 43 50 4C 44 20"
    "30 31 2E 30 32 2E 30 33 2C 20 38 20 73 6C 6F 74 73 3B 00";

// Fixture images: each area present and absent, every type/length form, a
// multi-record area short and over 64 bytes, and the default board's FRU.
std::vector<std::pair<std::string, Bytes>> fixtureImages() {
    const Bytes internal16 = {0x01, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                              0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7};
    // Binary (00b) with zero and line-feed bytes, BCD plus (01b), 6-bit ASCII
    // (10b), Latin-1 with a zero inside, an empty one, and plain text.
    const Bytes chassisBody = cat({{0x17}, {0x03, 0x00, 0xFF, 0x0A}, {0x45, 0x12, 0x34, 0x56, 0x78, 0x9A},
                                   {0xC2, 'c', 'u', 0xC1}});
    const Bytes boardBody = cat({{0x19, 0xDA, 0xAA, 0xE3}, {0x83, 0x29, 0xDC, 0xA6}, {0xC5, 'A', 'B', 0, 'C', 'D'},
                                 {0xC0}, text("BPART"), {0x01, 0x7F}, {0xC1}});
    const Bytes productBody = cat({{0x27}, text("Orvane"), {0xC0}, {0x44, 0x01, 0x23, 0x45, 0x67}, text("v1"),
                                   {0x82, 0x21, 0x43}, text("TAG"), text("F.ID"), {0xC1}});
    auto area = [](const Bytes& body) {
        Bytes a = cat({{1, 0}, body});
        a.push_back(0);  // room for the checksum
        while (a.size() % 8 != 0) a.insert(a.end() - 1, 0x00);
        a[1] = static_cast<BYTE>(a.size() / 8);
        unsigned sum = 0;
        for (std::size_t i = 0; i + 1 < a.size(); ++i) sum += a[i];
        a.back() = static_cast<BYTE>(-sum);
        return a;
    };
    Bytes longData(100);
    for (std::size_t i = 0; i < longData.size(); ++i) longData[i] = static_cast<BYTE>(i * 7);
    const Bytes multiShort = {0x00, 0x82, 3, 0x00, 0x00, 'a', 'b', 'c'};
    const Bytes multiLong = cat({{0x01, 0x02, 4, 0, 0, 1, 2, 3, 4}, {0xC0, 0x82, 100, 0, 0}, longData});

    std::vector<std::pair<std::string, Bytes>> out;
    for (int mask = 0; mask < 32; ++mask) {
        const bool hasInt = mask & 1, hasCh = mask & 2, hasBd = mask & 4, hasPr = mask & 8, hasMu = mask & 16;
        const Bytes parts[5] = {hasInt ? internal16 : Bytes{}, hasCh ? area(chassisBody) : Bytes{},
                                hasBd ? area(boardBody) : Bytes{}, hasPr ? area(productBody) : Bytes{},
                                hasMu ? (mask & 1 ? multiLong : multiShort) : Bytes{}};
        Bytes img(8, 0);
        img[0] = 1;
        for (int i = 0; i < 5; ++i) {
            if (parts[i].empty()) continue;
            img[1 + i] = static_cast<BYTE>(img.size() / 8);
            img.insert(img.end(), parts[i].begin(), parts[i].end());
            while (i < 4 && img.size() % 8 != 0) img.push_back(0);
        }
        unsigned sum = 0;
        for (int i = 0; i < 7; ++i) sum += img[i];
        img[7] = static_cast<BYTE>(-sum);
        out.push_back({"areas " + std::to_string(mask), img});
    }
    out.push_back({"default board", fromHex(kDefaultBoardFru)});
    return out;
}

TEST(FruSetOneField, EveryOtherFieldAndAreaComesBackUnchanged) {
    const struct {
        FruField field;
        const char* value;
    } sets[] = {
        {FruField::CT, "1d"},  {FruField::CP, "new-cp"}, {FruField::CS, ""},       {FruField::BDT, "202001020304"},
        {FruField::BM, "M2"},  {FruField::BPN, "N2"},    {FruField::BS, "S2"},     {FruField::BP, "P2"},
        {FruField::PM, "PM2"}, {FruField::PN, "PN2"},    {FruField::PPM, "PPM2"},  {FruField::PV, "PV2"},
        {FruField::PS, "PS2"}, {FruField::PAT, "PAT2"},
    };
    const char* codes[] = {"CT", "CP", "CS", "BDT", "BM", "BPN", "BS", "BP", "PM", "PN", "PPM", "PV", "PS", "PAT"};
    for (const auto& [name, img] : fixtureImages()) {
        const Parsed before = parse(image(img));
        ASSERT_TRUE(before.ok) << name;
        const auto kept = view(before.records);
        for (const auto& set : sets) {
            const std::string code = codes[static_cast<int>(set.field)];
            Parsed p = parse(image(img));
            const char* message = nullptr;
            ASSERT_EQ(applyFruField(p.records, set.field, set.value, false, &message), FruSetResult::Changed);
            const Bytes rebuilt = build(p.records);
            const Parsed after = parse(image(rebuilt));
            ASSERT_TRUE(after.ok) << name << " " << code;
            EXPECT_EQ(fruFieldText(after.records, set.field), fruFieldText(p.records, set.field)) << name << " " << code;
            auto got = view(after.records);
            for (const auto& [key, value] : kept) {
                if (key == code) continue;
                EXPECT_EQ(got[key], value) << name << ": setting " << code << " changed " << key;
            }
        }
    }
}

// ---- Text backup ---------------------------------------------------------------

const Bytes kWorkedImage = {0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0xFE, 0x01, 0x02, 0x00, 0xC0,
                            0xC0, 0xC0, 0xC0, 0xC3, 0x31, 0x32, 0x33, 0xC0, 0xC0, 0xC1, 0x00, 0x63};
// Each byte has its own line in hexadecimal below the name of its section. The characters of a
// field go on one quoted line after their length byte, so C3 is followed by '123'.
const char kWorkedText[] =
    "__Common\n\t01\n\t00\n\t00\n\t00\n\t01\n\t00\n\t00\n\tFE\n"
    "__Product\n\t01\n\t02\n\t00\n\tC0\n\tC0\n\tC0\n\tC0\n\tC3\n\t'123'\n\tC0\n\tC0\n\tC1\n\t00\n\t63\n";

TEST(FruText, WorkedExampleBothWays) {
    std::string out;
    // The image is padded to its full size, but only the first 24 bytes are announced, so the text
    // must end with the area.
    ASSERT_TRUE(fruImageToText(image(kWorkedImage).data(), 24, out));
    EXPECT_EQ(out, kWorkedText);
    BYTE buffer[kFruWriteBufferSize] = {};
    std::size_t length = 0;
    // Starts out true so that the test sees the flag being cleared, not just left alone.
    bool overflow = true;
    ASSERT_TRUE(fruTextToImage(kWorkedText, buffer, sizeof buffer, &length, &overflow));
    EXPECT_FALSE(overflow);
    EXPECT_EQ(Bytes(buffer, buffer + length), kWorkedImage);
}

TEST(FruText, BadFirstByteWritesNothing) {
    std::string out = "stale";
    EXPECT_FALSE(fruImageToText(image({0x02}).data(), 256, out));
    // A refusal also empties the output, so older text in the string cannot be mistaken for the
    // result.
    EXPECT_EQ(out, "");
}

TEST(FruText, AllSectionsRoundTrip) {
    FruRecords r = emptyRecords();
    r.hasInternal = r.hasChassis = r.hasBoard = r.hasProduct = r.hasMulti = 1;
    for (int i = 0; i < 8; ++i) r.internal.useData[i] = static_cast<BYTE>(0xA0 + i);
    r.chassis.type = 0x17;
    std::strcpy(r.chassis.part, std::string(63, 'c').c_str());
    // Starts with the two underscores of a section title. The restore has to see that it stands in
    // quotes and belongs to the data.
    std::strcpy(r.chassis.serial, "__not a title");
    r.board.mfg_date_time[0] = 0x90;
    std::strcpy(r.board.mfg, "Orvane");
    // The apostrophe is the character that also delimits texts, so the reader may not stop at the
    // first one it meets.
    std::strcpy(r.product.name, "it's");
    // C2h announces the two characters after it. O is not a hex digit, so the escape ends by
    // itself and three bytes are copied, matching custom_len.
    std::memcpy(r.product.custom, "\xC2OK", 3);
    r.product.custom_len = 3;
    r.fru_area_multi_len = 2;
    // The values are type, flag, data length, two checksum bytes and data. Only the second record
    // has the 80h bit, which ends the list on reading.
    r.multi[0] = {0x00, 0x02, 3, 0x11, 0x22, {'a', 'b', 'c'}};
    r.multi[1] = {0x01, 0x82, 1, 0x33, 0x44, {'z'}};
    const Bytes img = build(r);
    std::string out;
    ASSERT_TRUE(fruImageToText(image(img).data(), img.size(), out));
    EXPECT_NE(out.find("__Internal\n\tA0\n"), std::string::npos);
    EXPECT_NE(out.find("\t'" + std::string(63, 'c') + "'\n"), std::string::npos);
    EXPECT_NE(out.find("__Multi\n\t00\n\t02\n\t03\n"), std::string::npos);
    BYTE buffer[kFruWriteBufferSize] = {};
    std::size_t length = 0;
    bool overflow = false;
    ASSERT_TRUE(fruTextToImage(out, buffer, sizeof buffer, &length, &overflow));
    // The multi-record area's closing 00h byte is not part of any record.
    EXPECT_EQ(Bytes(buffer, buffer + length), Bytes(img.begin(), img.end() - 1));
}

TEST(FruText, RestoreLines) {
    const struct {
        const char* what;
        const char* text;
        bool ok;
        Bytes bytes;
    } cases[] = {
        {"no final newline", "__Common\n\t01\n\tfe", true, {0x01, 0xFE}},
        {"blank lines and titles skipped", "\n__X\n\n  7\n", true, {0x07}},
        {"text without final newline", "\t'ab'", true, {'a', 'b'}},
        {"empty text", "\t''\n", true, {}},
        {"low 8 bits of a long number", "\t1234\n", true, {0x34}},
        {"a 0x prefix belongs to the number", "\t0x1F\n\t0X2a\n\t0x\n", true, {0x1F, 0x2A, 0x00}},
        {"line without a number", "\t01\nzz\n", false, {}},
        {"CRLF line ends", "__Common\r\n\t01\r\n\t'ab'\r\n\r\n", true, {0x01, 'a', 'b'}},
        {"text line too short for its apostrophes", "\t01\n\t'\n", false, {}},
        {"text line without its closing apostrophe", "\t'ab\n", false, {}},
        {"text line without its opening apostrophe", "\tab'\n", false, {}},
    };
    for (const auto& c : cases) {
        BYTE buffer[16] = {};
        std::size_t length = 99;
        bool overflow = false;
        EXPECT_EQ(fruTextToImage(c.text, buffer, sizeof buffer, &length, &overflow), c.ok) << c.what;
        EXPECT_FALSE(overflow) << c.what;
        if (c.ok) {
            EXPECT_EQ(Bytes(buffer, buffer + length), c.bytes) << c.what;
        }
    }
    BYTE small[2] = {};
    std::size_t length = 0;
    bool overflow = false;
    EXPECT_FALSE(fruTextToImage("\t01\n\t02\n\t03\n", small, sizeof small, &length, &overflow));
    EXPECT_TRUE(overflow);
    std::size_t badLine = 0;
    EXPECT_FALSE(fruTextToImage("__Common\n\n\t01\n\t'x\n", small, sizeof small, &length, &overflow, &badLine));
    EXPECT_FALSE(overflow);
    EXPECT_EQ(badLine, 4u);
}

// The restore reader hands the parser every byte of the file: a file longer
// than one read, with both kinds of line end, restores all of its lines.
TEST(FruText, RestoreFileIsReadWhole) {
    char name[] = "/tmp/varnolt-frutext-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    std::string text = "__Common\r\n";
    Bytes expected;
    for (int i = 0; i < 2000; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "\t%02X%s", i & 0xFF, i % 3 == 0 ? "\r\n" : "\n");
        text += line;
        expected.push_back(static_cast<BYTE>(i & 0xFF));
    }
    ASSERT_GT(text.size(), 2 * 4096u);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    const int status = loadFRUfromTextFile(name);
    std::remove(name);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(Bytes(fruWriteBuffer, fruWriteBuffer + fruWriteBufferLength), expected);
}

// What tbackup may write: a text backup that restores exactly the image.
TEST(FruText, HoldsOnlyImagesItRestoresExactly) {
    auto holds = [](const Bytes& img) {
        std::string text;
        const Bytes full = image(img);
        return fruImageToText(full.data(), img.size(), text) && fruTextHoldsImage(full.data(), img.size(), text);
    };
    const Bytes product = {0x01, 0x02, 0x00, 0xC0, 0xC0, 0xC0, 0xC0, 0xC3, 0x31, 0x32, 0x33, 0xC0, 0xC0, 0xC1, 0x00};
    auto withSerialByte = [&](BYTE b) {
        Bytes img = cat({{1, 0, 0, 0, 1, 0, 0, 0xFE}, product, {0x00}});
        img[8 + 9] = b;
        return img;
    };
    EXPECT_TRUE(holds(kWorkedImage));
    EXPECT_TRUE(holds(fromHex(kDefaultBoardFru)));
    // Bytes after the last area are not part of the backup.
    EXPECT_TRUE(holds(cat({kWorkedImage, Bytes(8, 0xFF)})));
    const struct {
        const char* what;
        Bytes img;
    } refused[] = {
        {"a line feed in a field", withSerialByte(0x0A)},
        {"a carriage return in a field", withSerialByte(0x0D)},
        {"a zero byte in a field", withSerialByte(0x00)},
        {"a gap before the product area", cat({{1, 0, 0, 0, 2, 0, 0, 0xFD}, Bytes(8, 0), product, {0x00}})},
        {"a 16-byte internal use area",
         cat({{1, 1, 3, 0, 0, 0, 0, 0xFB}, Bytes(16, 0x01), {1, 1, 0x17, 0xC0, 0xC0, 0xC1, 0, 0x26}})},
        {"an area whose fields run past its length", cat({{1, 0, 0, 0, 1, 0, 0, 0xFE}, {1, 1, 0, 0xC8}, Bytes(12, 'x')})},
    };
    for (const auto& c : refused) EXPECT_FALSE(holds(c.img)) << c.what;
}

TEST(FruRestoreCheck, DamagedImages) {
    Bytes multi = fromHex(kDefaultBoardFru);
    multi[200] ^= 0x20;
    Bytes multiHeader = fromHex(kDefaultBoardFru);
    multiHeader[176 + 4] ^= 0x01;
    const struct {
        const char* what;
        Bytes img;
        const char* problem;
    } cases[] = {
        {"empty: writes nothing", {}, ""},
        {"the worked image", kWorkedImage, ""},
        {"the default board", fromHex(kDefaultBoardFru), ""},
        {"a header alone", {1, 0, 0, 0, 0, 0, 0, 0xFF}, ""},
        {"shorter than a header", {1, 0, 0, 0, 0, 0, 0xFF}, "the file is shorter than the common header"},
        {"header checksum", {1, 0, 0, 0, 0, 0, 0, 0xFE}, "common header checksum error"},
        {"internal use beyond", {1, 1, 0, 0, 0, 0, 0, 0xFE}, "internal use area beyond the end of the file"},
        {"area cut", Bytes(kWorkedImage.begin(), kWorkedImage.end() - 1), "product area beyond the end of the file"},
        {"area length 0", {1, 0, 1, 0, 0, 0, 0, 0xFE, 1, 0}, "chassis area beyond the end of the file"},
        {"area checksum", cat({Bytes(kWorkedImage.begin(), kWorkedImage.end() - 1), {0x64}}),
         "product area checksum error"},
        {"multi-record data", multi, "multi-record 2 checksum error"},
        {"multi-record header", multiHeader, "multi-record 1 checksum error"},
        {"multi-records without an end", {1, 0, 0, 0, 0, 1, 0, 0xFE, 0xC0, 0x02, 0, 0, 0x3E},
         "multi-record area beyond the end of the file"},
    };
    for (const auto& c : cases) EXPECT_EQ(fruImageProblem(c.img.data(), c.img.size()), c.problem) << c.what;
}

}  // namespace

namespace {

// ---- Board-version variant of the board custom bytes ----------------------------

TEST(FruBoardCustom, DecodeEncodeAndList) {
    // Version "1.2", BMAC present, DMAC1 absent, DMAC2 present, rest absent.
    Bytes custom = cat({text("1.2"), {0xC6, 0x00, 0x25, 0x90, 0xAB, 0xCD, 0xEF}, {0xC0},
                        {0xC6, 0x3C, 0xEC, 0xEF, 0x01, 0x02, 0x03}});
    // Starts at 3 because the first three places are filled above; the rest are marked absent.
    for (int i = 3; i < kBoardMacRecords; ++i) custom.push_back(0xC0);
    fru1_board_cust record;
    ASSERT_TRUE(parseFRU1BoardCustomFields(reinterpret_cast<const char*>(custom.data()), custom.size(), &record));
    EXPECT_STREQ(record.version, "1.2");
    EXPECT_TRUE(record.bMACisExist);
    EXPECT_FALSE(record.dMAC1isExist);
    EXPECT_TRUE(record.dMAC2isExist);
    EXPECT_EQ(record.dMAC2[5], 0x03);
    // Absent addresses get no line in the listing.
    EXPECT_EQ(boardCustomListing(record),
              "Board Version (BV)              = 1.2\n"
              "BMC MAC Address (BMAC)          = 00:25:90:AB:CD:EF\n"
              "Data NIC-2 MAC Address (DMAC2)  = 3C:EC:EF:01:02:03\n");
    // Code -1 stands for the version, and the codes from 0 up for the places of the addresses. The
    // lookup ignores case and answers -2 for an unknown code, so -1 cannot be mistaken for a
    // failure.
    EXPECT_EQ(boardCustomFieldText(record, true, -1), "1.2\n");
    EXPECT_EQ(boardCustomFieldText(record, true, findBoardCustomCode("dmac2")), "3C:EC:EF:01:02:03\n");
    EXPECT_EQ(boardCustomFieldText(record, true, findBoardCustomCode("DMAC1")), "\n");
    // With the switch off, an absent address gives an empty string; with it on, as in the line
    // before, a lone line feed.
    EXPECT_EQ(boardCustomFieldText(record, false, findBoardCustomCode("DMAC1")), "");
    EXPECT_EQ(findBoardCustomCode("SMAC6"), 12);
    EXPECT_EQ(findBoardCustomCode("SMAC7"), -2);

    char rebuilt[kFruCustomSize];
    BYTE length = 0;
    ASSERT_TRUE(buildFRU1BoardCustomFields(record, rebuilt, &length));
    // Encoding the decoded record gives the same bytes again, including a C0h for each absent
    // address.
    EXPECT_EQ(Bytes(rebuilt, rebuilt + length), custom);
}

TEST(FruBoardCustom, VersionAloneHasNoRecords) {
    const Bytes custom = text("V1");
    fru1_board_cust record;
    // False means here that no address records follow the version, not that the data is useless:
    // the record can still be built back, and the builder then adds no C0h places.
    EXPECT_FALSE(parseFRU1BoardCustomFields(reinterpret_cast<const char*>(custom.data()), custom.size(), &record));
    char rebuilt[kFruCustomSize];
    BYTE length = 0;
    ASSERT_TRUE(buildFRU1BoardCustomFields(record, rebuilt, &length));
    EXPECT_EQ(Bytes(rebuilt, rebuilt + length), custom);
}

TEST(FruBoardCustom, SettingCodes) {
    FruRecords r = emptyRecords();
    // The version may have 10 characters and this one has 11. Neither this refusal nor the bad
    // address below may create a board area or store a part of the value.
    EXPECT_EQ(applyBoardCustomField(r, -1, "12345678901"), BoardCustomSet::TooLong);
    EXPECT_EQ(r.hasBoard, 0);
    EXPECT_EQ(applyBoardCustomField(r, 0, "00:25:90:zz:00:01"), BoardCustomSet::BadMac);
    EXPECT_EQ(applyBoardCustomField(r, -1, "1234567890"), BoardCustomSet::Changed);
    EXPECT_EQ(r.hasBoard, 1);
    EXPECT_EQ(Bytes(r.board.custom, r.board.custom + r.board.custom_len), text("1234567890"));
    EXPECT_EQ(applyBoardCustomField(r, 12, "00:25:90:AB:CD:EF"), BoardCustomSet::Changed);
    // The version takes 11 bytes with its length byte. Setting address 12 on a version without
    // records marks the twelve places before it as absent with one C0h each, then adds C6h and six
    // bytes. C6h is therefore at 11 + 12 = 23 and the last address byte at 29.
    ASSERT_EQ(r.board.custom_len, 11 + 12 + 7);
    EXPECT_EQ(static_cast<BYTE>(r.board.custom[11]), 0xC0);
    EXPECT_EQ(static_cast<BYTE>(r.board.custom[23]), 0xC6);
    EXPECT_EQ(static_cast<BYTE>(r.board.custom[29]), 0xEF);
}

TEST(FruBoardCustom, ListedAfterTheBoardPartInTheVariant) {
    // Five empty fields are followed by the custom part: version "B1" and a single address. The
    // other places are simply not there, and the listing must cope with that.
    const Bytes img = image(cat({{1, 0, 0, 1, 0, 0, 0, 0xFE}, {1, 4, 0, 0, 0, 0}, Bytes(5, 0xC0), text("B1"),
                                 {0xC6, 1, 2, 3, 4, 5, 6}, {0xC1}}));
    Parsed plain{};
    // Without the extra switch the same image parses as well, but its custom bytes are not taken
    // apart for the listing.
    ASSERT_TRUE(parseFruImage(img.data(), img.size(), true, plain.records, plain.listing));
    EXPECT_EQ(plain.listing.find("Board Version"), std::string::npos);
    Parsed variant{};
    ASSERT_TRUE(parseFruImage(img.data(), img.size(), true, variant.records, variant.listing, true, false));
    EXPECT_NE(variant.listing.find("Board Part Number (BP)          = \n"
                                   "Board Version (BV)              = B1\n"
                                   "BMC MAC Address (BMAC)          = 01:02:03:04:05:06\n"),
              std::string::npos);
}

}  // namespace

namespace {

TEST(FruBoardCustom, MacAddressesOfTheFirstMultiRecord) {
    const std::string macs = "AABBCCDDEEFF112233445566";
    // The record at byte 8 has 5 header bytes and 28 of data: four filler characters, which are
    // skipped, and two addresses of 12 digits each.
    Bytes img = {1, 0, 0, 0, 0, 1, 0, 0, 0xC0, 0x82, 28, 0, 0, 'x', 'x', 'x', 'x'};
    img.insert(img.end(), macs.begin(), macs.end());
    Parsed p{};
    ASSERT_TRUE(parseFruImage(image(img).data(), kFruImageSize, true, p.records, p.listing, false, true));
    // The 34 blanks are the width of the label column and its equals sign, so the second address
    // stands right below the first.
    EXPECT_EQ(p.listing, "MAC Addresses                   = AA:BB:CC:DD:EE:FF\n" + std::string(34, ' ') +
                             "11:22:33:44:55:66\n");
}

}  // namespace
