// Multi-node chassis controller: requests to the chassis MCU, the record
// that gathers its registers, and the tables that print it.
#include "px_util.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <chrono>
#include <ctime>
#include <vector>

#include "generic_util.h"
#include "generic_util_lan.h"
#include "varnolt.h"

// Set by isSupportPlexonCommand when slave 80h answers with a listed id, and left alone on a
// Nimbrel chassis. The commit rule, the image check and the update frames read it, so detection
// has to run before them.
BYTE mcuID = 0;
// Cleared at the start of each detection and set again when slave 86h answers as a Nimbrel. It
// decides the slave address, the paging and the bitmap layout, so a value from before detection
// would send requests to the wrong slave.
BOOL isNimbrel = 0;
// sendPMBusCommand addresses this bus and the slave below it. The chassis requests in this file go
// to busID instead, so changing this byte does not move them.
BYTE px_BusID = 0x07;
BYTE slaveAddr = 0xC0;
// The last gathered state, which the print and display functions read. A text or multi-byte field
// whose read fails keeps what it held before, while a single-byte field becomes 0.
PlexonMCU plexonMCU{};

namespace {

// Write bytes of one master write-read: the request also carries the bus,
// slave and read count bytes, and the transport's frame ends at kMaxRequestData.
constexpr int kMaxWriteBytes = kMaxRequestData - 3;

// Registers of the chassis map.
constexpr BYTE kRegNodeID = 0x00;
constexpr BYTE kRegPresent = 0x01;
constexpr BYTE kRegPSOn = 0x11;
constexpr BYTE kReg12V = 0x21;
constexpr BYTE kRegSystemName = 0x29;
constexpr BYTE kRegCommit = 0x3F;
constexpr BYTE kRegSystemPN = 0x41;
constexpr BYTE kRegSystemSN = 0x61;
constexpr BYTE kRegBPNID = 0x7A;
constexpr BYTE kRegBPNRevision = 0x7B;
constexpr BYTE kRegChassisPN = 0x81;
constexpr BYTE kRegChassisSN = 0xA1;
constexpr BYTE kRegChassisLocation = 0xBB;
constexpr BYTE kRegBackplanePN = 0xC1;
constexpr BYTE kRegBackplaneSN = 0xE1;
constexpr BYTE kRegBPLocation = 0xFB;
constexpr BYTE kRegConfigID = 0xFC;
constexpr BYTE kRegMCUID = 0xFD;
constexpr BYTE kRegMCUVersion = 0xFE;

constexpr BYTE kNimbrelMCUID = 0xAC;
// Ids accepted from slave 80h. A new id needs more than an entry here: pxCommitFor must know how
// it commits, and mcuFileValidation refuses an update for ids without a file format.
constexpr BYTE kPlexonMCUIDs[] = {0xA5, 0xA6, 0xA7, 0xA8, 0xB1, 0xB2, 0xB3, 0xC0};

// Offsets in a node's 64-byte block.
constexpr BYTE kNodeOffPN = 0x00;
constexpr BYTE kNodeOffSN = 0x18;
// Four bytes, 30h to 33h. Power and current follow with two bytes each and the three temperatures
// with one each, so the last offset read is 3Ah and a block fits its 40h stride.
constexpr BYTE kNodeOffIP = 0x30;
constexpr BYTE kNodeOffPower = 0x34;
constexpr BYTE kNodeOffCurrent = 0x36;
constexpr BYTE kNodeOffCPU1 = 0x38;
constexpr BYTE kNodeOffCPU2 = 0x39;
constexpr BYTE kNodeOffSystem = 0x3A;

constexpr char kNotPlexonHintFru[] =
    "Please use the \"-fru BP or BS\" command to modify the node P/N or S/N.";
constexpr char kInvalidConfigID[] = "Invalid Configuration ID.\n";

// One chassis text field by keyword.
struct ChassisField {
    const char* keyword;
    BYTE reg;
    // Bytes in the register, used as the read count and as the padded length of a write. The
    // receiving buffer needs one byte more, because pxChassisText stores a terminator at
    // field[width].
    std::size_t width;
};
// One table serves both getPXField and setPXField, so a row added here becomes readable and
// writable at once. Its width must not exceed kPxTextWidth, the size of the raw buffer in
// readChassisText.
constexpr ChassisField kChassisFields[] = {
    {"systemname", kRegSystemName, kPxNameWidth},
    {"systempn", kRegSystemPN, kPxTextWidth},
    {"systemsn", kRegSystemSN, kPxTextWidth},
    {"chassispn", kRegChassisPN, kPxTextWidth},
    {"chassissn", kRegChassisSN, kPxTextWidth},
    {"backplanepn", kRegBackplanePN, kPxTextWidth},
    {"backplanesn", kRegBackplaneSN, kPxTextWidth},
};

// Keywords are compared without regard to case.
bool sameWord(const char* a, const char* b) {
    // The casts to unsigned char matter, since std::tolower is undefined for negative values other
    // than EOF, which a plain char above 7Fh may yield.
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) !=
            std::tolower(static_cast<unsigned char>(*b)))
            return false;
    // The loop also stops when one word is a prefix of the other. Comparing the two stop
    // characters tells them apart: "nodep" against "nodepn" ends with the terminator against 'n'
    // and gives false.
    return *a == *b;
}

// The result points into the constant table and must not be freed. A null result is normal: it
// makes the callers go on to the keywords that need their own handling, such as nodepn or
// configid.
const ChassisField* findChassisField(const char* keyword) {
    for (const ChassisField& f : kChassisFields)
        if (sameWord(f.keyword, keyword)) return &f;
    return nullptr;
}

BYTE chassisSlave() { return isNimbrel ? slaveAddr86h : slaveAddr80h; }

// One Master Write-Read to the chassis: [bus, slave, read count, (page,)
// write bytes].  Write bytes that do not fit describe a request longer than
// the transport carries, which is refused (FFh) without being sent.
class SlaveFrame {
public:
    SlaveFrame(BYTE bus, BYTE slave, BYTE readCount, const BYTE* page, const BYTE* data,
               int length) {
        const int room = page != nullptr ? kMaxWriteBytes - 1 : kMaxWriteBytes;
        if (length < 0 || length > room || (length > 0 && data == nullptr)) {
            length_ = kUnsendable;
            return;
        }
        bytes_[length_++] = bus;
        bytes_[length_++] = slave;
        bytes_[length_++] = readCount;
        if (page != nullptr) bytes_[length_++] = *page;
        if (length > 0) std::memcpy(bytes_.data() + length_, data, static_cast<std::size_t>(length));
        length_ += static_cast<std::size_t>(length);
    }
    // minReply: the reply bytes that the reader of the reply needs.
    IpmiRequest request(std::size_t minReply) const {
        return {kNetFnApp, kCmdMasterWriteRead, bytes_.data(), length_, minReply};
    }

private:
    static constexpr std::size_t kUnsendable = kMaxRequestData + 1;
    std::array<BYTE, 3 + kMaxWriteBytes> bytes_{};
    std::size_t length_ = 0;
};

// A chassis request whose reply must hold the readCount bytes that it asks
// for; what fits of them goes to respBuf.
BYTE sendToChassis(BYTE slave, const BYTE* page, BYTE readCount, const BYTE* data, int length,
                   BYTE* respBuf, std::size_t respBufSize) {
    ReplyBuffer reply{};
    const BYTE cc =
        sendRequest(SlaveFrame(busID, slave, readCount, page, data, length).request(readCount), reply);
    if (cc == 0 && respBuf != nullptr)
        std::memcpy(respBuf, reply.data(), std::min<std::size_t>(respBufSize, readCount));
    return cc;
}

// A register read: the register is the only write byte, `count` bytes into
// out.  page: the page byte of a paged slave, or null.
BYTE readRegister(BYTE slave, const BYTE* page, BYTE reg, BYTE count, BYTE* out) {
    return sendToChassis(slave, page, count, &reg, 1, out, count);
}

BYTE readRegister(BYTE slave, BYTE reg, BYTE count, BYTE* out) {
    return readRegister(slave, nullptr, reg, count, out);
}

// A failed read and a register that holds 0 look the same to the caller. Where the difference
// matters, as in ownNodeIndexOrExit, readRegister is called directly and its code is checked.
BYTE readChassisByte(BYTE slave, BYTE reg) {
    BYTE value = 0;
    if (readRegister(slave, reg, 1, &value) != 0) return 0;
    return value;
}

void readChassisBytes(BYTE reg, BYTE count, BYTE* out) {
    // Limits count to 8, as readRegister is told that the buffer holds count bytes. Reading here
    // first also leaves the caller's bytes as they were when the request fails.
    std::array<BYTE, 8> buffer{};
    if (readRegister(chassisSlave(), reg, count, buffer.data()) == 0)
        std::memcpy(out, buffer.data(), count);
}

BYTE readChassisTextCode(BYTE reg, std::size_t width, BYTE* field) {
    std::array<BYTE, kPxTextWidth> raw{};
    const BYTE cc = readRegister(chassisSlave(), reg, static_cast<BYTE>(width), raw.data());
    if (cc != 0) return cc;
    pxChassisText(raw.data(), width, field);
    return 0;
}

void readChassisText(BYTE reg, std::size_t width, BYTE* field) {
    readChassisTextCode(reg, width, field);
}

// Each node owns 40h registers, so one byte of address covers four nodes and then wraps. Index 5
// with offset 18h gives 158h, cut to 58h; the page that readNode computes, 5 / 4 = 1, supplies the
// lost part.
BYTE nodeRegister(BYTE nodeIndex, BYTE offset) {
    return static_cast<BYTE>((static_cast<unsigned>(nodeIndex) * 0x40u + offset) & 0xFFu);
}

