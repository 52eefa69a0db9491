// Power supplies and battery modules: requests through the BMC, probing,
// readings and their decoding.
#include "pmbus_util.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fru_util.h"
#include "generic_util.h"
#include "sel_util.h"
#include "varnolt.h"

namespace {

constexpr BYTE kSubPmBusBridge = 0x79;
// The count includes the first send, so a device that stays silent costs three requests and two
// pauses.
constexpr int kSendsOnNoAck = 3;
constexpr unsigned kNoAckPauseMs = 500;

constexpr char kNA[] = "N/A";

// PMBus command codes.
constexpr BYTE kVOutMode = 0x20;
constexpr BYTE kStatusByte = 0x78;
constexpr BYTE kStatusWord = 0x79;
constexpr BYTE kStatusVOut = 0x7A;
constexpr BYTE kStatusIOut = 0x7B;
constexpr BYTE kStatusInput = 0x7C;
constexpr BYTE kStatusTemperature = 0x7D;
constexpr BYTE kStatusCml = 0x7E;
constexpr BYTE kStatusOther = 0x7F;
constexpr BYTE kStatusMfrSpecific = 0x80;
constexpr BYTE kStatusFans12 = 0x81;
constexpr BYTE kStatusFans34 = 0x82;
constexpr BYTE kReadVin = 0x88;
constexpr BYTE kReadIin = 0x89;
constexpr BYTE kReadVout = 0x8B;
constexpr BYTE kReadIout = 0x8C;
constexpr BYTE kReadTemperature1 = 0x8D;
constexpr BYTE kReadTemperature2 = 0x8E;
constexpr BYTE kReadFan1 = 0x90;
constexpr BYTE kReadFan2 = 0x91;
constexpr BYTE kReadPout = 0x96;
constexpr BYTE kReadPin = 0x97;
constexpr BYTE kPmBusRevision = 0x98;
constexpr BYTE kCurSharing = 0xFC;
constexpr BYTE kSerialStart = 0xD0;
constexpr BYTE kModuleStart = 0xE0;
constexpr BYTE kRevisionStart = 0xF3;
constexpr BYTE kOemRevisionStart = 0xF0;
constexpr int kSerialRegisters = 15;
constexpr int kModuleRegisters = 13;
constexpr int kRevisionRegisters = 3;
constexpr int kOemRevisionLength = 6;

// FRU device registers.
constexpr BYTE kFruTemperature = 0x09;
constexpr BYTE kFruFan1 = 0x0A;
constexpr BYTE kFruFan2 = 0x0B;
constexpr BYTE kFruStatus = 0x0C;
constexpr BYTE kQJFruAddr = 0x70;
constexpr int kFruIdentityBytes = 196;
constexpr std::size_t kImageSize = 256;

// Ends the process, so a detection loop that meets completion code D4h never returns a partial
// count. The [[noreturn]] mark lets callers go on without a branch for the aborted case.
[[noreturn]] void failDetection() {
    printOtherErrorMessage("Failed to detect the slave address", kCcInsufficientPrivilege);
    std::fflush(stdout);
    std::exit(kStatusFailed);
}

// Copies four bytes, the three characters and the terminator, so the field must have room for at
// least four.
void setValueToNA(char* field) { std::memcpy(field, kNA, sizeof kNA); }

// The low byte comes first on the bus: bytes 34h 12h give 1234h.
WORD word(const BYTE* b) { return static_cast<WORD>(b[0] | (b[1] << 8)); }

// Reads the low `bits` bits as two's complement and ignores the rest. With 5 bits, 17h is 23, its
// top bit (10h) is set, and the result is 23 - 32 = -9; 07h stays 7. `bits` must lie between 1 and
// 31, or the shifts are undefined.
int toSigned(unsigned value, int bits) {
    const unsigned mask = (1u << bits) - 1u;
    value &= mask;
    return (value & (1u << (bits - 1))) ? static_cast<int>(value) - static_cast<int>(1u << bits)
                                         : static_cast<int>(value);
}

// One register read on either path: through the OEM bridge when `oem`.
struct Path {
    // Chooses the road for each read made with this path. When it is false, `module` is not used
    // and the standard-path callers pass 0 there.
    bool oem;
    BYTE slave;
    BYTE module;
};

// The buffer is cleared first because a failed request leaves it untouched and the bridge accepts
// a short reply, so missing bytes read as zero. The two roads differ on short replies: runPMBusCmd
// ends the run when fewer than `count` bytes arrive, while runOEMPMBusCmd reports success with
// what came.
BYTE readRegisters(const Path& p, BYTE reg, BYTE count, BYTE* buf, std::size_t size) {
    std::memset(buf, 0, size);
    if (p.oem) return runOEMPMBusCmd(p.slave, p.module, count, reg, buf, size);
    return runPMBusCmd(p.slave, count, reg, buf, size);
}

// A failed read gives 0, which looks the same as a register that holds 0. Where that difference
// matters, use the overload with `failed`.
BYTE readByte(const Path& p, BYTE reg) {
    BYTE b[1] = {0};
    return readRegisters(p, reg, 1, b, 1) == 0 ? b[0] : 0;
}

// The byte and whether the read failed.
BYTE readByte(const Path& p, BYTE reg, bool* failed) {
    BYTE b[1] = {0};
    *failed = readRegisters(p, reg, 1, b, 1) != 0;
    return *failed ? 0 : b[0];
}

// A two-byte reading, decoded and formatted, or "N/A".
enum class Decode { Linear, LinearCut, VOut, Temperature, Fan, OldFan };

// `format` is used by Linear, LinearCut and VOut only; the other kinds have fixed texts, so their
// callers pass nullptr. `vOutMode` counts for VOut alone. `field` must hold kPmTextSize bytes.
void readValue(const Path& p, BYTE reg, Decode how, const char* format, BYTE vOutMode, char* field) {
    BYTE b[2] = {0, 0};
    if (readRegisters(p, reg, 2, b, 2) != 0) {
        setValueToNA(field);
        return;
    }
    const WORD raw = word(b);
    switch (how) {
        case Decode::Linear:
            std::snprintf(field, kPmTextSize, format, linearDataFormat(raw));
            break;
        case Decode::LinearCut:
            // Cutting before printing keeps "%.2f" from rounding up: a reading of 12.349 becomes
            // 12.34 and prints as 12.34, not 12.35.
            std::snprintf(field, kPmTextSize, format, cutToHundredths(linearDataFormat(raw)));
            break;
        case Decode::VOut:
            std::snprintf(field, kPmTextSize, format, cutToHundredths(vOutDataFormat(raw, vOutMode)));
            break;
        case Decode::Temperature:
            std::snprintf(field, kPmTextSize, "%s", temperatureText(linearDataFormat(raw)).c_str());
            break;
        case Decode::Fan:
            std::snprintf(field, kPmTextSize, "%d RPM", static_cast<int>(linearDataFormat(raw)));
            break;
        case Decode::OldFan:
            std::snprintf(field, kPmTextSize, "%d RPM", oldModelFanSpeed(raw));
            break;
    }
}

// Identity text one register per character (standard path).
enum class TextKind { Strict, ModuleNumber };

// Reads one character per register from `start` upwards, at one request each or up to three when
// the device does not acknowledge. `registers` must stay below kPmTextSize so that the cleared
// field keeps its terminator. An empty result becomes "N/A".
void readTextByRegisters(BYTE slave, BYTE start, int registers, TextKind kind, char* field) {
    std::memset(field, 0, kPmTextSize);
    for (int i = 0; i < registers; ++i) {
        BYTE b[1] = {0};
        const BYTE cc = runPMBusCmd(slave, 1, static_cast<BYTE>(start + i), b, 1);
        // A module number may have registers that do not answer. Such a gap stores a terminator
        // instead of discarding the text, so what was read before it survives. For Strict texts
        // the same code falls through to the failure branch and the whole field becomes "N/A".
        if (cc == kCcNoAcknowledge && kind == TextKind::ModuleNumber) {
            field[i] = '\0';
            continue;
        }
        if (cc != 0) {
            setValueToNA(field);
            return;
        }
        // The first byte outside printable ASCII (20h to 7Eh) ends the text; the characters before
        // it are kept.
        if (b[0] < 0x20 || b[0] > 0x7E) break;
        field[i] = static_cast<char>(b[0]);
    }
    if (field[0] == '\0') setValueToNA(field);
}

// Identity text in one block through the OEM bridge.
void readTextBlock(const Path& p, BYTE start, int length, char* field) {
    // `length` must not exceed kPmTextSize, the size of `block`; the callers pass 15, 13 and 6.
    // Unlike the register-wise reader, this one does not filter unprintable bytes, so the text
    // ends only at a zero byte or at the forced terminator.
    std::memset(field, 0, kPmTextSize);
    BYTE block[kPmTextSize] = {0};
    if (runOEMPMBusCmd(p.slave, p.module, static_cast<BYTE>(length), start, block,
                       static_cast<std::size_t>(length)) == 0)
        std::memcpy(field, block, static_cast<std::size_t>(length));
    field[kPmTextSize - 1] = '\0';
    if (field[0] == '\0') setValueToNA(field);
}

bool contains(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }

// The readings that both paths take in the same order after the identity texts.
void readSupply(const Path& p, pmBusHealth_t& r) {
    // On the bridge a failed sharing read leaves zeros here, which curSharingText turns into "Not
    // supported".
    if (p.oem) {
        r.curSharingCtl[0] = r.curSharingCtl[1] = 0;
    }
    BYTE sharing[2] = {0, 0};
    if (readRegisters(p, kCurSharing, 2, sharing, 2) == 0) {
        r.curSharingCtl[0] = sharing[0];
        r.curSharingCtl[1] = sharing[1];
    }
    // Must be read before READ_VOUT below, whose decoding takes its exponent from this byte. A
    // failed read gives 0, and vOutDataFormat then treats the voltage as a linear value with its
    // own exponent.
    r.VOutMode = readByte(p, kVOutMode);
    r.statusByte = readByte(p, kStatusByte, &r.statusByteFailed);
    BYTE status[2] = {0, 0};
    r.statusWordFailed = readRegisters(p, kStatusWord, 2, status, 2) != 0;
    // The status word arrives low byte first, so status[1] is the high half. The low half is not
    // taken from here, because statusByte was read from its own register just above.
    r.statusByteHigh = r.statusWordFailed ? 0 : status[1];
    r.inputTypeFlag = readByte(p, kCurSharing);
    readValue(p, kReadVin, Decode::LinearCut, "%.1f V", 0, r.acInputVoltage);
    readValue(p, kReadIin, Decode::LinearCut, "%.2f A", 0, r.acInputCurrent);
    readValue(p, kReadVout, Decode::VOut, "%.2f V", r.VOutMode, r.dc12VOutputVoltage);
    readValue(p, kReadIout, Decode::LinearCut, "%.2f A", 0, r.dc12VOutputCurrent);
    readValue(p, kReadTemperature1, Decode::Temperature, nullptr, 0, r.temperature1);
    readValue(p, kReadTemperature2, Decode::Temperature, nullptr, 0, r.temperature2);
    // The fan formula depends on the module number, so both paths must fill znpModuleNumber before
    // they call readSupply. An identity taken later from the FRU does not change the fan texts
    // already written.
    const Decode fan = isORVOldPower(r.znpModuleNumber) ? Decode::OldFan : Decode::Fan;
    readValue(p, kReadFan1, fan, nullptr, 0, r.fan1);
    readValue(p, kReadFan2, fan, nullptr, 0, r.fan2);
    readValue(p, kReadPout, Decode::Linear, "%.f W", 0, r.dc12VOutputPower);
    readValue(p, kReadPin, Decode::Linear, "%.f W", 0, r.acInputPower);
    BYTE rev[1] = {0};
    if (readRegisters(p, kPmBusRevision, 1, rev, 1) == 0)
        std::snprintf(r.pmBusRevision, kPmTextSize, "0x%02X", rev[0]);
    else
        setValueToNA(r.pmBusRevision);
}

// The ZNP-QJ supply reports through its FRU register block on the OEM bridge.
void readQJSupply(BYTE module, pmBusHealth_t& r) {
    // The slave address is the same for each of these supplies; only the module number passed to
    // the bridge tells them apart.
    const Path fru{true, kQJFruAddr, module};
    r.curSharingCtl[0] = r.curSharingCtl[1] = 0;
    r.statusByte = readByte(fru, kFruStatus, &r.statusByteFailed);
    r.statusByteHigh = 0;
    // No status word is read for this supply, so the high byte is 0 and no failure is recorded.
    r.statusWordFailed = false;
    // The register block read here supplies only a status, one temperature and two fans. The
    // remaining texts are set to "N/A" so that the record keeps nothing from an earlier pass.
    for (char* field : {r.acInputVoltage, r.acInputCurrent, r.dc12VOutputVoltage, r.dc12VOutputCurrent,
                        r.temperature2, r.dc12VOutputPower, r.acInputPower, r.pmBusRevision})
        setValueToNA(field);
    BYTE b[1] = {0};
    // The register holds whole degrees Celsius in one byte, so it goes to the text directly,
    // without the linear decoding that readSupply applies.
    if (readRegisters(fru, kFruTemperature, 1, b, 1) == 0)
        std::snprintf(r.temperature1, kPmTextSize, "%s", temperatureText(b[0]).c_str());
    else
        setValueToNA(r.temperature1);
    const BYTE fanRegs[2] = {kFruFan1, kFruFan2};
    char* fans[2] = {r.fan1, r.fan2};
    for (int i = 0; i < 2; ++i) {
        if (readRegisters(fru, fanRegs[i], 1, b, 1) == 0)
            std::snprintf(fans[i], kPmTextSize, "%d RPM", qjFanSpeed(b[0]));
        else
            setValueToNA(fans[i]);
    }
    r.isB0Addr = 0;
}

// Supplies whose module number holds this check READ_VOUT once more and
// report a good output as status 1.
void override3M85Q(BYTE slave, pmBusHealth_t& r) {
    // Needs the final module number and VOutMode in the record, so it runs after readSupply and
    // after any identity taken from the FRU. It sends on the standard path even for a supply that
    // was found through the bridge.
    if (r.znpModuleNumber[0] == '\0' || !contains(r.znpModuleNumber, "3M85Q")) return;
    BYTE b[2] = {0, 0};
    // The status now comes from this reading alone.
    r.statusByteFailed = runPMBusCmd(slave, 2, kReadVout, b, 2) != 0;
    if (r.statusByteFailed) {
        r.statusByte = 0;
        return;
    }
    // The voltage is cut to whole volts before the comparison, so the output must reach 11 V: 10.9
    // V becomes 10 and gives 0, while 12.2 V becomes 12 and gives 1.
    r.statusByte = static_cast<int>(vOutDataFormat(word(b), r.VOutMode)) > 10 ? 1 : 0;
}

// Reads the first 196 bytes one request at a time and leaves a zero wherever a read fails. The
// parser still receives the full 256-byte image, whose tail is zero. The result lands in the
// shared `product` record, so callers must copy it out before the next parse.
void readFruIdentity(BYTE fruAddr) {
    slaveAddrFRU = fruAddr;
    BYTE image[kImageSize] = {0};
    for (int offset = 0; offset < kFruIdentityBytes; ++offset) {
        BYTE b[1] = {0};
        if (runPMBusCmd(fruAddr, 1, static_cast<BYTE>(offset), b, 1) == 0) image[offset] = b[0];
    }
    parseFRUData(image, kImageSize, 0);
}

void copyText(char* dst, std::size_t size, const char* src) { std::snprintf(dst, size, "%s", src); }

}  // namespace

