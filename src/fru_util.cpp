// FRU inventory: the requests to the BMC's FRU device, the write lock, the
// FRU version and the SBB mid-plane requests, and the unit's globals.
#include "fru_util.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "generic_util.h"
#include "varnolt.h"

// Talks to the BMC's FRU device over IPMI and keeps one process-wide set of parsed records. The
// inventory request comes first: it loads the command codes and the device size that reading and
// writing rely on. Image bytes read in segments pass through parseFRUData into fruRecords, the
// field functions work on those records in memory, and writeFRU builds an image from them and
// sends it in chunks. Request functions return a completion code, 0 for success, but an oversized
// image or an unusable inventory or version reply ends the process.
BOOL isMidFRU = 0, vrxFlag = 0;
BYTE fruFlag = 0;

// The names below are references into this one object, so a change made through board or hasBoard
// is what parseFRUData, writeFRU and the field functions see. It starts zeroed, with no area
// marked as present.
FruRecords fruRecords{};
fru_area_internal& internal = fruRecords.internal;
fru_area_chassis& chassis = fruRecords.chassis;
fru_area_board& board = fruRecords.board;
fru_area_product& product = fruRecords.product;
fru_area_multi (&multi)[kFruMultiMax] = fruRecords.multi;
int& fru_area_multi_len = fruRecords.fru_area_multi_len;
char& hasInternal = fruRecords.hasInternal;
char& hasChassis = fruRecords.hasChassis;
char& hasBoard = fruRecords.hasBoard;
char& hasProduct = fruRecords.hasProduct;
char& hasMulti = fruRecords.hasMulti;

BYTE fruInventoryAreaInfo[3] = {0, 0, 0};
BYTE fruData[kFruImageSize] = {};
int fruDataLength = 0;
BYTE fruWriteBuffer[kFruWriteBufferSize] = {};
std::size_t fruWriteBufferLength = 0;
BYTE fruNetFu = 0, fruGetInventoryCmd = 0, fruReadFRUCmd = 0, fruWriteFRUCmd = 0;
// Indexed by the constants of namespace fruerr, so the order must follow them: entry 2 belongs to
// kLock.
const char* const fruErrorMessage[5] = {"Unlock FRU error", "Write FRU error", "Lock FRU error",
                                        "FRU data", "FRU inventory area"};
int frumDefaultSize = 0;
BYTE fruVer[2] = {0, 0};

namespace {

constexpr BYTE kCmdFruLock = 0x06;
constexpr BYTE kFruUnlocked[1] = {0x00};
constexpr BYTE kFruLocked[1] = {0x01};
constexpr IpmiRequest kUnlockFru{kNetFnOem, kCmdFruLock, kFruUnlocked, sizeof kFruUnlocked, 0};
constexpr IpmiRequest kLockFru{kNetFnOem, kCmdFruLock, kFruLocked, sizeof kFruLocked, 0};
constexpr BYTE kSubFruVersion = 0x0E;
constexpr BYTE kSubSbbField = 0xBC;
constexpr std::size_t kInventoryInfoLength = 3;

}  // namespace

// ---- Access ------------------------------------------------------------------

void loadFRUSourceSetting() {
    fruNetFu = kNetFnStorage;
    fruGetInventoryCmd = 0x10;
    fruReadFRUCmd = 0x11;
    fruWriteFRUCmd = 0x12;
}

BYTE getFRUInventoryAreaInfo() {
    loadFRUSourceSetting();
    std::memset(fruWriteBuffer, 0, sizeof fruWriteBuffer);
    const BYTE data[1] = {fruFlag};
    ReplyBuffer reply{};
    DWORD length = 0;
    // Any other length than the three bytes is no answer at all, a short
    // one included: the run ends.
    const BYTE cc = sendRequest({fruNetFu, fruGetInventoryCmd, data, sizeof data, 0}, reply, &length);
    if (cc != 0) return cc;
    if (length != kInventoryInfoLength) printUnknownErrorAndExit();
    std::memcpy(fruInventoryAreaInfo, reply.data(), kInventoryInfoLength);
    return 0;
}

// Low byte first: bytes 0x00 and 0x08 give 0 + 256 * 8 = 2048. The result is 0 until an inventory
// request has succeeded.
int fruInventorySize() { return fruInventoryAreaInfo[0] + 256 * fruInventoryAreaInfo[1]; }

std::size_t fruDeviceSize() {
    const std::size_t n = static_cast<std::size_t>(fruInventorySize());
    return fruInventoryAreaInfo[2] == 1 ? 2 * n : n;
}