// A node register read on either chassis kind; true when count bytes arrived.
bool readNode(bool paged, BYTE nodeIndex, BYTE offset, BYTE count, BYTE* out) {
    const BYTE page = static_cast<BYTE>(nodeIndex / 4);
    return readRegister(slaveAddr82h, paged ? &page : nullptr, nodeRegister(nodeIndex, offset),
                        count, out) == 0;
}

bool readNodeText(bool paged, BYTE nodeIndex, BYTE offset, BYTE* field) {
    std::array<BYTE, kPxTextWidth> raw{};
    if (!readNode(paged, nodeIndex, offset, kPxTextWidth, raw.data())) return false;
    pxNodeText(raw.data(), field);
    return true;
}

void readNodeBytes(bool paged, BYTE nodeIndex, BYTE offset, BYTE count, BYTE* field) {
    // Holds the largest multi-byte node value, the four bytes of the IP address. A longer field
    // needs a larger buffer here, since count is not checked against it.
    std::array<BYTE, 4> raw{};
    if (readNode(paged, nodeIndex, offset, count, raw.data())) std::memcpy(field, raw.data(), count);
}

BYTE readNodeByte(bool paged, BYTE nodeIndex, BYTE offset) {
    BYTE value = 0;
    if (!readNode(paged, nodeIndex, offset, 1, &value)) return 0;
    return value;
}

// A write: read count 0, [register, value bytes...], in as many requests as
// the value needs, each piece at the register where the previous one ended.
BYTE writeBytes(BYTE slave, bool paged, BYTE page, BYTE startAddress, const BYTE* value,
                int length) {
    if (length < 0 || (length > 0 && value == nullptr)) return kCcDriverFailure;
    const int chunk = pxWriteChunk(paged);
    int done = 0;
    do {
        const int piece = std::min(chunk, length - done);
        std::array<BYTE, kMaxWriteBytes> bytes{};
        bytes[0] = static_cast<BYTE>(startAddress + done);
        if (piece > 0) std::memcpy(bytes.data() + 1, value + done, static_cast<std::size_t>(piece));
        const BYTE cc =
            sendToChassis(slave, paged ? &page : nullptr, 0, bytes.data(), piece + 1, nullptr, 0);
        if (cc != 0) return cc;
        done += piece;
    } while (done < length);
    return 0;
}

// The text's first min(text length, length) bytes, the rest 00h.
BYTE writeText(BYTE slave, bool paged, BYTE page, BYTE startAddress, const char* value,
               int length) {
    if (length < 0) return kCcDriverFailure;
    std::vector<BYTE> bytes(static_cast<std::size_t>(length), 0x00);
    const std::size_t textLength = value == nullptr ? 0 : std::strlen(value);
    const std::size_t copy = std::min<std::size_t>(textLength, static_cast<std::size_t>(length));
    if (copy > 0) std::memcpy(bytes.data(), value, copy);
    return writeBytes(slave, paged, page, startAddress, bytes.data(), length);
}

BYTE commit80h(BYTE startAddress) {
    const PxCommit c = pxCommitFor(isNimbrel != 0, mcuID, startAddress);
    if (c.waitFirst) orv_sleep(1500);
    return writeBytes(slaveAddr80h, false, 0, c.reg, &c.value, 1);
}

BYTE commit86h() {
    const BYTE zero = 0x00;
    return writeBytes(slaveAddr86h, false, 0, kRegCommit, &zero, 1);
}

// A write, then its commit only when the write was taken.
BYTE thenCommit(BYTE writeCode, BYTE (*commit)(BYTE), BYTE startAddress) {
    return writeCode != 0 ? writeCode : commit(startAddress);
}

BYTE commit86hAt(BYTE) { return commit86h(); }

// A chassis text field write through the slave of the chassis kind.
BYTE setChassisText(const char* value, int length, BYTE reg) {
    if (isNimbrel) return set86hValue(value, length, reg);
    return set80hValue(value, length, reg);
}

// A refused chassis request of a field command ends the run: its result is
// what the command was asked for, so neither a value nor "Done" may follow.
[[noreturn]] void fieldFailure(bool set, const char* field, BYTE cc) {
    std::fflush(stdout);
    if (set)
        printSetErrorMessage(field, cc);
    else
        printGetErrorMessage(field, cc);
    std::fflush(stdout);
    std::exit(kStatusFailed);
}

void checkSet(const char* field, BYTE cc) {
    if (cc != 0) fieldFailure(true, field, cc);
}

BYTE readByteOrExit(BYTE slave, BYTE reg, const char* field) {
    BYTE value = 0;
    const BYTE cc = readRegister(slave, reg, 1, &value);
    if (cc != 0) fieldFailure(false, field, cc);
    return value;
}

void loadNodeIDFields() {
    // The configuration comes first because the node count is derived from it. If it cannot be
    // read, configID is 0, nodeSize becomes 0 and the node loops do nothing. The node id is stored
    // raw here, and the callers lower it afterwards.
    plexonMCU.configID = getConfigID();
    plexonMCU.nodeSize = pxNodeSize(plexonMCU.configID);
    plexonMCU.nodeID = getNodeID();
}

// Shared by the present, power-on and 12 V lookups. A Nimbrel chassis takes its bit from two
// bitmap bytes and ignores bits, while the other kind uses bits alone. A position outside the
// bitmap reads as false.
bool positionBit(BYTE bits, const BYTE* nimbrelBits, const PlexonMCU& mcu, bool nimbrel,
                 int position) {
    if (position < 0) return false;
    if (nimbrel) {
        if (position >= 16) return false;
        // Positions 0 to 7 are in the first byte and 8 to 15 in the second, lowest bit first.
        // Position 10 is bit 2 of the second byte.
        const BYTE byte = nimbrelBits[position < 8 ? 0 : 1];
        return ((byte >> (position % 8)) & 1u) != 0;
    }
    int bit = position;
    // In these two-node configurations the second node sits in slot 2, so bit 1 is skipped. With
    // bits 05h, position 0 tests bit 0 and position 1 tests bit 2, and both are set. pxNodeSlot
    // applies the same shift to register addresses and must agree with this.
    if (position > 0 && (mcu.configID == 2 || mcu.configID == 5 || mcu.configID == 0x21))
        bit = position + 1;
    if (bit >= 8) return false;
    return ((bits >> bit) & 1u) != 0;
}

// The attribute makes the compiler check the arguments against the format string, which a plain
// variadic function would not get.
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatText(const char* format, ...) {
    // Output beyond 511 characters is cut, not overrun, because vsnprintf is given the buffer
    // size.
    std::array<char, 512> buffer{};
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    va_end(args);
    return buffer.data();
}

