// Request layer of the file exchange, the maintenance event log and the
// other OEM maintenance requests, with the pure text builders they use.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "generic_util.h"
#include "varnolt.h"

// Each BMC operation here builds its request bytes and passes them through request, which checks
// sizes, requires a minimum reply and copies out what the caller has room for. The file exchange
// adds FileFrame, which puts the sub-function and the reservation ID in front of the data. A
// download runs from prepareFileDownload, which yields that ID, through waitForDownloadReady and
// fileDownload pieces to fileDownloadDone; an upload runs from getUploadResvID through
// startFileUpload and fileUpload to applyFile. LocalFileWriter keeps a local target intact until
// commit, except where it must write to it directly. The text builders and parsers send nothing.
BOOL isQZR = 0;

namespace {

constexpr BYTE kCmdOemFile = 0xA0;
constexpr BYTE kCmdOemRot = 0x68;
constexpr BYTE kCmdOem4k = 0x73;

namespace sub {
// Each of these is the first data byte of a kCmdOemFile request and selects its operation.
constexpr BYTE kGetUploadResv = 0x01;
constexpr BYTE kStartUpload = 0x02;
constexpr BYTE kUpload = 0x03;
constexpr BYTE kApply = 0x04;
constexpr BYTE kPrepareDownload = 0x05;
constexpr BYTE kPrepareDownloadDone = 0x06;
constexpr BYTE kDownload = 0x07;
constexpr BYTE kDownloadDone = 0x08;
constexpr BYTE kBiosNvUpdateStatus = 0x0C;
constexpr BYTE kRecoveryBios = 0x32;
}  // namespace sub

// Must be at least 1000 to have an effect, as orv_sleep waits whole seconds only.
constexpr unsigned int kPollPauseMs = 1000;

// [sub-function, reservation ID] and room for what follows.
struct FileFrame {
    BYTE data[kMaxRequestData] = {};
    std::size_t length = 0;
    FileFrame(BYTE subFunction, const BYTE* resvID) {
        data[length++] = subFunction;
        if (resvID != nullptr) {
            data[length++] = resvID[0];
            data[length++] = resvID[1];
        }
    }
    bool append(const BYTE* bytes, std::size_t count) {
        if (count > sizeof data - length) return false;
        if (count != 0) std::memcpy(data + length, bytes, count);
        length += count;
        return true;
    }
    void append4(std::uint32_t value) {
        BYTE b[4];
        longTo4Bytes(value, b);
        append(b, sizeof b);
    }
    void append2(std::uint32_t value) {
        BYTE b[2];
        longTo2Bytes(value, b);
        append(b, sizeof b);
    }
    IpmiRequest request(std::size_t minReply = 0) const {
        return {kNetFnOem, kCmdOemFile, data, length, minReply};
    }
};

}  // namespace

// ---- Local files -----------------------------------------------------------

namespace {

// Keeps the temporary name within the length a directory entry may have.
constexpr std::size_t kTemporaryStemMax = 200;

}  // namespace

