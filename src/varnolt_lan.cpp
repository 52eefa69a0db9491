// Network command handlers and the option forms that reach them.
#include "varnolt_lan.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "generic_util.h"
#include "varnolt.h"

namespace {


// Reads and changes the network settings of a BMC and connects the words of each command-line
// option to the handler for them. A lanForms_ function counts the words after the option, runs the
// pre-checks, parses the values and calls one bmc_ handler. The handler sends its requests, prints
// the outcome and returns a status, where a completion code of 0 from a request means success.
// Shared state comes from outside: version selects platform behaviour, so the forms that depend on
// it call confirmIPMIFirmwareRev first, and vLanStatus and vLanTag are read after a successful
// getVLan.
constexpr BYTE kCcBusy = 0xC0;
// bmc_SetGratuitousARP turns this code into the unsupported status, apart from other failures.
constexpr BYTE kCcParamNotSupported = 0x80;
// The setters for the IPv6 mode and the address protocol take this answer to mean that the BMC
// does not support the value sent.
constexpr BYTE kCcInvalidDataField = 0xCC;

constexpr unsigned int kSettleWaitYd7Ms = 15000;
constexpr unsigned int kSettleWaitMs = 8000;
constexpr unsigned int kBusyWaitMs = 2000;
// Limits the read-back loops. If each read answers busy, the pauses add up to 8 x 2000 = 16000 on
// top of the settle wait.
constexpr int kBusyReads = 8;

// The three-adapter listings run from this channel to kLastLanChannel. It is also the channel that
// is used when the user names none.
constexpr BYTE kFirstLanChannel = 1;
constexpr BYTE kLastLanChannel = 3;
// A three-LAN platform code alone does not prove that the extra adapters are there, so the read
// handlers ask this channel first and fall back to the single-adapter output when it fails.
constexpr BYTE kProbeChannel = 2;
// A typed channel may go up to this number, which is more than the listings cover. Whether the
// channel exists is left to the BMC.
constexpr BYTE kHighestChannelNumber = 15;

constexpr std::array<BYTE, 3> kThreeLanPlatforms = {71, 72, 87};
// Platforms whose BMC reboots on a MAC change and answers nothing for a while.
constexpr std::array<BYTE, 4> kMacRebootPlatforms = {10, 11, 12, 17};

// Indexed with the result of a comparison with 1 or with a single masked bit, so the index stays 0
// or 1 and any odd status value reads as disabled.
constexpr const char* kEnabledDisabled[] = {"disabled", "enabled"};
constexpr const char* kEnableDisable[] = {"disable", "enable"};

// Address kinds by field code: 0 gateway (-g), 1 netmask (-k), 2 IP (-m).
struct AddressKind {
    // Serves as the name in the printed value line and in the error messages of the handlers.
    const char* label;
    // The getter writes printable text, so its buffer needs kIPv4TextSize bytes, while the setter
    // below takes the binary record made by ip_addr2ip_record.
    BYTE (*get)(BYTE channel, BYTE* text);
    BYTE (*set)(BYTE channel, const BYTE* record);
};
// These wrappers have exactly the signature that the function pointer needs. The wrapped functions
// are also called with char buffers in other places.
BYTE getGateway(BYTE channel, BYTE* text) { return getGWIPByChannel(channel, text); }
BYTE getMask(BYTE channel, BYTE* text) { return getSubnetMaskByChannel(channel, text); }
BYTE getAddress(BYTE channel, BYTE* text) { return getIPMIIPAddressByChannel(channel, text); }
// The rows are indexed by the field code without a search, so their order has to follow
// kFieldGateway, kFieldMask and kFieldAddress. Swapping two rows would write one setting in place
// of another.
constexpr AddressKind kAddressKinds[] = {
    {"Gateway", getGateway, setGWIPByChannel},
    {"Subnet Mask", getMask, setSubnetMaskByChannel},
    {"IP Address", getAddress, setIPMIIPAddressByChannel},
};
constexpr int kFieldGateway = 0;
constexpr int kFieldMask = 1;
constexpr int kFieldAddress = 2;

constexpr char kLanSourceFailure[] = "Failed to determine the LAN source";
constexpr char kDhcpEnabledRefusal[] = "can not be changed because DHCP option is enabled";
constexpr char kBadIPv4[] = "Not a valid IP Address format.";
constexpr char kBadMac[] = "Not a valid MAC Address format.";
constexpr char kMacRebootNotice[] =
    "After receiving command, BMC will reboot itself. BMC will not response any commands "
    "temporarily.";
constexpr char kVlanTagRange[] =
    "Please enter an integer between 1 and 4094 inclusive for VLAN Tag.";
constexpr char kBadChannel[] = "Invalid channel.";
constexpr char kIPv6FormatError[] = "IPv6 format error.\n";
constexpr char kPrefixValueFormatError[] = "Prefix value format error.\n";
constexpr char kIndexError[] = "Index error.\n";
constexpr char kHostNameTooLong[] = "Hostname size must not exceed 63 bytes.\n";
// Counted in bytes without the terminating zero, so a name of exactly 63 passes. It is also the
// longest label that DNS allows.
constexpr std::size_t kHostNameSetMax = 63;
constexpr char kInvalidMode[] = "Invalid mode.";
constexpr char kInvalidProtocol[] = "Invalid protocol.";
constexpr char kInvalidInterface[] = "Invalid interface.";

// Standard error, after whatever standard output holds so far.
void errorOut(const char* format, ...) __attribute__((format(printf, 1, 2)));
void errorOut(const char* format, ...) {
    std::fflush(stdout);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

template <std::size_t N>
bool contains(const std::array<BYTE, N>& set, BYTE value) {
    for (BYTE v : set) {
        if (v == value) return true;
    }
    return false;
}

// Gives the BMC time to apply a change. The address setters call it before they read the new value
// back, and the DHCP setter before it reports success.
void settleWait() { orv_sleep(isYd7Platform() ? kSettleWaitYd7Ms : kSettleWaitMs); }

// Compares the whole word and minds upper and lower case. A null word matches nothing.
bool wordIs(const char* word, const char* expected) {
    return word != nullptr && std::strcmp(word, expected) == 0;
}

// The end of a setting the BMC may refuse with CCh: a value it does not
// support there, reported as such rather than as a failed request.
int settingOutcome(BYTE cc, const char* unsupportedName, const char* setName) {
    if (cc == 0) return doneAndReturnZero();
    if (cc == kCcInvalidDataField) {
        std::fflush(stdout);
        printOtherNotSupportedMessage(unsupportedName);
        return kStatusUnsupported;
    }
    return failedSet(setName, cc);
}

// "on" 1, "off" 0, anything else -1.
int onOff(const char* word) {
    if (wordIs(word, "on")) return 1;
    if (wordIs(word, "off")) return 0;
    return -1;
}

// A request into a reply buffer of our own whose reply must hold minLength
// bytes; a shorter success reply is a failed request (FFh).
template <typename Request>
BYTE readAtLeast(Request request, ReplyBuffer& reply, DWORD& length, std::size_t minLength) {
    // Cleared first, so a request that fails without touching the length does not leave an old one
    // behind. A nonzero completion code is passed on as it is. A good code with, say, 1 byte where
    // 3 are needed becomes kCcDriverFailure, so callers may index up to minLength without another
    // test.
    length = 0;
    const BYTE cc = request(reply.data(), reply.size(), &length);
    if (cc != 0) return cc;
    if (length > reply.size()) length = static_cast<DWORD>(reply.size());  // only so much was copied
    if (length < minLength) return kCcDriverFailure;
    return 0;
}

// One OEM IPv6 network setting byte (mode, auto-configuration).
BYTE readIPv6Setting(BYTE parameter, BYTE* value) {
    ReplyBuffer reply{};
    DWORD length = 0;
    const BYTE cc = readAtLeast(
        [parameter](BYTE* buf, std::size_t size, DWORD* len) {
            return getIPv6Network(parameter, buf, size, len);
        },
        reply, length, 1);
    // The value is the first byte of this reply, whereas the parameter replies below carry their
    // data from index 1. On failure the caller's variable is left alone.
    if (cc == 0) *value = reply[0];
    return cc;
}

constexpr BYTE kIPv6SettingMode = 0;
constexpr BYTE kIPv6SettingAutoConfig = 1;
constexpr BYTE kIPv6SettingDuid = 3;
// Stateful mode goes with auto configuration switched on and disabled mode with it switched off.
// bmc_SetIPv6Mode sends those pairs, and bmc_SetIPv6AutoConfig explains a refusal of the opposite
// ones.
constexpr BYTE kIPv6ModeStateful = 1;
constexpr BYTE kIPv6ModeDisabled = 2;

// Static and dynamic slot counts of parameter 37h.
BYTE readIPv6SlotCounts(BYTE* staticSlots, BYTE* dynamicSlots) {
    ReplyBuffer reply{};
    DWORD length = 0;
    const BYTE cc = readAtLeast(getIPv6Status, reply, length, lanreply::kIPv6Status);
    // Both counts are stored together or not at all, so after a failure the caller still has its
    // starting values.
    if (cc == 0) {
        *staticSlots = reply[1];
        *dynamicSlots = reply[2];
    }
    return cc;
}

// The static slot count alone: an index check needs no more of the reply.
BYTE readIPv6StaticSlotCount(BYTE* staticSlots) {
    ReplyBuffer reply{};
    DWORD length = 0;
    const BYTE cc = readAtLeast(getIPv6Status, reply, length, lanreply::kOneByte);
    if (cc == 0) *staticSlots = reply[1];
    return cc;
}

BYTE readRouterControl(BYTE* control) {
    ReplyBuffer reply{};
    DWORD length = 0;
    const BYTE cc = readAtLeast(
        [](BYTE* buf, std::size_t size, DWORD* len) {
            return getIPv6RouterData(lanparam::kIPv6RouterControl, buf, size, len);
        },
        reply, length, lanreply::kOneByte);
    // Bit 0 of this byte switches the static routers and bit 1 the dynamic router configuration.
    // Callers mask the bit they want.
    if (cc == 0) *control = reply[1];
    return cc;
}

// The parameter numbers that together describe one static router. Reading and writing use the same
// rows.
struct RouterParams {
    BYTE address;
    BYTE prefixLength;
    BYTE prefixValue;
};
constexpr RouterParams kRouters[] = {
    {lanparam::kIPv6Router1Address, lanparam::kIPv6Router1PrefixLength,
     lanparam::kIPv6Router1PrefixValue},
    {lanparam::kIPv6Router2Address, lanparam::kIPv6Router2PrefixLength,
     lanparam::kIPv6Router2PrefixValue},
};
// Router numbers start at 1 as the user types them. Anything but 1 and 2 gives null, so
// writeRouter refuses it before it sends a request.
const RouterParams* routerParams(int index) {
    if (index < 1 || index > 2) return nullptr;
    return &kRouters[index - 1];
}

// The caller chooses the minimum, because an address record and a single prefix length byte share
// this path.
BYTE readRouterParam(BYTE parameter, std::size_t minLength, ReplyBuffer& reply) {
    DWORD length = 0;
    return readAtLeast(
        [parameter](BYTE* buf, std::size_t size, DWORD* len) {
            return getIPv6RouterData(parameter, buf, size, len);
        },
        reply, length, minLength);
}

// The three router writes in their order; the first failure ends them.
int writeRouter(int index, const BYTE* prefixValue, BYTE prefixLength, const BYTE* address) {
    const RouterParams* params = routerParams(index);
    if (params == nullptr) return kStatusBadInput;
    struct Write {
        BYTE parameter;
        const BYTE* data;
        int length;
        const char* label;
    };
    // The second row points at the parameter prefixLength itself, which is fine because the table
    // is used up before the function returns.
    const Write writes[] = {
        {params->prefixValue, prefixValue, static_cast<int>(kIPv6RecordSize), "Prefix Value"},
        {params->prefixLength, &prefixLength, 1, "Prefix Length"},
        {params->address, address, static_cast<int>(kIPv6RecordSize), "IP Address"},
    };
    for (const Write& w : writes) {
        const BYTE cc = setIPv6RouterData(w.parameter, w.data, w.length);
        // Writes that went through before the failure stay in force, since nothing restores the
        // old values. The label names the failed part, for example "Router 2 Prefix Length".
        if (cc != 0) {
            char label[64];
            std::snprintf(label, sizeof label, "Router %d %s", index, w.label);
            return failedSet(label, cc);
        }
    }
    return doneAndReturnZero();
}

// Numbers read with the scanning read, kept wide until their range is known.
long long scannedOr(const char* text, long long missing) {
    long long value = 0;
    // The caller passes a value outside its valid range as missing. lanForms_addrptl uses 0 with a
    // range of 1 to 3, so a word that is no number ends in the same message as a number out of
    // range.
    return scanNumber(text, &value) ? value : missing;
}

// The strtol reading of an index word: whatever number the text begins with,
// 0 when none.
long long leadingNumber(const char* text) {
    errno = 0;
    // "12x" gives 12. A number too large for the type comes back as the largest long long, which
    // the callers' check against 255 then refuses.
    return std::strtoll(text, nullptr, 10);
}

}  // namespace

bool isThreeLanPlatform(BYTE platformCode) { return contains(kThreeLanPlatforms, platformCode); }

// Accepts 1 to 15. The comparison is made on the wide value, because a cast first would turn 257
// into channel 1. The output is written only on success and may be null when just the check is
// wanted.
bool parseLanChannel(const char* text, BYTE* channel) {
    long long value = 0;
    if (!scanNumber(text, &value)) return false;
    if (value < kFirstLanChannel || value > kHighestChannelNumber) return false;
    if (channel != nullptr) *channel = static_cast<BYTE>(value);
    return true;
}

// Decides from the BMC's capability bytes whether a mode may be set: bit n of byte 0 stands for
// mode n from 0 to 7, and bit 0 of byte 1 for mode 8. With the single byte 05h, modes 0 and 2
// pass, mode 1 fails, and mode 8 fails because there is no second byte.
bool isLanModeSettable(const BYTE* capability, std::size_t capabilityLength, long long mode) {
    if (capability == nullptr || mode < 0 || mode > 8) return false;
    // Handled before the rule for a zero byte 0, so mode 8 needs its own bit even when the mask is
    // empty. It also keeps the shift below within eight bits.
    if (mode == 8) return capabilityLength >= 2 && (capability[1] & 0x01) != 0;
    if (capabilityLength == 0) return false;
    // A zero mask counts as no restriction, so modes 0 to 7 are all accepted.
    if (capability[0] == 0) return true;
    return (capability[0] & (1u << mode)) != 0;
}

namespace {
template <std::size_t N>
const char* nameOf(const char* const (&names)[N], BYTE code) {
    // N is taken from the array itself, so a table can grow without a second number to keep in
    // step. The code is unsigned and needs no lower bound.
    return code < N ? names[code] : "Unknown";
}
constexpr const char* kLanInterfaceNames[] = {"Dedicated", "Shared", "Failover"};
constexpr const char* kLinkInterfaceNames[] = {"Dedicate", "Share", "Failover"};
constexpr const char* kLinkActiveNames[] = {"Dedicate", "Share"};
constexpr const char* kLinkStateNames[] = {"Disconnected", "Connected"};
constexpr const char* kDedicatedSpeedNames[] = {"10M", "100M", "1G", "10G"};
constexpr const char* kDuplexNames[] = {"Half Duplex", "Full Duplex"};
struct SharePortCode {
    const char* speed;
    const char* duplex;
};
// One code selects speed and duplex together, and the index is the code: 7 gives 1G with Full
// Duplex. Both lookup functions return "Unknown" beyond the last row.
constexpr SharePortCode kSharePortCodes[] = {
    {"Unknown", "Unknown"},   {"10M", "Half Duplex"},  {"10M", "Full Duplex"},
    {"100M", "Half Duplex"},  {"100M", "Full Duplex"}, {"100M", "Full Duplex"},
    {"1G", "Half Duplex"},    {"1G", "Full Duplex"},   {"10G", "Full Duplex"},
    {"Reserved", "Reserved"},
};
constexpr std::size_t kSharePortCodeCount = sizeof kSharePortCodes / sizeof kSharePortCodes[0];
constexpr const char* kLinkConfigurationNames[] = {
    "Unknown",         "10M Half Duplex", "10M Full Duplex", "100M Half Duplex",
    "100M Full Duplex", "1G Half Duplex",  "1G Full Duplex",
};
// The index must equal the number at the start of the text, because bmc_GetLANInterface picks the
// lines by mode number.
constexpr const char* kLanModeLines[] = {
    "0: Dedicated",    "1: Shared",       "2: Failover",        "3: Share-VESK",
    "4: Share-KVD",    "5: Failover-VESK", "6: Failover-KVD",   "7: Share-Onboard",
    "8: Failover-Onboard",
};
}  // namespace

const char* lanInterfaceName(BYTE code) { return nameOf(kLanInterfaceNames, code); }
const char* linkInterfaceName(BYTE code) { return nameOf(kLinkInterfaceNames, code); }
const char* linkActiveInterfaceName(BYTE code) { return nameOf(kLinkActiveNames, code); }
const char* linkStateName(BYTE code) { return nameOf(kLinkStateNames, code); }
const char* dedicatedSpeedName(BYTE code) { return nameOf(kDedicatedSpeedNames, code); }
const char* dedicatedDuplexName(BYTE code) { return nameOf(kDuplexNames, code); }
const char* sharePortSpeedName(BYTE code) {
    return code < kSharePortCodeCount ? kSharePortCodes[code].speed : "Unknown";
}
const char* sharePortDuplexName(BYTE code) {
    return code < kSharePortCodeCount ? kSharePortCodes[code].duplex : "Unknown";
}
const char* linkConfigurationName(BYTE mode, BYTE fixed) {
    // Mode 0 means auto negotiation and leaves the fixed value out of account, so that byte need
    // not have been received. With any other mode, a fixed value of 4 gives "100M Full Duplex" and
    // one above 6 gives "Unknown".
    if (mode == 0) return "Auto Negotiation";
    return fixed == 0 ? "Unknown" : nameOf(kLinkConfigurationNames, fixed);
}

// ---------------------------------------------------------------- IPv4, MAC

int bmc_GetIPandMac() {
    char ip[kIPv4TextSize] = {};
    char mac[kMacTextSize] = {};
    bool threeAdapters = false;
    // The three-adapter output needs a three-LAN platform and good answers for both the address
    // and the MAC of channel 2. In every other case only channel 1 is shown, without an adapter
    // number.
    if (isThreeLanPlatform(version)) {
        // The probe reads both values of channel 2, whatever the first answers.
        const BYTE ipCc = getIPMIIPAddressByChannel(kProbeChannel, ip);
        const BYTE macCc = getIPMIMACAddressByChannel(kProbeChannel, mac);
        threeAdapters = ipCc == 0 && macCc == 0;
    }
    if (threeAdapters) {
        for (BYTE channel = kFirstLanChannel; channel <= kLastLanChannel; ++channel) {
            BYTE cc = getIPMIIPAddressByChannel(channel, ip);
            if (cc != 0) {
                // Failing on the first channel is an error, but on a later one it just ends the
                // list with success, so a board with fewer adapters still shows those that
                // answered.
                if (channel != kFirstLanChannel) return kStatusOk;
                return failedGet("IP Address", cc);
            }
            std::printf("Adapter[%d] IP=%s\n", channel, ip);
            cc = getIPMIMACAddressByChannel(channel, mac);
            if (cc != 0) {
                if (channel != kFirstLanChannel) return kStatusOk;
                return failedGet("MAC Address", cc);
            }
            std::printf("Adapter[%d] MAC=%s\n", channel, mac);
        }
        return kStatusOk;
    }
    BYTE cc = getIPMIIPAddressByChannel(kFirstLanChannel, ip);
    // Both values are read before either is printed, so a failed MAC read does not leave a lone IP
    // line behind.
    if (cc != 0) return failedGet("IP Address", cc);
    cc = getIPMIMACAddressByChannel(kFirstLanChannel, mac);
    if (cc != 0) return failedGet("MAC Address", cc);
    std::printf("IP=%s\n", ip);
    std::printf("MAC=%s\n", mac);
    return kStatusOk;
}

int bmc_GetNetworkValue(int n) {
    // Only the gateway and the netmask are served here; the IP address is shown together with the
    // MAC by bmc_GetIPandMac.
    if (n != kFieldGateway && n != kFieldMask) return kStatusBadInput;
    const AddressKind& kind = kAddressKinds[n];
    char text[kIPv4TextSize] = {};
    // The probe reads the gateway even when the netmask was asked for. Only its completion code
    // counts, as text is overwritten in the loop.
    if (isThreeLanPlatform(version) && getGWIPByChannel(kProbeChannel, text) == 0) {
        for (BYTE channel = kFirstLanChannel; channel <= kLastLanChannel; ++channel) {
            const BYTE cc = kind.get(channel, reinterpret_cast<BYTE*>(text));
            if (cc != 0) {
                if (channel != kFirstLanChannel) return kStatusOk;
                return failedGet(kind.label, cc);
            }
            std::printf("Adapter[%d] %s=%s\n", channel, kind.label, text);
        }
        return kStatusOk;
    }
    const BYTE cc = kind.get(kFirstLanChannel, reinterpret_cast<BYTE*>(text));
    if (cc != 0) return failedGet(kind.label, cc);
    std::printf("%s=%s\n", kind.label, text);
    return kStatusOk;
}

int bmc_SetNetworkValueByChannel(int n, BYTE channel, char* ipAddr) {
    if (n < kFieldGateway || n > kFieldAddress) return kStatusBadInput;
    const AddressKind& kind = kAddressKinds[n];
    int dhcp = 0;
    BYTE cc = getDHCPStatusByChannel(channel, &dhcp);
    if (cc != 0) return failedOther(kLanSourceFailure, cc);
    // A fixed address cannot be set while DHCP supplies it, so the command stops before the typed
    // address is even parsed.
    if (dhcp == 1) {
        errorOut("%s %s.\n", kind.label, kDhcpEnabledRefusal);
        return kStatusFailed;
    }
    BYTE record[kIPv4RecordSize] = {};
    // The address is converted before the set request, so a mistyped one changes nothing on the
    // BMC.
    if (ip_addr2ip_record(ipAddr, record) != 0) {
        errorOut("%s\n", kBadIPv4);
        return kStatusBadInput;
    }
    cc = kind.set(channel, record);
    if (cc != 0) return failedSet(kind.label, cc);
    settleWait();
    char text[kIPv4TextSize] = {};
    // Reads the value back, pausing and trying again while the BMC answers busy; any other error
    // ends the loop at once. A failure reported from here concerns the read, as the set request
    // has been accepted by then.
    for (int attempt = 0; attempt < kBusyReads; ++attempt) {
        cc = kind.get(channel, reinterpret_cast<BYTE*>(text));
        if (cc == 0) {
            std::printf("%s=%s\n", kind.label, text);
            return kStatusOk;
        }
        if (cc != kCcBusy) break;
        orv_sleep(kBusyWaitMs);
    }
    // Every kind reports its read-back under the one label.
    return failedGet("IP Address", cc);
}

int bmc_SetMACAddressByChannel(BYTE channel, char* macAddr) {
    BYTE record[kMacRecordSize] = {};
    if (mac_addr2mac_record(macAddr, record) != 0) {
        errorOut("%s\n", kBadMac);
        return kStatusBadInput;
    }
    BYTE cc = setIPMIMACAddressByChannel(channel, record);
    if (cc != 0) return failedSet("MAC Address", cc);
    // These platforms reboot now, so a read-back would only fail. The user gets the notice
    // instead, and the command counts as done.
    if (contains(kMacRebootPlatforms, version)) {
        std::printf("%s\n", kMacRebootNotice);
        return kStatusOk;
    }
    settleWait();
    char mac[kMacTextSize] = {};
    // This loop only waits until the BMC stops answering busy; its result is not kept. The read
    // after it decides the outcome, so there can be nine reads in all.
    for (int attempt = 0; attempt < kBusyReads; ++attempt) {
        if (getIPMIMACAddressByChannel(channel, mac) != kCcBusy) break;
        orv_sleep(kBusyWaitMs);
    }
    cc = getIPMIMACAddressByChannel(channel, mac);
    if (cc != 0) return failedGet("MAC Address", cc);
    std::printf("MAC=%s\n", mac);
    return kStatusOk;
}

// ---------------------------------------------------------------- DHCP, ARP, VLAN

int bmc_GetDHCPStatus() {
    int dhcp = 0;
    // Follows the same rule as the address listings: channel 2 decides between the forms, and a
    // failure after channel 1 ends the list without an error.
    if (isThreeLanPlatform(version) && getDHCPStatusByChannel(kProbeChannel, &dhcp) == 0) {
        for (BYTE channel = kFirstLanChannel; channel <= kLastLanChannel; ++channel) {
            const BYTE cc = getDHCPStatusByChannel(channel, &dhcp);
            if (cc != 0) {
                if (channel != kFirstLanChannel) return kStatusOk;
                return failedOther(kLanSourceFailure, cc);
            }
            std::printf("Adapter[%d] DHCP is currently %s.\n", channel,
                        kEnabledDisabled[dhcp == 1]);
        }
        return kStatusOk;
    }
    const BYTE cc = getDHCPStatusByChannel(kFirstLanChannel, &dhcp);
    if (cc != 0) return failedOther(kLanSourceFailure, cc);
    std::printf("DHCP is currently %s.\n", kEnabledDisabled[dhcp == 1]);
    return kStatusOk;
}

// Reports success from the completion code alone, with no read-back. Any status but 1 is worded as
// disable, and the callers pass 0 or 1.
int bmc_SetDHCPStatusByChannel(BYTE channel, int status) {
    const BYTE cc = setDHCPStatusByChannel(channel, status);
    if (cc != 0) return failedSet("DHCP", cc);
    settleWait();
    std::printf("Successfully %s DHCP.\n", kEnableDisable[status == 1]);
    return kStatusOk;
}

int bmc_SetGratuitousARP(int status) {
    const BYTE cc = setGratuitousARP(status);
    if (cc == 0) {
        std::printf("Successfully %s %s.\n", kEnableDisable[status == 1], "Gratuitous ARP");
        return kStatusOk;
    }
    // Told apart from other failures, so that a BMC without this setting yields the unsupported
    // status.
    if (cc == kCcParamNotSupported) {
        errorOut("%s is not supported for this BMC.\n", "Gratuitous ARP");
        return kStatusUnsupported;
    }
    return failedSet("Gratuitous ARP", cc);
}

int bmc_GetVLan() {
    const BYTE cc = getVLan();
    if (cc != 0) return failedGet("VLAN", cc);
    std::printf("%s is now %s.\n", "VLAN", kEnabledDisabled[vLanStatus == 1]);
    // The tag is shown only while the VLAN is on.
    if (vLanStatus == 1) std::printf("Tag: %d\n", vLanTag);
    return kStatusOk;
}

// setVLan takes just the status, so the tag travels in the shared vLanTag. The first getVLan loads
// the saved tag, and a positive tempVLanTag then replaces it, while 0 keeps it. The order matters:
// reading after the assignment would replace the new tag with the old one.
int bmc_SetVLan(int status, int tempVLanTag) {
    BYTE cc = getVLan();
    if (cc != 0) return failedGet("VLAN Status", cc);
    if (tempVLanTag > 0) vLanTag = tempVLanTag;
    cc = setVLan(status);
    if (cc != 0) return failedSet("VLAN Status", cc);
    // The state is read again and printed, so the user sees what the BMC holds and not what was
    // sent.
    return bmc_GetVLan();
}

// ---------------------------------------------------------------- IPv6

int bmc_GetIPv6Mode() {
    BYTE mode = 0;
    const BYTE cc = readIPv6Setting(kIPv6SettingMode, &mode);
    if (cc != 0) return failedGet("IPv6 mode", cc);
    constexpr const char* kModeNames[] = {"Stateless", "Stateful", "Disabled"};
    // A mode above 2 prints as "Unknown" instead of indexing past the table.
    std::printf("Current IPv6 mode is [ %s ]\n\n", nameOf(kModeNames, mode));
    std::printf("Supported IPv6 modes:\n0:Stateless\n1:Stateful\n2:Disabled\n");
    return kStatusOk;
}

int bmc_SetIPv6Mode(BYTE mode) {
    BYTE autoConfig = 0;
    if (mode == kIPv6ModeStateful) {
        autoConfig = 1;
    } else if (mode != kIPv6ModeDisabled) {
        const BYTE cc = readIPv6Setting(kIPv6SettingAutoConfig, &autoConfig);
        if (cc != 0) return failedGet("IPv6 auto configuration", cc);
    }
    return settingOutcome(setIPv6Network(mode, autoConfig), "mode", "IPv6 mode");
}

int bmc_GetIPv6AutoConfig() {
    BYTE autoConfig = 0;
    const BYTE cc = readIPv6Setting(kIPv6SettingAutoConfig, &autoConfig);
    if (cc != 0) return failedGet("IPv6 auto configuration", cc);
    // Only 0 and 1 are named; any other byte prints "unknown".
    const char* state = autoConfig == 0 ? "disabled" : autoConfig == 1 ? "enabled" : "unknown";
    std::printf("Auto Configuration is currently %s\n", state);
    return kStatusOk;
}

int bmc_SetIPv6AutoConfig(BOOL status) {
    BYTE mode = 0;
    // The current mode is read because the request carries both settings, and it is sent back
    // unchanged.
    BYTE cc = readIPv6Setting(kIPv6SettingMode, &mode);
    if (cc != 0) return failedGet("IPv6 mode", cc);
    const BYTE autoConfig = status ? 1 : 0;
    cc = setIPv6Network(mode, autoConfig);
    if (cc == 0) return doneAndReturnZero();
    // The BMC judges the combination; only its refusal is explained here.
    if (autoConfig == 1 && mode == kIPv6ModeDisabled) {
        errorOut("Enable auto config is not allowed when IPv6 DHCP is in disabled mode.\n");
    } else if (autoConfig == 0 && mode == kIPv6ModeStateful) {
        errorOut("Disable auto config is not allowed when IPv6 DHCP is in stateful mode.\n");
    } else {
        printSetErrorMessage("IPv6 auto configuration", cc);
    }
    return kStatusFailed;
}

namespace {
void printIPv6ListHeader(const char* kind, int slots, const char* title, const char* rule) {
    std::printf("Maximum number of IPv6 %s address: %d\n", kind, slots);
    std::printf("%2s | %-39s | %-6s\n", "ID", title, "Prefix");
    std::printf("%2s | %-39s | %-6s\n", "--", rule, "------");
}
void printIPv6Row(int id, const BYTE* slotReply) {
    char text[kIPv6TextSize] = {};
    // A slot reply holds the 16 address bytes at index 3 to 18 and the prefix length at 19. Static
    // and dynamic replies share these places, so one function prints both.
    ipv6_record2ipv6_addr(slotReply + 3, text);
    std::printf("%2d | %-39s | %6d\n", id, text, slotReply[19]);
}
}  // namespace

int bmc_GetIPv6List() {
    BYTE staticSlots = 0;
    BYTE dynamicSlots = 0;
    BYTE cc = readIPv6SlotCounts(&staticSlots, &dynamicSlots);
    if (cc != 0) return failedGet("IPv6 Status", cc);
    printIPv6ListHeader("static", staticSlots, "IPv6 Static Address", "-------------------");
    ReplyBuffer reply{};
    DWORD length = 0;
    for (int slot = 0; slot < staticSlots; ++slot) {
        const BYTE index = static_cast<BYTE>(slot);
        cc = getIPv6StaticAddress(index, reply.data(), reply.size(), &length);
        if (cc != 0) return failedGet("IPv6 Static Address", cc);
        if ((reply[2] & 0x80) == 0) continue;  // slot disabled
        printIPv6Row(reply[1], reply.data());
    }
    std::printf("\n");
    printIPv6ListHeader("dynamic", dynamicSlots, "IPv6 Dynamic Address", "--------------------");
    for (int slot = 0; slot < dynamicSlots; ++slot) {
        const BYTE index = static_cast<BYTE>(slot);
        cc = getIPv6DynamicAddress(index, reply.data(), reply.size(), &length);
        if (cc != 0) return failedGet("IPv6 Dynamic Address", cc);
        if (reply[20] == 1) continue;  // address status "disabled"
        printIPv6Row(slot, reply.data());
    }
    return kStatusOk;
}

namespace {
// A static slot index is checked against the count the BMC reports; the
// status that ends the command, or 0 when the slot exists.
int staticIndexRefused(BYTE index) {
    BYTE staticSlots = 0;
    const BYTE cc = readIPv6StaticSlotCount(&staticSlots);
    if (cc != 0) return failedGet("IPv6 status", cc);
    if (index < staticSlots) return kStatusOk;
    errorOut("%s", kIndexError);
    return kStatusBadInput;
}
}  // namespace

int bmc_SetIPv6Addr(BYTE index, BYTE action, BYTE* ipv6Addr, BYTE prefix) {
    if (const int refused = staticIndexRefused(index)) return refused;
    const BYTE cc = setIPv6Address(index, action, ipv6Addr, prefix);
    if (cc != 0) return failedSet("IPv6 address", cc);
    return doneAndReturnZero();
}

int bmc_RemoveIPv6Addr(BYTE index) {
    if (const int refused = staticIndexRefused(index)) return refused;
    ReplyBuffer reply{};
    DWORD length = 0;
    const BYTE cc = getIPv6StaticAddress(index, reply.data(), reply.size(), &length);
    if (cc != 0) return failedGet("IPv6 address", cc);
    BYTE address[kIPv6RecordSize] = {};
    std::memcpy(address, reply.data() + 3, sizeof address);
    return bmc_SetIPv6Addr(index, 0x00, address, reply[19]);
}

namespace {
// An index word whose number lies beyond any slot number is refused whole
// instead of being cut to its low byte (257 must not name slot 1). The slot
// count is read first, as for any other index the BMC has no slot for.
int refuseIndexBeyondSlots() {
    BYTE staticSlots = 0;
    const BYTE cc = readIPv6StaticSlotCount(&staticSlots);
    if (cc != 0) return failedGet("IPv6 status", cc);
    errorOut("%s", kIndexError);
    return kStatusBadInput;
}
}  // namespace

int bmc_GetIPv6DUID() {
    ReplyBuffer reply{};
    DWORD length = 0;
    const BYTE cc = readAtLeast(
        [](BYTE* buf, std::size_t size, DWORD* len) {
            return getIPv6Network(kIPv6SettingDuid, buf, size, len);
        },
        reply, length, 0);
    if (cc != 0) return failedGet("IPv6 DUID", cc);
    // No minimum length is asked for, so an empty reply prints only a line end. readAtLeast has
    // cut length to the buffer size, which keeps this loop inside the reply.
    for (DWORD i = 0; i < length; ++i) std::printf("%02X ", reply[i]);
    std::printf("\n");
    return kStatusOk;
}

int bmc_GetIPv6DNS() {
    // The buffer starts out as zeros and the request may not fill the last byte, so printing it as
    // text stops there at the latest.
    ReplyBuffer reply{};
    DWORD length = 0;
    // One byte short of the buffer so that the text always ends inside it.
    const BYTE cc = getIPv6DNSServer(reply.data(), reply.size() - 1, &length);
    if (cc != 0) return failedGet("IPv6 DNS", cc);
    std::printf("%s\n", reinterpret_cast<const char*>(reply.data()));
    return kStatusOk;
}

int bmc_SetIPv6DNS(BYTE* ipv6Addr) {
    const BYTE cc = setIPv6DNSServer(ipv6Addr);
    if (cc != 0) return failedSet("IPv6 DNS", cc);
    return doneAndReturnZero();
}

int bmc_ClearIPv6DNS() {
    const BYTE cc = clearIPv6DNSServer();
    if (cc != 0) return failedSet("IPv6 DNS", cc);
    return doneAndReturnZero();
}

int bmc_GetIPv6StaticRouter() {
    BYTE control = 0;
    const BYTE cc = readRouterControl(&control);
    if (cc != 0) return failedGet("IPv6 Static Route", cc);
    // Only bit 0 is looked at, so dynamic router configuration has no effect on this line.
    std::printf("%s is currently %s\n", "IPv6 Static Route", kEnabledDisabled[control & 0x01]);
    return kStatusOk;
}

int bmc_SetIPv6StaticRouter(BOOL route) {
    BYTE control = 0;
    BYTE cc = readRouterControl(&control);
    if (cc != 0) return failedGet("IPv6 Static Route", cc);
    // Dynamic router configuration (bit 1) is kept; every other bit is cleared.
    const BYTE value = static_cast<BYTE>((control & 0x02) | (route ? 0x01 : 0x00));
    // With a control byte of 03h, switching the static routers off sends 02h, and switching them
    // on sends 03h.
    cc = setIPv6RouterData(lanparam::kIPv6RouterControl, &value, 1);
    if (cc != 0) return failedSet("IPv6 Static Route", cc);
    return doneAndReturnZero();
}

int bmc_GetIPv6RouterList() {
    BYTE control = 0;
    // The hint is shown only when the control byte was read and its bit is clear. If that read
    // fails, the command goes on, and the router reads below report the trouble.
    if (readRouterControl(&control) == 0 && (control & 0x01) == 0) {
        std::printf("IPv6 static route is disabled, please turn on it.\n");
        return kStatusOk;
    }
    struct Router {
        BYTE address[kIPv6RecordSize];
        BYTE prefixLength;
        BYTE prefixValue[kIPv6RecordSize];
    };
    // Both routers are read completely before anything is printed, so a failure in the second one
    // leaves no half list.
    Router routers[2] = {};
    for (int index = 1; index <= 2; ++index) {
        const RouterParams& params = kRouters[index - 1];
        Router& router = routers[index - 1];
        ReplyBuffer reply{};
        char label[64];
        BYTE cc = readRouterParam(params.address, lanreply::kIPv6Record, reply);
        if (cc != 0) {
            std::snprintf(label, sizeof label, "IPv6 Router %d %s", index, "IP Address");
            return failedGet(label, cc);
        }
        // The data follows one leading byte in these replies, which is why the copy starts at
        // index 1. The reply buffer is reused for the next read, so each value has to be saved
        // first.
        std::memcpy(router.address, reply.data() + 1, kIPv6RecordSize);
        cc = readRouterParam(params.prefixLength, lanreply::kOneByte, reply);
        if (cc != 0) {
            std::snprintf(label, sizeof label, "IPv6 Router %d %s", index, "Prefix Length");
            return failedGet(label, cc);
        }
        router.prefixLength = reply[1];
        cc = readRouterParam(params.prefixValue, lanreply::kIPv6Record, reply);
        if (cc != 0) {
            std::snprintf(label, sizeof label, "IPv6 Router %d %s", index, "Prefix Value");
            return failedGet(label, cc);
        }
        std::memcpy(router.prefixValue, reply.data() + 1, kIPv6RecordSize);
    }
    for (int index = 1; index <= 2; ++index) {
        const Router& router = routers[index - 1];
        char prefix[kIPv6TextSize] = {};
        char address[kIPv6TextSize] = {};
        ipv6_record2ipv6_addr(router.prefixValue, prefix);
        ipv6_record2ipv6_addr(router.address, address);
        std::printf("Router %d:\n", index);
        std::printf("%24s: %s/%d\n", "Prefix to Route", prefix, router.prefixLength);
        std::printf("%24s: %s\n", "Router Address", address);
    }
    return kStatusOk;
}

int bmc_ClearIPv6Router(BYTE index) {
    // Clearing is an ordinary three-part write, with zero records for prefix and address and FFh
    // as the prefix length. A failure midway leaves the earlier parts cleared.
    const BYTE zeros[kIPv6RecordSize] = {};
    return writeRouter(index, zeros, 0xFF, zeros);
}

int bmc_SetIPv6RouterInfo(int index, BYTE* prefixAddr, BYTE prefix, BYTE* ipv6Addr) {
    // A failed write ends the command: the router would be left half set.
    return writeRouter(index, prefixAddr, prefix, ipv6Addr);
}

// ---------------------------------------------------------------- host name, LAN interface

int bmc_GetHostName() {
    char name[kHostNameBufferSize] = {};
    const BYTE cc = getHostName(name);
    if (cc != 0) return failedGet("host name", cc);
    std::printf("%s\n", name);
    return kStatusOk;
}

int bmc_SetHostName(char* hostName) {
    // A null name is refused with the same message as one that is too long. The null test has to
    // come first, because strlen cannot take null.
    if (hostName == nullptr || std::strlen(hostName) > kHostNameSetMax) {
        errorOut("%s", kHostNameTooLong);
        return kStatusBadInput;
    }
    const BYTE cc = setHostName(hostName);
    if (cc != 0) return failedOther("Set HostName command failed", cc);
    return doneAndReturnZero();
}

int bmc_GetLANInterface() {
    ReplyBuffer reply{};
    DWORD length = 0;
    BYTE cc = getLANInterfaceCommand(reply.data(), reply.size(), &length);
    if (cc != 0 || length == 0) return failedGet("LAN interface", cc);
    std::printf("Current LAN interface is [ %s ]\n", lanInterfaceName(reply[0]));
    ReplyBuffer capability{};
    DWORD capabilityLength = 0;
    cc = getLANModeCapabilityCommand(capability.data(), capability.size(), &capabilityLength);
    // The current interface is already printed, so a BMC that gives no capability bytes ends the
    // output here without an error.
    if (cc != 0 || capabilityLength == 0) return kStatusOk;
    // A zero mask names no modes, so the list then shows modes 0 to 2 under "Parameter". A mask of
    // 05h shows modes 0 and 2 under "Supported parameter".
    const BYTE modes = capability[0];
    std::printf("\n%s %s\n", modes != 0 ? "Supported parameter" : "Parameter", "for setting:");
    for (int mode = 0; mode <= 2; ++mode) {
        if (modes == 0 || (modes & (1u << mode)) != 0) std::printf("%s\n", kLanModeLines[mode]);
    }
    if (capabilityLength < 2) return kStatusOk;
    // These modes appear only when their own bit is set, so a zero mask adds none of them.
    for (int mode = 3; mode <= 7; ++mode) {
        if ((modes & (1u << mode)) != 0) std::printf("%s\n", kLanModeLines[mode]);
    }
    // Mode 8 no longer fits into byte 0 and has its bit in the second byte, which the length test
    // above has made sure of.
    if ((capability[1] & 0x01) != 0) std::printf("%s\n", kLanModeLines[8]);
    return kStatusOk;
}

int bmc_SetLANInterface(int lanInterface) {
    ReplyBuffer capability{};
    DWORD capabilityLength = 0;
    BYTE cc = getLANModeCapabilityCommand(capability.data(), capability.size(), &capabilityLength);
    // The reported length may exceed what the buffer holds, so it is cut before isLanModeSettable
    // uses it as the number of readable bytes.
    const std::size_t usable =
        capabilityLength > capability.size() ? capability.size() : capabilityLength;
    // Without readable capabilities no mode can be confirmed, so a failed request is refused with
    // the same message as a mode the BMC does not list.
    if (cc != 0 || !isLanModeSettable(capability.data(), usable, lanInterface)) {
        std::printf("%s\n", kInvalidMode);
        return kStatusBadInput;
    }
    cc = setLANInterfaceCommand(static_cast<BYTE>(lanInterface));
    if (cc != 0) return failedSet("LAN interface", cc);
    return doneAndReturnZero();
}

int bmc_GetNetworkLinkStatus() {
    char hostName[kHostNameBufferSize] = {};
    BYTE cc = getHostName(hostName);
    if (cc != 0) return failedGet("host name", cc);
    char mac[kMacTextSize] = {};
    cc = getIPMIMACAddressByChannel(kFirstLanChannel, mac);
    if (cc != 0) return failedGet("MAC address", cc);
    cc = getVLan();
    if (cc != 0) return failedGet("VLAN status", cc);
    int port = 0;
    cc = getIPMIPort(&port);
    if (cc != 0) return failedGet("port", cc);
    ReplyBuffer config{};
    DWORD configLength = 0;
    cc = getLinkConfiguration(config.data(), config.size(), &configLength);
    // The fixed setting (byte 1) is read only when byte 0 says "not auto".
    if (cc == 0 && (configLength < 1 || (config[0] != 0 && configLength < 2))) {
        cc = kCcDriverFailure;
    }
    if (cc != 0) return failedGet("network link configuration", cc);
    ReplyBuffer link{};
    DWORD linkLength = 0;
    cc = getNetworkLinkStatus(link.data(), link.size(), &linkLength);
    if (cc != 0) return failedGet("network link status", cc);

    std::printf("General\n-------\n");
    std::printf("%-23s: %s\n", "Hostname", hostName);
    std::printf("%-23s: %s\n", "MAC Address", mac);
    std::printf("%-23s: %s\n", "VLAN", vLanStatus == 1 ? "ON" : "OFF");
    if (vLanStatus == 1) {
        std::printf("%-23s: %d\n", "VLAN ID", vLanTag);
    } else {
        std::printf("%-23s: %s\n", "VLAN ID", "N/A");
    }
    std::printf("%-23s: %s\n", "LAN Interface", linkInterfaceName(link[0]));
    std::printf("%-23s: %d\n", "RMCP Port", port);
    std::printf("%-23s: %s\n", "Active Interface", linkActiveInterfaceName(link[1]));
    std::printf("\n");

    ReplyBuffer capability{};
    DWORD capabilityLength = 0;
    cc = getLANModeCapabilityCommand(capability.data(), capability.size(), &capabilityLength);
    const bool everyPort = cc != 0 || capabilityLength == 0 || capability[0] == 0;
    const bool dedicated = everyPort || (capability[0] & 0x01) != 0;
    const bool share = everyPort || (capability[0] & 0x02) != 0;
    if (dedicated) {
        const bool linked = link[4] != 0;
        std::printf("Dedicated\n---------\n");
        std::printf("%-23s: %s\n", "Link", linkConfigurationName(config[0], config[1]));
        std::printf("%-23s: %s\n", "Status", linkStateName(link[4]));
        std::printf("%-23s: %s\n", "Speed", linked ? dedicatedSpeedName(link[5]) : "Unknown");
        std::printf("%-23s: %s\n", "Duplex", linked ? dedicatedDuplexName(link[3]) : "Unknown");
        std::printf("\n");
    }
    if (share) {
        const bool linked = link[7] != 0;
        std::printf("Share\n---------\n");
        std::printf("%-23s: %s\n", "Status", linkStateName(link[7]));
        std::printf("%-23s: %s\n", "Speed", linked ? sharePortSpeedName(link[8]) : "Unknown");
        std::printf("%-23s: %s\n", "Duplex", linked ? sharePortDuplexName(link[8]) : "Unknown");
        std::printf("\n");
    }
    return kStatusOk;
}

int bmc_GetAddressProtocol() {
    BYTE protocol = 0;
    const BYTE cc = getAddressProtocol(&protocol);
    if (cc != 0) return failedGet("Address Protocol", cc);
    constexpr const char* kProtocolNames[] = {"IPv4", "IPv6", "Dual"};
    // This call has to end the program, because the next line uses the value as an index into
    // three names.
    if (protocol > 2) printUnknownErrorAndExit();
    std::printf("%s is [ %s ]\n\n", "Address Protocol", kProtocolNames[protocol]);
    std::printf("%s Types:\n", "Address Protocol");
    // The list counts from 1 while the BMC counts from 0. lanForms_addrptl takes the 1 off again.
    for (int i = 0; i < 3; ++i) std::printf("%d:%s\n", i + 1, kProtocolNames[i]);
    std::printf("\n");
    return kStatusOk;
}

int bmc_SetAddressProtocol(BYTE protocol) {
    return settingOutcome(setAddressProtocol(protocol), "Protocol", "Address Protocol");
}

// ---------------------------------------------------------------- option forms

namespace {

// The channel word of a two-value form; a refused word ends the form.
bool channelOrRefuse(const char* word, BYTE* channel) {
    if (parseLanChannel(word, channel)) return true;
    std::printf("%s\n", kBadChannel);
    return false;
}

}  // namespace

int lanForms_m_g_k(int argc, char** argv) {
    const char* option = argv[1];
    // Anything other than -g and -k is handled as the IP address, so the option table must send no
    // further options here.
    const int field = wordIs(option, "-g") ? kFieldGateway
                      : wordIs(option, "-k") ? kFieldMask
                                             : kFieldAddress;
    const int words = argc - 2;
    // Runs ahead of the first look at version, which both the read handlers and the channel form
    // depend on.
    confirmIPMIFirmwareRev();
    if (words == 0) return field == kFieldAddress ? bmc_GetIPandMac() : bmc_GetNetworkValue(field);
    if (words > 2) return usageError(option);
    // The help word is looked for before the lockdown check, so help can be shown without passing
    // that check.
    confirmParmIsHelpAndExit(argc, argv);
    checkSystemLockdownMode();
    // One word is the value for channel 1. Two words are a channel and a value, which only
    // three-LAN platforms accept.
    if (words == 1) return bmc_SetNetworkValueByChannel(field, kFirstLanChannel, argv[2]);
    if (!isThreeLanPlatform(version)) return usageError(option);
    BYTE channel = 0;
    if (!channelOrRefuse(argv[2], &channel)) return kStatusBadInput;
    return bmc_SetNetworkValueByChannel(field, channel, argv[3]);
}

int lanForms_a(int argc, char** argv) {
    const char* option = argv[1];
    const int words = argc - 2;
    // The MAC has no read form of its own here, so the bare option shows its help text.
    if (words == 0) return optionHelp(option);
    if (words > 2) return usageError(option);
    confirmParmIsHelpAndExit(argc, argv);
    checkSystemLockdownMode();
    confirmIPMIFirmwareRev();
    if (words == 1) return bmc_SetMACAddressByChannel(kFirstLanChannel, argv[2]);
    if (!isThreeLanPlatform(version)) return usageError(option);
    BYTE channel = 0;
    if (!channelOrRefuse(argv[2], &channel)) return kStatusBadInput;
    return bmc_SetMACAddressByChannel(channel, argv[3]);
}

int lanForms_dhcp(int argc, char** argv) {
    const char* option = argv[1];
    const int words = argc - 2;
    confirmIPMIFirmwareRev();
    if (words == 0) return bmc_GetDHCPStatus();
    if (words > 2) return usageError(option);
    confirmParmIsHelpAndExit(argc, argv);
    checkSystemLockdownMode();
    if (words == 1) {
        const int status = onOff(argv[2]);
        if (status < 0) return usageError(option);
        return bmc_SetDHCPStatusByChannel(kFirstLanChannel, status);
    }
    if (!isThreeLanPlatform(version)) return usageError(option);
    // The last word is checked before the channel, so a line with both wrong gets the usage error
    // and not the channel message.
    const int status = onOff(argv[3]);
    if (status < 0) return usageError(option);
    BYTE channel = 0;
    if (!channelOrRefuse(argv[2], &channel)) return kStatusBadInput;
    return bmc_SetDHCPStatusByChannel(channel, status);
}

int lanForms_garp(int argc, char** argv) {
    const char* option = argv[1];
    const int words = argc - 2;
    if (words == 0) return optionHelp(option);
    if (words > 1) return usageError(option);
    confirmParmIsHelpAndExit(3, argv);
    const int status = onOff(argv[2]);
    // A wrong word is refused before the lockdown check, so the usage error does not depend on the
    // state of the system.
    if (status < 0) return usageError(option);
    checkSystemLockdownMode();
    return bmc_SetGratuitousARP(status);
}

int lanForms_vlan(int argc, char** argv) {
    const char* option = argv[1];
    const int words = argc - 2;
    if (words == 0) return bmc_GetVLan();
    if (words == 1) {
        confirmParmIsHelpAndExit(3, argv);
        checkSystemLockdownMode();
        const int status = onOff(argv[2]);
        if (status < 0) return usageError(option);
        // A tag of 0 tells bmc_SetVLan to keep the tag that the BMC has saved.
        return bmc_SetVLan(status, 0);
    }
    if (words == 2) {
        long long tag = 0;
        // A tag makes sense only with "on", so "off" followed by a number is a usage error.
        if (!wordIs(argv[2], "on") || !scanNumber(argv[3], &tag)) return usageError(option);
        // The VLAN numbers 0 and 4095 are reserved by IEEE 802.1Q. The check is made on the wide
        // value, so the cast to int below cannot change it.
        if (tag < 1 || tag > 4094) {
            std::printf("%s\n", kVlanTagRange);
            return kStatusBadInput;
        }
        checkSystemLockdownMode();
        return bmc_SetVLan(1, static_cast<int>(tag));
    }
    return usageError(option);
}

namespace {

using GetHandler = int (*)();
struct IPv6Reader {
    const char* word;
    GetHandler handler;
};
// The one-word forms, which only read. lanForms_ipv6 searches this table, so another read form
// needs just one more row.
constexpr IPv6Reader kIPv6Readers[] = {
    {"mode", bmc_GetIPv6Mode}, {"autoconfig", bmc_GetIPv6AutoConfig},
    {"list", bmc_GetIPv6List}, {"duid", bmc_GetIPv6DUID},
    {"dns", bmc_GetIPv6DNS},   {"route", bmc_GetIPv6StaticRouter},
};

// Lockdown then IPv4-only: the pre-checks of every IPv6 form that changes a setting.
void ipv6ChangeChecks() {
    checkSystemLockdownMode();
    checkAddressfProtocol();
}

int ipv6TwoWords(const char* option, const char* what, char* value) {
    if (wordIs(what, "mode")) {
        BYTE mode = 0;
        // The word must be exactly one digit, so "01" and "2x" are usage errors and not read as
        // numbers.
        if (wordIs(value, "0")) {
            mode = 0;
        } else if (wordIs(value, "1")) {
            mode = 1;
        } else if (wordIs(value, "2")) {
            mode = 2;
        } else {
            return usageError(option);
        }
        ipv6ChangeChecks();
        return bmc_SetIPv6Mode(mode);
    }
    if (wordIs(what, "autoconfig")) {
        const int status = onOff(value);
        if (status < 0) return usageError(option);
        ipv6ChangeChecks();
        return bmc_SetIPv6AutoConfig(status);
    }
    if (wordIs(what, "dns")) {
        // Has to be tested before the address is parsed, since "clear" would otherwise be refused
        // as a malformed address.
        if (wordIs(value, "clear")) {
            ipv6ChangeChecks();
            return bmc_ClearIPv6DNS();
        }
        BYTE record[kIPv6RecordSize] = {};
        if (ipv6_addr2ip_record(value, record) != 0) {
            errorOut("%s", kIPv6FormatError);
            return kStatusBadInput;
        }
        ipv6ChangeChecks();
        return bmc_SetIPv6DNS(record);
    }
    if (wordIs(what, "remove")) {
        ipv6ChangeChecks();
        const long long index = leadingNumber(value);
        // The range is tested before the cast, and the refusal still reads the slot count, so a
        // BMC that does not answer is reported as such.
        if (index < 0 || index > 255) return refuseIndexBeyondSlots();
        return bmc_RemoveIPv6Addr(static_cast<BYTE>(index));
    }
    if (wordIs(what, "route")) {
        const int route = onOff(value);
        if (route >= 0) {
            ipv6ChangeChecks();
            return bmc_SetIPv6StaticRouter(route);
        }
        // Listing changes nothing, so it needs the address protocol check but not the lockdown
        // check.
        if (wordIs(value, "list")) {
            checkAddressfProtocol();
            return bmc_GetIPv6RouterList();
        }
    }
    return usageError(option);
}

// "1" or "2": the router number; 0 for any other word.
int routerNumber(const char* word) {
    if (wordIs(word, "1")) return 1;
    if (wordIs(word, "2")) return 2;
    return 0;
}

}  // namespace

int lanForms_ipv6(int argc, char** argv) {
    const char* option = argv[1];
    const int words = argc - 2;
    if (words == 0) return optionHelp(option);
    const char* what = argv[2];
    if (words == 1) {
        confirmParmIsHelpAndExit(3, argv);
        for (const IPv6Reader& reader : kIPv6Readers) {
            // The protocol check waits until the word is known, so an unknown word gets the usage
            // error whatever the protocol is.
            if (wordIs(what, reader.word)) {
                checkAddressfProtocol();
                return reader.handler();
            }
        }
        return usageError(option);
    }
    if (words == 2) return ipv6TwoWords(option, what, argv[3]);
    if (words == 3 && wordIs(what, "route") && wordIs(argv[3], "clear")) {
        const int router = routerNumber(argv[4]);
        if (router == 0) return usageError(option);
        ipv6ChangeChecks();
        return bmc_ClearIPv6Router(static_cast<BYTE>(router));
    }
    if (words == 4 && wordIs(what, "add")) {
        BYTE record[kIPv6RecordSize] = {};
        // The words after "add" are the index, the address and the prefix length. The address is
        // tested before the pre-checks, while the index is looked at last.
        if (ipv6_addr2ip_record(argv[4], record) != 0) {
            errorOut("%s", kIPv6FormatError);
            return kStatusBadInput;
        }
        ipv6ChangeChecks();
        // The result of parseIPv6Prefix below is not tested, so this check has to come before it
        // and deal with a bad prefix.
        ipv6PrefixCheck(argv[5]);
        BYTE prefix = 0;
        parseIPv6Prefix(argv[5], &prefix);
        const long long index = leadingNumber(argv[3]);
        if (index < 0 || index > 255) return refuseIndexBeyondSlots();
        // 80h sets the enable bit of the slot, the counterpart of the 00h that bmc_RemoveIPv6Addr
        // sends.
        return bmc_SetIPv6Addr(static_cast<BYTE>(index), 0x80, record, prefix);
    }
    if (words == 5 && wordIs(what, "route")) {
        // The five-word form gives the router number, the prefix value, the prefix length and the
        // router address in argv[3] to argv[6]. All of them are parsed before the first write, so
        // a format error leaves the router as it was.
        const int router = routerNumber(argv[3]);
        if (router == 0) return usageError(option);
        ipv6ChangeChecks();
        ipv6PrefixCheck(argv[5]);
        BYTE prefix = 0;
        parseIPv6Prefix(argv[5], &prefix);
        BYTE prefixRecord[kIPv6RecordSize] = {};
        if (ipv6_addr2ip_record(argv[4], prefixRecord) != 0) {
            errorOut("%s", kPrefixValueFormatError);
            return kStatusBadInput;
        }
        BYTE routerRecord[kIPv6RecordSize] = {};
        if (ipv6_addr2ip_record(argv[6], routerRecord) != 0) {
            errorOut("%s", kIPv6FormatError);
            return kStatusBadInput;
        }
        return bmc_SetIPv6RouterInfo(router, prefixRecord, prefix, routerRecord);
    }
    return usageError(option);
}

int lanForms_hostname(int argc, char** argv) {
    const int words = argc - 2;
    if (words == 0) return bmc_GetHostName();
    if (words > 1) return usageError(argv[1]);
    confirmParmIsHelpAndExit(3, argv);
    // Only the form that sets the name is subject to lockdown; the read form above has returned
    // already.
    checkSystemLockdownMode();
    return bmc_SetHostName(argv[2]);
}

int lanForms_addrptl(int argc, char** argv) {
    const int words = argc - 2;
    if (words == 0) return bmc_GetAddressProtocol();
    if (words > 1) return usageError(argv[1]);
    confirmParmIsHelpAndExit(3, argv);
    const long long n = scannedOr(argv[2], 0);
    if (n < 1 || n > 3) {
        std::printf("%s\n", kInvalidProtocol);
        return kStatusBadInput;
    }
    checkSystemLockdownMode();
    // The range check leaves 1 to 3, so the BMC gets 0 to 2, the order in which
    // bmc_GetAddressProtocol lists the names.
    return bmc_SetAddressProtocol(static_cast<BYTE>(n - 1));
}

int lanForms_lani(int argc, char** argv) {
    const int words = argc - 2;
    if (words == 0) return bmc_GetLANInterface();
    if (words > 1) return usageError(argv[1]);
    confirmParmIsHelpAndExit(3, argv);
    long long mode = 0;
    // A word that is no number gives "Invalid interface.", while a number the BMC does not offer
    // gives "Invalid mode." from bmc_SetLANInterface.
    if (!scanNumber(argv[2], &mode)) {
        std::printf("%s\n", kInvalidInterface);
        return kStatusBadInput;
    }
    checkSystemLockdownMode();
    // Any number beyond the modes is one invalid mode; nothing is cut to a byte.
    if (mode < 0 || mode > 8) mode = 9;
    return bmc_SetLANInterface(static_cast<int>(mode));
}

int lanForms_linkstatus(int argc, char** argv) {
    const int words = argc - 2;
    if (words == 0) return bmc_GetNetworkLinkStatus();
    // The option takes no values, so a single word is only of use as the help word. If it is
    // something else, the check returns and the usage error follows.
    if (words == 1) confirmParmIsHelpAndExit(3, argv);
    return usageError(argv[1]);
}
