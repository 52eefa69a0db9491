// Cold Reset, the factory-default requests, and the boot flags with the
// chassis control that resets or softly shuts down the host.
#include <array>

#include "generic_util.h"

namespace {

constexpr BYTE kCmdChassisControl = 0x02;
constexpr BYTE kCmdSetSystemBootOptions = 0x08;
constexpr BYTE kCmdColdReset = 0x02;

constexpr BYTE kChassisHardReset = 0x03;
constexpr BYTE kChassisSoftShutdown = 0x05;
constexpr BYTE kBootParamFlags = 0x05;

// A request whose reply carries nothing that is read.
struct FixedRequest {
    BYTE netFn;
    BYTE cmd;
    std::array<BYTE, 9> data;
    std::size_t length;
    IpmiRequest request() const { return {netFn, cmd, data.data(), length, 0}; }
};

constexpr FixedRequest kColdReset = {kNetFnApp, kCmdColdReset, {}, 0};
constexpr FixedRequest kIpmi20Factory = {0x3E, 0x0D, {0xAA}, 1};
constexpr FixedRequest kIpmi20PlusFactory = {
    0x2E, 0xCC, {0x5E, 0x2B, 0x00, 0x0A, 0x01, 0xFF, 0x00, 0x00, 0x00}, 9};
constexpr FixedRequest kVendorFactory = {kNetFnOem, 0x40, {}, 0};
constexpr FixedRequest kVendorFactoryAll = {kNetFnOem, 0x41, {}, 0};
constexpr FixedRequest kVendorFactoryLan = {kNetFnOem, 0x42, {}, 0};
constexpr FixedRequest kVendorFactoryLanAmi = {kNetFnOem, 0x41, {0x01}, 1};
constexpr BYTE kCmdFactoryPassword = 0x48;

// Device byte (boot device selector in bits 5:2) by index; indexes 9 and 11
// follow the boot order mode.
constexpr std::array<BYTE, kBootDeviceCount> kBootDeviceBytes = {
    0x00, 0x04, 0x08, 0x14, 0x18, 0x24, 0x2C, 0x1C,
    0x20, 0x24, 0x14, 0x08, 0x2C, 0x20, 0x04,
};
constexpr BYTE kFirstEfiIndex = 9;
constexpr BYTE kUefiHardDriveIndex = 9;
constexpr BYTE kUefiUsbKeyIndex = 11;
constexpr BYTE kHardDriveSelector = 0x08;
// With the selector in bits 5:2, 0x24 >> 2 gives 9 and 0x08 >> 2 gives 2.
constexpr BYTE kUsbKeySelector = 0x24;

bool dependsOnBootOrder(BYTE index) {
    return index == kUefiHardDriveIndex || index == kUefiUsbKeyIndex;
}

BYTE setBootFlagsAndControl(BYTE index, BYTE control) {
    if (index >= kBootDeviceCount) return kCcDriverFailure;  // no device byte to send
    bool newBootOrder = false;
    if (dependsOnBootOrder(index)) {
        ReplyBuffer reply{};
        DWORD length = 0;
        const BYTE cc = getCompatibilityBootOrder(reply.data(), reply.size(), &length);
        newBootOrder = isNewBootOrder(cc, reply.data(), length);
    }
    BYTE flags = 0;
    BYTE device = 0;
    bootFlagsFor(index, newBootOrder, &flags, &device);
    const BYTE bootFlags[] = {kBootParamFlags, flags, device, 0x00, 0x00, 0x00};
    const BYTE cc =
        sendCommand({kNetFnChassis, kCmdSetSystemBootOptions, bootFlags, sizeof bootFlags, 0});
    if (cc != 0) return cc;
    const BYTE data[] = {control};
    return sendCommand({kNetFnChassis, kCmdChassisControl, data, sizeof data, 0});
}

}  // namespace

BYTE coldReset() { return sendCommand(kColdReset.request()); }
BYTE ipmi20Factory() { return sendCommand(kIpmi20Factory.request()); }
BYTE ipmi20PlusFactory() { return sendCommand(kIpmi20PlusFactory.request()); }
BYTE ipmi20PlusVenderFactory() { return sendCommand(kVendorFactory.request()); }
BYTE removeFactoryPasswordSettingToPELRO() { return sendCommand(kVendorFactory.request()); }
BYTE ipmi20PlusVenderFactoryAll() { return sendCommand(kVendorFactoryAll.request()); }
BYTE ipmi20PlusVenderFactoryAllAMIYd4() { return sendCommand(kVendorFactoryAll.request()); }
BYTE ipmi20PlusVenderFactoryLan() { return sendCommand(kVendorFactoryLan.request()); }
BYTE ipmi20PlusVenderFactoryLanAMIYd4() { return sendCommand(kVendorFactoryLanAmi.request()); }

BYTE removeFactoryPasswordSetting(BYTE option) {
    const BYTE data[] = {option};
    return sendCommand({kNetFnOem, kCmdFactoryPassword, data, sizeof data, 0});
}

// Codes 13 and 14 fall in the gap between the two ranges. A true latestGuid accepts whatever code
// is given, including 1 and 2.
bool isFactoryVendorSetV(BYTE code, bool latestGuid) {
    return (code >= 3 && code <= 12) || (code >= 15 && code <= 25) || latestGuid;
}

