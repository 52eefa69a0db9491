// Request layer of the identification and maintenance commands.
#include <algorithm>
#include <cstring>

#include "generic_util.h"
#include "varnolt.h"

namespace {

constexpr BYTE kCmdGetSelfTest = 0x04;
constexpr BYTE kNetFnOemRevision = 0x3C;
constexpr BYTE kCmdOemRevision = 0x20;
constexpr BYTE kNetFnFirmwareBuild = 0x3E;
constexpr BYTE kCmdFirmwareBuild = 0x09;
constexpr BYTE kCmdOemChassisIntrusion = 0x03;
constexpr BYTE kCmdOemSystemMac = 0x21;
constexpr BYTE kCmdOemFanMode = 0x45;
constexpr BYTE kCmdOemCpld = 0x68;
constexpr BYTE kCmdOemOtherSystemMac = 0x9F;
constexpr BYTE kCmdOemBios = 0xAC;

// The one completion code that makes getBIOSBuild repeat its query in the shorter form. Any other
// nonzero code goes straight back to the caller.
constexpr BYTE kCcReqDataLenInvalid = 0xC7;

// Master write-read targets of the main-board CPLD: bus, slave address.
struct CpldTarget {
    BYTE bus;
    BYTE slave;
};
// Target and register table belong together: this CPLD is read through registers 2, 1, 0, while
// the two targets below are read through 7, 6, 5.
constexpr CpldTarget kMainCpld = {0x03, 0x72};
constexpr CpldTarget kPurleyCpld = {0x03, 0x70};
constexpr CpldTarget kTatlowCpld = {0x15, 0x70};
// Version registers, most significant first.
constexpr BYTE kMainCpldRegisters[kCpldVersionBytes] = {2, 1, 0};
constexpr BYTE kLaterCpldRegisters[kCpldVersionBytes] = {7, 6, 5};
// Compared with the global `version` in getMBCPLDBytes. A match selects the newer CPLD sources
// without consulting checkLatestGUID.
constexpr BYTE kPlatformCpldQzrFirst = 24;

// One byte of a CPLD through master write-read: bus, slave, read count 1, register.
BYTE readCpldRegister(const CpldTarget& target, BYTE level, BYTE* respBuf,
                      std::size_t respBufSize) {
    const BYTE data[] = {target.bus, target.slave, 0x01, level};
    // Only the bytes the reply must hold reach the caller.
    return sendRequestInto(
        {kNetFnApp, kCmdMasterWriteRead, data, sizeof data, fwreply::kCpldRegister}, respBuf,
        std::min(fwreply::kCpldRegister, respBufSize));
}

using CpldReader = BYTE (*)(BYTE level, BYTE* respBuf, std::size_t respBufSize);

// The three version registers of one CPLD: false when the first does not
// answer; later failures leave their bytes as they were.
bool readCpldRegisters(CpldReader read, const BYTE (&registers)[kCpldVersionBytes],
                       BYTE* cpldBytes) {
    // One scratch byte serves all three reads. It is stored only after a successful read, so a
    // stale value cannot end up in another position.
    BYTE value = 0;
    // The first register doubles as a presence test. Returning before any store leaves cpldBytes
    // untouched, which lets getMBCPLDBytes go on to another CPLD.
    if (read(registers[0], &value, 1) != 0) return false;
    cpldBytes[0] = value;
    // Failures here do not change the result. If register 7 answers and 6 does not, cpldBytes[1]
    // keeps the caller's value and the function still returns true, so no other CPLD is tried.
    for (std::size_t i = 1; i < kCpldVersionBytes; ++i)
        if (read(registers[i], &value, 1) == 0) cpldBytes[i] = value;
    return true;
}

}  // namespace

BYTE getOEMIPMIFirmwareRevision(BYTE* respBuf, std::size_t respBufSize, DWORD* respLength) {
    return sendRequestInto({kNetFnOemRevision, kCmdOemRevision, nullptr, 0, fwreply::kOemRevision},
                           respBuf, respBufSize, respLength);
}