// ---- Access --------------------------------------------------------------------

BYTE busID = 0x00;

// An address here and its FRU device are tied by a fixed distance: 8 below for 78h to 7Eh (78h to
// 70h) and 10h below for B0h to BAh (B0h to A0h). The code computes the FRU address by
// subtraction, so a new entry has to keep that distance.
const BYTE pmBusSlaveAddrs[10] = {0x78, 0x7A, 0x7C, 0x7E, 0xB0, 0xB2, 0xB4, 0xB6, 0xB8, 0xBA};
const BYTE pmBusSlaveAddrsFRU[10] = {0x70, 0x72, 0x74, 0x76, 0xA0, 0xA2, 0xA4, 0xA6, 0xA8, 0xAA};
// The order matters to the discharge commands, which use module number minus 1 as the index:
// module 3 is 74h.
const BYTE batterySlaveAddrsFRU[4] = {0x70, 0x72, 0x74, 0x76};
// Each row is a slave address and a module number. detectOEMSlaveAddress stores row indexes into
// this table, not addresses. Rows i and i + 8 name the same module at two addresses, and its
// duplicate check depends on that layout.
const BYTE pmBusOEMSlaveAddrs[16][2] = {
    {0x78, 1}, {0x7A, 2}, {0x7C, 3}, {0x7E, 4}, {0x78, 5}, {0x7A, 6}, {0x7C, 7}, {0x7E, 8},
    {0xB0, 1}, {0xB2, 2}, {0xB4, 3}, {0xB6, 4}, {0xB0, 5}, {0xB2, 6}, {0xB4, 7}, {0xB6, 8},
};

