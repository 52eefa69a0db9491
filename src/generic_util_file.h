// Whole-file exchange with the BMC (OEM 30h/A0h), the maintenance event log
// requests and the text of its events, and the other OEM maintenance
// requests (4 KB storage area, ROT region, backplane and chassis name fields,
// mid-plane record, controller registers, BIOS image status, BMC time).
// Part of the generic_util unit (included at the end of generic_util.h).
#ifndef VARNOLT_GENERIC_UTIL_FILE_H
#define VARNOLT_GENERIC_UTIL_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "orvipmi.h"

// ---- Local files -----------------------------------------------------------

// A file written under a temporary name beside its target (created new,
// mode 0600) and renamed over it only when complete; an uncommitted file is
// removed, so a failed command leaves nothing behind.  A target that is a
// symbolic link is refused with a message on standard error: a root tool
// must not be steered to another file.  A device or a pipe is written
// directly.
class LocalFileWriter {
public:
    LocalFileWriter() = default;
    LocalFileWriter(const LocalFileWriter&) = delete;
    LocalFileWriter& operator=(const LocalFileWriter&) = delete;
    ~LocalFileWriter() { discard(); }
    // False when the target is refused or the temporary file cannot be
    // created.
    bool open(const char* target);
    bool write(const BYTE* data, std::size_t length);
    // Closes and renames; false (and nothing left) when either fails.
    bool commit();
    void discard();

private:
    int fd_ = -1;
    bool direct_ = false;
    bool failed_ = false;
    std::string target_;
    std::string temporary_;
};

// ---- File transfer -------------------------------------------------------

namespace filetype {
constexpr BYTE kBinaryConfiguration = 1;
constexpr BYTE kTextConfiguration = 5;
constexpr BYTE kChassisControllerFirmware = 14;
constexpr BYTE kMaintenanceEventLog = 22;
}  // namespace filetype

constexpr std::size_t kReservationIdSize = 2;
constexpr std::size_t kDownloadStatusSize = 5;   // status byte, 32-bit size
constexpr std::size_t kDownloadChunkSize = 64;
constexpr std::size_t kUploadChunkSize = 16;
// A chunk request holds the sub-function, the reservation and the offset
// before its data.
constexpr std::size_t kUploadChunkHeaderSize = 7;
constexpr std::size_t kUploadChunkMax = kMaxRequestData - kUploadChunkHeaderSize;
constexpr int kDownloadReadyPolls = 29;

// Least significant byte first.
void longTo4Bytes(std::uint32_t value, BYTE* out);
void longTo2Bytes(std::uint32_t value, BYTE* out);
std::uint32_t bytesToLong4(const BYTE* in);

// The sub-functions of 30h/A0h.  Each returns the completion code; a success
// reply shorter than what the caller reads is a failed request (FFh).
BYTE getUploadResvID(BYTE* resvID, std::size_t resvIDSize);
BYTE startFileUpload(const BYTE* resvID, std::uint32_t fileSize);
BYTE fileUpload(const BYTE* resvID, std::uint32_t offset, const BYTE* data, std::size_t dataLength);
BYTE applyFile(const BYTE* resvID, BYTE fileType);
// The label of a failed upload or download reservation.
constexpr char kFileReservationLabel[] = "reservation ID";
// The whole upload of a local file as BMC file type fileType, applied at
// the end: checks the file first, then reserves, sends and applies; prints
// the outcome and returns the exit status.
int uploadFileToBMC(const char* fileName, BYTE fileType);
BYTE prepareFileDownload(BYTE fileType, BYTE* resvID, std::size_t resvIDSize);
// respBuf receives the status byte and the file size (5 bytes).
BYTE prepareFileDownloadDone(const BYTE* resvID, BYTE* respBuf, std::size_t respBufSize);
// respBuf receives exactly `length` bytes (length at most respBufSize).
BYTE fileDownload(const BYTE* resvID, std::uint32_t offset, std::uint16_t length, BYTE* respBuf,
                  std::size_t respBufSize);
BYTE fileDownloadDone(const BYTE* resvID);

// Polls 06h until the BMC reports the file ready (at most 29 polls, one
// second apart); true with the file size when it did.
bool waitForDownloadReady(const BYTE* resvID, std::uint32_t* fileSize);

// Length of the chunk at offset of a file of size bytes.
std::uint16_t downloadChunkLength(std::uint32_t size, std::uint32_t offset);

// ---- Maintenance event log -----------------------------------------------

// Set while the log is read in the space layout (a short line was met).
extern BOOL isQZR;

BYTE clearSystemLog();
BYTE clearSystemLogWithLog();
BYTE clearSystemEventLog();

constexpr std::size_t kMelLineBufferSize = 384;
constexpr std::size_t kMelLineMax = kMelLineBufferSize - 1;
// Lines shorter than this are headings: not printed, and from them on the
// log is read in the space layout.
constexpr std::size_t kMelShortLine = 32;

namespace melfield {
constexpr std::size_t kTime = 19;
constexpr std::size_t kInterface = 31;
constexpr std::size_t kUser = 63;
constexpr std::size_t kSource = 63;
constexpr std::size_t kDescription = 159;
}  // namespace melfield