BYTE getFirmwareBuild(char* firmwareBuild) {
    ReplyBuffer reply{};
    const BYTE cc = sendRequest(
        {kNetFnFirmwareBuild, kCmdFirmwareBuild, nullptr, 0, fwreply::kFirmwareBuild}, reply);
    if (cc == 0 && firmwareBuild != nullptr) {
        std::memcpy(firmwareBuild, reply.data() + fwreply::kFirmwareBuildOffset,
                    kFirmwareBuildLength);
        firmwareBuild[kFirmwareBuildLength] = '\0';
    }
    return cc;
}

BYTE getBIOSVer(char* biosVer) {
    const BYTE data[] = {0x00, 0x00};
    ReplyBuffer reply{};
    DWORD length = 0;
    const BYTE cc = sendRequest({kNetFnOem, kCmdOemBios, data, sizeof data, 0}, reply, &length);
    if (cc != 0) return cc;
    if (length > kBiosVersionMaxLength) printUnknownErrorAndExit();
    // The caller's buffer is zero-filled, so the text ends after the copied bytes.
    if (biosVer != nullptr && length != 0) std::memcpy(biosVer, reply.data(), length);
    return 0;
}

BYTE getBIOSBuild(char* biosBuild) {
    ReplyBuffer reply{};
    DWORD length = 0;
    const BYTE data[] = {0x01, 0x00};
    BYTE cc = sendRequest({kNetFnOem, kCmdOemBios, data, sizeof data, 0}, reply, &length);
    if (cc == kCcReqDataLenInvalid) {
        // Older BMCs take the build query without its second byte.
        const BYTE shortData[] = {0x01};
        cc = sendRequest({kNetFnOem, kCmdOemBios, shortData, sizeof shortData, 0}, reply, &length);
    }
    if (cc != 0) return cc;
    if (biosBuild != nullptr) {
        // A shorter reply gives a shorter text: only the bytes received.
        const std::size_t count = length < kBiosBuildLength ? length : kBiosBuildLength;
        std::memcpy(biosBuild, reply.data(), count);
        biosBuild[count] = '\0';
    }
    return 0;
}

BYTE getSelfTest(BYTE* respBuf, std::size_t respBufSize) {
    // Only the bytes the reply must hold reach the caller.
    return sendRequestInto({kNetFnApp, kCmdGetSelfTest, nullptr, 0, fwreply::kSelfTest}, respBuf,
                           std::min(fwreply::kSelfTest, respBufSize));
}

// `level` is the register number. The signature matches CpldReader, so this function and the two
// below can be handed to readCpldRegisters.
BYTE getCPLDCommand(BYTE level, BYTE* respBuf, std::size_t respBufSize) {
    return readCpldRegister(kMainCpld, level, respBuf, respBufSize);
}

BYTE getPurleyCPLDCommand(BYTE level, BYTE* respBuf, std::size_t respBufSize) {
    return readCpldRegister(kPurleyCpld, level, respBuf, respBufSize);
}

BYTE getTatlowCPLDCommand(BYTE level, BYTE* respBuf, std::size_t respBufSize) {
    return readCpldRegister(kTatlowCpld, level, respBuf, respBufSize);
}

BYTE getQzrCPLDCommand(BYTE* respBuf, std::size_t respBufSize, DWORD* respLength) {
    const BYTE data[] = {0x29};
    return sendRequestInto({kNetFnOem, kCmdOemCpld, data, sizeof data, fwreply::kQzrCpld}, respBuf,
                           respBufSize, respLength);
}

BYTE getGoldenCPLDCommand(BYTE* respBuf, std::size_t respBufSize, DWORD* respLength) {
    const BYTE data[] = {0x28, 0x06, 0x02, 0x02};
    return sendRequestInto({kNetFnOem, kCmdOemCpld, data, sizeof data, 0}, respBuf, respBufSize,
                           respLength);
}

