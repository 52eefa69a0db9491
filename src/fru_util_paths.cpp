// The FRU paths that no command takes: the FRU EEPROM behind master
// write-read, the mid-plane FRU behind an OEM request, and the SEL time.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fru_util.h"
#include "generic_util.h"
#include "varnolt.h"

namespace {

constexpr BYTE kEepromBus = 0x07, kEepromAddress = 0xAC;
constexpr BYTE kMidFruRead = 0x04, kMidFruWrite = 0x05, kSubMidFru = 0x90;
// Total tries per mid-plane request, so one failure is followed by a single repeat.
constexpr int kAttempts = 2;

[[noreturn]] void sizeOverflow() {
    // Flushing first keeps earlier normal output ahead of the error message when both streams go
    // to the same place.
    std::fflush(stdout);
    std::fputs("FRU size overflow.\n", stderr);
    std::exit(12);
}

// Prints through the get or the other message function and returns 11, which callers pass on as
// their own status.
int failure(bool get, const char* object, BYTE cc) {
    std::fflush(stdout);
    if (get)
        printGetErrorMessage(object, cc);
    else
        printOtherErrorMessage(object, cc);
    return 11;
}

// The EEPROM image into fruData, parsed.
int readEeprom() {
    // Fills the shared fruData that the field functions work from. A failed read is reported here
    // and nothing is parsed, so callers just return a nonzero status.
    const BYTE cc = readFRUbyMasterWriteRead(fruData, &fruDataLength);
    if (cc != 0) return failure(true, fruErrorMessage[fruerr::kData], cc);
    parseFRUData(fruData, kFruImageSize, 0);
    return 0;
}

// Chunks of 8 bytes (the last shorter) at device offset base + position.
template <typename Writer>
BYTE writeChunks(const BYTE* image, std::size_t length, int base, Writer writer) {
    // A length of 20 goes out as 8, 8 and 4 bytes. The first failing chunk ends the loop, with the
    // chunks before it already written to the device.
    for (std::size_t at = 0; at < length; at += kFruWriteChunk) {
        const std::size_t chunk = std::min<std::size_t>(kFruWriteChunk, length - at);
        const std::size_t offset = static_cast<std::size_t>(base) + at;
        // Low offset byte first, then high, as both writers declare them; offset 0110h is passed
        // as 10h, 01h.
        const BYTE cc = writer(static_cast<BYTE>(offset & 0xFF), static_cast<BYTE>((offset >> 8) & 0xFF),
                               image + at, static_cast<BYTE>(chunk));
        if (cc != 0) return cc;
    }
    return 0;
}

}  // namespace

BYTE readFRUbyMasterWriteRead(BYTE* destination, int* /*length*/) {
    // Never past the image buffer, whatever size the EEPROM is given.
    const int size = std::min(frumDefaultSize, static_cast<int>(kFruImageSize));
    for (int offset = 0; offset + kFruWriteChunk <= size; offset += kFruWriteChunk) {
        const BYTE data[5] = {kEepromBus, kEepromAddress, kFruWriteChunk, static_cast<BYTE>((offset >> 8) & 0xFF),
                              static_cast<BYTE>(offset & 0xFF)};
        ReplyBuffer reply{};
        const BYTE cc = sendRequest({kNetFnApp, kCmdMasterWriteRead, data, sizeof data, kFruWriteChunk}, reply);
        if (cc != 0) return cc;
        std::memcpy(destination + offset, reply.data(), kFruWriteChunk);
    }
    return 0;
}

BYTE writeFRUbyMasterWriteRead(BYTE offsetLow, BYTE offsetHigh, const BYTE* bytes, BYTE length) {
    length = std::min(length, kFruWriteMax);
    BYTE data[5 + kFruWriteMax];
    data[0] = kEepromBus;
    data[1] = kEepromAddress;
    data[2] = 0x00;
    data[3] = offsetHigh;
    data[4] = offsetLow;
    std::memcpy(data + 5, bytes, length);
    ReplyBuffer reply{};
    const BYTE cc = sendRequest({kNetFnApp, kCmdMasterWriteRead, data, 5u + length, 0}, reply);
    orv_sleep(1000);
    return cc;
}