// A numeric cell: kept to the 7 characters its buffer holds.
std::string cell(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string cell(const char* format, ...) {
    // The largest values that get here still fit: FFFEh gives "65534W" as power and "6553.4A",
    // exactly 7 characters, as current.
    std::array<char, 8> buffer{};
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    va_end(args);
    return buffer.data();
}

std::string tempCell(BYTE value) {
    // 00h and FFh stand for no reading. Other bytes are signed, so F6h prints as -10C, and neither
    // 0 nor -1 degrees can appear as a number.
    if (value == 0x00 || value == 0xFF) return "N/A";
    return cell("%dC", static_cast<int>(static_cast<int8_t>(value)));
}

// Up to the width's bytes, stopping at the first 00h.
std::string boundedText(const BYTE* bytes, std::size_t width) {
    // Node texts that fill their field have no terminator, so the width has to be tested before
    // the byte is read. Using strlen here would run on into the next field.
    std::size_t n = 0;
    while (n < width && bytes[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(bytes), n);
}

std::string labelCell(const PxLabel& label, const char* numberFormat, const char* letterFormat) {
    // For a letter label, value holds the character code itself, for example 'A' + 2 for C. The
    // caller passes both formats so that either kind lines up in the same column.
    if (label.letter) return formatText(letterFormat, static_cast<char>(label.value));
    return formatText(numberFormat, label.value);
}

}  // namespace

// ---- Pure pieces ---------------------------------------------------------------

int pxNodeSize(int configID) {
    switch (configID) {
        case 1: return 1;
        case 2: case 3: case 5: case 0x21: return 2;
        case 4: case 6: case 0x41: return 4;
        case 7: return 3;
        case 8: return 8;
        case 9: return 5;
        case 10: return 10;
        case 12: return 12;
        // An unlisted id, or the 0 left by a failed read, gives no nodes, and the tables then
        // consist of headings alone.
        default: return 0;
    }
}

int pxNodeSlot(int configID, int position) {
    // Turns a table position into the zero-based register block. In the two-node configurations
    // position 1 uses block 2, and block 1 is left out; elsewhere the two numbers are equal.
    if ((configID == 2 || configID == 5 || configID == 0x21) && position > 0) return position + 1;
    return position;
}

BYTE pxLoweredNodeID(int configID, BYTE nodeID) {
    // The counterpart of pxNodeSlot for the one-based node id. With configuration 2, the node in
    // block 2 reports id 3 and is lowered to 2, the second table row; id 1 stays 1.
    if (nodeID > 1 && (configID == 2 || configID == 5 || configID == 0x21))
        return static_cast<BYTE>(nodeID - 1);
    return nodeID;
}

// Says which write makes the MCU take over a value already sent. For a Nimbrel chassis the answer
// does not depend on the id, which detection leaves unset for that kind.
PxCommit pxCommitFor(bool nimbrel, BYTE id, BYTE startAddress) {
    if (nimbrel) return {kRegCommit, 0x00, false};
    switch (id) {
        case 0xA6: case 0xA7: case 0xA8: case 0xB2: case 0xC0: return {kRegCommit, 0x0B, false};
        case 0xB1: return {kRegCommit, 0x01, false};
        case 0xB3: return {kRegCommit, 0x0A, true};
        default: {
            // The remaining ids, A5h among them, commit through the register just below the field,
            // written with its own address. For the system name at 29h that is 28h written to
            // register 28h. This is why the start address has to be passed through to the commit.
            const BYTE reg = static_cast<BYTE>(startAddress - 1);
            return {reg, reg, false};
        }
    }
}

void pxChassisText(const BYTE* raw, std::size_t width, BYTE* field) {
    // FFh in the first byte marks a register that was not programmed. The replacement text needs 8
    // bytes with its terminator, and whatever follows it in field is left as it was.
    if (raw[0] == 0xFF) {
        std::memcpy(field, "(Empty)", sizeof "(Empty)");
        return;
    }
    // Later FFh bytes are unused padding and become 00h, so "AB" followed by FFh reads as "AB".
    // The terminator is stored after the last byte, so field must hold width + 1 bytes.
    for (std::size_t i = 0; i < width; ++i) field[i] = (i > 0 && raw[i] == 0xFF) ? 0x00 : raw[i];
    field[width] = 0x00;
}

void pxNodeText(const BYTE* raw, BYTE* field) {
    // Unlike pxChassisText, this adds no terminator and turns a wholly unprogrammed field into an
    // empty text. Readers must bound it by kPxTextWidth or supply a zeroed byte behind it, as
    // getPXField does.
    for (std::size_t i = 0; i < kPxTextWidth; ++i) field[i] = raw[i] == 0xFF ? 0x00 : raw[i];
}

std::string pxLabelText(const PxLabel& label) { return labelCell(label, "%d", "%c"); }

PxLabel pxTablePositionLabel(int configID, int nodeSize, BYTE bpLocation, int p) {
    // p counts from zero. A right-hand backplane continues the numbering of the left one:
    // configuration 21h at location 01h labels its rows C and D instead of A and B, and a
    // four-node chassis there starts at 5.
    if (configID == 8 || configID == 10 || configID == 12) return {false, p + 1};
    if (configID == 0x21) return {true, 'A' + p + (bpLocation == 0x01 ? 2 : 0)};
    if (configID == 0x41) return {true, 'A' + p + (bpLocation == 0x01 ? 4 : 0)};
    if (bpLocation == 0x01) {
        if (nodeSize == 1 || nodeSize == 2 || nodeSize == 4) return {false, p + 1 + nodeSize};
        return {false, p};
    }
    if (bpLocation == 0x10) return {false, p + 1};
    return {true, 'A' + p};
}

PxLabel pxFieldNodeLabel(int configID, int nodeSize, BYTE bpLocation, int n) {
    // The same scheme for a one-based node number, hence the offsets one lower than in
    // pxTablePositionLabel. For configuration 21h at location 01h, n = 1 gives 'A' + 2 = C, which
    // matches the row for p = 0. Change both together.
    if (configID == 8 || configID == 10 || configID == 12) return {false, n};
    if (configID == 0x21) return {true, bpLocation == 0x01 ? 'A' + n + 1 : 'A' + n - 1};
    if (configID == 0x41) return {true, bpLocation == 0x01 ? 'A' + n + 3 : 'A' + n - 1};
    if (bpLocation == 0x01) {
        if (nodeSize == 1 || nodeSize == 2 || nodeSize == 4) return {false, n + nodeSize};
        return {false, n};
    }
    if (bpLocation == 0x10) return {false, n};
    return {true, 'A' + n - 1};
}

PxLabel pxOwnNodeLabel(int configID, int nodeSize, BYTE bpLocation, int n) {
    // Configurations 9 and 5 differ from the field table here: 9 is a plain number and 5 a letter,
    // whatever the backplane location.
    if (configID == 8 || configID == 9 || configID == 10 || configID == 12) return {false, n};
    if (configID == 5) return {true, 'A' + n - 1};
    return pxFieldNodeLabel(configID, nodeSize, bpLocation, n);
}

std::string pxBPLocationText(int configID, BYTE bpLocation) {
    if (configID == 8 || configID == 12) return formatText("%02Xh", bpLocation);
    if (bpLocation == 0x10) return "Left";
    if (bpLocation == 0x01) return "Right";
    return formatText("N/A (%02Xh)", bpLocation);
}

bool pxIsPresent(const PlexonMCU& mcu, bool nimbrel, int position) {
    return positionBit(mcu.present, mcu.nimbrelPresent, mcu, nimbrel, position);
}

bool pxIsPoweredOn(const PlexonMCU& mcu, bool nimbrel, int position) {
    return positionBit(mcu.pson, mcu.nimbrelNodePSOn, mcu, nimbrel, position);
}

PxNodeCells pxNodeCells(const PlexonMCU& mcu, bool nimbrel, int p) {
    PxNodeCells c;
    // The range test comes first because p indexes the record's arrays. An absent node returns the
    // default cells, so stale readings left in the record are not shown.
    if (p < 0 || p >= kPxMaxNodes || !pxIsPresent(mcu, nimbrel, p)) return c;
    const bool on = pxIsPoweredOn(mcu, nimbrel, p);
    c.power = on ? "Active" : "Inactive";
    c.ip = formatText("%d.%d.%d.%d", mcu.ip[p][0], mcu.ip[p][1], mcu.ip[p][2], mcu.ip[p][3]);
    if (nimbrel) {
        std::array<char, kIPv6TextSize> text{};
        ipv6_record2ipv6_addr(mcu.ipV6[p], text.data());
        c.ipv6 = text.data();
    }
    // A node that is present but off keeps its addresses. The measurements become "N/A", since the
    // bytes in the record say nothing useful without power.
    if (!on) {
        c.watts = c.current = c.cpu1 = c.cpu2 = c.system = "N/A";
        return c;
    }
    // Low byte first: 2Ch 01h is 012Ch, shown as 300W. Both bytes at FFh mean no reading, and the
    // test needs both because a single FFh can be part of a valid value.
    if (mcu.power[p][0] == 0xFF && mcu.power[p][1] == 0xFF)
        c.watts = "N/A";
    else
        c.watts = cell("%dW", mcu.power[p][0] | (mcu.power[p][1] << 8));
    // The same byte order, in tenths of an ampere: 7Dh 00h is 125 and prints as 12.5A.
    if (mcu.current[p][0] == 0xFF && mcu.current[p][1] == 0xFF)
        c.current = "N/A";
    else
        c.current = cell("%3.1fA", (mcu.current[p][0] | (mcu.current[p][1] << 8)) / 10.0);
    c.cpu1 = tempCell(mcu.cpu1Temp[p]);
    c.cpu2 = tempCell(mcu.cpu2Temp[p]);
    c.system = tempCell(mcu.systemTemp[p]);
    return c;
}

std::string pxNodeTableText(const PlexonMCU& mcu, bool nimbrel) {
    // The heading and the dashes share this format, and the rows below repeat its widths. " Node"
    // has five characters and so overruns %4s by one, which the leading blank of the row labels
    // makes up for.
    const char* heading = "%4s | %-8s | %-15s | %5s | %7s | %4s | %4s | %6s\n";
    std::string out = formatText(heading, " Node", "Power", "IP", "Watts", "Current", "CPU1",
                                 "CPU2", "System");
    out += formatText(heading, " ----", "--------", "---------------", "-----", "-------", "----",
                      "----", "------");
    // nodeSize comes from the configuration table, while the arrays hold kPxMaxNodes entries, so
    // the smaller of the two bounds the loop.
    const int size = std::min(mcu.nodeSize, kPxMaxNodes);
    for (int p = 0; p < size; ++p) {
        const PxLabel label = pxTablePositionLabel(mcu.configID, mcu.nodeSize, mcu.bpLocation, p);
        const PxNodeCells c = pxNodeCells(mcu, nimbrel, p);
        out += labelCell(label, " %4d", " %4c");
        out += formatText(" | %-8s | %-15s | %5s | %7s | %4s | %4s | %6s\n", c.power.c_str(),
                          c.ip.c_str(), c.watts.c_str(), c.current.c_str(), c.cpu1.c_str(),
                          c.cpu2.c_str(), c.system.c_str());
    }
    out += "\n";
    return out;
}

std::string pxNodePNTableText(const PlexonMCU& mcu, bool nimbrel) {
    std::string out;
    if (nimbrel) {
        const char* heading = "%2s | %-14s | %-15s | %-39s\n";
        out += formatText(heading, "No", "Node P/N", "Node S/N", "IPv6");
        out += formatText(heading, "--", "--------", "--------", "----");
    } else {
        const char* heading = "%4s | %-24s | %-24s\n";
        out += formatText(heading, " Node", "Node P/N", "Node S/N");
        out += formatText(heading, " ----", "--------", "--------");
    }
    const int size = std::min(mcu.nodeSize, kPxMaxNodes);
    for (int p = 0; p < size; ++p) {
        const std::string label =
            pxLabelText(pxTablePositionLabel(mcu.configID, mcu.nodeSize, mcu.bpLocation, p));
        const std::string pn = boundedText(mcu.nodePN[p], kPxTextWidth);
        const std::string sn = boundedText(mcu.nodeSN[p], kPxTextWidth);
        if (nimbrel) {
            // Just the IPv6 cell is used. Going through pxNodeCells applies the presence test, so
            // an absent node does not show an old address.
            const PxNodeCells c = pxNodeCells(mcu, nimbrel, p);
            out += formatText("%2s | %-14s | %-15s | %-39s\n", label.c_str(), pn.c_str(),
                              sn.c_str(), c.ipv6.c_str());
        } else {
            out += formatText(" %4s | %-24s | %-24s\n", label.c_str(), pn.c_str(), sn.c_str());
        }
    }
    out += "\n";
    return out;
}

std::string pxFieldTableText(const PlexonMCU& mcu) {
    auto line = [](const char* name, const std::string& value) {
        // The value is appended outside formatText, so only the name passes through the fixed
        // buffer and a long value is not cut.
        return formatText("%-18s : ", name) + value + "\n";
    };
    // The extra byte covers the terminator position of the chassis fields. It also lets the
    // "(Empty)" text through whole in a field narrower than itself.
    auto text = [](const BYTE* field, std::size_t width) { return boundedText(field, width + 1); };
    // These two ids are known by their hex digits, so 21h prints as 21 and not as 33.
    const bool hexConfig = mcu.configID == 0x21 || mcu.configID == 0x41;
    std::string out;
    out += line("Configuration ID", formatText(hexConfig ? "%X" : "%d", mcu.configID));
    out += line("Current Node ID",
                pxLabelText(pxFieldNodeLabel(mcu.configID, mcu.nodeSize, mcu.bpLocation,
                                             mcu.nodeID)));
    out += line("System Name", text(mcu.userDefineSystemName, kPxNameWidth));
    out += line("System P/N", text(mcu.systemPN, kPxTextWidth));
    out += line("System S/N", text(mcu.systemSN, kPxTextWidth));
    out += line("Chassis P/N", text(mcu.chassisPN, kPxTextWidth));
    out += line("Chassis S/N", text(mcu.chassisSN, kPxTextWidth));
    out += line("BackPlane P/N", text(mcu.backplanePN, kPxTextWidth));
    out += line("BackPlane S/N", text(mcu.backplaneSN, kPxTextWidth));
    const BYTE* loc = mcu.chassisLocation;
    out += line("Chassis Location",
                formatText("%02X %02X %02X %02X %02X", loc[0], loc[1], loc[2], loc[3], loc[4]));
    out += line("BP Location", pxBPLocationText(mcu.configID, mcu.bpLocation));
    out += line("MCU Version", formatText("%X.%02X", mcu.mcuVersion[0], mcu.mcuVersion[1]));
    out += line("BPN Revision", formatText("%X.%02X", mcu.bpnRevision[0], mcu.bpnRevision[1]));
    return out;
}

std::string pxOwnNodeText(const PlexonMCU& mcu) {
    return pxLabelText(pxOwnNodeLabel(mcu.configID, mcu.nodeSize, mcu.bpLocation, mcu.nodeID)) +
           "\n";
}

bool pxParseConfigID(const char* text, BYTE* id) {
    if (text == nullptr) return false;
    // The prefix decides the base: "0x21" is accepted, "33" is the same id in decimal, and "21" is
    // decimal 21 and refused.
    const int base = std::strstr(text, "0x") != nullptr ? 16 : 10;
    const long long number = std::strtoll(text, nullptr, base);
    const BYTE low = static_cast<BYTE>(static_cast<unsigned long long>(number) & 0xFFu);
    // The accepted ids are a narrower set than pxNodeSize knows: 9 and 10 have node counts but
    // cannot be set here. On refusal *id is left unchanged.
    if (!((low >= 1 && low <= 8) || low == 12 || low == 0x21 || low == 0x41)) return false;
    *id = low;
    return true;
}

// ---- Request framing -------------------------------------------------------------

BYTE masterWriteReadCommand(BYTE bus, BYTE slave, BYTE readCount, const BYTE* dataToWrite,
                            int dataToWriteLength, BYTE* respBuf, std::size_t respBufSize,
                            DWORD* respLength) {
    const SlaveFrame frame(bus, slave, readCount, nullptr, dataToWrite, dataToWriteLength);
    return sendRequestInto(frame.request(0), respBuf, respBufSize, respLength);
}

BYTE sendPlexon80hCommand(BYTE readCount, const BYTE* data, int length, BYTE* respBuf,
                          std::size_t respBufSize) {
    return sendToChassis(slaveAddr80h, nullptr, readCount, data, length, respBuf, respBufSize);
}
BYTE sendPlexon82hCommand(BYTE readCount, const BYTE* data, int length, BYTE* respBuf,
                          std::size_t respBufSize) {
    return sendToChassis(slaveAddr82h, nullptr, readCount, data, length, respBuf, respBufSize);
}
BYTE sendPlexon86hCommand(BYTE readCount, const BYTE* data, int length, BYTE* respBuf,
                          std::size_t respBufSize) {
    return sendToChassis(slaveAddr86h, nullptr, readCount, data, length, respBuf, respBufSize);
}
BYTE sendPlexonAAhCommand(BYTE readCount, const BYTE* data, int length, BYTE* respBuf,
                          std::size_t respBufSize) {
    return sendToChassis(slaveAddrAAh, nullptr, readCount, data, length, respBuf, respBufSize);
}
BYTE sendNimbrelPlexon82hCommand(BYTE readCount, BYTE page, const BYTE* data, int length,
                                 BYTE* respBuf, std::size_t respBufSize) {
    return sendToChassis(slaveAddr82h, &page, readCount, data, length, respBuf, respBufSize);
}
BYTE sendNimbrelPlexon84hCommand(BYTE readCount, BYTE page, const BYTE* data, int length,
                                 BYTE* respBuf, std::size_t respBufSize) {
    return sendToChassis(slaveAddr84h, &page, readCount, data, length, respBuf, respBufSize);
}

// ---- Detection -------------------------------------------------------------------

BOOL isSupportPlexonCommand() {
    isNimbrel = 0;
    BYTE id = 0;
    const BYTE cc = readRegister(slaveAddr80h, kRegMCUID, 1, &id);
    if (cc == 0 && std::find(std::begin(kPlexonMCUIDs), std::end(kPlexonMCUIDs), id) !=
                       std::end(kPlexonMCUIDs)) {
        mcuID = id;
        BYTE config = 0;
        return readRegister(slaveAddr80h, kRegConfigID, 1, &config) == 0;
    }
    if (cc == kCcInsufficientPrivilege) {
        printGetErrorMessage("Plexon information", cc);
        std::exit(kStatusFailed);
    }
    if (readRegister(slaveAddr86h, kRegMCUID, 1, &id) == 0 && id == kNimbrelMCUID) {
        isNimbrel = 1;
        BYTE config = 0;
        return readRegister(slaveAddr86h, kRegConfigID, 1, &config) == 0;
    }
    return 0;
}

// ---- Chassis register reads -------------------------------------------------------

BYTE getNodeID() { return readChassisByte(chassisSlave(), kRegNodeID); }
BYTE getConfigID() { return readChassisByte(chassisSlave(), kRegConfigID); }
BYTE getBPLocation() { return readChassisByte(chassisSlave(), kRegBPLocation); }
// This and the next three reads address slave 80h whatever the chassis kind. The Nimbrel bitmaps
// have their own functions below, because they are longer than one byte.
BYTE getNodePresent() { return readChassisByte(slaveAddr80h, kRegPresent); }
BYTE getNodePSOn() { return readChassisByte(slaveAddr80h, kRegPSOn); }
BYTE getNode12V() { return readChassisByte(slaveAddr80h, kReg12V); }
BYTE getBPNID() { return readChassisByte(slaveAddr80h, kRegBPNID); }

void getNimbrelNodePresent(BYTE* value, std::size_t size) {
    std::array<BYTE, 2> raw{};
    if (readRegister(slaveAddr86h, kRegPresent, 2, raw.data()) == 0)
        std::memcpy(value, raw.data(), std::min(size, raw.size()));
}

void getNimbrelNodePSOn(BYTE* value, std::size_t size) {
    // The MCU answers four bytes; the first three are the bitmap.
    constexpr std::size_t kBitmapBytes = 3;
    ReplyBuffer reply{};
    const SlaveFrame frame(busID, slaveAddr86h, 4, nullptr, &kRegPSOn, 1);
    if (sendRequest(frame.request(kBitmapBytes), reply) == 0)
        std::memcpy(value, reply.data(), std::min(size, kBitmapBytes));
}

void getMCUVersion(BYTE* value) { readChassisBytes(kRegMCUVersion, 2, value); }
void getBPNRevision(BYTE* value) { readChassisBytes(kRegBPNRevision, 2, value); }
void getChassisLocation(BYTE* value) { readChassisBytes(kRegChassisLocation, 5, value); }

void getUserDefineSystemName(BYTE* field) { readChassisText(kRegSystemName, kPxNameWidth, field); }
void getSystemPN(BYTE* field) { readChassisText(kRegSystemPN, kPxTextWidth, field); }
void getSystemSN(BYTE* field) { readChassisText(kRegSystemSN, kPxTextWidth, field); }
void getChassisPN(BYTE* field) { readChassisText(kRegChassisPN, kPxTextWidth, field); }
void getChassisSN(BYTE* field) { readChassisText(kRegChassisSN, kPxTextWidth, field); }
void getBackplanePN(BYTE* field) { readChassisText(kRegBackplanePN, kPxTextWidth, field); }
void getBackplaneSN(BYTE* field) { readChassisText(kRegBackplaneSN, kPxTextWidth, field); }

// ---- Node register reads ----------------------------------------------------------

void getNodePN(BYTE n, BYTE* field) { readNodeText(false, n, kNodeOffPN, field); }
// The index n in these functions is the zero-based register block, not the table row or the
// reported node id. Callers convert with pxNodeSlot or subtract one from the raw id.
void getNodeSN(BYTE n, BYTE* field) { readNodeText(false, n, kNodeOffSN, field); }
void getNodeIP(BYTE n, BYTE* field) { readNodeBytes(false, n, kNodeOffIP, 4, field); }
void getNodePower(BYTE n, BYTE* field) { readNodeBytes(false, n, kNodeOffPower, 2, field); }
void getNodeCurrent(BYTE n, BYTE* field) { readNodeBytes(false, n, kNodeOffCurrent, 2, field); }
BYTE getNodeCPU1Temp(BYTE n) { return readNodeByte(false, n, kNodeOffCPU1); }
BYTE getNodeCPU2Temp(BYTE n) { return readNodeByte(false, n, kNodeOffCPU2); }
BYTE getNodeSystemTemp(BYTE n) { return readNodeByte(false, n, kNodeOffSystem); }
void getNimbrelNodePN(BYTE n, BYTE* field) { readNodeText(true, n, kNodeOffPN, field); }
void getNimbrelNodeSN(BYTE n, BYTE* field) { readNodeText(true, n, kNodeOffSN, field); }
void getNimbrelNodeIP(BYTE n, BYTE* field) { readNodeBytes(true, n, kNodeOffIP, 4, field); }
void getNimbrelNodePower(BYTE n, BYTE* field) { readNodeBytes(true, n, kNodeOffPower, 2, field); }
void getNimbrelNodeCurrent(BYTE n, BYTE* field) {
    readNodeBytes(true, n, kNodeOffCurrent, 2, field);
}
BYTE getNimbrelNodeCPU1Temp(BYTE n) { return readNodeByte(true, n, kNodeOffCPU1); }
BYTE getNimbrelNodeCPU2Temp(BYTE n) { return readNodeByte(true, n, kNodeOffCPU2); }
BYTE getNimbrelNodeSystemTemp(BYTE n) { return readNodeByte(true, n, kNodeOffSystem); }

void getNimbrelNodeIPV6(BYTE n, BYTE* field) {
    std::array<BYTE, 16> raw{};
    if (readRegister(slaveAddr84h, &n, 0x00, static_cast<BYTE>(raw.size()), raw.data()) == 0)
        std::memcpy(field, raw.data(), raw.size());
}

// ---- Register writes ---------------------------------------------------------------

int pxWriteChunk(bool paged) { return kMaxWriteBytes - 1 - (paged ? 1 : 0); }

BYTE set80hValue(const char* value, int length, BYTE startAddress) {
    return thenCommit(writeText(slaveAddr80h, false, 0, startAddress, value, length), commit80h,
                      startAddress);
}

BYTE set80hValueWithBytes(const BYTE* value, int length, BYTE startAddress) {
    return thenCommit(writeBytes(slaveAddr80h, false, 0, startAddress, value, length), commit80h,
                      startAddress);
}

BYTE set80hValueWithByte(BYTE value, int, BYTE startAddress) {
    return writeBytes(slaveAddr80h, false, 0, startAddress, &value, 1);
}

BYTE set86hValue(const char* value, int length, BYTE startAddress) {
    return thenCommit(writeText(slaveAddr86h, false, 0, startAddress, value, length), commit86hAt,
                      startAddress);
}

BYTE set86hValueWithBytes(const BYTE* value, int length, BYTE startAddress) {
    return thenCommit(writeBytes(slaveAddr86h, false, 0, startAddress, value, length), commit86hAt,
                      startAddress);
}

BYTE set86hValueWithByte(BYTE value, int, BYTE startAddress) {
    return writeBytes(slaveAddr86h, false, 0, startAddress, &value, 1);
}

BYTE set82hValue(const char* value, int length, BYTE startAddress) {
    return writeText(slaveAddr82h, false, 0, startAddress, value, length);
}

BYTE setNimbrel82hValue(const char* value, int length, BYTE startAddress, BYTE page) {
    return writeText(slaveAddr82h, true, page, startAddress, value, length);
}

BYTE setNimbrel84hValue(const char* value, int length, BYTE startAddress) {
    return writeText(slaveAddr84h, true, 0, startAddress, value, length);
}

BYTE setNodePN(BYTE n, const char* value) {
    return set82hValue(value, kPxTextWidth, nodeRegister(n, kNodeOffPN));
}
BYTE setNodeSN(BYTE n, const char* value) {
    return set82hValue(value, kPxTextWidth, nodeRegister(n, kNodeOffSN));
}
BYTE setNimbrelNodePN(BYTE n, const char* value) {
    return setNimbrel82hValue(value, kPxTextWidth, nodeRegister(n, kNodeOffPN),
                              static_cast<BYTE>(n / 4));
}
BYTE setNimbrelNodeSN(BYTE n, const char* value) {
    return setNimbrel82hValue(value, kPxTextWidth, nodeRegister(n, kNodeOffSN),
                              static_cast<BYTE>(n / 4));
}

BYTE setBackPlaneModelNumber(const char* value) { return set80hValue(value, 20, kRegSystemName); }
BYTE setChassisName(const char* value) { return set80hValue(value, 20, kRegBackplaneSN); }

BYTE sendPMBusCommand(BYTE readCount, const BYTE* data, int length, BYTE* respBuf,
                      std::size_t respBufSize, DWORD* respLength, BOOL retry) {
    BYTE cc = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) orv_sleep(500);
        cc = masterWriteReadCommand(px_BusID, slaveAddr, readCount, data, length, respBuf,
                                    respBufSize, respLength);
        if (cc == 0) return 0;
        if (cc != kCcNoAcknowledge || !retry) {
            std::fprintf(stderr, "Completion Code=%02Xh\n", cc);
            std::exit(kStatusFailed);
        }
    }
    std::fprintf(stderr, "Call MasterWriteReadCommand failed.\n");
    std::exit(kStatusFailed);
}