struct MelEvent {
    std::string time;
    std::string interfaceName;
    std::string user;
    std::string source;
    std::string description;
};

enum class MelParse { Event, Filtered, NoYear };

// Fields of one log line; spaceLayout picks the layout.  filterDate is ""
// or "YYYY-MM-DD": events dated before it are Filtered.  Each field is cut
// to its capacity.
MelParse parseMelLine(const char* line, const char* filterDate, bool spaceLayout, MelEvent* event);
// The two lines of an event block and the closing rule (without the
// opening rule).
std::string formatMelEvent(long long number, const MelEvent& event);
// A rule of 72 dashes and a line end.
std::string melRule();
// "%Y-%m-%d" of a time in seconds, as UTC; "" when it cannot be expressed.
std::string melFilterDate(std::int64_t timeStamp);

// Cuts a byte stream into lines at line feeds, keeping the unfinished line
// between chunks.  feed() calls onLine(index, text) for each line (text is
// cut at its first zero byte) and returns false when a line outgrows the
// buffer.
class MelLineSplitter {
public:
    template <typename OnLine>
    bool feed(const BYTE* data, std::size_t length, OnLine onLine) {
        for (std::size_t i = 0; i < length; ++i) {
            if (data[i] == '\n') {
                line_[used_] = '\0';
                onLine(index_, line_);
                ++index_;
                clear();
                continue;
            }
            if (used_ >= kMelLineMax) return false;
            line_[used_++] = static_cast<char>(data[i]);
        }
        return true;
    }
    long long linesSeen() const { return index_; }

private:
    void clear() {
        for (char& c : line_) c = '\0';
        used_ = 0;
    }
    char line_[kMelLineBufferSize] = {};
    std::size_t used_ = 0;
    long long index_ = 0;
};

// ---- Other OEM maintenance requests --------------------------------------

constexpr std::size_t k4kAreaSize = 4096;
constexpr std::size_t k4kBlockSize = 16;

BYTE lock4k();
BYTE dump4kToFile(const char* filename);
BYTE write4kFromFile(const char* filename);
// Block requests of the 4 KB area (offset 0, 16, ..., 4080).
BYTE read4kBlock(std::uint16_t offset, BYTE* block);
BYTE write4kBlock(std::uint16_t offset, const BYTE* block);

BYTE eraseROTRegion(BYTE option);
BYTE getROTDataArray(const BYTE* data, std::size_t dataLength, BYTE* respBuf,
                     std::size_t respBufSize, DWORD* respLength);
BYTE getBMCTime(BYTE* respBuf, std::size_t respBufSize);

constexpr std::size_t kControllerTextSize = 20;
// modelNumber / chassisName: room for 21 bytes (20 and a terminator).
BYTE getBPModelNumber(char* modelNumber);
BYTE setBPModelNumber(const char* modelNumber);
BYTE getChassisNameOfSerial(char* chassisName);
BYTE setChassisNameOfSerial(const char* chassisName);

BYTE getRegister(BYTE reg, BYTE* resp);

#pragma pack(push, 1)
struct MidPlaneSystemInfo {
    BYTE signature;
    BYTE infoLength[4];
    BYTE modelNumber[21];
    BYTE serialNumber[32];
    BYTE sgipiMode;
    BYTE zoneConfig;
    BYTE reserved[31];
    BYTE checkSum;
};
#pragma pack(pop)
static_assert(sizeof(MidPlaneSystemInfo) == 92, "mid-plane record is 92 bytes");
typedef MidPlaneSystemInfo* PMidPlaneSystemInfo;

constexpr std::uint16_t kMidInfoAddress = 128;
constexpr std::size_t kMidInfoPiece = 8;

BYTE readMidInformation(BYTE* info, std::size_t infoSize);
BYTE writeMidInformation(BYTE* info, std::size_t infoSize);
// "%-31s = %d" lines of the SGPIO and zoning modes.
std::string midInfoText(const MidPlaneSystemInfo& info);
void parseMidInfo(const MidPlaneSystemInfo* info);
// The text of one field by keyword (case-insensitive): ppm, ps, sgp, zon,
// pat; any other keyword gives "".  value must hold valueSize bytes.
void parseMidField(const MidPlaneSystemInfo* info, const char* field, char* value,
                   std::size_t valueSize);
std::string midFieldText(const MidPlaneSystemInfo& info, const char* field);

BYTE getBIOSNVUpdateStatus();
// Prints the image's identity or its status; returns the code of a failed
// request, 0 otherwise (the failure statuses end the process with 11).
BYTE getRecoveryBiosInformation();
// What a recovery BIOS reply tells: the text to print and the status (0, or
// 11 for a failure status); reply must hold 41 bytes for status 1.
struct RecoveryBiosOutcome {
    std::string text;
    int status;
    bool malformed;  // status 1 with a reply of the wrong length
};
RecoveryBiosOutcome recoveryBiosOutcome(const BYTE* reply, std::size_t length);

#endif
