// Host agent link: the agent on the server's operating system leaves its
// data in OEM system information parameters of the BMC and takes keyed
// commands from one of them (the command area), answering in another.
#ifndef VARNOLT_HKA_UTIL_H
#define VARNOLT_HKA_UTIL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "orvipmi.h"

// OEM system information selectors.
constexpr BYTE kHkaSelLastUpdate = 0xCA;
constexpr BYTE kHkaSelInfo = 0xCC;
constexpr BYTE kHkaSelDriveCount = 0xCD;
constexpr BYTE kHkaSelSmart = 0xCE;
constexpr BYTE kHkaSelCommandArea = 0xCF;
constexpr BYTE kHkaSelResponse = 0xD0;

// Keyed command codes.
constexpr BYTE kHkaCmdPauseResume = 1;
constexpr BYTE kHkaCmdPeriod = 2;
constexpr BYTE kHkaCmdClear = 3;
constexpr BYTE kHkaCmdExec = 4;
constexpr BYTE kHkaCmdRefresh = 5;
constexpr BYTE kHkaCmdRemove = 6;
constexpr BYTE kHkaCmdLocate = 7;
constexpr BYTE kHkaCmdStopLocate = 8;
constexpr BYTE kHkaCmdRescan = 9;

constexpr int kHkaKeyLength = 6;
// Longest keyed message that one set request carries after the selector.
constexpr std::size_t kHkaMaxMessage = 127;
constexpr int kHkaPollReads = 20;

extern const char* const hkaErrorMessage[3];

// Record of the agent's information text.  The fields hold parts of up to 32
// characters, so they have room for the terminator as well.
typedef struct hkaInfo {
    BOOL isNULL;
    char version[33];
    char build[33];
    char protocol_version[33];
    char status[33];
    char startTime[33];
    char lastUpdateTime[33];
} HKAInfo;

// Outcome of parsing the information text.
enum class HkaParse { Ok, Malformed };

// Pure parse of the information text into *info (zeroed first).  Malformed:
// the text is 4 bytes or shorter, or a part is longer than 32 characters.
HkaParse parseHKAInfo(const BYTE* raw, std::size_t rawLength, HKAInfo* info);
// Calendar text of seconds since 1970 (UTC), in the standard asctime form
// without its newline, e.g. "Thu Jan  1 00:00:00 1970".
std::string ascTimeUtc(std::uint32_t seconds);
// Status word of the fourth part's first character.
const char* hkaStatusWord(char first);
// The keyed message written after selector CFh.
std::vector<BYTE> buildKeyedMessage(const BYTE* key, int keyLength, BYTE code, const BYTE* args,
                                    std::size_t argLength);
// Raises each key byte that equals 00h or 3Bh by one.
void adjustKey(BYTE* key, int keyLength);

BYTE getSystemInfoParameters(const BYTE* data, int dataLength, BYTE* respBuf,
                             std::size_t respBufSize, DWORD* respLength);
BYTE setSystemInfoParameters(BYTE selector, const BYTE* data, int dataLength, BYTE* respBuf,
                             std::size_t respBufSize, DWORD* respLength);
// The 8-byte read request: 10h, selector, 00h, item, offset (16-bit LE), size.
BYTE readSystemInfoParameter(BYTE selector, std::uint16_t item, std::uint16_t offset, BYTE size,
                             ReplyBuffer& reply, DWORD* respLength);
// Sends one keyed message; returns the completion code.
BYTE sendKeyedMessage(const BYTE* key, int keyLength, BYTE code, const BYTE* args,
                      std::size_t argLength);

// Senders of the in-band drive commands; each returns the completion code.
BYTE setNVMERemoveByKey(const BYTE* key, int keyLength, BYTE device);
BYTE setNVMELocateByKey(const BYTE* key, int keyLength, BYTE device);
BYTE setNVMEStopLocateByKey(const BYTE* key, int keyLength, BYTE device);
BYTE rescanByKey(const BYTE* key, int keyLength);

BOOL setHkaPauseByKey(const BYTE* key, int keyLength);
BOOL setHkaResumeByKey(const BYTE* key, int keyLength);
BOOL setHkaRefreshByKey(const BYTE* key, int keyLength);
BOOL setHkaClearByKey(const BYTE* key, int keyLength);
BOOL setHkaPeriodByKey(const BYTE* key, int keyLength, BYTE seconds);
BOOL setHkaEXECByKey(const BYTE* key, int keyLength, const BYTE* payload, int payloadLength);

// Each prints its own failure message; results hold at least 256 bytes.
BYTE getHKAInfoArray(BYTE* result, int* resultLength);
BYTE getHKALastUpdateTime(BYTE* result, int* resultLength);
BYTE getCommandResponse(BYTE* result, int* resultLength);
BOOL isFlagAvailable(BYTE* cCode);
void getModifiedMacAsKey(BYTE* key);
// New record (delete it); ends the run with status 11 on a malformed text.
HKAInfo* hkaInfoFromRaw(const BYTE* raw, int rawLength);
void setLastUpdateTime(HKAInfo* info, const BYTE* time4);
void printHKAInfo(const HKAInfo* info);
BOOL checkHKAAlive();

// Every keyed command carries the same key, so an answer that an earlier
// command left in the response area would pass for this command's answer.
// Before a keyed message the area is emptied; a BMC that refuses that gets
// the area's content noted instead, and only an answer that differs from it
// counts as written after the message.
struct HkaResponseBaseline {
    bool cleared = false;
    int staleLength = 0;
    BYTE stale[256] = {};
};
// The empty message written over the response area (after its selector).
extern const BYTE kHkaEmptyResponse[7];
// Returns 0, or the exit status of a refused read of the area (11 or 15).
int prepareResponseArea(HkaResponseBaseline* baseline);
// Reads the response area up to the poll limit, one second apart, until an
// answer written after the message arrives.  Returns the completion code of
// a refused read (0 otherwise); *responseLength is 0 when no answer came.
BYTE awaitFreshResponse(const HkaResponseBaseline& baseline, BYTE* response, int* responseLength);

// Polls the response area after a keyed message and checks the key echo.
// Returns the exit status: 0 (nothing printed), 11 or 15.
int pollKeyedResponse(const BYTE* key, const HkaResponseBaseline& baseline);

#endif