int hexToBytes(const char* text, BYTE* bytes, std::size_t size) {
    if (text == nullptr || bytes == nullptr) return 0;
    const std::size_t length = std::strlen(text);
    const std::size_t pairs = length == 0 ? 0 : (length - 1) / 2;
    std::size_t count = 0;
    // Stops at whichever runs out first, the pairs or the buffer, and the count returned is the
    // number of bytes stored. A pair that is not hex is stored as 0 by strtoul.
    for (; count < pairs && count < size; ++count) {
        const char pair[3] = {text[2 * count], text[2 * count + 1], '\0'};
        bytes[count] = static_cast<BYTE>(std::strtoul(pair, nullptr, 16));
    }
    return static_cast<int>(count);
}

// ---- Record and fields ----------------------------------------------------------------

BOOL getPlexonMCU() {
    if (!isSupportPlexonCommand()) return 0;
    PlexonMCU& m = plexonMCU;
    loadNodeIDFields();
    if (isNimbrel)
        getNimbrelNodePresent(m.nimbrelPresent, sizeof m.nimbrelPresent);
    else
        m.present = getNodePresent();
    // Must come after loadNodeIDFields, which stores the raw id, and must run once per load: a
    // second pass would lower an id of 2 to 1.
    m.nodeID = pxLoweredNodeID(m.configID, m.nodeID);
    if (isNimbrel) {
        getNimbrelNodePSOn(m.nimbrelNodePSOn, sizeof m.nimbrelNodePSOn);
    } else {
        m.pson = getNodePSOn();
        m.p12V = getNode12V();
    }
    m.bpLocation = getBPLocation();
    getUserDefineSystemName(m.userDefineSystemName);
    getSystemPN(m.systemPN);
    getSystemSN(m.systemSN);
    getChassisPN(m.chassisPN);
    getChassisSN(m.chassisSN);
    getBackplanePN(m.backplanePN);
    getBackplaneSN(m.backplaneSN);
    getChassisLocation(m.chassisLocation);
    getMCUVersion(m.mcuVersion);
    m.bpnID = getBPNID();
    getBPNRevision(m.bpnRevision);
    const int size = std::min(m.nodeSize, kPxMaxNodes);
    for (int p = 0; p < size; ++p) {
        // Requests use the slot s while results are stored under the row p, so the record has no
        // gap. In configuration 2, row 1 is filled from block 2.
        const BYTE s = static_cast<BYTE>(pxNodeSlot(m.configID, p));
        if (isNimbrel) {
            getNimbrelNodePN(s, m.nodePN[p]);
            getNimbrelNodeSN(s, m.nodeSN[p]);
            getNimbrelNodeIP(s, m.ip[p]);
            getNimbrelNodeIPV6(s, m.ipV6[p]);
            getNimbrelNodePower(s, m.power[p]);
            getNimbrelNodeCurrent(s, m.current[p]);
            m.cpu1Temp[p] = getNimbrelNodeCPU1Temp(s);
            m.cpu2Temp[p] = getNimbrelNodeCPU2Temp(s);
            m.systemTemp[p] = getNimbrelNodeSystemTemp(s);
        } else {
            getNodePN(s, m.nodePN[p]);
            getNodeSN(s, m.nodeSN[p]);
            getNodeIP(s, m.ip[p]);
            getNodePower(s, m.power[p]);
            getNodeCurrent(s, m.current[p]);
            m.cpu1Temp[p] = getNodeCPU1Temp(s);
            m.cpu2Temp[p] = getNodeCPU2Temp(s);
            m.systemTemp[p] = getNodeSystemTemp(s);
        }
    }
    return 1;
}