bool LocalFileWriter::open(const char* target) {
    discard();
    failed_ = false;
    if (target == nullptr || target[0] == '\0') return false;
    const std::string path = target;
    if (path.back() == '/') return false;

    struct stat64 existing {};
    if (lstat64(target, &existing) == 0) {
        if (S_ISLNK(existing.st_mode)) {
            std::fflush(stdout);
            std::fprintf(stderr, "%s is a symbolic link; nothing was written.\n", target);
            return false;
        }
        if (S_ISDIR(existing.st_mode)) return false;
        if (!S_ISREG(existing.st_mode)) {
            // A device or pipe takes the bytes as they come; renaming over
            // it would replace the node itself.  O_NOFOLLOW: it may not turn
            // into a link in the meantime.
            fd_ = ::open64(target, O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
            struct stat64 opened {};
            if (fd_ >= 0 && (fstat64(fd_, &opened) != 0 || S_ISREG(opened.st_mode))) {
                ::close(fd_);
                fd_ = -1;
            }
            direct_ = fd_ >= 0;
            return direct_;
        }
    } else if (errno != ENOENT) {
        return false;
    }

    // Beside the target: its directory part, then (part of) its own name.
    const std::size_t nameStart = path.rfind('/') + 1;  // 0 for a bare name
    const std::string pattern =
        path.substr(0, nameStart) + path.substr(nameStart, kTemporaryStemMax) + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // Created new (O_EXCL) and private (0600): configuration files and FRU
    // images hold account and inventory data.  No fallback to writing the
    // target in place: that would leave a half-written file on failure.
    fd_ = mkostemp64(buffer.data(), O_CLOEXEC);
    if (fd_ < 0) return false;
    temporary_ = buffer.data();
    target_ = path;
    return true;
}

bool LocalFileWriter::write(const BYTE* data, std::size_t length) {
    if (fd_ < 0 || failed_) return false;
    std::size_t done = 0;
    while (done < length) {
        const ssize_t wrote = ::write(fd_, data + done, length - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            failed_ = true;
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

bool LocalFileWriter::commit() {
    if (fd_ < 0) return false;
    if (direct_) {
        const bool closed = ::close(fd_) == 0;
        fd_ = -1;
        direct_ = false;
        return closed && !failed_;
    }
    // On disk before it takes the target's name, so the target is never
    // replaced by a file that is not all there.
    const bool synced = !failed_ && fsync(fd_) == 0;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (!synced || !closed || std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        discard();
        return false;
    }
    temporary_.clear();
    return true;
}

void LocalFileWriter::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    direct_ = false;
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

// ---- File transfer -------------------------------------------------------

namespace {

constexpr char kNoConfigurationFile[] = "Couldn't find the IPMI configuration file.\n";
constexpr char kNotARegularFile[] = "%s is not a regular file; nothing was uploaded.\n";
constexpr char kFileTooLarge[] = "%s is larger than 4294967295 bytes; nothing was uploaded.\n";
constexpr char kStartUploadFailed[] = "Failed to start the configuration file upload";
constexpr char kUploadFailed[] = "Upload file failed";
constexpr char kApplyFailed[] = "Failed to apply the file";
constexpr char kUploaded[] = "Uploaded file successfully";
constexpr char kRebootNotice[] = "Please wait for 1 minute to reboot the BMC.";

void errorText(const char* text) {
    std::fflush(stdout);
    std::fputs(text, stderr);
}

// The file to upload, opened and checked before anything is sent: it must
// be a regular file whose size the 32-bit size and offset fields can carry.
// O_NONBLOCK keeps a pipe from stalling the open; the 64-bit calls give
// both builds the same reach.
class UploadSource {
public:
    UploadSource(const UploadSource&) = delete;
    UploadSource& operator=(const UploadSource&) = delete;
    explicit UploadSource(const char* fileName) {
        if (fileName != nullptr)
            fd_ = ::open64(fileName, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }
    ~UploadSource() {
        if (fd_ >= 0) ::close(fd_);
    }
    // 0 when the file can be uploaded, else the exit status after its message.
    int check(const char* fileName) {
        if (fd_ < 0) {
            errorText(kNoConfigurationFile);
            return kStatusFailed;
        }
        struct stat64 st {};
        if (fstat64(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            std::fflush(stdout);
            std::fprintf(stderr, kNotARegularFile, fileName);
            return kStatusFailed;
        }
        if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > UINT32_MAX) {
            std::fflush(stdout);
            std::fprintf(stderr, kFileTooLarge, fileName);
            return kStatusFailed;
        }
        size_ = static_cast<std::uint32_t>(st.st_size);
        return 0;
    }
    std::uint32_t size() const { return size_; }
    // Exactly count bytes from offset.
    bool read(std::uint32_t offset, BYTE* out, std::size_t count) const {
        std::size_t got = 0;
        while (got < count) {
            const ssize_t n = pread64(fd_, out + got, count - got,
                                      static_cast<off64_t>(offset) + static_cast<off64_t>(got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    int fd_ = -1;
    std::uint32_t size_ = 0;
};

// Sends the chunks of the file; the code of the first failure.
BYTE uploadChunks(const UploadSource& in, const BYTE* resvID) {
    const std::uint32_t size = in.size();
    for (std::uint32_t offset = 0; offset < size;) {
        const std::uint32_t left = size - offset;
        const std::size_t count = left < kUploadChunkSize ? left : kUploadChunkSize;
        BYTE chunk[kUploadChunkSize] = {};
        if (!in.read(offset, chunk, count)) return kCcDriverFailure;
        const BYTE cc = fileUpload(resvID, offset, chunk, count);
        if (cc != 0) return cc;
        offset += static_cast<std::uint32_t>(count);
    }
    return 0;
}

}  // namespace

int uploadFileToBMC(const char* fileName, BYTE fileType) {
    UploadSource in(fileName);
    if (const int status = in.check(fileName)) return status;
    BYTE resv[kReservationIdSize] = {};
    BYTE cc = getUploadResvID(resv, sizeof resv);
    if (cc != 0) return failedGet(kFileReservationLabel, cc);
    cc = startFileUpload(resv, in.size());
    if (cc != 0) return failedOther(kStartUploadFailed, cc);
    cc = uploadChunks(in, resv);
    if (cc != 0) return failedOther(kUploadFailed, cc);
    cc = applyFile(resv, fileType);
    if (cc != 0) return failedOther(kApplyFailed, cc);
    std::puts(kUploaded);
    std::puts(kRebootNotice);
    return kStatusOk;
}


void longTo4Bytes(std::uint32_t value, BYTE* out) {
    // Low byte first: 0x12345678 becomes 78 56 34 12.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<BYTE>((value >> (8 * i)) & 0xFFu);
}

// Only the low 16 bits are sent; higher bits are dropped.
void longTo2Bytes(std::uint32_t value, BYTE* out) {
    out[0] = static_cast<BYTE>(value & 0xFFu);
    out[1] = static_cast<BYTE>((value >> 8) & 0xFFu);
}

std::uint32_t bytesToLong4(const BYTE* in) {
    // Each byte is widened to unsigned before its shift, since a promoted int holding 0x80 or more
    // would overflow when shifted by 24.
    return static_cast<std::uint32_t>(in[0]) | (static_cast<std::uint32_t>(in[1]) << 8) |
           (static_cast<std::uint32_t>(in[2]) << 16) | (static_cast<std::uint32_t>(in[3]) << 24);
}

BYTE getUploadResvID(BYTE* resvID, std::size_t resvIDSize) {
    const FileFrame frame(sub::kGetUploadResv, nullptr);
    const std::size_t room = resvIDSize < kReservationIdSize ? resvIDSize : kReservationIdSize;
    return sendRequestInto(frame.request(kReservationIdSize), resvID, room);
}

BYTE startFileUpload(const BYTE* resvID, std::uint32_t fileSize) {
    FileFrame frame(sub::kStartUpload, resvID);
    frame.append4(fileSize);
    return sendCommand(frame.request());
}

BYTE fileUpload(const BYTE* resvID, std::uint32_t offset, const BYTE* data,
                std::size_t dataLength) {
    if (dataLength > kUploadChunkMax) return kCcDriverFailure;
    FileFrame frame(sub::kUpload, resvID);
    frame.append4(offset);
    if (!frame.append(data, dataLength)) return kCcDriverFailure;
    return sendCommand(frame.request());
}

BYTE applyFile(const BYTE* resvID, BYTE fileType) {
    FileFrame frame(sub::kApply, resvID);
    frame.append(&fileType, 1);
    return sendCommand(frame.request());
}

BYTE prepareFileDownload(BYTE fileType, BYTE* resvID, std::size_t resvIDSize) {
    FileFrame frame(sub::kPrepareDownload, nullptr);
    frame.append(&fileType, 1);
    const std::size_t room = resvIDSize < kReservationIdSize ? resvIDSize : kReservationIdSize;
    return sendRequestInto(frame.request(kReservationIdSize), resvID, room);
}

BYTE prepareFileDownloadDone(const BYTE* resvID, BYTE* respBuf, std::size_t respBufSize) {
    const FileFrame frame(sub::kPrepareDownloadDone, resvID);
    const std::size_t room = respBufSize < kDownloadStatusSize ? respBufSize : kDownloadStatusSize;
    return sendRequestInto(frame.request(kDownloadStatusSize), respBuf, room);
}

BYTE fileDownload(const BYTE* resvID, std::uint32_t offset, std::uint16_t length, BYTE* respBuf,
                  std::size_t respBufSize) {
    if (length > respBufSize || length > kDownloadChunkSize) return kCcDriverFailure;
    FileFrame frame(sub::kDownload, resvID);
    frame.append4(offset);
    frame.append2(length);
    return sendRequestInto(frame.request(length), respBuf, length);
}

BYTE fileDownloadDone(const BYTE* resvID) {
    const FileFrame frame(sub::kDownloadDone, resvID);
    return sendCommand(frame.request());
}

// Polls up to kDownloadReadyPolls times, with a pause after each miss. A failed request counts as
// not ready yet, so false does not tell an error from a timeout. fileSize is written only on
// success.
bool waitForDownloadReady(const BYTE* resvID, std::uint32_t* fileSize) {
    for (int attempt = 0; attempt < kDownloadReadyPolls; ++attempt) {
        BYTE status[kDownloadStatusSize] = {};
        if (prepareFileDownloadDone(resvID, status, sizeof status) == 0 && status[0] == 0) {
            if (fileSize != nullptr) *fileSize = bytesToLong4(status + 1);
            return true;
        }
        orv_sleep(kPollPauseMs);
    }
    return false;
}

std::uint16_t downloadChunkLength(std::uint32_t size, std::uint32_t offset) {
    // Covers the end of the file and keeps the subtraction below from wrapping; the 0 can end a
    // caller's loop.
    if (offset >= size) return 0;
    const std::uint32_t left = size - offset;
    return static_cast<std::uint16_t>(left < kDownloadChunkSize ? left : kDownloadChunkSize);
}

// ---- Maintenance event log -----------------------------------------------

namespace {

constexpr std::size_t kRuleLength = 72;

// Capacity counts bytes, without a terminator.
std::string cut(const std::string& text, std::size_t capacity) {
    return text.size() > capacity ? text.substr(0, capacity) : text;
}

// Tokens of text split at any of the delimiters, empty ones skipped.
std::vector<std::string> tokens(const std::string& text, char delimiter, std::size_t limit) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    // At the limit the remaining text is dropped, not joined to the last token: "a b c" with limit
    // 2 gives "a" and "b".
    while (out.size() < limit) {
        while (pos < text.size() && text[pos] == delimiter) ++pos;
        if (pos >= text.size()) break;
        const std::size_t end = text.find(delimiter, pos);
        out.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return out;
}

// Lets a line with too few tokens give empty fields instead of reading past the list.
std::string tokenAt(const std::vector<std::string>& list, std::size_t i) {
    return i < list.size() ? list[i] : std::string();
}

}  // namespace

BYTE clearSystemLog() {
    const BYTE data[] = {0xFC, 0x00, 0x00, 0x00, 0x02};
    return sendCommand({kNetFnOem, kCmdOemExtended, data, sizeof data, 0});
}

BYTE clearSystemLogWithLog() {
    const BYTE data[] = {0xFC, 0x04, 0x00, 0x00, 0x00};
    return sendCommand({kNetFnOem, kCmdOemExtended, data, sizeof data, 0});
}

BYTE clearSystemEventLog() {
    const BYTE data[] = {0xFC, 0x04};
    return sendCommand({kNetFnOem, kCmdOemExtended, data, sizeof data, 0});
}

// Finds the time stamp, applies the date filter and then splits the rest by one of two layouts.
// event is filled only when the result is Event, and may be null if the caller wants just the
// classification.
MelParse parseMelLine(const char* line, const char* filterDate, bool spaceLayout,
                      MelEvent* event) {
    const std::string text = line != nullptr ? line : "";
    // The stamp is located by its century: the first "20" in the line, or the first "19" if there
    // is no "20".
    std::size_t stamp = text.find("20");
    if (stamp == std::string::npos) stamp = text.find("19");
    if (stamp == std::string::npos) return MelParse::NoYear;
    const std::string time = text.substr(stamp, melfield::kTime);

    if (filterDate != nullptr && filterDate[0] != '\0') {
        // Characters 0-3, 5-6 and 8-9 of the stamp; a stamp that ends early
        // ends the date there.
        std::string date;
        // Positions 4 and 7 are replaced by '-', whatever separator the log uses, so "2024/03/05"
        // becomes "2024-03-05" and can be compared with the filter.
        const std::size_t picks[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        for (std::size_t i : picks) {
            if (i == 4 || i == 7) {
                date += '-';
                continue;
            }
            if (i >= time.size()) break;
            date += time[i];
        }
        // Text order equals date order because the parts have fixed widths and run from year to
        // day. A line dated on the filter day passes. A date cut short sorts before the full one
        // it begins, so "2024" is dropped by "2024-03-05".
        if (std::strcmp(filterDate, date.c_str()) > 0) return MelParse::Filtered;
    }

    // Skips the stamp and the one separator after it.
    const std::size_t restStart = stamp + melfield::kTime + 1;
    const std::string moved = restStart < text.size() ? text.substr(restStart) : std::string();
    // The fields are split from this shortened copy, while the description of the space layout is
    // taken from the full text in moved.
    const std::string work = cut(moved, kMelLineMax);

    MelEvent out;
    out.time = time;
    if (!spaceLayout) {
        // "ADMIN:Login:x:from WEB:LAN" gives user ADMIN, description Login, source WEB (the last
        // word of the fourth part) and interface LAN; the third part is not used. Adjacent colons
        // count as one.
        const std::vector<std::string> parts = tokens(work, ':', 5);
        out.user = tokenAt(parts, 0);
        out.description = tokenAt(parts, 1);
        const std::vector<std::string> words = tokens(tokenAt(parts, 3), ' ', SIZE_MAX);
        out.source = words.empty() ? std::string() : words.back();
        out.interfaceName = tokenAt(parts, 4);
    } else {
        // "WEB ADMIN host Login ok" gives interface WEB, user ADMIN and source host; the rest is
        // the description, whose own spaces are kept because only three tokens are split off.
        const std::vector<std::string> parts = tokens(work, ' ', 3);
        out.interfaceName = tokenAt(parts, 0);
        out.user = tokenAt(parts, 1);
        out.source = tokenAt(parts, 2);
        // The description follows the source; a line without a source has
        // none (rather than the line's own text from its second character).
        const std::size_t found = out.source.empty() ? std::string::npos : moved.find(out.source);
        if (found != std::string::npos) {
            std::size_t start = found + out.source.size() + 1;
            // With "WEB N/A N/A Boot" the search for the source finds the user's "N/A" at 4, so
            // start is 8 and still on the source; four more characters lead to "Boot" at 12.
            if (out.user == "N/A") start += 4;
            // A line that ends at its source leaves the description empty.
            if (start < moved.size()) out.description = moved.substr(start);
        }
    }
    if (event != nullptr) {
        // The limits are applied here, at the end, so the search above used the whole source text.
        event->time = cut(out.time, melfield::kTime);
        event->interfaceName = cut(out.interfaceName, melfield::kInterface);
        event->user = cut(out.user, melfield::kUser);
        event->source = cut(out.source, melfield::kSource);
        event->description = cut(out.description, melfield::kDescription);
    }
    return MelParse::Event;
}

std::string melRule() { return std::string(kRuleLength, '-') + "\n"; }

std::string formatMelEvent(long long number, const MelEvent& event) {
    std::string out;
    // Room for the fixed text, the widest number and every padding.
    std::vector<char> buf(128 + event.time.size() + event.interfaceName.size() + event.user.size() +
                          event.source.size() + event.description.size());
    // The widths only pad and never cut: event 7 prints as "7" and three spaces, and a longer
    // interface name pushes the user to the right.
    std::snprintf(buf.data(), buf.size(), "Event:%-4lld Time:%-19s Interface:%-8s User:%s\n",
                  number, event.time.c_str(), event.interfaceName.c_str(), event.user.c_str());
    // Must be appended before the next call writes over the same buffer.
    out += buf.data();
    std::snprintf(buf.data(), buf.size(), "Source:%s Desc:%s\n", event.source.c_str(),
                  event.description.c_str());
    out += buf.data();
    out += melRule();
    return out;
}

// Gives the UTC date in the form parseMelLine compares with. Any failure returns an empty text,
// which parseMelLine takes as no filter.
std::string melFilterDate(std::int64_t timeStamp) {
    const std::time_t t = static_cast<std::time_t>(timeStamp);
    // Catches a value that does not survive the conversion, as with a 32-bit time_t.
    if (static_cast<std::int64_t>(t) != timeStamp) return std::string();
    std::tm parts{};
    if (gmtime_r(&t, &parts) == nullptr) return std::string();
    char text[32] = {};
    if (std::strftime(text, sizeof text, "%Y-%m-%d", &parts) == 0) return std::string();
    return text;
}

// ---- Other OEM maintenance requests --------------------------------------

namespace {

// Assumes that the area is a whole number of blocks.
constexpr std::size_t k4kBlocks = k4kAreaSize / k4kBlockSize;
constexpr BYTE kControllerBus = 0x07;
constexpr BYTE kControllerSlave = 0x80;
constexpr BYTE kRegBPModel = 0x29;
// A commit register belongs to the text register above it; writeControllerText sends the text to
// one and then writes to the other.
constexpr BYTE kRegBPModelCommit = 0x28;
constexpr BYTE kRegChassisName = 0xE1;
constexpr BYTE kRegChassisNameCommit = 0xE0;

BYTE readControllerText(BYTE reg, char* text) {
    const BYTE data[] = {kControllerBus, kControllerSlave, static_cast<BYTE>(kControllerTextSize),
                         reg};
    BYTE reply[1 + kControllerTextSize] = {};
    const BYTE cc = sendRequestInto(
        {kNetFnApp, kCmdMasterWriteRead, data, sizeof data, sizeof reply}, reply, sizeof reply);
    if (cc != 0) return cc;
    if (text != nullptr) {
        std::memcpy(text, reply + 1, kControllerTextSize);
        text[kControllerTextSize] = '\0';
    }
    return 0;
}

BYTE writeControllerText(BYTE reg, BYTE commitReg, const char* text) {
    BYTE data[4 + kControllerTextSize] = {kControllerBus, kControllerSlave, 0x00, reg};
    if (text != nullptr) std::memcpy(data + 4, text, strnlen(text, kControllerTextSize));
    BYTE cc = sendCommand({kNetFnApp, kCmdMasterWriteRead, data, sizeof data, 0});
    if (cc != 0) return cc;
    const BYTE commit[] = {kControllerBus, kControllerSlave, 0x00, commitReg, commitReg};
    return sendCommand({kNetFnApp, kCmdMasterWriteRead, commit, sizeof commit, 0});
}

BYTE midRequest(BYTE subFunction, std::uint16_t address, const BYTE* payload, std::size_t count,
                BYTE* out, std::size_t outSize, std::size_t minLength, DWORD* replyLength) {
    BYTE data[5 + kMidInfoPiece] = {0x90, subFunction, static_cast<BYTE>(address >> 8),
                                    static_cast<BYTE>(address & 0xFF), static_cast<BYTE>(count)};
    std::size_t length = 5;
    if (payload != nullptr) {
        // A write carries the data in place of the count.
        std::memcpy(data + 4, payload, count);
        length = 4 + count;
    }
    BYTE cc = kCcDriverFailure;
    for (int attempt = 0; attempt < 2; ++attempt) {
        cc = sendRequestInto({kNetFnOem, kCmdOemExtended, data, length, minLength}, out, outSize,
                             replyLength);
        if (cc == 0) break;
        orv_sleep(100);
    }
    return cc;
}

// Walks info in pieces of at most kMidInfoPiece bytes, with the address moving along with the
// offset. It stops at the first failure, when earlier pieces have already been transferred.
template <bool Write>
BYTE midTransfer(BYTE* info, std::size_t infoSize) {
    if (info == nullptr) return kCcDriverFailure;
    std::uint16_t address = kMidInfoAddress;
    for (std::size_t offset = 0; offset < infoSize;) {
        const std::size_t piece = infoSize - offset < kMidInfoPiece ? infoSize - offset
                                                                     : kMidInfoPiece;
        DWORD replyLength = 0;
        BYTE reply[kMidInfoPiece] = {};
        // A read must return the whole piece. A write accepts any reply length, since its payload
        // is already known.
        const BYTE cc = Write ? midRequest(0x05, address, info + offset, piece, reply, piece, 0,
                                           &replyLength)
                              : midRequest(0x04, address, nullptr, piece, reply, piece, piece,
                                           &replyLength);
        if (cc != 0) return cc;
        // Reply bytes are copied into info after a write too, so the caller's structure may
        // change; an empty reply changes nothing.
        const std::size_t got = replyLength < piece ? replyLength : piece;
        std::memcpy(info + offset, reply, got);
        offset += piece;
        address = static_cast<std::uint16_t>(address + piece);
    }
    return 0;
}

// Ignores the case of field only, so keyword must be lower case. The whole word has to match: "PS"
// equals "ps", but "p" and "psx" do not.
bool fieldIs(const char* field, const char* keyword) {
    if (field == nullptr) return false;
    std::size_t i = 0;
    for (; field[i] != '\0' && keyword[i] != '\0'; ++i) {
        if (std::tolower(static_cast<unsigned char>(field[i])) != keyword[i]) return false;
    }
    return field[i] == '\0' && keyword[i] == '\0';
}

// Stops at the first zero byte or at the array's end, so a field that fills its array needs no
// terminator.
template <std::size_t N>
std::string bytesAsText(const BYTE (&bytes)[N]) {
    return std::string(reinterpret_cast<const char*>(bytes), strnlen(reinterpret_cast<const char*>(bytes), N));
}

}  // namespace

BYTE lock4k() {
    const BYTE data[] = {0x01, 0x01};
    return sendCommand({kNetFnOem, kCmdOem4k, data, sizeof data, 0});
}

BYTE read4kBlock(std::uint16_t offset, BYTE* block) {
    const BYTE data[] = {0x02, static_cast<BYTE>(offset & 0xFF), static_cast<BYTE>(offset >> 8),
                         static_cast<BYTE>(k4kBlockSize)};
    return sendRequestInto({kNetFnOem, kCmdOem4k, data, sizeof data, k4kBlockSize}, block,
                           k4kBlockSize);
}

BYTE write4kBlock(std::uint16_t offset, const BYTE* block) {
    BYTE data[4 + k4kBlockSize] = {0x03, static_cast<BYTE>(offset & 0xFF),
                                   static_cast<BYTE>(offset >> 8), static_cast<BYTE>(k4kBlockSize)};
    std::memcpy(data + 4, block, k4kBlockSize);
    return sendCommand({kNetFnOem, kCmdOem4k, data, sizeof data, 0});
}

BYTE dump4kToFile(const char* filename) {
    std::vector<BYTE> image(k4kAreaSize, 0);
    // The whole area is read before the file is opened, so a failing BMC leaves an existing file
    // alone.
    for (std::size_t block = 0; block < k4kBlocks; ++block) {
        const BYTE cc = read4kBlock(static_cast<std::uint16_t>(block * k4kBlockSize),
                                    image.data() + block * k4kBlockSize);
        if (cc != 0) return cc;
    }
    LocalFileWriter out;
    if (!out.open(filename)) {
        std::printf("new %s file error\n", filename != nullptr ? filename : "");
        // The same value as kStatusFailed, returned where the other paths give a completion code;
        // the message has already been printed.
        return 11;
    }
    if (!out.write(image.data(), image.size()) || !out.commit()) return kCcDriverFailure;
    return 0;
}

BYTE write4kFromFile(const char* filename) {
    std::FILE* in = filename != nullptr ? std::fopen(filename, "rb") : nullptr;
    if (in == nullptr) {
        std::printf("new %s file error\n", filename != nullptr ? filename : "");
        return 11;
    }
    // Zero-filled, so a file shorter than the area is padded with zeros; bytes beyond the area's
    // size are not read.
    std::vector<BYTE> image(k4kAreaSize, 0);
    std::fread(image.data(), 1, image.size(), in);
    // A short count from fread is normal for a small file, so only the error flag tells a failed
    // read from the end of the file.
    const bool readFailed = std::ferror(in) != 0;
    std::fclose(in);
    if (readFailed) return kCcDriverFailure;
    // Nothing is sent until the file has been read, but a failure midway leaves the blocks before
    // it written.
    for (std::size_t block = 0; block < k4kBlocks; ++block) {
        const BYTE cc = write4kBlock(static_cast<std::uint16_t>(block * k4kBlockSize),
                                     image.data() + block * k4kBlockSize);
        if (cc != 0) return cc;
    }
    return 0;
}

BYTE eraseROTRegion(BYTE option) {
    const BYTE data[] = {0x28, 0x21, option};
    return sendCommand({kNetFnOem, kCmdOemRot, data, sizeof data, 0});
}

BYTE getROTDataArray(const BYTE* data, std::size_t dataLength, BYTE* respBuf,
                     std::size_t respBufSize, DWORD* respLength) {
    if (dataLength + 1 > static_cast<std::size_t>(kMaxRequestData) ||
        (data == nullptr && dataLength != 0))
        return kCcDriverFailure;
    BYTE frame[kMaxRequestData] = {0x28};
    if (dataLength != 0) std::memcpy(frame + 1, data, dataLength);
    BYTE cc = sendRequestInto({kNetFnOem, kCmdOemRot, frame, dataLength + 1, 0}, respBuf,
                              respBufSize, respLength);
    if (cc == 0) return 0;
    frame[0] = 0xB1;
    cc = sendRequestInto({kNetFnOem, kCmdOemExtended, frame, dataLength + 1, 0}, respBuf,
                         respBufSize, respLength);
    return cc;
}

BYTE getBMCTime(BYTE* respBuf, std::size_t respBufSize) {
    return sendRequestInto({kNetFnStorage, kCmdGetSelTime, nullptr, 0, 0}, respBuf, respBufSize);
}

// modelNumber needs room for kControllerTextSize characters and the terminator.
BYTE getBPModelNumber(char* modelNumber) { return readControllerText(kRegBPModel, modelNumber); }
BYTE setBPModelNumber(const char* modelNumber) {
    return writeControllerText(kRegBPModel, kRegBPModelCommit, modelNumber);
}
BYTE getChassisNameOfSerial(char* chassisName) {
    return readControllerText(kRegChassisName, chassisName);
}
BYTE setChassisNameOfSerial(const char* chassisName) {
    return writeControllerText(kRegChassisName, kRegChassisNameCommit, chassisName);
}

BYTE getRegister(BYTE reg, BYTE* resp) {
    const BYTE data[] = {0xC0, 0x01, 0x1E, 0x78, 0x90, reg};
    BYTE value = 0;
    const BYTE cc =
        sendRequestInto({kNetFnOem, kCmdOemExtended, data, sizeof data, 1}, &value, 1);
    if (cc == 0 && resp != nullptr) *resp = value;
    return cc;
}

BYTE readMidInformation(BYTE* info, std::size_t infoSize) {
    return midTransfer<false>(info, infoSize);
}

// info is not const because midTransfer copies the reply bytes back into it.
BYTE writeMidInformation(BYTE* info, std::size_t infoSize) {
    return midTransfer<true>(info, infoSize);
}

std::string midInfoText(const MidPlaneSystemInfo& info) {
    char text[128];
    std::snprintf(text, sizeof text, "%-31s = %d\n%-31s = %d\n", "SGPIO (SGP)", info.sgipiMode,
                  "Zoning Mode (ZON)", info.zoneConfig);
    return text;
}

void parseMidInfo(const MidPlaneSystemInfo* info) {
    if (info == nullptr) return;
    std::fputs(midInfoText(*info).c_str(), stdout);
}

// An unknown or null field gives an empty text, the same as a field that holds nothing.
std::string midFieldText(const MidPlaneSystemInfo& info, const char* field) {
    if (fieldIs(field, "ppm")) return bytesAsText(info.modelNumber);
    if (fieldIs(field, "ps")) return bytesAsText(info.serialNumber);
    if (fieldIs(field, "sgp")) return std::to_string(info.sgipiMode);
    if (fieldIs(field, "zon")) return std::to_string(info.zoneConfig);
    if (fieldIs(field, "pat")) {
        std::string out;
        for (std::size_t i = 0; i < sizeof info.reserved; ++i) {
            char hex[4];
            // The space comes before each byte but the first, so 0A and FF give "0A FF"; four
            // characters hold a space, two digits and the terminator.
            std::snprintf(hex, sizeof hex, i == 0 ? "%02X" : " %02X", info.reserved[i]);
            out += hex;
        }
        return out;
    }
    return std::string();
}

void parseMidField(const MidPlaneSystemInfo* info, const char* field, char* value,
                   std::size_t valueSize) {
    if (value == nullptr || valueSize == 0) return;
    // Set before the null check, so a caller with a usable buffer gets a terminated text in every
    // case.
    value[0] = '\0';
    if (info == nullptr) return;
    // Passed through "%s" because the text comes from the device and may contain a percent sign; a
    // long text is cut to valueSize - 1 characters.
    std::snprintf(value, valueSize, "%s", midFieldText(*info, field).c_str());
}

BYTE getBIOSNVUpdateStatus() {
    const BYTE data[] = {sub::kBiosNvUpdateStatus};
    return sendCommand({kNetFnOem, kCmdOemFile, data, sizeof data, 0});
}

// Turns the reply into text and an exit status without printing or exiting, which is left to
// getRecoveryBiosInformation.
RecoveryBiosOutcome recoveryBiosOutcome(const BYTE* reply, std::size_t length) {
    RecoveryBiosOutcome out{std::string(), 0, false};
    if (reply == nullptr || length == 0) {
        out.malformed = true;
        return out;
    }
    struct StatusText {
        BYTE status;
        const char* text;
    };
    static constexpr StatusText kFailures[] = {
        {0, "File not present.\n"},
        {2, "File can't be open or decompress error.\n"},
        {3, "File size not correct.\n"},
        {4, "Invalid signature in file.\n"},
        {5, "No ORiF string in file.\n"},
    };
    // Checked before the length, because a failure reply needs no more than its status byte.
    for (const StatusText& f : kFailures) {
        if (f.status == reply[0]) {
            out.text = f.text;
            out.status = 11;
            return out;
        }
    }
    // Status 1 is the one that carries version data; a status that is in neither group gives an
    // empty text and status 0.
    if (reply[0] != 1) return out;
    // The status byte and fields of 16, 12 and 12 bytes make 41. The upper limit is the size of
    // the caller's reply buffer.
    if (length < 41 || length > 256) {
        out.malformed = true;
        return out;
    }
    auto field = [&](std::size_t from, std::size_t count) {
        const char* p = reinterpret_cast<const char*>(reply + from);
        // The fields have fixed widths and may fill them without a terminator, so each is cut at
        // its first zero byte or its width.
        return std::string(p, strnlen(p, count));
    };
    out.text = "Bios Version: " + field(1, 16) + "\nBios Date Stamp: " + field(17, 12) +
               "\nBios Time Stamp: " + field(29, 12) + "\n";
    return out;
}

BYTE getRecoveryBiosInformation() {
    const BYTE data[] = {sub::kRecoveryBios};
    BYTE reply[256] = {};
    DWORD length = 0;
    const BYTE cc = sendRequestInto({kNetFnOem, kCmdOemFile, data, sizeof data, 1}, reply,
                                    sizeof reply, &length);
    if (cc != 0) return cc;
    const RecoveryBiosOutcome outcome = recoveryBiosOutcome(reply, length);
    if (outcome.malformed) printUnknownErrorAndExit();
    std::fputs(outcome.text.c_str(), stdout);
    if (outcome.status != 0) {
        std::fflush(stdout);
        std::exit(outcome.status);
    }
    return 0;
}
