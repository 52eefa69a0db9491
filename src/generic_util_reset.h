// BMC restarts and host boot control: Cold Reset, the factory-default
// requests of each firmware family, the boot flags that pick the host's next
// boot device, and the chassis reset and soft shutdown that follow them.
// Part of the generic_util unit (included at the end of generic_util.h).
#ifndef VARNOLT_GENERIC_UTIL_RESET_H
#define VARNOLT_GENERIC_UTIL_RESET_H

#include <cstddef>

#include "orvipmi.h"

// Request functions; each returns the completion code and reads nothing from
// the reply.
BYTE coldReset();
BYTE ipmi20Factory();
BYTE ipmi20PlusFactory();
BYTE ipmi20PlusVenderFactory();
BYTE removeFactoryPasswordSettingToPELRO();
BYTE ipmi20PlusVenderFactoryAll();
BYTE ipmi20PlusVenderFactoryAllAMIYd4();
BYTE ipmi20PlusVenderFactoryLan();
BYTE ipmi20PlusVenderFactoryLanAMIYd4();
BYTE removeFactoryPasswordSetting(BYTE option);

// The factory-default request that a platform takes, by firmware family.
enum class FactoryRequest {
    VendorFactory,     // ipmi20PlusVenderFactory (30h/40h)
    VendorFactoryLan,  // ipmi20PlusVenderFactoryLan (30h/42h)
    VendorFactoryAll,  // ipmi20PlusVenderFactoryAll (30h/41h)
    AmiFactoryAll,     // ipmi20PlusVenderFactoryAllAMIYd4 (30h/41h, no data)
    AmiFactoryLan,     // ipmi20PlusVenderFactoryLanAMIYd4 (30h/41h 01h)
    Ipmi20PlusFactory, // ipmi20PlusFactory (2Eh/CCh)
    Ipmi20Factory,     // ipmi20Factory (3Eh/0Dh)
    Unsupported,       // no factory default without IPMI 2.0
};

// latestGuid: checkLatestGUID() for that platform code.
bool isFactoryVendorSetV(BYTE code, bool latestGuid);
bool isFactoryVendorSetW(BYTE code, bool latestGuid);
bool isFactoryAmiSet(BYTE code);
// -fd -d.
FactoryRequest factoryDefaultRequest(BYTE code, bool latestGuid);
// -fdl (bypassFRU 1) and -fde (bypassFRU 0).
FactoryRequest factoryDefaultAllRequest(BYTE code, bool latestGuid, bool bypassFRU);
// Whether the request is one of the vendor (30h/40h..42h) requests, whose
// refusal an OpenBMC firmware gives for a reset it carries out anyway.
bool isVendorFactoryRequest(FactoryRequest request);
BYTE sendFactoryRequest(FactoryRequest request);

// Boot device indexes 0 to 14 (the names are the front end's bootDevices).
constexpr int kBootDeviceCount = 15;
constexpr BYTE kBootFlagsLegacy = 0x80;  // valid, this boot only, legacy boot type
constexpr BYTE kBootFlagsEfi = 0xA0;     // valid, this boot only, EFI boot type

// The boot order mode query (OEM 30h/70h, data 70h); the reply is copied up
// to respBufSize bytes and *respLength is the reply's full length.
BYTE getCompatibilityBootOrder(BYTE* respBuf, std::size_t respBufSize, DWORD* respLength);
// A successful, non-empty boot order reply whose byte 0 is 2 or more: UEFI
// hard drive and UEFI USB key then take the other pair of selectors.
bool isNewBootOrder(BYTE completionCode, const BYTE* reply, DWORD length);
// Flags and device byte of the boot flags request for an index; false for an
// index outside 0..14.
bool bootFlagsFor(BYTE index, bool newBootOrder, BYTE* flags, BYTE* device);

// Boot flags for the index, then Chassis Control hard reset (03h) or soft
// shutdown (05h); a refused boot flags request ends it with its code.
BYTE rebootFromDevice(BYTE index);
BYTE softShutDown(BYTE index);

#endif