BOOL getPlexonMCUNodeID() {
    if (!isSupportPlexonCommand()) return 0;
    loadNodeIDFields();
    plexonMCU.nodeID = pxLoweredNodeID(plexonMCU.configID, plexonMCU.nodeID);
    plexonMCU.bpLocation = getBPLocation();
    return 1;
}

namespace {

// The own node's index for the node fields: register 00h minus one.  A node
// id that cannot be read would name another node's block, so it is refused.
BYTE ownNodeIndexOrExit() {
    BYTE id = 0;
    BYTE cc = readRegister(chassisSlave(), kRegNodeID, 1, &id);
    // An id of 0 is handled as a failure, since subtracting one would wrap it to index 255.
    if (cc == 0 && id == 0) cc = kCcDriverFailure;
    if (cc != 0) {
        printGetErrorMessage("node ID", cc);
        std::exit(kStatusFailed);
    }
    // The raw id is used on purpose, without pxLoweredNodeID, because register blocks are numbered
    // by slot: id 3 in a two-node configuration gives block 2, as pxNodeSlot does for row 1.
    return static_cast<BYTE>(id - 1);
}

}  // namespace

BOOL getPXField(const char* field) {
    if (!isSupportPlexonCommand()) return 0;
    std::array<BYTE, kPxTextWidth + 1> buffer{};
    if (const ChassisField* f = findChassisField(field)) {
        const BYTE cc = readChassisTextCode(f->reg, f->width, buffer.data());
        if (cc != 0) fieldFailure(false, field, cc);
        std::printf("%s\n", reinterpret_cast<const char*>(buffer.data()));
    } else if (sameWord(field, "nodepn") || sameWord(field, "nodesn")) {
        const bool pn = sameWord(field, "nodepn");
        const BYTE index = ownNodeIndexOrExit();
        const BYTE offset = pn ? kNodeOffPN : kNodeOffSN;
        // A refused read has no code left to show once the node read took it.
        std::array<BYTE, kPxTextWidth> raw{};
        const BYTE page = static_cast<BYTE>(index / 4);
        const BYTE cc = readRegister(slaveAddr82h, isNimbrel ? &page : nullptr,
                                     nodeRegister(index, offset), kPxTextWidth, raw.data());
        if (cc != 0) fieldFailure(false, field, cc);
        pxNodeText(raw.data(), buffer.data());
        std::printf("%s\n", reinterpret_cast<const char*>(buffer.data()));
    } else if (sameWord(field, "bpnID")) {
        std::printf("%d\n", readByteOrExit(slaveAddr80h, kRegBPNID, field));
    } else if (sameWord(field, "bpnrevision")) {
        std::array<BYTE, 2> revision{};
        const BYTE cc = readRegister(chassisSlave(), kRegBPNRevision, 2, revision.data());
        if (cc != 0) fieldFailure(false, field, cc);
        std::printf("%X.%02X\n", revision[0], revision[1]);
    } else if (sameWord(field, "configid")) {
        const BYTE id = readByteOrExit(chassisSlave(), kRegConfigID, field);
        std::printf((id == 0x21 || id == 0x41) ? "%X\n" : "%d\n", id);
    }
    return 1;
}