void getMBCPLDBytes(BYTE* cpldBytes) {
    if (cpldBytes == nullptr) return;
    if (version != kPlatformCpldQzrFirst && !checkLatestGUID()) {
        readCpldRegisters(getCPLDCommand, kMainCpldRegisters, cpldBytes);
        return;
    }
    ReplyBuffer reply{};
    DWORD length = 0;
    if (getQzrCPLDCommand(reply.data(), reply.size(), &length) == 0) {
        // The BMC lists the version least significant byte first.
        cpldBytes[0] = reply[2];
        cpldBytes[1] = reply[1];
        cpldBytes[2] = reply[0];
        return;
    }
    if (readCpldRegisters(getTatlowCPLDCommand, kLaterCpldRegisters, cpldBytes)) return;
    readCpldRegisters(getPurleyCPLDCommand, kLaterCpldRegisters, cpldBytes);
}

BYTE getNumberOfMacCount(BYTE* count) {
    ReplyBuffer reply{};
    const BYTE cc =
        sendRequest({kNetFnOem, kCmdOemSystemMac, nullptr, 0, fwreply::kMacCount}, reply);
    if (count != nullptr) *count = cc == 0 ? static_cast<BYTE>(reply[3] & 0x07) : 0;
    return cc;
}

BYTE getSystemMACAddress(BYTE* address) {
    ReplyBuffer reply{};
    const BYTE cc =
        sendRequest({kNetFnOem, kCmdOemSystemMac, nullptr, 0, fwreply::kSystemMac}, reply);
    if (cc == 0 && address != nullptr)
        std::memcpy(address, reply.data() + fwreply::kSystemMacOffset, kMacRecordSize);
    return cc;
}

BYTE getOtherSystemMACAddress(BYTE* macCount, BYTE* respBuf, std::size_t respBufSize,
                              DWORD* respLength) {
    ReplyBuffer reply{};
    DWORD length = 0;
    const BYTE cc = sendRequest({kNetFnOem, kCmdOemOtherSystemMac, nullptr, 0, 0}, reply, &length);
    if (respLength != nullptr) *respLength = 0;
    if (cc != 0 || length == 0) return cc;
    if (macCount != nullptr) *macCount = reply[0];
    const std::size_t records = length - 1;
    if (respBuf != nullptr) {
        const std::size_t copied = records < respBufSize ? records : respBufSize;
        std::memcpy(respBuf, reply.data() + 1, copied);
        if (respLength != nullptr) *respLength = static_cast<DWORD>(copied);
    }
    return 0;
}

BYTE getFanSpeedMode(BYTE* respBuf, std::size_t respBufSize) {
    const BYTE data[] = {0x00};
    // Only the bytes the reply must hold reach the caller.
    return sendRequestInto({kNetFnOem, kCmdOemFanMode, data, sizeof data, fwreply::kFanMode},
                           respBuf, std::min(fwreply::kFanMode, respBufSize));
}

BYTE setFanSpeedMode(BYTE mode) {
    const BYTE data[] = {0x01, mode};
    return sendCommand({kNetFnOem, kCmdOemFanMode, data, sizeof data, 0});
}

BYTE getFanSpeedModeCapabilityCommand(BYTE* respBuf, std::size_t respBufSize, DWORD* respLength) {
    const BYTE data[] = {0x02};
    return sendRequestInto({kNetFnOem, kCmdOemFanMode, data, sizeof data, 0}, respBuf, respBufSize,
                           respLength);
}

BYTE setSystemLockdownMode(BYTE mode) {
    const BYTE data[] = {0x35, 0x01, mode};
    return sendCommand({kNetFnOem, kCmdOemLockdown, data, sizeof data, 0});
}

BYTE clearChassisIntrusion() {
    return sendCommand({kNetFnOem, kCmdOemChassisIntrusion, nullptr, 0, 0});
}