BYTE readFRURange(BYTE* destination, std::size_t length) {
    std::size_t offset = 0;
    while (offset < length) {
        const BYTE count = static_cast<BYTE>(std::min<std::size_t>(length - offset, kFruReadSegment));
        const BYTE data[4] = {fruFlag, static_cast<BYTE>(offset & 0xFF), static_cast<BYTE>((offset >> 8) & 0xFF),
                              count};
        ReplyBuffer reply{};
        DWORD replyLength = 0;
        // The count byte, then the bytes it counts (checked below).
        const BYTE cc = sendRequest({fruNetFu, fruReadFRUCmd, data, sizeof data, 1}, reply, &replyLength);
        if (cc != 0) return cc;
        // Never more than was asked for, and never bytes the reply lacks; a
        // count of 0 would never reach the end.
        const std::size_t returned = std::min<std::size_t>(reply[0], count);
        if (returned == 0 || replyLength < 1 + returned) return kCcDriverFailure;
        std::memcpy(destination + offset, reply.data() + 1, returned);
        offset += returned;
    }
    return 0;
}

BYTE readFRUbySegment(BYTE* destination, int* length) {
    // The image buffer holds 4096 bytes: a larger device is read that far.
    const std::size_t n = std::min(fruDeviceSize(), kFruImageSize);
    *length = static_cast<int>(n);
    return readFRURange(destination, n);
}

BYTE writeFRUbySegment(BYTE offsetLow, BYTE offsetHigh, const BYTE* bytes, BYTE length, BYTE* written) {
    if (written != nullptr) *written = 0;
    if (length > kFruWriteMax) length = kFruWriteMax;
    BYTE data[3 + kFruWriteMax];
    data[0] = fruFlag;
    data[1] = offsetLow;
    data[2] = offsetHigh;
    std::memcpy(data + 3, bytes, length);
    ReplyBuffer reply{};
    // The count written.
    const BYTE cc = sendRequest({fruNetFu, fruWriteFRUCmd, data, 3u + length, 1}, reply);
    if (cc != 0) return cc;
    if (written != nullptr) *written = reply[0];
    return reply[0] < length ? kCcDriverFailure : 0;
}

BYTE unlockFRU() {
    ReplyBuffer reply{};
    return sendRequest(kUnlockFru, reply);
}

BYTE lockFRU() {
    ReplyBuffer reply{};
    return sendRequest(kLockFru, reply);
}

void printFRUInventoryAreaInfo() {
    std::printf("FRU size :%d %s\n", fruInventorySize(), fruInventoryAreaInfo[2] != 0 ? "words" : "bytes");
}

namespace {

// Writes the first `length` bytes of `image` in 8-byte chunks.  On a
// failure, *storedTo is the end of what may have been stored: the failing
// chunk's offset, or its end when the BMC took part of it.
BYTE writeChunks(const BYTE* image, std::size_t length, std::size_t* storedTo) {
    for (std::size_t offset = 0; offset < length; offset += kFruWriteChunk) {
        const BYTE chunk = static_cast<BYTE>(std::min<std::size_t>(kFruWriteChunk, length - offset));
        BYTE written = 0;
        const BYTE cc = writeFRUbySegment(static_cast<BYTE>(offset & 0xFF), static_cast<BYTE>((offset >> 8) & 0xFF),
                                          image + offset, chunk, &written);
        if (cc != 0) {
            *storedTo = written > 0 ? offset + chunk : offset;
            return cc;
        }
    }
    return 0;
}

}  // namespace

FruWriteResult writeFRUImage(const BYTE* image, std::size_t length, const BYTE* previous,
                             std::size_t previousLength) {
    FruWriteResult result;
    std::size_t storedTo = 0;
    result.cc = writeChunks(image, length, &storedTo);
    if (result.cc != 0) {
        result.stage = FruWriteResult::Write;
        // What was there before can be put back only as far as it was read.
        std::size_t ignored = 0;
        result.restored = storedTo <= previousLength && writeChunks(previous, storedTo, &ignored) == 0;
        return result;
    }
    std::vector<BYTE> readBack(length);
    result.cc = readFRURange(readBack.data(), length);
    if (result.cc != 0) {
        result.stage = FruWriteResult::ReadBack;
        return result;
    }
    if (!std::equal(readBack.begin(), readBack.end(), image)) {
        // The device holds neither image: what it held before is the one
        // known to be sound.
        result.stage = FruWriteResult::Mismatch;
        std::size_t ignored = 0;
        result.restored = length <= previousLength && writeChunks(previous, length, &ignored) == 0;
    }
    return result;
}

void toFRURaw() { fruWriteBufferLength = buildFruImage(fruRecords, fruWriteBuffer); }

bool fruWriteBufferFits() {
    return fruWriteBufferLength <= std::min(fruDeviceSize(), kFruWriteBufferSize);
}

void parseFRUData(const BYTE* image, std::size_t size, BYTE listing) {
    std::string out;
    const bool ok = parseFruImage(image, size, listing != 0, fruRecords, out, fruFlag == 1, vrxFlag == 1);
    // Printed before the result is tested, so the text gathered up to a malformed spot still
    // appears.
    std::fputs(out.c_str(), stdout);
    if (!ok) printUnknownErrorAndExit();
}