void setConfigID(const char* value) {
    BYTE id = 0;
    if (!pxParseConfigID(value, &id)) {
        std::fputs(kInvalidConfigID, stderr);
        std::exit(kStatusBadInput);
    }
    checkSet("configid", writeBytes(chassisSlave(), false, 0, kRegConfigID, &id, 1));
}

BOOL setPXField(const char* field, const char* value) {
    if (!isSupportPlexonCommand()) return 0;
    if (const ChassisField* f = findChassisField(field)) {
        checkSet(field, setChassisText(value, static_cast<int>(f->width), f->reg));
    } else if (sameWord(field, "nodepn") || sameWord(field, "nodesn")) {
        const BYTE config = readByteOrExit(chassisSlave(), kRegConfigID, "configid");
        if (config == 0x21 || config == 0x41) {
            std::fputs(kNotPlexonHintFru, stdout);
            std::exit(kStatusUnsupported);
        }
        const bool pn = sameWord(field, "nodepn");
        const BYTE index = ownNodeIndexOrExit();
        BYTE cc = 0;
        if (isNimbrel)
            cc = pn ? setNimbrelNodePN(index, value) : setNimbrelNodeSN(index, value);
        else
            cc = pn ? setNodePN(index, value) : setNodeSN(index, value);
        checkSet(field, cc);
    } else if (sameWord(field, "bpnID")) {
        const BYTE id = static_cast<BYTE>(std::strtoul(value, nullptr, 16) & 0xFFu);
        checkSet(field, set80hValueWithBytes(&id, 1, kRegBPNID));
    } else if (sameWord(field, "configid")) {
        setConfigID(value);
    }
    std::printf("Done\n");
    return 1;
}

BOOL setPXField2(const char* field, const char* value1, const char* value2) {
    if (!isSupportPlexonCommand()) return 0;
    if (sameWord(field, "bpnrevision")) {
        const BYTE revision[2] = {static_cast<BYTE>(std::strtoul(value1, nullptr, 16) & 0xFFu),
                                  static_cast<BYTE>(std::strtoul(value2, nullptr, 16) & 0xFFu)};
        checkSet(field, set80hValueWithBytes(revision, 2, kRegBPNRevision));
    }
    std::printf("Done\n");
    return 1;
}

BOOL setPXBPLocation(const char* value) {
    if (!isSupportPlexonCommand()) return 0;
    checkSet("BP location",
             set80hValueWithByte(static_cast<BYTE>(std::strtoul(value, nullptr, 16) & 0xFFu), 1,
                                 kRegBPLocation));
    std::printf("Done\n");
    return 1;
}

BOOL setPXChassisLocation(int argc, char** argv) {
    if (!isSupportPlexonCommand()) return 0;
    for (int i = 0; i < 5; ++i) {
        const int arg = 3 + i;
        const BYTE b = (arg < argc && argv[arg] != nullptr)
                           ? static_cast<BYTE>(std::strtoul(argv[arg], nullptr, 16) & 0xFFu)
                           : 0x00;
        checkSet("chassis location",
                 set80hValueWithByte(b, 1, static_cast<BYTE>(kRegChassisLocation + i)));
    }
    std::printf("Done\n");
    return 1;
}

BOOL getPXBPLocation() {
    if (!isSupportPlexonCommand()) return 0;
    const BYTE config = getConfigID();
    const BYTE location = getBPLocation();
    // The output form depends on the configuration: 8 and 12 print hex, 9 and 10 decimal, and the
    // others translate 10h to 2 and 01h to 1.
    if (config == 12 || config == 8)
        std::printf("%02Xh\n", location);
    else if (config == 9 || config == 10)
        std::printf("%d\n", location);
    else if (location == 0x10)
        std::printf("2\n");
    else if (location == 0x01)
        std::printf("1\n");
    else
        std::printf("N/A\n");
    return 1;
}

BOOL getPXChassisLocation() {
    if (!isSupportPlexonCommand()) return 0;
    std::array<BYTE, 5> l{};
    getChassisLocation(l.data());
    std::printf("%02X %02X %02X %02X %02X\n", l[0], l[1], l[2], l[3], l[4]);
    return 1;
}

// Tests bit 2 of the presence byte, the bit of the second node in the two-node configurations. It
// reads the gathered record, so getPlexonMCU must have run on a chassis that is not a Nimbrel.
BOOL stoutexCheck() { return (plexonMCU.present >> 2) & 1u; }

// ---- Tables -------------------------------------------------------------------------

void printFormatedHeader() {
    const std::string text = pxNodeTableText(PlexonMCU{}, isNimbrel != 0);
    // The heading is the text's first two lines.
    std::size_t end = text.find('\n');
    // Searching from end + 1 finds the second line end, and the substring keeps it. A change in
    // the number of heading lines has to be made here and in the three functions below.
    end = text.find('\n', end + 1);
    std::fputs(text.substr(0, end + 1).c_str(), stdout);
}

void printFormatedString() {
    const std::string text = pxNodeTableText(plexonMCU, isNimbrel != 0);
    // Skips the same two heading lines that printFormatedHeader prints, so calling the two in turn
    // gives the whole table once.
    std::size_t start = text.find('\n');
    start = text.find('\n', start + 1);
    std::fputs(text.substr(start + 1).c_str(), stdout);
}

void printNodeFormatedHeader() {
    // The heading has an IPv6 column for a Nimbrel chassis and not otherwise, so detection must
    // run before this even though the record passed is empty.
    const std::string text = pxNodePNTableText(PlexonMCU{}, isNimbrel != 0);
    std::size_t end = text.find('\n');
    end = text.find('\n', end + 1);
    std::fputs(text.substr(0, end + 1).c_str(), stdout);
}

void printNodeFormatedString() {
    const std::string text = pxNodePNTableText(plexonMCU, isNimbrel != 0);
    std::size_t start = text.find('\n');
    start = text.find('\n', start + 1);
    std::fputs(text.substr(start + 1).c_str(), stdout);
}

void printFieldString() { std::fputs(pxFieldTableText(plexonMCU).c_str(), stdout); }

void printNodeIDString() { std::fputs(pxOwnNodeText(plexonMCU).c_str(), stdout); }

std::string displayIsPresent(int position) {
    return pxIsPresent(plexonMCU, isNimbrel != 0, position) ? "Pres" : "N/A";
}

std::string displayP12VString(int position) {
    if (!pxIsPresent(plexonMCU, isNimbrel != 0, position)) return "N/A";
    // Passing false for nimbrel makes positionBit use the p12V byte and ignore the bitmap
    // argument. The presence test above still follows the chassis kind.
    return positionBit(plexonMCU.p12V, plexonMCU.nimbrelPresent, plexonMCU, false, position)
               ? "Act"
               : "Inact";
}

// ---- Firmware update ------------------------------------------------------------------

