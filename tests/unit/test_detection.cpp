// GUID classifiers and the platform predicates that read the platform code.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "generic_util.h"

namespace {

using Guid = std::array<BYTE, 16>;
using Classifier = BYTE (*)(const BYTE*);

// A GUID whose first bytes are the given characters, the rest filler bytes
// that no classifier reads.
Guid familyGuid(const char* prefix) {
    Guid guid{};
    guid.fill(0xA5);
    // strlen leaves out the terminator, so the byte after the prefix stays A5h. A prefix may have
    // at most 16 characters.
    std::memcpy(guid.data(), prefix, std::strlen(prefix));
    return guid;
}

// For GUIDs recognised by raw byte values instead of text. The list may hold at most 16 values,
// since the index is not checked; the rest stays 11h.
Guid byteGuid(std::initializer_list<BYTE> bytes) {
    Guid guid{};
    guid.fill(0x11);
    std::size_t i = 0;
    for (BYTE b : bytes) guid[i++] = b;
    return guid;
}

// One row of the cross table: the expected answer of each classifier for the same GUID, in the
// order in which the test below calls them.
struct ClassifierRow {
    const char* name;
    Guid guid;
    BYTE osa, peppercon, ami, renesas, openbmc, aten;
};

// Expected when a classifier does not recognise the GUID.
constexpr BYTE U = kVersionUnknown;
// Expected from the ATEN fallback for families beyond its table. It reads bytes 3 and 2 as a hex
// number, where 0Fh is refused and 10h accepted, then bytes 1 and 0, where 3Ah is refused and 3Bh
// accepted. E301RO reads 10h and 3Eh and gives FFh; 6201RO reads 10h and 26h and stays unknown.
constexpr BYTE F = 0xFF;

// Every classifier on every GUID: one recognises it (or none), the others say 79h.
const ClassifierRow kRows[] = {
    {"OSA pattern", byteGuid({0x20, 0x00, 0x0E, 0x40, 0x02, 0x7F, 0x78, 0x08}), 3, U, U, U, U, U},
    {"OSA pattern, byte 7 differs", byteGuid({0x20, 0x00, 0x0E, 0x40, 0x02, 0x7F, 0x78, 0x09}),
     U, U, U, U, U, U},
    {"Peppercon pattern", byteGuid({0x02, 0x00, 0x00, 0xFF, 0xFE, 0x00}), U, 4, U, U, U, U},
    {"Peppercon pattern, byte 5 not 0", byteGuid({0x02, 0x00, 0x00, 0xFF, 0xFE, 0x01}), U, U, U,
     U, U, U},
    // Peppercon family form; the ATEN fallback reads "10" then a member below 3Bh.
    {"0001RO", familyGuid("0001RO"), U, 5, U, U, U, U},
    {"1001RO", familyGuid("1001RO"), U, 6, U, U, U, U},
    {"2001RO", familyGuid("2001RO"), U, 9, U, U, U, U},
    {"3001RO", familyGuid("3001RO"), U, 7, U, U, U, U},
    {"8001RO", familyGuid("8001RO"), U, 8, U, U, U, U},
    {"4001RO", familyGuid("4001RO"), U, U, 10, U, U, U},
    {"5001RO", familyGuid("5001RO"), U, U, 10, U, U, U},
    {"6001RO", familyGuid("6001RO"), U, U, 11, U, U, U},
    {"9001RO", familyGuid("9001RO"), U, U, 12, U, U, U},
    {"D001RO", familyGuid("D001RO"), U, U, 17, U, U, U},
    {"A001RO", familyGuid("A001RO"), U, U, U, 13, U, U},
    {"B001RO", familyGuid("B001RO"), U, U, U, 14, U, U},
    // ATEN table: the first and last cell of each row and the cells out of order.
    {"7001RO", familyGuid("7001RO"), U, U, U, U, U, 15},
    {"C001RO", familyGuid("C001RO"), U, U, U, U, U, 16},
    {"E001RO", familyGuid("E001RO"), U, U, U, U, U, 18},
    {"F001RO", familyGuid("F001RO"), U, U, U, U, U, 19},
    {"0101RO", familyGuid("0101RO"), U, U, U, U, U, 20},
    {"5101RO", familyGuid("5101RO"), U, U, U, U, U, 25},
    {"6101RO", familyGuid("6101RO"), U, U, U, U, U, 28},
    {"7101RO", familyGuid("7101RO"), U, U, U, U, U, 29},
    {"8101RO", familyGuid("8101RO"), U, U, U, U, U, 26},
    {"9101RO", familyGuid("9101RO"), U, U, U, U, U, 27},
    {"A101RO", familyGuid("A101RO"), U, U, U, U, U, 30},
    {"F101RO", familyGuid("F101RO"), U, U, U, U, U, 35},
    {"0201RO", familyGuid("0201RO"), U, U, U, U, U, 36},
    {"5201RO", familyGuid("5201RO"), U, U, U, U, U, 41},
    {"6202RO", familyGuid("6202RO"), U, U, U, U, U, 42},
    // Not in the table: "10" then "26" (38), below 3Bh.
    {"6201RO", familyGuid("6201RO"), U, U, U, U, U, U},
    {"7201RO", familyGuid("7201RO"), U, U, U, U, U, 43},
    {"F201RO", familyGuid("F201RO"), U, U, U, U, U, 51},
    {"0301RO", familyGuid("0301RO"), U, U, U, U, U, 52},
    {"D301RO", familyGuid("D301RO"), U, U, U, U, U, 65},
    // Empty cells of rows 3 and 4 fall back to the version number: 3Eh and 40h.
    {"E301RO", familyGuid("E301RO"), U, U, U, U, U, F},
    {"0401RO", familyGuid("0401RO"), U, U, U, U, U, F},
    {"1401RO", familyGuid("1401RO"), U, U, U, U, U, 66},
    {"8401RO", familyGuid("8401RO"), U, U, U, U, 73, 73},
    {"9401RO", familyGuid("9401RO"), U, U, U, U, U, 88},
    {"A401RO", familyGuid("A401RO"), U, U, U, U, U, 74},
    {"F401RO", familyGuid("F401RO"), U, U, U, U, U, 79},
    {"0501RO", familyGuid("0501RO"), U, U, U, U, U, 80},
    {"7501RO", familyGuid("7501RO"), U, U, U, U, 87, 87},
    {"8501RO", familyGuid("8501RO"), U, U, U, U, U, 89},
    {"9501RO", familyGuid("9501RO"), U, U, U, U, U, 90},
    {"F501RO", familyGuid("F501RO"), U, U, U, U, 96, 96},
    {"0601RO", familyGuid("0601RO"), U, U, U, U, 97, 97},
    {"F601RO", familyGuid("F601RO"), U, U, U, U, U, 112},
    {"0701RO", familyGuid("0701RO"), U, U, U, U, U, 113},
    {"2701RO", familyGuid("2701RO"), U, U, U, U, 115, 115},
    {"3701RO", familyGuid("3701RO"), U, U, U, U, U, 116},
    // Past the end of row 7 and below the table: the version fallback.
    {"4701RO", familyGuid("4701RO"), U, U, U, U, U, F},
    {"0801RO", familyGuid("0801RO"), U, U, U, U, U, F},
    // The fallback's two steps at their edges.
    {"bytes 3,2 read 0Fh", familyGuid("77F0RO"), U, U, U, U, U, U},
    {"bytes 3,2 read 10h, 1,0 read 3Ah", familyGuid("A301XX"), U, U, U, U, U, U},
    {"bytes 3,2 read 10h, 1,0 read 3Bh", familyGuid("B301XX"), U, U, U, U, U, F},
    {"reading stops at a non-digit", familyGuid("Z901RO"), U, U, U, U, U, U},
    {"byte pattern of another vendor", byteGuid({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}), U, U, U, U,
     U, U},
    {"lower-case hex is no table prefix", familyGuid("c001RO"), U, U, U, U, U, U},
};

// The family prefix is read in reverse: the second character picks the table row and the first the
// cell, so 8401RO is cell 8 of row 4, code 73. Codes do not simply count up along a row: 5101RO is
// 25, 6101RO is 28 and 8101RO is 26, so they cannot be computed from the prefix.
TEST(GuidClassifiers, EachClassifierOnEachGuid) {
    for (const ClassifierRow& row : kRows) {
        SCOPED_TRACE(row.name);
        const BYTE* g = row.guid.data();
        // All six run on every GUID, so a pattern that grows too wide shows up in another column.
        // Where OpenBMC and ATEN both recognise a GUID, such as 8401RO, they must agree on the
        // code.
        EXPECT_EQ(isOSAGUID(g), row.osa);
        EXPECT_EQ(isPepperconGUID(g), row.peppercon);
        EXPECT_EQ(isAMIGUID(g), row.ami);
        EXPECT_EQ(isRenesasATENGUID(g), row.renesas);
        EXPECT_EQ(isOpenBMCGUID(g), row.openbmc);
        EXPECT_EQ(isATENGUID(g), row.aten);
    }
}

// The 17 OpenBMC prefixes, each giving the code that the ATEN table gives.
TEST(GuidClassifiers, OpenBmcPrefixesMatchAtenCodes) {
    const struct {
        const char* prefix;
        BYTE code;
    } openbmc[] = {{"6401RO", 71},  {"7401RO", 72},  {"8401RO", 73},  {"7501RO", 87},
                   {"B501RO", 92},  {"C501RO", 93},  {"F501RO", 96},  {"0601RO", 97},
                   {"3601RO", 100}, {"5601RO", 102}, {"6601RO", 103}, {"8601RO", 105},
                   {"9601RO", 106}, {"B601RO", 108}, {"C601RO", 109}, {"E601RO", 111},
                   {"2701RO", 115}};
    for (const auto& row : openbmc) {
        SCOPED_TRACE(row.prefix);
        const Guid guid = familyGuid(row.prefix);
        EXPECT_EQ(isOpenBMCGUID(guid.data()), row.code);
        EXPECT_EQ(isATENGUID(guid.data()), row.code);
        // isOpenBMC reads the global code, not the GUID. Storing each code here checks that the
        // predicate agrees with the classifier.
        version = row.code;
        EXPECT_TRUE(isOpenBMC());
    }
    // Their neighbours in the table are ATEN only.
    for (const char* prefix : {"5401RO", "A501RO", "4601RO", "1701RO"}) {
        SCOPED_TRACE(prefix);
        const Guid guid = familyGuid(prefix);
        EXPECT_EQ(isOpenBMCGUID(guid.data()), kVersionUnknown);
        // These prefixes must still have an ATEN code; otherwise the unknown result above would
        // say nothing about the OpenBMC list.
        EXPECT_NE(isATENGUID(guid.data()), kVersionUnknown);
        // Uses the neighbour's own code, so the predicate is tried on values close to the ones it
        // accepts.
        version = isATENGUID(guid.data());
        EXPECT_FALSE(isOpenBMC());
    }
}

TEST(PlatformPredicates, ReadTheCode) {
    // The rows stand at the edges of each predicate. checkLatestGUID turns on at 26 and off again
    // at 117, yet FFh, the code for a family beyond the table, counts as latest while 79h does
    // not. isYn7Yn8 is narrower than isOpenBMC: 71, 72 and 87 satisfy both, 73 and 115 only the
    // latter.
    const struct {
        BYTE code;
        bool latest, openbmc, yn7yn8;
    } rows[] = {
        {2, false, false, false},     {25, false, false, false},  {26, true, false, false},
        {70, true, false, false},     {71, true, true, true},     {72, true, true, true},
        {73, true, true, false},      {87, true, true, true},     {88, true, false, false},
        {115, true, true, false},     {116, true, false, false},  {117, false, false, false},
        {0x79, false, false, false},  {0xFF, true, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.code));
        // Writing the code directly takes the place of detection, so the predicates need no GUID
        // here.
        version = row.code;
        // Comparing with 0 accepts any nonzero return value as true.
        EXPECT_EQ(checkLatestGUID() != 0, row.latest);
        EXPECT_EQ(isOpenBMC() != 0, row.openbmc);
        EXPECT_EQ(isYn7Yn8() != 0, row.yn7yn8);
    }
}

}  // namespace