namespace {

// Both roads to the devices: the bytes that a reader needs are checked by
// the caller (runPMBusCmd ends the run on a short reply, the others take
// what came), so neither request asks the transport for a minimum.
IpmiRequest masterWriteRead(const BYTE* data, std::size_t length) {
    // The request only borrows `data`, so the caller's array must live until the send has
    // returned.
    return {kNetFnApp, kCmdMasterWriteRead, data, length, 0};
}

IpmiRequest oemBridge(const BYTE* data, std::size_t length) {
    return {kNetFnOem, kCmdOemExtended, data, length, 0};
}

// A device that does not acknowledge is asked again, three sends in all.
BYTE sendUntilAcknowledged(const IpmiRequest& request, ReplyBuffer& reply, DWORD* length) {
    // Only code 83h is repeated; success or another failure returns at once. The pause comes
    // before a repeat, so a device that answers at first costs no wait and none follows the last
    // attempt.
    BYTE cc = 0;
    for (int send = 0; send < kSendsOnNoAck; ++send) {
        if (send > 0) orv_sleep(kNoAckPauseMs);
        cc = sendRequest(request, reply, length);
        if (cc != kCcNoAcknowledge) break;
    }
    return cc;
}

}  // namespace

// Writes one byte, the register, and reads `readCount` bytes back. A success reply with fewer
// bytes ends the run, so on return 0 the device has delivered what was asked for. At most
// respBufSize bytes are copied, and on failure respBuf keeps its old content, which is why callers
// clear it first.
BYTE runPMBusCmd(BYTE slaveAddr, BYTE readCount, BYTE dataToWrite, BYTE* respBuf, std::size_t respBufSize) {
    const BYTE data[4] = {busID, slaveAddr, readCount, dataToWrite};
    ReplyBuffer reply{};
    DWORD length = 0;
    const BYTE cc = sendUntilAcknowledged(masterWriteRead(data, sizeof data), reply, &length);
    if (cc != 0) return cc;
    if (length < readCount) printUnknownErrorAndExit();
    handOverReply(reply, length, respBuf, respBufSize);
    return 0;
}

// Sends two bytes, normally a register and its value, so `dataToWrite` must point to at least two.
// With readCount 0 it is a pure write and respBuf may be null. Unlike runPMBusCmd it does not
// check the reply's length.
BYTE runRVQCmd(BYTE slaveAddr, BYTE readCount, const BYTE* dataToWrite, BYTE* respBuf, std::size_t respBufSize) {
    const BYTE data[5] = {busID, slaveAddr, readCount, dataToWrite[0], dataToWrite[1]};
    ReplyBuffer reply{};
    DWORD length = 0;
    const BYTE cc = sendUntilAcknowledged(masterWriteRead(data, sizeof data), reply, &length);
    if (cc == 0) handOverReply(reply, length, respBuf, respBufSize);
    return cc;
}

// The sub-command and the module number go in front of the same four bytes that runPMBusCmd sends.
// There is a single send: a missing acknowledgement goes straight back to the caller, and
// detectOEMSlaveAddress uses it as a sign of its own.
BYTE runOEMPMBusCmd(BYTE slaveAddr, BYTE psuIndex, BYTE readCount, BYTE dataToWrite, BYTE* respBuf,
                    std::size_t respBufSize) {
    const BYTE data[6] = {kSubPmBusBridge, psuIndex, busID, slaveAddr, readCount, dataToWrite};
    return sendRequestInto(oemBridge(data, sizeof data), respBuf, respBufSize);
}

// The board text matters only on platforms 82 and 83: "QC7WN" in it gives 0Dh, while an unknown
// board or another text gives 11h. Platforms not listed use 07h.
BYTE busIDForPlatform(BYTE platform, bool boardKnown, const char* boardText) {
    switch (platform) {
        case 4: case 5: case 9: return 0x05;
        case 20: return 0x03;
        case 18: case 22: case 59: case 75: return 0x17;
        case 82: case 83:
            if (!boardKnown || boardText == nullptr) return 0x11;
            if (contains(boardText, "QB4KT")) return 0x1B;
            if (contains(boardText, "QC7WN")) return 0x0D;
            return 0x11;
        default: return 0x07;
    }
}