BYTE writeFRUM() {
    toFRURaw();
    // Checked before the first chunk, so an oversized image leaves the EEPROM untouched. Raising a
    // negative size to 0 stops the cast from turning it into a huge limit.
    if (fruWriteBufferLength > static_cast<std::size_t>(std::max(frumDefaultSize, 0))) sizeOverflow();
    return writeChunks(fruWriteBuffer, fruWriteBufferLength, 0, writeFRUbyMasterWriteRead);
}

int bmc_GetFRUMField(const char* field) {
    if (int status = readEeprom()) return status;
    getFRUField(field);
    return 0;
}

int bmc_GetFRUMList() {
    const BYTE cc = readFRUbyMasterWriteRead(fruData, &fruDataLength);
    if (cc != 0) return failure(true, fruErrorMessage[fruerr::kData], cc);
    // Passes 1 where readEeprom passes 0, so this path produces the listing.
    parseFRUData(fruData, kFruImageSize, 1);
    return 0;
}

int bmc_SetFRUMField(const char* field, const char* value) {
    // The write sends the whole image, so the current content has to be loaded before one field is
    // changed; otherwise the other fields would be replaced by whatever the shared records held.
    if (int status = readEeprom()) return status;
    setFRUField(field, value);
    const BYTE cc = writeFRUM();
    if (cc != 0) return failure(false, fruErrorMessage[fruerr::kWrite], cc);
    orv_sleep(1000);
    // Reads the device again, so the listing shows what was stored, and a failure of that read
    // becomes the status.
    return bmc_GetFRUMList();
}

BYTE readMidFRU(BYTE* destination, int* length) {
    for (int offset = kMidFruBase; offset <= kMidFruBase + kMidFruSize - kFruWriteChunk; offset += kFruWriteChunk) {
        const BYTE data[5] = {kSubMidFru, kMidFruRead, static_cast<BYTE>((offset >> 8) & 0xFF),
                              static_cast<BYTE>(offset & 0xFF), kFruWriteChunk};
        ReplyBuffer reply{};
        BYTE cc = 0;
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            cc = sendRequest({kNetFnOem, kCmdOemExtended, data, sizeof data, kFruWriteChunk}, reply);
            orv_sleep(100);
            if (cc == 0) break;
        }
        if (cc != 0) return cc;
        std::memcpy(destination + (offset - kMidFruBase), reply.data(), kFruWriteChunk);
    }
    *length = kMidFruSize;
    return 0;
}

BYTE writeMidFRUbySegment(BYTE offsetLow, BYTE offsetHigh, const BYTE* bytes, BYTE length) {
    length = std::min(length, static_cast<BYTE>(kFruWriteMax - 1));
    BYTE data[4 + kFruWriteMax];
    data[0] = kSubMidFru;
    data[1] = kMidFruWrite;
    data[2] = offsetHigh;
    data[3] = offsetLow;
    std::memcpy(data + 4, bytes, length);
    BYTE cc = 0;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        ReplyBuffer reply{};
        cc = sendRequest({kNetFnOem, kCmdOemExtended, data, 4u + length, 0}, reply);
        orv_sleep(100);
        if (cc == 0) break;
    }
    return cc;
}

BYTE writeMidFRU() {
    toFRURaw();
    // The limit applies to the image alone; the base is added per chunk by writeChunks.
    if (fruWriteBufferLength > static_cast<std::size_t>(kMidFruSize)) sizeOverflow();
    return writeChunks(fruWriteBuffer, fruWriteBufferLength, kMidFruBase, writeMidFRUbySegment);
}

BYTE getSELTime_(BYTE* buffer, std::size_t bufferSize) {
    return sendRequestIntoGlobal({kNetFnStorage, kCmdGetSelTime, nullptr, 0, 0}, buffer, bufferSize);
}