int lineIndex = 0;
// When set, updateThroughBmc skips the test that the other nodes are off. The remaining checks
// still apply.
BOOL forceUpdate = 0;
// updateBySRecords sets this from the running MCU version just before sendEnterToUpdateModeCommand
// uses it as the register address.
BYTE enterToUpdateModeOffset = kPxUnlockRegister;

namespace {

constexpr std::size_t kLineSize = 128;  // lines of at most 127 characters
constexpr std::size_t kShortLine = 9;   // lines this short hold no record
constexpr int kHandshakeTries = 10;
constexpr int kHandshakeBusyLimit = 20;  // 83h answers in a row before giving up
constexpr int kRecordAttempts = 5;
constexpr int kStatusPolls = 10;
constexpr int kProgressPolls = 601;
// The BMC-side update requests; reply byte 0 of each is the answer.
constexpr BYTE kSubMcuUpdateStatus = 0x6B;
constexpr BYTE kSubMcuUpdateProgress = 0x81;
constexpr std::size_t kMcuUpdateReplyBytes = 1;

constexpr char kWrongFormat[] = "Wrong file format.\n";
constexpr char kChecksumError[] = "Checksum error.\n";
constexpr char kValidated[] = "File validation completed.";
constexpr char kNoMatch[] = "Input files does not match the Plexon system.\n";
constexpr char kNotPlexonSystem[] = "Not Plexon system.\n";
constexpr char kEndedBeforeLastRecord[] = "The image file ended before its last record.\n";
constexpr char kUnsupportedMcu[] = "The Plexon system does not support this command.\n";

bool isPlexonId(BYTE id) {
    return std::find(std::begin(kPlexonMCUIDs), std::end(kPlexonMCUIDs), id) !=
           std::end(kPlexonMCUIDs);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

BOOL validateSRecordFile(const char* fileName) {
    std::FILE* in = std::fopen(fileName, "r");
    if (in == nullptr) {
        std::fputs(kWrongFormat, stderr);
        return 0;
    }
    // Counts the lines ahead of the S9 record. updateBySRecords divides by it for the progress
    // bar, so the same file must be validated before it is sent.
    lineIndex = 0;
    bool haveS0 = false, haveS1 = false;
    std::array<char, kLineSize> line{};
    std::array<BYTE, kLineSize / 2> bytes{};
    while (std::fgets(line.data(), static_cast<int>(line.size()), in) != nullptr) {
        // The length includes the line end. Such lines are counted but not parsed, and the sending
        // loop applies the same limit so that the two counts agree.
        if (std::strlen(line.data()) <= kShortLine) {
            ++lineIndex;
            continue;
        }
        char type = 0;
        std::size_t count = 0;
        const PxRecordCheck check =
            pxParseSRecord(line.data(), &type, bytes.data(), bytes.size(), &count);
        // Enforces the order of records: the first must be S0, and after it S1 and S9 are allowed.
        // A second S0 or any other type makes the file invalid.
        const bool typeOk = line[0] == 'S' && (haveS0 ? (type == '1' || type == '9') : type == '0');
        if (!typeOk || check == PxRecordCheck::WrongFormat) {
            std::fclose(in);
            std::fputs(kWrongFormat, stderr);
            return 0;
        }
        if (check == PxRecordCheck::Checksum) {
            std::fclose(in);
            std::fputs(kChecksumError, stderr);
            return 0;
        }
        if (type == '9') {
            std::fclose(in);
            // S9 ends the check, and lines after it are not read. A file with a header but no S1
            // data is refused even though each record is well formed.
            if (!haveS0 || !haveS1) {
                std::fputs(kWrongFormat, stderr);
                return 0;
            }
            std::puts(kValidated);
            return 1;
        }
        ++lineIndex;
        if (type == '0') haveS0 = true;
        if (type == '1') haveS1 = true;
    }
    // Reached when the file ends without an S9 record, which is what a truncated image looks like.
    std::fclose(in);
    std::fputs(kWrongFormat, stderr);
    return 0;
}

BOOL validateBinaryFile(const char* fileName) {
    std::FILE* in = std::fopen(fileName, "rb");
    if (in == nullptr) {
        std::fputs(kWrongFormat, stderr);
        return 0;
    }
    std::vector<BYTE> image;
    std::array<BYTE, 4096> chunk{};
    std::size_t got = 0;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), in)) > 0)
        image.insert(image.end(), chunk.begin(), chunk.begin() + static_cast<long>(got));
    std::fclose(in);
    const long at = pxFindVersionMarker(image.data(), image.size());
    if (at < 0) {
        std::fputs(kWrongFormat, stderr);
        return 0;
    }
    // The id byte lies 7 bytes after the start of the marker. The index is within the image
    // because pxFindVersionMarker reports just positions with 8 bytes left.
    const BYTE imageId = image[static_cast<std::size_t>(at) + 7];
    std::printf("MCU ID: %02X, Configuration file MCU ID: %02X\n", mcuID, imageId);
    if (imageId != mcuID) {
        std::fputs(kNoMatch, stderr);
        return 0;
    }
    std::puts(kValidated);
    return 1;
}

// Sends one S0 or S1 record ("S", type digit, bytes) to the update port.
bool sendRecord(char type, const BYTE* bytes, std::size_t count) {
    std::array<BYTE, kMaxWriteBytes> message{};
    // The two leading bytes leave room for 123 record bytes. The records passed in come from a
    // 64-byte buffer and stay below that.
    if (count + 2 > message.size()) return false;
    // The record mark and type go out as characters, while the rest is binary: an S1 record with
    // 10 hex digits is sent as 7 bytes.
    message[0] = 'S';
    message[1] = static_cast<BYTE>(type);
    std::memcpy(message.data() + 2, bytes, count);
    std::array<BYTE, 4> answer{};
    for (int attempt = 1; attempt <= kRecordAttempts; ++attempt) {
        if (sendPlexonAAhCommand(4, message.data(), static_cast<int>(count + 2), answer.data(),
                                 answer.size()) == 0)
            return true;
        std::printf(".");
        // The pause stands between attempts and is left out after the fifth, when nothing follows.
        if (attempt < kRecordAttempts) orv_sleep(50);
    }
    return false;
}

BOOL handshake() {
    int wrong = 0, busy = 0;
    for (;;) {
        std::array<BYTE, 4> answer{};
        const BYTE cc = sendHandShakeCommand(answer.data());
        if (cc == kCcNoAcknowledge && ++busy <= kHandshakeBusyLimit) continue;
        if (cc != 0) {
            printOtherErrorMessage("Failed to send the hand shake command", cc);
            return 0;
        }
        busy = 0;
        if (std::memcmp(answer.data(), kPxHandshakeAnswer, answer.size()) == 0) return 1;
        if (++wrong >= kHandshakeTries) {
            std::fputs("Hand shake failed. (try 10 times)\n", stderr);
            return 0;
        }
        orv_sleep(500);
    }
}

}  // namespace

BOOL updateBySRecords(const char* fileName) {
    // The upload time is what the user waited, not the processor time: the
    // program spends nearly all of it waiting for the BMC.
    const auto started = std::chrono::steady_clock::now();
    std::array<BYTE, 2> fw{};
    getMCUVersion(fw.data());
    std::printf("MCU Version : %d.%02X\n", fw[0], fw[1]);
    enterToUpdateModeOffset = (fw[0] == 1 && fw[1] == 0) ? kPxUnlockRegisterV100 : kPxUnlockRegister;
    std::printf("Enter to update mode... ");
    std::fflush(stdout);
    sendEnterToUpdateModeCommand();
    orv_sleep(500);
    if (!handshake()) return 0;
    std::puts("OK");
    orv_sleep(500);
    std::FILE* in = std::fopen(fileName, "r");
    if (in == nullptr) {
        std::fputs("File not found.\n", stderr);
        return 0;
    }
    std::printf("Progress:|");
    std::array<char, kLineSize> line{};
    std::array<BYTE, kLineSize / 2> bytes{};
    std::int64_t handled = 0;
    std::int64_t last = 0;
    while (std::fgets(line.data(), static_cast<int>(line.size()), in) != nullptr) {
        // Lines that hold no record are only counted, as validation counted them.
        if (line[0] == '\0' || std::strlen(line.data()) <= kShortLine) {
            ++handled;
            continue;
        }
        char type = 0;
        std::size_t count = 0;
        if (pxParseSRecord(line.data(), &type, bytes.data(), bytes.size(), &count) !=
            PxRecordCheck::Ok) {
            std::fclose(in);
            std::printf("\n");
            std::fputs(kWrongFormat, stderr);
            return 0;
        }
        if (type == '9') {
            std::fclose(in);
            std::printf(">| 100%%\n");
            const auto elapsed = std::chrono::steady_clock::now() - started;
            std::printf("Upload Time: %d sec(s) \n",
                        static_cast<int>(
                            std::chrono::duration_cast<std::chrono::seconds>(elapsed).count()));
            std::puts("Done, MCU module will reboot after 10 seconds.");
            for (int i = 0; i < 10; ++i) {
                std::printf(".");
                orv_sleep(1000);
            }
            std::array<BYTE, kMaxWriteBytes> message{};
            message[0] = 'S';
            message[1] = '9';
            std::memcpy(message.data() + 2, bytes.data(), std::min(count, message.size() - 2));
            std::array<BYTE, 4> answer{};
            sendPlexonAAhCommand(4, message.data(),
                                 static_cast<int>(std::min(count + 2, message.size())),
                                 answer.data(), answer.size());
            return 1;
        }
        if ((type == '0' || type == '1') && !sendRecord(type, bytes.data(), count)) {
            std::fclose(in);
            std::printf("\n");
            std::fputs("Update MCU failed.\n", stderr);
            return 0;
        }
        const std::int64_t percent = lineIndex > 0 ? handled * 100 / lineIndex : 100;
        if (percent > last) {
            last = percent;
            if (percent % 2 == 0) std::printf(">");
        }
        ++handled;
        orv_sleep(5);
    }
    std::fclose(in);
    std::printf("\n");
    std::fputs(kEndedBeforeLastRecord, stderr);
    return 0;
}