// Differs from isFactoryVendorSetV by leaving out 10, 11, 12 and 17, which are exactly the codes
// of isFactoryAmiSet. Keep the three in step when a code is added.
bool isFactoryVendorSetW(BYTE code, bool latestGuid) {
    return (code >= 3 && code <= 9) || code == 15 || code == 16 || (code >= 18 && code <= 25) ||
           latestGuid;
}

bool isFactoryAmiSet(BYTE code) { return (code >= 10 && code <= 12) || code == 17; }

namespace {

constexpr BYTE kCodeIpmi20Plus = 2;
constexpr BYTE kCodeIpmi20 = 1;

// Fallback once the vendor and AMI sets have been ruled out; codes such as 0, 13 or 14 end as
// Unsupported.
FactoryRequest standardFactoryRequest(BYTE code) {
    if (code == kCodeIpmi20Plus) return FactoryRequest::Ipmi20PlusFactory;
    if (code == kCodeIpmi20) return FactoryRequest::Ipmi20Factory;
    return FactoryRequest::Unsupported;
}

}  // namespace

FactoryRequest factoryDefaultRequest(BYTE code, bool latestGuid) {
    // The vendor set is tested first, so code 2 with latestGuid true gives VendorFactory, while
    // code 2 without it gives Ipmi20PlusFactory.
    if (isFactoryVendorSetV(code, latestGuid)) return FactoryRequest::VendorFactory;
    return standardFactoryRequest(code);
}

FactoryRequest factoryDefaultAllRequest(BYTE code, bool latestGuid, bool bypassFRU) {
    // Tested before the AMI set, so latestGuid wins there as well: code 11 takes a vendor request
    // when it is true and an AMI request when it is false.
    if (isFactoryVendorSetW(code, latestGuid))
        return bypassFRU ? FactoryRequest::VendorFactoryLan : FactoryRequest::VendorFactoryAll;
    if (isFactoryAmiSet(code))
        return bypassFRU ? FactoryRequest::AmiFactoryAll : FactoryRequest::AmiFactoryLan;
    return standardFactoryRequest(code);
}

bool isVendorFactoryRequest(FactoryRequest request) {
    return request == FactoryRequest::VendorFactory ||
           request == FactoryRequest::VendorFactoryLan ||
           request == FactoryRequest::VendorFactoryAll;
}

BYTE sendFactoryRequest(FactoryRequest request) {
    // Without a default label, a compiler can warn when a new enumerator has no case. Unsupported
    // leaves the switch and yields kCcDriverFailure with nothing sent.
    switch (request) {
        case FactoryRequest::VendorFactory: return ipmi20PlusVenderFactory();
        case FactoryRequest::VendorFactoryLan: return ipmi20PlusVenderFactoryLan();
        case FactoryRequest::VendorFactoryAll: return ipmi20PlusVenderFactoryAll();
        case FactoryRequest::AmiFactoryAll: return ipmi20PlusVenderFactoryAllAMIYd4();
        case FactoryRequest::AmiFactoryLan: return ipmi20PlusVenderFactoryLanAMIYd4();
        case FactoryRequest::Ipmi20PlusFactory: return ipmi20PlusFactory();
        case FactoryRequest::Ipmi20Factory: return ipmi20Factory();
        case FactoryRequest::Unsupported: break;
    }
    return kCcDriverFailure;
}

BYTE getCompatibilityBootOrder(BYTE* respBuf, std::size_t respBufSize, DWORD* respLength) {
    const BYTE data[] = {kCmdOemExtended};
    return sendRequestInto({kNetFnOem, kCmdOemExtended, data, sizeof data, 0}, respBuf, respBufSize,
                           respLength);
}

bool isNewBootOrder(BYTE completionCode, const BYTE* reply, DWORD length) {
    // The order of the tests matters: byte 0 is read only after the pointer and the length have
    // been checked. A reply of 01 gives false, 02 gives true.
    return completionCode == 0 && reply != nullptr && length >= 1 && reply[0] >= 2;
}

bool bootFlagsFor(BYTE index, bool newBootOrder, BYTE* flags, BYTE* device) {
    if (index >= kBootDeviceCount) return false;
    BYTE selector = kBootDeviceBytes[index];
    // The two UEFI entries swap selectors with the mode: index 9 gets 0x08 in the new order and
    // 0x24 otherwise, index 11 the reverse. The table itself holds the values for the older order.
    if (index == kUefiHardDriveIndex) selector = newBootOrder ? kHardDriveSelector : kUsbKeySelector;
    if (index == kUefiUsbKeyIndex) selector = newBootOrder ? kUsbKeySelector : kHardDriveSelector;
    // Either output may be null when the caller needs just the other. Index 8 is the last to get
    // the legacy flags, 9 the first to get the EFI ones.
    if (flags != nullptr) *flags = index >= kFirstEfiIndex ? kBootFlagsEfi : kBootFlagsLegacy;
    if (device != nullptr) *device = selector;
    return true;
}

BYTE rebootFromDevice(BYTE index) { return setBootFlagsAndControl(index, kChassisHardReset); }

// The boot flags are sent here too, so the device choice is already with the BMC when the host is
// asked to shut down.
BYTE softShutDown(BYTE index) { return setBootFlagsAndControl(index, kChassisSoftShutdown); }