// When the version request fails, busID keeps its earlier value, 0 at program start. The board is
// asked for on platforms 82 and 83 only, as the other platforms choose their bus without it.
void detectBusID() {
    if (getIPMIVersion() != 0) return;
    bool boardKnown = false;
    if (version == 82 || version == 83) boardKnown = getBoardID() == 0;
    busID = busIDForPlatform(version, boardKnown, boardName);
}

// The SMBus packet error code: a CRC-8 with polynomial 07h, initial value 0 and the highest bit
// first. For the single byte 01h, seven shifts give 80h, and the eighth drops the top bit and
// applies 07h, so the result is 07h.
BYTE pec(const BYTE* vptr, int len) {
    BYTE crc = 0;
    for (int i = 0; i < len; ++i) {
        crc = static_cast<BYTE>(crc ^ vptr[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<BYTE>((crc & 0x80) ? ((crc << 1) ^ 0x07) : (crc << 1));
    }
    return crc;
}

// The checksum covers the address, command and data as they appear on the bus. The bus ID and the
// zero read count are instructions to the BMC and stay out of it. The write is sent once, without
// the repeat that reads get.
BYTE writeByteWithPEC(BYTE slaveAddr, BYTE cmd, BYTE data) {
    const BYTE covered[3] = {slaveAddr, cmd, data};
    const BYTE request[6] = {busID, slaveAddr, 0x00, cmd, data, pec(covered, 3)};
    ReplyBuffer reply{};
    return sendRequest(masterWriteRead(request, sizeof request), reply);
}

BYTE writeOEMByteWithPEC(BYTE slaveAddr, BYTE psuIndex, BYTE cmd, BYTE data) {
    const BYTE covered[3] = {slaveAddr, cmd, data};
    // The bridge prefix is left out of the checksum too, so the device sees the same PEC as with a
    // direct write.
    const BYTE request[8] = {kSubPmBusBridge, psuIndex, busID, slaveAddr, 0x00, cmd, data, pec(covered, 3)};
    ReplyBuffer reply{};
    return sendRequest(oemBridge(request, sizeof request), reply);
}

// ---- Detection -----------------------------------------------------------------

BYTE pmBusAvailableSlaveAddrs[12] = {0};
BYTE pmBusAvailableSlaveAddrsFRU[6] = {0};
BYTE batteryAvailableSlaveAddrsFRU[6] = {0};
// Shared state: readFruIdentity and isB0Addr both overwrite it, so it holds the FRU address that
// was tried last, whether or not that device answered.
BYTE slaveAddrFRU = 0;

// Supplies of the maker that report their status in the older format.
const char* const noneStandardORVPowerSupplies[10] = {
    "ZNP-483Q", "ZNP-8Q3",  "ZNP-2K1A", "ZNP-2K4B", "ZNP-7T2R",
    "ZNP-9W6M", "ZNP-1H5P", "ZNP-3D8L", "ZNP-6F2N", "ZNP-4G7S",
};

// Fills the list with row numbers of pmBusOEMSlaveAddrs. Row 0 is a valid entry, so callers must
// go by the returned count and not look for a zero. The later readers tell rows from real
// addresses by size, since rows stay at or below 15.
int detectOEMSlaveAddress() {
    std::memset(pmBusAvailableSlaveAddrs, 0, sizeof pmBusAvailableSlaveAddrs);
    int count = 0;
    for (int i = 0; i < 16; ++i) {
        const BYTE s = pmBusOEMSlaveAddrs[i][0];
        const BYTE m = pmBusOEMSlaveAddrs[i][1];
        BYTE buf[15] = {0};
        const BYTE cc = runOEMPMBusCmd(s, m, 1, kVOutMode, buf, sizeof buf);
        bool keep = false;
        if (cc == 0) {
            // Only these two VOUT_MODE values count as a supply; as exponents they are -9 and -8.
            // The limit on `count` keeps the store below inside the 12-entry list.
            if ((buf[0] == 0x17 || buf[0] == 0x18) && count <= 11) {
                keep = true;
                // A module already found in the first eight rows is not listed twice: row 8 (B0h,
                // module 1) is dropped when row 0 (78h, module 1) is in the list.
                if (i >= 8)
                    for (int k = 0; k < count; ++k)
                        if (pmBusAvailableSlaveAddrs[k] == i - 8) keep = false;
            }
        } else if (cc == kCcInsufficientPrivilege) {
            failDetection();
        } else if (cc == kCcNoAcknowledge && i <= 7) {
            char text[16] = {0};
            if (runOEMPMBusCmd(s, m, 15, kModuleStart, reinterpret_cast<BYTE*>(text), 15) == 0 &&
                contains(text, "ZNP-QJ") && count <= 11)
                keep = true;
        }
        if (keep) pmBusAvailableSlaveAddrs[count++] = static_cast<BYTE>(i);
    }
    return count;
}

// Stores real slave addresses, packed from the front, with 0 marking unused entries. The ten
// candidates fit the 12-entry list, so no limit is checked.
int detectSlaveAddress() {
    detectBusID();
    std::memset(pmBusAvailableSlaveAddrs, 0, sizeof pmBusAvailableSlaveAddrs);
    int count = 0;
    for (BYTE a : pmBusSlaveAddrs) {
        BYTE buf[2] = {0, 0};
        if (runPMBusCmd(a, 1, kVOutMode, buf, sizeof buf) != 0 || buf[0] == 0xFF) continue;
        // For 78h to 7Eh the partner FRU device, 8 lower, must acknowledge as well. Only a missing
        // acknowledgement drops the address; another failure keeps it.
        if (a <= 0x7E) {
            BYTE status[2] = {0, 0};
            if (runPMBusCmd(static_cast<BYTE>(a - 8), 1, kFruStatus, status, sizeof status) == kCcNoAcknowledge)
                continue;
        }
        pmBusAvailableSlaveAddrs[count++] = a;
    }
    return count;
}

int detectSlaveAddressFRU() {
    detectBusID();
    std::memset(pmBusAvailableSlaveAddrsFRU, 0, sizeof pmBusAvailableSlaveAddrsFRU);
    int count = 0;
    for (BYTE a : pmBusSlaveAddrsFRU) {
        BYTE buf[2] = {0, 0};
        const BYTE cc = runPMBusCmd(a, 1, kFruStatus, buf, sizeof buf);
        if (cc == kCcInsufficientPrivilege) failDetection();
        // A supply counts when bit 7 of its status is clear. The limit on `count` is needed
        // because ten candidates compete for six entries.
        if (cc == 0 && (buf[0] & 0x80) == 0 && count <= 5) pmBusAvailableSlaveAddrsFRU[count++] = a;
    }
    return count;
}

// A battery module shows bit 0 together with bit 7 or bit 6: status 81h or 41h is accepted, 80h or
// 01h is not. This function does not determine busID itself and uses the value already set.
int detectBatterySlaveAddressFRU() {
    std::memset(batteryAvailableSlaveAddrsFRU, 0, 4);
    int count = 0;
    for (BYTE a : batterySlaveAddrsFRU) {
        BYTE buf[2] = {0, 0};
        const BYTE cc = runPMBusCmd(a, 1, kFruStatus, buf, sizeof buf);
        if (cc == kCcInsufficientPrivilege) failDetection();
        if (cc == 0 && ((buf[0] & 0x81) == 0x81 || (buf[0] & 0x41) == 0x41))
            batteryAvailableSlaveAddrsFRU[count++] = a;
    }
    return count;
}

// On failure *status is left alone, so the caller must give it a starting value.
BYTE getStatusByteFRU(BYTE slaveAddr, BYTE* status) {
    BYTE buf[1] = {0};
    const BYTE cc = runPMBusCmd(slaveAddr, 1, kFruStatus, buf, sizeof buf);
    if (cc == 0) *status = buf[0];
    return cc;
}

// Besides the range check (even addresses B0h to BAh) this sends a request and changes
// slaveAddrFRU. The answer is 1 only when the FRU device 10h lower replied with bit 7 clear; a
// failed read counts as 0.
BOOL isB0Addr(BYTE slaveAddr) {
    if (slaveAddr < 0xB0 || slaveAddr > 0xBA || (slaveAddr & 1) != 0) return 0;
    slaveAddrFRU = static_cast<BYTE>(slaveAddr - 0x10);
    BYTE status = 0;
    if (getStatusByteFRU(slaveAddrFRU, &status) != 0) return 0;
    return (status & 0x80) == 0 ? 1 : 0;
}

BOOL isA0Addr(BYTE fruAddr) {
    if (fruAddr != 0xA0 && fruAddr != 0xA2 && fruAddr != 0xA4 && fruAddr != 0xA6) return 0;
    BYTE buf[1] = {0};
    runPMBusCmd(static_cast<BYTE>(fruAddr + 0x10), 1, kVOutMode, buf, sizeof buf);
    return 1;
}

// Names match as substrings, with one exact exception: "ZNP-483Q-9" gives 1, but "ZNP-483Q-7T5"
// gives 0 although it contains the first entry.
int checkNoneStandardORVPowerSupplies(const char* moduleNumber) {
    if (moduleNumber == nullptr) return 0;
    for (const char* name : noneStandardORVPowerSupplies)
        if (contains(moduleNumber, name)) return std::strcmp(moduleNumber, "ZNP-483Q-7T5") == 0 ? 0 : 1;
    return 0;
}

// The match is on "8Q3" in that order, so "ZNP-8Q3" is old while "ZNP-483Q" is not.
int isORVOldPower(const char* moduleNumber) {
    return moduleNumber != nullptr && contains(moduleNumber, "8Q3") ? 1 : 0;
}

// Both address groups map to the same four names. B8h and BAh, which detection can also list, have
// no name and give "N/A".
const char* getModuleName(BYTE slaveAddr) {
    switch (slaveAddr) {
        case 0x78: case 0xB0: return "Module 1";
        case 0x7A: case 0xB2: return "Module 2";
        case 0x7C: case 0xB4: return "Module 3";
        case 0x7E: case 0xB6: return "Module 4";
        default: return kNA;
    }
}

const char* getModuleNameFRU(BYTE slaveAddr) {
    switch (slaveAddr) {
        case 0x70: return "Module 1";
        case 0x72: return "Module 2";
        case 0x74: return "Module 3";
        case 0x76: return "Module 4";
        default: return kNA;
    }
}

// ---- Power-supply readings ------------------------------------------------------

pmBusHealth_t pmBusHealth[kPmRecords] = {};
fruHealth_t fruHealth[kPmRecords] = {};

// The column is the bit number, so the texts run from bit 0 to bit 7. Row 0 belongs to the status
// byte and is indexed that way by statusTextPM1_2. A text may have at most 31 characters, as each
// cell must hold its terminator.
const char statusArray[11][8][32] = {
    {"NONE OF THE ABOVE", "CML", "TEMPERATURE FAULT OR WARNING", "VIN_UV_FAULT", "IOUT_OC_FAULT",
     "VOUT_OV_FAULT", "UNIT IS OFF", "UNIT WAS BUSY"},
    {"UNKNOWN", "OTHER", "FANS", "POWER_OFF", "MFR_SPECIFIC", "INPUT", "IOUT/POUT", "VOUT"},
    {"VOUT Tracking Error", "TOFF_MAX_WARNING", "TON_MAX_FAULT", "VOUT_MAX Warning", "VOUT_UV_FAULT",
     "VOUT_UV_WARNING", "VOUT_OV_WARNING", "VOUT_OV_FAULT"},
    {"POUT_OP_WARNING", "POUT_OP_FAULT", "In Power Limiting Mode", "Current Share Fault", "IOUT_UC_FAULT",
     "IOUT_OC_WARNING", "IOUT_OC_LV_FAULT", "IOUT_OC_FAULT"},
    {"Reserved", "Reserved", "Reserved", "Reserved", "UT_FAULT", "UT_WARNING", "OT_WARNING", "OT_FAULT"},
    {"Other Memory Or Logic Fault", "Other Communication Fault", "Reserved", "Processor Fault Detected",
     "Memory Fault Detected", "Packet Error Check Failed", "Invalid/Unsupported Data",
     "Invalid/Unsupported Command"},
    {"PIN_OP_WARNING", "IIN_OC_WARNING", "IIN_OC_FAULT", "Unit Off For Low Input Voltage", "VIN_UV_FAULT",
     "VIN_UV_WARNING", "VIN_OV_WARNING", "VIN_OV_FAULT"},
    {"Manufacturer Defined", "Manufacturer Defined", "Manufacturer Defined", "Manufacturer Defined",
     "Manufacturer Defined", "Manufacturer Defined", "Manufacturer Defined", "Manufacturer Defined"},
    {"Air Flow Warning", "Air Flow Fault", "Fan 2 Speed Override", "Fan 1 Speed Override", "Fan 2 Warning",
     "Fan 1 Warning", "Fan 2 Fault", "Fan 1 Fault"},
    {"Reserved", "Reserved", "Fan 4 Speed Override", "Fan 3 Speed Override", "Fan 4 Warning", "Fan 3 Warning",
     "Fan 4 Fault", "Fan 3 Fault"},
    {"Reserved", "Output OR-ing Device Fault", "Input B OR-ing Device Fault", "Input A OR-ing Device Fault",
     "Input B Fuse/Breaker Fault", "Input A Fuse/Breaker Fault", "Reserved", "Reserved"},
};

// The PMBus linear format: the upper 5 bits are a signed exponent and the lower 11 a signed
// mantissa. F819h has exponent -1 and mantissa 25, so it gives 25 / 2 = 12.5.
double linearDataFormat(WORD value) {
    const int mantissa = toSigned(value & 0x7FFu, 11);
    const int exponent = toSigned((value >> 11) & 0x1Fu, 5);
    return std::ldexp(static_cast<double>(mantissa), exponent);
}

// Here all 16 bits are an unsigned mantissa and the exponent comes from the mode byte. With mode
// 17h the exponent is -9, so a raw value of 1800h (6144) gives 6144 / 512 = 12.0 V.
double vOutDataFormat(WORD value, BYTE vOutMode) {
    if (vOutMode == 0) return linearDataFormat(value);
    return std::ldexp(static_cast<double>(value & 0xFFFFu), toSigned(vOutMode & 0x1Fu, 5));
}

// Cuts towards zero, so -0.019 becomes -0.01.
double cutToHundredths(double value) { return static_cast<double>(static_cast<std::int64_t>(value * 100)) / 100; }

// Celsius is rounded by the format, Fahrenheit by adding 0.5 and cutting: 25 gives 45 + 32.5 =
// 77.5 and the text "25C/77F".
std::string temperatureText(double celsius) {
    char text[kPmTextSize];
    std::snprintf(text, sizeof text, "%.fC/%dF", celsius, static_cast<int>(1.8 * celsius + 32 + 0.5));
    return text;
}

// The top two bits are masked off before scaling: 4064h becomes 100, and 100 * 30 / 0.262 gives
// 11450 RPM.
int oldModelFanSpeed(WORD raw) { return static_cast<int>(((raw & 0x3FFFu) * 30) / 0.262); }

// The factor is 30 / 0.262 worked out beforehand, so this is the scale that qjFanSpeed uses; keep
// the two in step.
int fruFanSpeed(BYTE value) { return static_cast<int>(value * 114.50381679389312); }

int qjFanSpeed(BYTE value) { return static_cast<int>((value * 30) / 0.262); }

// "OK" needs a zero byte, bit 0, or bit 1 without bit 6. Fault names from bit 2 upwards are
// appended even after "OK", but the hexadecimal code is added only without it. 02h gives "OK", 42h
// gives "[UNIT IS OFF] (42h)", and 05h gives "OK[TEMPERATURE FAULT OR WARNING]".
std::string statusTextPM1_2(BYTE v) {
    std::string text;
    if (v == 0 || (v & 0x01) || ((v & 0x02) && !(v & 0x40))) text = "OK";
    for (int bit = 2; bit <= 7; ++bit)
        if (v & (1u << bit)) text += std::string("[") + statusArray[0][bit] + "]";
    if (text.find("OK") == std::string::npos) {
        char code[8];
        std::snprintf(code, sizeof code, " (%02Xh)", v);
        text += code;
    }
    if (text.size() > 255) text.resize(255);
    return text;
}

std::string statusTextOldPs(BYTE v) {
    static constexpr struct {
        BYTE bit;
        const char* text;
    } kOldStatus[] = {{0x01, "OK"},
                      {0x02, "[Over Temperature Fault]"},
                      {0x04, "[Under Voltage Fault]"},
                      {0x08, "[Over Current Fault]"},
                      {0x10, "[Over Voltage Fault]"},
                      {0x40, "[UNIT IS OFF]"}};
    std::string text;
    // Each match replaces the text, so the last matching row wins and the table order is the
    // priority: 01h gives "OK", but 41h gives "[UNIT IS OFF] (41h)". A byte with no listed bit
    // shows only its code.
    for (const auto& row : kOldStatus)
        if (v & row.bit) text = row.text;
    if (text.find("OK") == std::string::npos) {
        char code[8];
        std::snprintf(code, sizeof code, " (%02Xh)", v);
        text += code;
    }
    if (text.size() > 31) text.resize(31);
    return text;
}

std::string statusTextB0(BYTE low, BYTE high) {
    // Bit 3 of the high status byte alone decides; the low byte is only displayed. High 08h with
    // low 40h gives "[OFF] (08 40)".
    if ((high & 0x08) == 0) return "OK";
    char text[32];
    std::snprintf(text, sizeof text, "[OFF] (%02X %02X)", high, low);
    return text;
}

std::string curSharingText(BYTE c0, BYTE c1) {
    // The second byte serves only this test; the name depends on the first byte alone. Its low
    // digit decides: 20h is "Active - Active", 05h is "Unknown" and 2Bh is "Active - Standby".
    if ((c0 == 0 && c1 == 0) || (c0 == 0xFF && c1 == 0xFF)) return "Not supported";
    const char* name = nullptr;
    if (c0 == 0) name = "Active - Active";
    else if (c0 == 0xFF) name = "Active - Standby";
    else if ((c0 & 0x0F) == 0) name = "Active - Active";
    else if ((c0 & 0x0F) <= 9) name = "Unknown";
    else name = "Active - Standby";
    char text[30];
    std::snprintf(text, sizeof text, "%s (%02X)", name, c0);
    return text;
}

// Takes the identity from the FRU device 8 below the supply. Empty texts are replaced with "N/A"
// in the shared product record before all three are copied.
void checkFRU(BYTE slaveAddr, int index) {
    readFruIdentity(static_cast<BYTE>(slaveAddr - 8));
    for (char* field : {product.name, product.serial, product.version})
        if (field[0] == '\0') copyText(field, kFruTextSize, kNA);
    pmBusHealth_t& r = pmBusHealth[index];
    copyText(r.znpModuleNumber, kPmTextSize, product.name);
    copyText(r.znpSerialNumber, kPmTextSize, product.serial);
    copyText(r.znpRevision, kPmTextSize, product.version);
}

// The counterpart of checkFRU for the B0h group, whose FRU device sits 10h lower. It also sets
// isB0Addr, which the standard path does not set elsewhere; empty FRU texts are copied as they
// are.
void replaceMODULE_SN_REVISION_fromFRU(BYTE slaveAddr, int index) {
    readFruIdentity(static_cast<BYTE>(slaveAddr - 0x10));
    pmBusHealth_t& r = pmBusHealth[index];
    copyText(r.znpModuleNumber, kPmTextSize, product.name);
    copyText(r.znpSerialNumber, kPmTextSize, product.serial);
    copyText(r.znpRevision, kPmTextSize, product.version);
    r.isB0Addr = 1;
}

// The bridge is tried first, and the standard path runs only when it finds no supply. On both, the
// identity texts come first because readSupply picks the fan formula by module number, and
// override3M85Q comes last because it replaces the status that readSupply stored.
int getPMBusInfo() {
    const int oemCount = detectOEMSlaveAddress();
    if (oemCount > 0) {
        for (int k = 0; k < oemCount && k < kPmRecords; ++k) {
            const BYTE row = pmBusAvailableSlaveAddrs[k];
            const Path p{true, pmBusOEMSlaveAddrs[row][0], pmBusOEMSlaveAddrs[row][1]};
            pmBusHealth_t& r = pmBusHealth[k];
            readTextBlock(p, kSerialStart, kSerialRegisters, r.znpSerialNumber);
            readTextBlock(p, kModuleStart, kModuleRegisters, r.znpModuleNumber);
            readTextBlock(p, kOemRevisionStart, kOemRevisionLength, r.znpRevision);
            // This supply has its own reader, and the `continue` keeps the common register reads,
            // the FRU identity and the status override away from its record.
            if (contains(r.znpModuleNumber, "ZNP-QJ")) {
                readQJSupply(p.module, r);
                continue;
            }
            readSupply(p, r);
            r.isB0Addr = isB0Addr(p.slave);
            // A module text without "ZNP", which includes the "N/A" of a failed read, is replaced
            // by the FRU identity. That is skipped when isB0Addr has confirmed the B0h group.
            if (r.isB0Addr == 0 && (r.znpModuleNumber[0] == '\0' || !contains(r.znpModuleNumber, "ZNP")))
                checkFRU(p.slave, k);
            override3M85Q(p.slave, r);
        }
        return oemCount;
    }
    const int count = detectSlaveAddress();
    if (count == 0) return 0;
    // Record k belongs to list entry k, which is how readDetailStatusCode finds the supply again.
    // kPmRecords must not exceed the list's 12 entries.
    for (int k = 0; k < kPmRecords; ++k) {
        const BYTE a = pmBusAvailableSlaveAddrs[k];
        if (a == 0) continue;
        const Path p{false, a, 0};
        pmBusHealth_t& r = pmBusHealth[k];
        readTextByRegisters(a, kSerialStart, kSerialRegisters, TextKind::Strict, r.znpSerialNumber);
        readTextByRegisters(a, kModuleStart, kModuleRegisters, TextKind::ModuleNumber, r.znpModuleNumber);
        readTextByRegisters(a, kRevisionStart, kRevisionRegisters, TextKind::Strict, r.znpRevision);
        readSupply(p, r);
        if (isB0Addr(a))
            replaceMODULE_SN_REVISION_fromFRU(a, k);
        else if (r.znpModuleNumber[0] == '\0' || !contains(r.znpModuleNumber, "ZNP"))
            checkFRU(a, k);
        override3M85Q(a, r);
    }
    return count;
}

int getPMBusInfoFRU() {
    const int count = detectSlaveAddressFRU();
    if (count == 0) return 0;
    for (int k = 0; k < 6; ++k) {
        const BYTE a = pmBusAvailableSlaveAddrsFRU[k];
        if (a == 0) continue;
        fruHealth_t& r = fruHealth[k];
        // A failed read leaves the status of the previous pass in the record, whereas the
        // temperature and fan texts below turn to "N/A".
        getStatusByteFRU(a, &r.statusByte);
        BYTE b[1] = {0};
        if (runPMBusCmd(a, 1, kFruTemperature, b, 1) == 0)
            std::snprintf(r.temperature, kPmTextSize, "%s", temperatureText(b[0]).c_str());
        else
            setValueToNA(r.temperature);
        const BYTE regs[2] = {kFruFan1, kFruFan2};
        char* fans[2] = {r.fan1, r.fan2};
        for (int i = 0; i < 2; ++i) {
            b[0] = 0;
            if (runPMBusCmd(a, 1, regs[i], b, 1) == 0)
                std::snprintf(fans[i], kPmTextSize, "%d RPM", fruFanSpeed(b[0]));
            else
                setValueToNA(fans[i]);
        }
    }
    return count;
}

// Detailed status registers, read from the supply of a listing slot.
BYTE readDetailStatusCode(int slot, BYTE reg, BYTE* value) {
    // The list holds either row numbers or real addresses, depending on which detection ran last.
    // Values up to 15 are rows; the lowest real address is 78h. An unused slot holds 0 and would
    // be taken for row 0, so `slot` must be below the count that detection returned.
    const BYTE v = pmBusAvailableSlaveAddrs[slot];
    const Path p = v <= 15 ? Path{true, pmBusOEMSlaveAddrs[v][0], pmBusOEMSlaveAddrs[v][1]} : Path{false, v, 0};
    BYTE b[1] = {0};
    const BYTE cc = readRegisters(p, reg, 1, b, 1);
    *value = cc == 0 ? b[0] : 0;
    return cc;
}

// A failed read gives 0, the same as a register without flags; use readDetailStatusCode when the
// caller must tell them apart.
BYTE readDetailStatus(int slot, BYTE reg) {
    BYTE value = 0;
    readDetailStatusCode(slot, reg, &value);
    return value;
}

// This reader and those below always use the standard path, so they need a real slave address and
// not a row number from the bridge's list.
BYTE readStatusVOut(BYTE slaveAddr) { return readByte(Path{false, slaveAddr, 0}, kStatusVOut); }
BYTE readStatusIOut(BYTE slaveAddr) { return readByte(Path{false, slaveAddr, 0}, kStatusIOut); }
BYTE readStatusInput(BYTE slaveAddr) { return readByte(Path{false, slaveAddr, 0}, kStatusInput); }
BYTE readStatusTemperature(BYTE slaveAddr) { return readByte(Path{false, slaveAddr, 0}, kStatusTemperature); }
BYTE readStatusCML(BYTE slaveAddr) { return readByte(Path{false, slaveAddr, 0}, kStatusCml); }
BYTE readStatusOther(BYTE slaveAddr) { return readByte(Path{false, slaveAddr, 0}, kStatusOther); }
BYTE readStatusMFRSpecific(BYTE slaveAddr) { return readByte(Path{false, slaveAddr, 0}, kStatusMfrSpecific); }
BYTE readStatusFan1_2(BYTE slaveAddr) { return readByte(Path{false, slaveAddr, 0}, kStatusFans12); }
BYTE readStatusFan3_4(BYTE slaveAddr) { return readByte(Path{false, slaveAddr, 0}, kStatusFans34); }

// ---- Battery backup module ---------------------------------------------------------

batteryHealth_t batteryHealth[kBatteryRecords] = {};
// Overwritten for each module in getBatteryInfo, so with several modules it holds the word of the
// last one.
DWORD batteryStatusWord = 0;

// Matches a single flag, not a combination: 0020h gives "[FULLY CHARGED]" but 0030h gives an empty
// text. To describe a whole status word, call it once for each bit.
const char* getBatteryStatusDescription(int index) {
    switch (index) {
        case 0x0010: return "[FULLY DISCHARGED]";
        case 0x0020: return "[FULLY CHARGED]";
        case 0x0040: return "[DISCHARGING]";
        case 0x0100: return "[REMAINING TIME]";
        case 0x0200: return "[REMAINING CAPACITY]";
        case 0x0800: return "[TERMINATE DISCHARGE]";
        case 0x1000: return "[OVER TEMP]";
        case 0x4000: return "[TERMINATE CHARGE]";
        default: return "";
    }
}

void getRVQFRURawData(BYTE slaveAddr, BYTE offset, BYTE* response, std::size_t responseSize) {
    // The completion code is dropped, so a failed read shows only in that `response` keeps what
    // the caller put there.
    runPMBusCmd(slaveAddr, 32, offset, response, responseSize);
}

BYTE readDischargeState(BYTE slaveAddr, BYTE* state) {
    BYTE b[1] = {0};
    const BYTE cc = runPMBusCmd(slaveAddr, 1, kBatteryDischargeState, b, 1);
    *state = cc == 0 ? b[0] : 0;
    return cc;
}

BYTE read0xE9Offset(BYTE slaveAddr) {
    BYTE state = 0;
    readDischargeState(slaveAddr, &state);
    return state;
}

namespace {

BYTE writeDischargeSetting(int module, BYTE value) {
    // `module` counts from 1 to 4 and is not checked before it indexes the address table. The read
    // count of 0 makes this a pure write, so no reply buffer is passed.
    const BYTE write[2] = {kBatteryDischargeSetting, value};
    return runRVQCmd(batterySlaveAddrsFRU[module - 1], 0, write, nullptr, 0);
}

std::string batteryTemperature(int celsius) {
    char text[kBatteryTextSize];
    std::snprintf(text, sizeof text, "%dC/%dF", celsius, static_cast<int>(celsius * 1.8 + 32 + 0.5));
    return text;
}

// For this model the temperature at image offset EFh is the pack's; for other models it is the
// board's.
constexpr char kPackTempModel[] = "ZNP-6M37C-4T";

}  // namespace

BYTE autoDischarge(int module, int day) {
    // Bit 7 selects automatic discharge and the low bits carry the days: 30 gives 9Eh, which
    // decodeBatteryRecord shows as "Auto (30 days)". That display uses six bits, so only 0 to 63
    // days read back unchanged.
    return writeDischargeSetting(module, static_cast<BYTE>((day & 0xFF) | 0x80));
}

BYTE userDischarge(int module, bool* stateReadFailed) {
    BYTE state = 0;
    const BYTE cc = readDischargeState(batterySlaveAddrsFRU[module - 1], &state);
    if (stateReadFailed != nullptr) *stateReadFailed = cc != 0;
    // Without the current state the day count is unknown, so nothing is written. stateReadFailed
    // tells the caller whether the returned code came from this read or from the write.
    if (cc != 0) return cc;
    // Keeps the six day bits, clears the automatic flag in bit 7 and sets the user flag in bit 6:
    // state 9Eh is written back as 5Eh.
    return writeDischargeSetting(module, static_cast<BYTE>((state & 0x3F) | 0x40));
}

// Works only on the data passed in and sends nothing. `img` must reach at least offset F3h, and
// its two-byte values have the low byte first.
void decodeBatteryRecord(const BYTE* img, const BatteryFruData& fru, batteryHealth_t& r) {
    // The reset matters for fields that are filled only under a condition: boardTemperature stays
    // empty when its reading is missing.
    r = batteryHealth_t{};
    copyText(r.manufacturer, kBatteryTextSize, fru.manufacturer);
    copyText(r.modelName, kBatteryTextSize, fru.modelName);
    copyText(r.serialNumber, kBatteryTextSize, fru.serialNumber);
    copyText(r.productVersion, kBatteryTextSize, fru.productVersion);

    const BYTE f = fru.useData2[6];
    // The high digit is the major version and the low digit the minor: 23h gives "2.03". Values up
    // to 1Fh are all shown as "1.0".
    if (f <= 0x1F)
        copyText(r.firmwareVersion, kBatteryTextSize, "1.0");
    else
        std::snprintf(r.firmwareVersion, kBatteryTextSize, "%d.%02d", f >> 4, f & 0x0F);

    // The value is in millivolts and changes unit above 1000: 12100 gives "12.10 V", while 1000
    // still gives "1000 mV".
    const unsigned v = img[0xE1] | (img[0xE2] << 8);
    if (v > 1000)
        std::snprintf(r.batteryVoltage, kBatteryTextSize, "%.02f V", v / 1000.0);
    else
        std::snprintf(r.batteryVoltage, kBatteryTextSize, "%d mV", static_cast<int>(v));

    // A signed value in steps of 10 mA, shown in amperes outside -100 to 100: FF9Ch is -100 and
    // gives "-1000 mA", and 250 gives "2.50 A".
    const int c = toSigned(img[0xE3] | (img[0xE4] << 8), 16);
    if (c >= -100 && c <= 100)
        std::snprintf(r.batteryCurrent, kBatteryTextSize, "%d mA", c * 10);
    else
        std::snprintf(r.batteryCurrent, kBatteryTextSize, "%.02f A", c / 100.0);

    const bool packModel = std::strcmp(r.modelName, kPackTempModel) == 0;
    const BYTE registerTemp = img[0xEF];
    // Zero means no reading for both sources. The register is preferred for the pack model;
    // otherwise the byte from the FRU's internal area is used, and "N/A" appears when that is zero
    // too.
    if (packModel && registerTemp != 0)
        copyText(r.batteryPackTemp, kBatteryTextSize, batteryTemperature(registerTemp).c_str());
    else if (fru.useData[1] != 0)
        copyText(r.batteryPackTemp, kBatteryTextSize, batteryTemperature(fru.useData[1]).c_str());
    else
        copyText(r.batteryPackTemp, kBatteryTextSize, kNA);
    if (!packModel && registerTemp != 0)
        copyText(r.boardTemperature, kBatteryTextSize, batteryTemperature(registerTemp).c_str());

    std::snprintf(r.powerWattage, kBatteryTextSize, "%dW", img[0xF2] | (img[0xF3] << 8));
    r.cycleCount = img[0xE7] | (img[0xE8] << 8);
    copyText(r.batteryPowerStatus, kBatteryTextSize, (fru.useData[4] & 0x01) ? "Normal" : "Not Operational");
    std::snprintf(r.remainingEnergy, kBatteryTextSize, "%d%%", img[0xE0]);

    const BYTE state = img[0xE9];
    // Bit 7 is tested before bit 6, so a state with both set is shown as automatic. The low six
    // bits of the same byte are the remaining days: 9Eh gives "Discharging (auto)" and "30 days".
    copyText(r.dischargeStatus, kBatteryTextSize,
             (state & 0x80) ? "Discharging (auto)" : (state & 0x40) ? "Discharging (user)" : "None");
    const BYTE setting = img[0xEA];
    if (setting & 0x80)
        std::snprintf(r.dischargeSetting, kBatteryTextSize, "Auto (%d days)", setting & 0x3F);
    else
        copyText(r.dischargeSetting, kBatteryTextSize, "User");
    std::snprintf(r.dischargeRemainingDays, kBatteryTextSize, "%d days", state & 0x3F);
    std::snprintf(r.batteryStatus, kBatteryTextSize, "0x%02X%02X", img[0xE6], img[0xE5]);
    // The same number as the text above: E6h = 40h and E5h = 20h give 4020h, whose bits 4000h and
    // 0020h getBatteryStatusDescription can name.
    r.statusWord = static_cast<WORD>(img[0xE6] * 256 + img[0xE5]);
}

int getBatteryInfo() {
    const int count = detectBatterySlaveAddressFRU();
    if (count == 0) return 0;
    constexpr BYTE kChunk = 32;
    for (int k = 0; k < count && k < kBatteryRecords; ++k) {
        const BYTE a = batteryAvailableSlaveAddrsFRU[k];
        BYTE image[kImageSize] = {0};
        // Eight reads of 32 bytes cover the 256-byte image. The last offset is 224, so the cast to
        // a byte loses nothing.
        for (std::size_t offset = 0; offset < kImageSize; offset += kChunk) {
            // A fresh zeroed chunk for each read makes a failed one appear as zeros in the image,
            // not as a repeat of the previous 32 bytes.
            BYTE chunk[kChunk] = {0};
            getRVQFRURawData(a, static_cast<BYTE>(offset), chunk, kChunk);
            std::memcpy(image + offset, chunk, kChunk);
        }
        // A module without an internal use area shows zeros there, never
        // what the previous module's image left in the records.
        internal = fru_area_internal{};
        parseFRUData(image, kImageSize, 0);
        const BatteryFruData fru{product.mfg,  product.name,     product.serial,
                                 product.version, internal.useData, internal.useData2};
        // Must run before the next pass, which parses into the same product and internal records.
        decodeBatteryRecord(image, fru, batteryHealth[k]);
        batteryStatusWord = batteryHealth[k].statusWord;
    }
    return count;
}