namespace {

BOOL updateThroughBmc(const char* fileName) {
    if (!getPlexonMCU()) {
        std::fputs(kNotPlexonSystem, stderr);
        return 0;
    }
    const PlexonMCU& m = plexonMCU;
    if (mcuID == 0xA8 && (isNimbrel || m.configID == 5 || m.bpLocation == 0x01 ||
                          m.bpLocation == 0x10)) {
        std::fputs(kUnsupportedMcu, stderr);
        std::exit(kStatusUnsupported);
    }
    if (m.nodeID != 1) {
        std::fputs("The operation node must be A node.\n", stderr);
        std::exit(kStatusUnsupported);
    }
    if (!forceUpdate && m.nodeSize >= 2) {
        for (int p = 1; p < std::min(m.nodeSize, kPxMaxNodes); ++p) {
            if (pxNodeCells(m, isNimbrel != 0, p).power == "Active") {
                std::fputs("Please turn off other nodes.\n", stderr);
                return 0;
            }
        }
    }
    const int uploaded = uploadFileToBMC(fileName, filetype::kChassisControllerFirmware);
    if (uploaded != 0) {
        printOtherErrorMessage("Upload the file failed", static_cast<BYTE>(uploaded));
        return 0;
    }
    bool ready = false;
    for (int poll = 0; poll < kStatusPolls && !ready; ++poll) {
        if (poll > 0) orv_sleep(1000);
        BYTE status = 0;
        const BYTE cc = measureMCUUpdateStatus(&status);
        if (cc != 0) {
            printGetErrorMessage("MCU update status", cc);
            return 0;
        }
        ready = status == 0x04 || status == 0x20 || status == 0x40 || status == 0x80;
    }
    if (!ready) {
        std::fputs("Update MCU is invalid.\n", stderr);
        return 0;
    }
    std::printf("Update Status: |");
    std::fflush(stdout);
    int tenths = 0;
    for (int poll = 0; poll < kProgressPolls; ++poll) {
        if (poll > 0) orv_sleep(1000);
        BYTE percentage = 0;
        const BYTE cc = getMCUUpdatePercentage(&percentage);
        if (cc != 0) {
            std::printf("\n");
            std::fflush(stdout);
            switch (cc) {
                case 0xFB: std::fputs("EC firmware update fail.\n", stderr); break;
                case 0xFC: std::fputs("EC flash ID mismatch.\n", stderr); break;
                case 0xFD:
                    std::fputs("Operation fail #9548. (Fail to switch MUX for EC2)\n", stderr);
                    break;
                case 0xFE: std::fputs("The uploaded file is invalid.\n", stderr); break;
                case 0xFF: std::fputs("EC firmware does not exists.\n", stderr); break;
                default: break;
            }
            return 0;
        }
        const int reached = std::min(percentage / 10, 10);
        for (; tenths < reached; ++tenths) std::printf(">");
        std::fflush(stdout);
        if (percentage > 99) {
            std::puts("| Done");
            std::puts("Update completed, The system will restart.");
            return 1;
        }
    }
    std::printf("\n");
    std::fputs("Timeout, update MCU failed.\n", stderr);
    return 0;
}

}  // namespace

PxRecordCheck pxParseSRecord(const char* line, char* type, BYTE* bytes, std::size_t size,
                             std::size_t* count) {
    *count = 0;
    // The tests run from left to right, so the second character is not read from an empty line.
    // *count is already 0 when this returns, but *type is left untouched.
    if (line == nullptr || line[0] != 'S' || line[1] < '0' || line[1] > '9')
        return PxRecordCheck::WrongFormat;
    *type = line[1];
    std::size_t end = std::strlen(line);
    while (end > 2 && (line[end - 1] == '\n' || line[end - 1] == '\r')) --end;
    // What follows the type digit must be whole pairs, which also keeps line[i + 1] inside the
    // text in the loop below.
    if ((end - 2) % 2 != 0) return PxRecordCheck::WrongFormat;
    unsigned sum = 0;
    for (std::size_t i = 2; i < end; i += 2) {
        const int high = hexDigit(line[i]);
        const int low = hexDigit(line[i + 1]);
        if (high < 0 || low < 0 || *count >= size) return PxRecordCheck::WrongFormat;
        const BYTE b = static_cast<BYTE>(high * 16 + low);
        // The length and checksum bytes are kept with the data, as sendRecord has to pass on the
        // full record.
        bytes[(*count)++] = b;
        sum += b;
    }
    if (*count == 0) return PxRecordCheck::WrongFormat;
    // The last byte is the ones' complement of the sum of the others, so the total ends in FFh.
    // For S9030000FC, 03h + 00h + 00h + FCh = FFh, and the record is accepted.
    return (sum & 0xFFu) == 0xFFu ? PxRecordCheck::Ok : PxRecordCheck::Checksum;
}

long pxFindVersionMarker(const BYTE* image, std::size_t size) {
    // Eight bytes are the least that hold the marker and the id byte behind it. The loop keeps the
    // same bound, so a marker too near the end of the image is not reported.
    if (image == nullptr || size < 8) return -1;
    for (std::size_t at = 0; at + 8 <= size; ++at)
        if (image[at] == '$' && image[at + 1] == 'V' && image[at + 2] == 'E' &&
            image[at + 3] == 'R')
            return static_cast<long>(at);
    return -1;
}

void substr(char* destination, const char* text, std::size_t start, std::size_t count) {
    if (destination == nullptr) return;
    std::size_t n = 0;
    // A start beyond the text gives an empty result. At most count characters are copied and a
    // terminator is added, so destination must hold count + 1 bytes.
    if (text != nullptr && start <= std::strlen(text))
        for (; n < count && text[start + n] != '\0'; ++n) destination[n] = text[start + n];
    destination[n] = '\0';
}

BYTE sendEnterToUpdateModeCommand() {
    // The first byte is the register address and the rest its value, with the MCU id among the
    // guard bytes. mcuID must therefore be known before the unlock.
    const BYTE data[5] = {enterToUpdateModeOffset, kPxUnlockGuard[0], mcuID, kPxUnlockGuard[1],
                          kPxUnlockGuard[2]};
    return sendPlexon80hCommand(0, data, sizeof data, nullptr, 0);
}

BYTE sendHandShakeCommand(BYTE* answer) {
    const BYTE data[4] = {kPxHandshakeGuard[0], mcuID, kPxHandshakeGuard[1], kPxHandshakeGuard[2]};
    std::array<BYTE, 4> reply{};
    const BYTE cc = sendPlexonAAhCommand(4, data, sizeof data, reply.data(), reply.size());
    // answer is written just when a full four-byte reply came back. It is compared by the caller,
    // not here.
    if (cc == 0 && answer != nullptr) std::memcpy(answer, reply.data(), reply.size());
    return cc;
}

BYTE measureMCUUpdateStatus(BYTE* status) {
    const BYTE data[1] = {kSubMcuUpdateStatus};
    ReplyBuffer reply{};
    const BYTE cc =
        sendRequest({kNetFnOem, kCmdOemExtended, data, sizeof data, kMcuUpdateReplyBytes}, reply);
    if (cc == 0) *status = reply[0];
    return cc;
}

BYTE getMCUUpdatePercentage(BYTE* percentage) {
    const BYTE data[2] = {kSubMcuUpdateProgress, 0x00};
    ReplyBuffer reply{};
    const BYTE cc =
        sendRequest({kNetFnOem, kCmdOemExtended, data, sizeof data, kMcuUpdateReplyBytes}, reply);
    if (cc == 0) *percentage = reply[0];
    return cc;
}

BOOL mcuFileValidation(const char* fileName) {
    if (mcuID == 0xA5) return validateSRecordFile(fileName);
    // These two ids take a binary image that goes through the BMC, and A5h takes S-records that
    // are sent directly. Any other id is refused, so mcuUpdate can choose its route by testing for
    // A5h alone.
    if (mcuID == 0xA7 || mcuID == 0xA8) return validateBinaryFile(fileName);
    std::fputs(kNoMatch, stderr);
    return 0;
}

BOOL mcuUpdate(const char* fileName) {
    if (!isSupportPlexonCommand()) {
        std::fputs("The system is not a Plexon system.\n", stderr);
        std::exit(kStatusUnsupported);
    }
    // A Nimbrel chassis passes the detection above without setting mcuID, so an id still at 0 is
    // turned away here.
    if (!isPlexonId(mcuID)) {
        std::fputs(kUnsupportedMcu, stderr);
        std::exit(kStatusUnsupported);
    }
    // Opening the file first gives a missing image its own exit status, apart from the one for an
    // image that fails validation.
    std::FILE* probe = fileName != nullptr ? std::fopen(fileName, "r") : nullptr;
    if (probe == nullptr) {
        std::fprintf(stderr, "Failed to open %s.\n", fileName != nullptr ? fileName : "");
        std::exit(kStatusNoImage);
    }
    std::fclose(probe);
    // Must stay ahead of both update routes: it keeps an image for another MCU from being sent,
    // and it sets the line count that the S-record progress needs.
    if (!mcuFileValidation(fileName)) std::exit(kStatusFailed);
    if (mcuID == 0xA5) return updateBySRecords(fileName);
    return updateThroughBmc(fileName);
}