// ---- Version -----------------------------------------------------------------

BYTE getFRUVer() {
    static constexpr BYTE kData[2] = {kSubFruVersion, 0x00};
    return sendRequestIntoGlobal({kNetFnOem, kCmdOemExtended, kData, sizeof kData, 0}, fruVer, sizeof fruVer);
}

BYTE setFRUVer(BYTE major, BYTE minor) {
    const BYTE data[4] = {kSubFruVersion, 0x01, major, minor};
    ReplyBuffer reply{};
    return sendRequest({kNetFnOem, kCmdOemExtended, data, sizeof data, 0}, reply);
}

// ---- SBB mid-plane fields and node registers ------------------------------------

BYTE readSBBFRU(BYTE field, char* slot) {
    const BYTE data[3] = {kSubSbbField, field, 0x00};
    ReplyBuffer reply{};
    DWORD length = 0;
    const BYTE cc = sendRequest({kNetFnOem, kCmdOemExtended, data, sizeof data, 0}, reply, &length);
    if (cc != 0) return cc;
    // The slot keeps 24 characters and its terminator.
    const std::size_t kept = std::min<std::size_t>(length, kSbbValueSize - 1);
    std::memcpy(slot, reply.data(), kept);
    slot[kept] = '\0';
    return 0;
}

BYTE writeSBBFRU(BYTE field, const char* value) {
    BYTE data[3 + kFruWriteMax];
    data[0] = kSubSbbField;
    data[1] = field;
    data[2] = 0x01;
    const std::size_t length = std::min<std::size_t>(std::strlen(value), kFruWriteMax);
    std::memcpy(data + 3, value, length);
    ReplyBuffer reply{};
    return sendRequest({kNetFnOem, kCmdOemExtended, data, 3 + length, 0}, reply);
}

BYTE getSBBInfoCommand(BYTE channel, BYTE slaveAddress, BYTE readCount, BYTE offset, BYTE* out) {
    const BYTE data[4] = {channel, slaveAddress, readCount, offset};
    ReplyBuffer reply{};
    const BYTE cc = sendRequest({kNetFnApp, kCmdMasterWriteRead, data, sizeof data, readCount}, reply);
    if (cc != 0) return cc;
    std::memcpy(out, reply.data(), readCount);
    return 0;
}

// ---- Fields --------------------------------------------------------------------

namespace {
bool boardVersionVariant() { return fruFlag == 1 || vrxFlag == 1; }

// Because this never returns, the cases that call it in setFRUField need no break. Flushing stdout
// first keeps earlier output ahead of the message when both streams share a destination.
[[noreturn]] void valueError(const char* message) {
    std::fflush(stdout);
    std::fputs(message, stderr);
    std::exit(12);
}
}  // namespace

// Changes the records in memory only; the device sees nothing until writeFRU runs. Standard codes
// are tried first, and the variant codes count only while fruFlag or vrxFlag is 1. An unknown word
// returns without a message.
void setFRUField(const char* field, const char* value) {
    FruField code;
    if (!findFruField(field, &code)) {
        const int custom = findBoardCustomCode(field);
        if (!boardVersionVariant() || custom == -2) return;
        switch (applyBoardCustomField(fruRecords, custom, value)) {
            case BoardCustomSet::TooLong: valueError("Board Version over 10 characters.\n");
            case BoardCustomSet::BadMac: valueError("Not a valid MAC address format.\n");
            case BoardCustomSet::NoRoom: printUnknownErrorAndExit();
            default: return;
        }
    }
    const char* message = nullptr;
    switch (applyFruField(fruRecords, code, value, isMidFRU != 0, &message)) {
        case FruSetResult::TooLong:
            std::fflush(stdout);
            std::fputs(message, stderr);
            std::exit(12);
        case FruSetResult::BadDate:
            std::puts("Date/Time format error");
            std::puts("Format: YYYYMMDDhhmm  ex:201007161200 (2010/07/16 12:00)");
            return;
        default: return;
    }
}

void getFRUField(const char* field) {
    FruField code;
    if (!findFruField(field, &code)) {
        const int custom = findBoardCustomCode(field);
        if (!boardVersionVariant() || custom == -2) return;
        fru1_board_cust record;
        // The custom bytes are decoded afresh for each variant code, so a value stored by
        // setFRUField shows up at once. When nothing follows the version, macFlag becomes 0 and a
        // MAC code prints nothing.
        macFlag = parseFRU1BoardCustomFields(board.custom, board.custom_len, &record) ? 1 : 0;
        std::fputs(boardCustomFieldText(record, macFlag != 0, custom).c_str(), stdout);
        return;
    }
    std::fputs(fruFieldText(fruRecords, code).c_str(), stdout);
}
