// Request layer of the BMC's network settings and the address conversions.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "generic_util.h"
#include "varnolt.h"

// Both variables are written together by a successful getVLan and keep their old values when it
// fails. setVLan sends vLanTag but takes the on/off state as an argument, so changing the state
// alone needs a getVLan first, or the tag goes out as whatever was last stored, initially 0.
int vLanStatus = 0;
int vLanTag = 0;

namespace {

constexpr BYTE kCmdOemIPv6 = 0x68;
constexpr BYTE kCmdOemHostName = 0x47;
constexpr BYTE kLanChannel1 = 0x01;

constexpr BYTE kDhcpSourceStatic = 0x01;
constexpr BYTE kDhcpSourceDhcp = 0x02;
// Bit 7 of the second VLAN byte. The low four bits of that byte hold the top of the tag, so the
// two must be separated on reading and merged on writing.
constexpr BYTE kVlanEnableBit = 0x80;
constexpr char kPrefixFormatError[] = "Prefix format error.\n";

// Set LAN Configuration Parameters: [channel, parameter, data...].
BYTE lanSet(BYTE channel, BYTE parameter, const BYTE* value, std::size_t valueLength) {
    BYTE data[kMaxRequestData] = {};
    if (valueLength + 2 > sizeof data) return kCcDriverFailure;
    data[0] = channel;
    data[1] = parameter;
    if (valueLength != 0) std::memcpy(data + 2, value, valueLength);
    return sendCommand({kNetFnTransport, lancmd::kSetConfig, data, valueLength + 2, 0});
}

BYTE getIPv4TextByChannel(BYTE channel, BYTE parameter, BYTE* ip_addr) {
    ReplyBuffer reply{};
    const BYTE cc =
        sendRequest(LanConfigGet(channel, parameter, 0x00).request(lanreply::kIPv4), reply);
    if (cc == 0 && ip_addr != nullptr) ip_record2ip_addr(reply.data() + 1, ip_addr);
    return cc;
}

// Returns 0..15, or -1 for anything that is not a hexadecimal digit. The IPv6 and MAC parsers rely
// on the negative value to reject characters; 'b' and 'B' both give 11.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

BYTE getIPMIIPAddressByChannel(BYTE channel, BYTE* ip_addr) {
    return getIPv4TextByChannel(channel, lanparam::kIPAddress, ip_addr);
}

BYTE getSubnetMaskByChannel(BYTE channel, BYTE* ip_addr) {
    return getIPv4TextByChannel(channel, lanparam::kSubnetMask, ip_addr);
}

BYTE getGWIPByChannel(BYTE channel, BYTE* ip_addr) {
    return getIPv4TextByChannel(channel, lanparam::kDefaultGateway, ip_addr);
}

BYTE getIPMIMACAddressByChannel(BYTE channel, BYTE* mac_addr) {
    ReplyBuffer reply{};
    const BYTE cc = sendRequest(
        LanConfigGet(channel, lanparam::kMacAddress, 0x00).request(lanreply::kMac), reply);
    if (cc == 0 && mac_addr != nullptr) mac_record2mac_addr(reply.data() + 1, mac_addr);
    return cc;
}

BYTE getDHCPStatusByChannel(BYTE channel, int* status) {
    ReplyBuffer reply{};
    const BYTE cc = sendRequest(
        LanConfigGet(channel, lanparam::kIPAddressSource, 0x00).request(lanreply::kOneByte), reply);
    // Every source but "static" (DHCP, BIOS, other protocols) counts as DHCP on.
    if (cc == 0 && status != nullptr) *status = (reply[1] != kDhcpSourceStatic) ? 1 : 0;
    return cc;
}

BYTE setIPMIIPAddressByChannel(BYTE channel, const BYTE* ip_addr) {
    // Exactly four bytes are read from ip_addr, which must be a binary record as made by
    // ip_addr2ip_record, not dotted text.
    return lanSet(channel, lanparam::kIPAddress, ip_addr, kIPv4RecordSize);
}

BYTE setSubnetMaskByChannel(BYTE channel, const BYTE* ip_addr) {
    return lanSet(channel, lanparam::kSubnetMask, ip_addr, kIPv4RecordSize);
}

BYTE setGWIPByChannel(BYTE channel, const BYTE* ip_addr) {
    return lanSet(channel, lanparam::kDefaultGateway, ip_addr, kIPv4RecordSize);
}

BYTE setIPMIMACAddressByChannel(BYTE channel, const BYTE* mac_addr) {
    return lanSet(channel, lanparam::kMacAddress, mac_addr, kMacRecordSize);
}

BYTE setDHCPStatusByChannel(BYTE channel, int status) {
    // Only the value 1 selects DHCP; any other status, including other nonzero values, sets a
    // static source.
    const BYTE source = (status == 1) ? kDhcpSourceDhcp : kDhcpSourceStatic;
    return lanSet(channel, lanparam::kIPAddressSource, &source, 1);
}

BYTE getIPMIPort(int* port) {
    ReplyBuffer reply{};
    const BYTE cc = sendRequest(
        LanConfigGet(kLanChannel1, lanparam::kPrimaryRmcpPort, 0x00).request(lanreply::kTwoBytes),
        reply);
    if (cc == 0 && port != nullptr) *port = reply[1] + 256 * reply[2];
    return cc;
}

BYTE setAddressProtocol(BYTE protocol) {
    return lanSet(kLanChannel1, lanparam::kAddressingEnables, &protocol, 1);
}

BYTE getVLan() {
    ReplyBuffer reply{};
    const BYTE cc = sendRequest(
        LanConfigGet(kLanChannel1, lanparam::kVlanId, 0x00).request(lanreply::kTwoBytes), reply);
    if (cc == 0) {
        vLanStatus = (reply[2] & kVlanEnableBit) ? 1 : 0;
        vLanTag = (reply[2] & 0x0F) * 256 + reply[1];
    }
    return cc;
}

BYTE setVLan(int status) {
    // The tag comes from the global, not from an argument. Tag 356 is 0x164, so with status 1 the
    // bytes sent are 64 81, the form getVLan decodes; with any other status they are 64 01, which
    // keeps the tag but leaves the enable bit clear.
    const auto tag = static_cast<uint32_t>(vLanTag);
    BYTE high = static_cast<BYTE>((tag >> 8) & 0xFF);
    if (status == 1) high = static_cast<BYTE>(high | kVlanEnableBit);
    const BYTE value[] = {static_cast<BYTE>(tag & 0xFF), high};
    return lanSet(kLanChannel1, lanparam::kVlanId, value, sizeof value);
}

BYTE setGratuitousARP(int status) {
    // Two bytes are sent, and only the first depends on status: 0x01 for exactly 1, otherwise
    // 0x00.
    const BYTE value[] = {static_cast<BYTE>(status == 1 ? 0x01 : 0x00), 0x00};
    return lanSet(kLanChannel1, lanparam::kArpControl, value, sizeof value);
}

BYTE getIPv6Status(BYTE* respBuf, std::size_t respBufSize, DWORD* respLength) {
    return sendRequestInto(LanConfigGet(kLanChannel1, lanparam::kIPv6Status, 0x00).request(),
                           respBuf, respBufSize, respLength);
}

BYTE getIPv6StaticAddress(BYTE index, BYTE* respBuf, std::size_t respBufSize, DWORD* respLength) {
    return sendRequestInto(LanConfigGet(kLanChannel1, lanparam::kIPv6StaticAddress, index)
                               .request(lanreply::kIPv6StaticSlot),
                           respBuf, respBufSize, respLength);
}

BYTE getIPv6DynamicAddress(BYTE index, BYTE* respBuf, std::size_t respBufSize,
                           DWORD* respLength) {
    return sendRequestInto(LanConfigGet(kLanChannel1, lanparam::kIPv6DynamicAddress, index)
                               .request(lanreply::kIPv6DynamicSlot),
                           respBuf, respBufSize, respLength);
}

BYTE setIPv6Address(BYTE index, BYTE action, const BYTE* ipv6Addr, BYTE prefix) {
    // Nineteen bytes in fixed order: index, action, sixteen address bytes, prefix length. ipv6Addr
    // must point to a full 16-byte record, since it is copied without a null check.
    BYTE value[3 + kIPv6RecordSize] = {};
    value[0] = index;
    value[1] = action;
    std::memcpy(value + 2, ipv6Addr, kIPv6RecordSize);
    value[2 + kIPv6RecordSize] = prefix;
    return lanSet(kLanChannel1, lanparam::kIPv6StaticAddress, value, sizeof value);
}

BYTE getIPv6RouterData(BYTE parameter, BYTE* respBuf, std::size_t respBufSize,
                       DWORD* respLength) {
    return sendRequestInto(LanConfigGet(kLanChannel1, parameter, 0x00).request(), respBuf,
                           respBufSize, respLength);
}

BYTE setIPv6RouterData(BYTE parameter, const BYTE* data, int dataLength) {
    // Must come before the cast: a negative int turned into size_t would become a huge length.
    if (dataLength < 0) return kCcDriverFailure;
    return lanSet(kLanChannel1, parameter, data, static_cast<std::size_t>(dataLength));
}

BYTE getIPv6Network(BYTE parameter, BYTE* respBuf, std::size_t respBufSize, DWORD* respLength) {
    const BYTE data[] = {0x09, 0x00, parameter};
    return sendRequestInto({kNetFnOem, kCmdOemIPv6, data, sizeof data, 0}, respBuf, respBufSize,
                           respLength);
}

BYTE getOEMIPv6NetworkCommand(BYTE parameter, BYTE* respBuf, std::size_t respBufSize,
                              DWORD* respLength) {
    return getIPv6Network(parameter, respBuf, respBufSize, respLength);
}

BYTE setIPv6Network(BYTE mode, BYTE autoConfig) {
    BYTE data[22] = {};
    data[0] = 0x09;
    data[1] = 0x01;
    data[2] = mode;
    data[3] = autoConfig;
    return sendCommand({kNetFnOem, kCmdOemIPv6, data, sizeof data, 0});
}

BYTE getIPv6DNSServer(BYTE* respBuf, std::size_t respBufSize, DWORD* respLength) {
    const BYTE data[] = {0x0A, 0x00, 0x01};
    return sendRequestInto({kNetFnOem, kCmdOemIPv6, data, sizeof data, 0}, respBuf, respBufSize,
                           respLength);
}

BYTE setIPv6DNSServer(const BYTE* ipv6Addr) {
    BYTE data[4 + kIPv6RecordSize] = {0x0A, 0x01, 0x01, 0x00};
    std::memcpy(data + 4, ipv6Addr, kIPv6RecordSize);
    return sendCommand({kNetFnOem, kCmdOemIPv6, data, sizeof data, 0});
}

BYTE clearIPv6DNSServer() {
    const BYTE data[] = {0x0A, 0x01, 0x01, 0x01};
    return sendCommand({kNetFnOem, kCmdOemIPv6, data, sizeof data, 0});
}

BYTE getHostName(char* hostName) {
    const BYTE data[] = {0x02};
    ReplyBuffer reply{};
    DWORD length = 0;
    const BYTE cc = sendRequest({kNetFnOem, kCmdOemHostName, data, sizeof data, 0}, reply, &length);
    if (cc != 0) return cc;
    if (length > kHostNameMax) printUnknownErrorAndExit();
    std::size_t n = 0;
    while (n < length && reply[n] != 0) {
        if (hostName != nullptr) hostName[n] = static_cast<char>(reply[n]);
        ++n;
    }
    if (hostName != nullptr) hostName[n] = '\0';
    return cc;
}

BYTE setHostName(const char* hostName) {
    BYTE data[kMaxRequestData] = {0x01};
    const std::size_t length = (hostName == nullptr) ? 0 : std::strlen(hostName);
    if (length + 1 > sizeof data) return kCcDriverFailure;
    if (length != 0) std::memcpy(data + 1, hostName, length);
    return sendCommand({kNetFnOem, kCmdOemHostName, data, length + 1, 0});
}

BYTE getLANInterfaceCommand(BYTE* respBuf, std::size_t respBufSize, DWORD* respLength) {
    const BYTE data[] = {0x0C, 0x00};
    return sendRequestInto({kNetFnOem, kCmdOemExtended, data, sizeof data, 0}, respBuf,
                           respBufSize, respLength);
}

BYTE setLANInterfaceCommand(BYTE lanInterface) {
    const BYTE data[] = {0x0C, 0x01, lanInterface};
    return sendCommand({kNetFnOem, kCmdOemExtended, data, sizeof data, 0});
}

BYTE getLANModeCapabilityCommand(BYTE* respBuf, std::size_t respBufSize, DWORD* respLength) {
    const BYTE data[] = {0x0C, 0x02};
    return sendRequestInto({kNetFnOem, kCmdOemExtended, data, sizeof data, 0}, respBuf,
                           respBufSize, respLength);
}

BYTE getLinkConfiguration(BYTE* respBuf, std::size_t respBufSize, DWORD* respLength) {
    const BYTE data[] = {0x63, 0x00};
    return sendRequestInto({kNetFnOem, kCmdOemExtended, data, sizeof data, 0}, respBuf,
                           respBufSize, respLength);
}

BYTE getNetworkLinkStatus(BYTE* respBuf, std::size_t respBufSize, DWORD* respLength) {
    const BYTE data[] = {0x60};
    return sendRequestInto(
        {kNetFnOem, kCmdOemExtended, data, sizeof data, lanreply::kLinkStatus}, respBuf,
        respBufSize, respLength);
}

int ip_addr2ip_record(const char* ip_addr, BYTE* ip_record) {
    if (ip_addr == nullptr || ip_record == nullptr) return 1;
    // This pass guarantees that the parser below meets only dots and digits. Without it a letter
    // would count as a piece of value 0 without the pointer moving on.
    for (const char* p = ip_addr; *p != '\0'; ++p) {
        if (*p != '.' && (*p < '0' || *p > '9')) return 1;
    }
    // Pieces are collected here and copied out only once all four are valid, so a failure halfway
    // through leaves ip_record alone.
    BYTE parsed[kIPv4RecordSize] = {};
    std::size_t pieces = 0;
    const char* p = ip_addr;
    while (pieces < kIPv4RecordSize && *p != '\0') {
        if (*p == '.') {  // empty pieces are skipped
            ++p;
            continue;
        }
        // Accumulate with a ceiling so that no digit count can overflow.
        uint32_t value = 0;
        while (*p >= '0' && *p <= '9') {
            // Once value exceeds 255 further digits are passed over but no longer added. For
            // "99999" it stops growing at 999 and is rejected after the loop; the largest value it
            // can reach is 2559.
            if (value <= 255) value = value * 10 + static_cast<uint32_t>(*p - '0');
            ++p;
        }
        if (value > 255) return 1;
        parsed[pieces++] = static_cast<BYTE>(value);
    }
    // Too few numbers, as in "10.0.1", end here, as does an empty string.
    if (pieces < kIPv4RecordSize) return 1;
    std::memcpy(ip_record, parsed, sizeof parsed);
    return 0;
}

void ip_record2ip_addr(const BYTE* ip_record, BYTE* ip_addr) {
    if (ip_record == nullptr || ip_addr == nullptr) return;
    std::snprintf(reinterpret_cast<char*>(ip_addr), kIPv4TextSize, "%d.%d.%d.%d", ip_record[0],
                  ip_record[1], ip_record[2], ip_record[3]);
}

int ipv6_addr2ip_record(const char* ip_addr, BYTE* ip_record) {
    if (ip_addr == nullptr || ip_record == nullptr) return 1;
    // Only the full form is accepted: eight groups of exactly four hexadecimal
    // digits (either case), colons between them, nothing before or after.
    if (std::strlen(ip_addr) != kIPv6TextLength) return 1;
    BYTE parsed[kIPv6RecordSize] = {};
    for (std::size_t group = 0; group < 8; ++group) {
        // Each group takes four digits and a colon, hence the step of five. The colon before a
        // group is at g[-1], which does not exist for group 0.
        const char* g = ip_addr + group * 5;
        if (group != 0 && g[-1] != ':') return 1;
        unsigned int value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const int h = hexValue(g[i]);
            if (h < 0) return 1;
            value = value * 16 + static_cast<unsigned int>(h);
        }
        // The record is in network order, high byte first: the group "20AB" becomes 0x20 and then
        // 0xAB.
        parsed[group * 2] = static_cast<BYTE>(value >> 8);
        parsed[group * 2 + 1] = static_cast<BYTE>(value & 0xFF);
    }
    std::memcpy(ip_record, parsed, sizeof parsed);
    return 0;
}

int ipv6_record2ipv6_addr(const BYTE* record, char* addr) {
    if (record == nullptr || addr == nullptr) return 0;
    std::size_t pos = 0;
    for (std::size_t i = 0; i < kIPv6RecordSize; i += 2) {
        if (i != 0) addr[pos++] = ':';
        // Two bytes make four characters, and the size passed is the space left. For the last
        // group pos is 35, leaving 5 bytes, just enough for the digits and the terminator.
        std::snprintf(addr + pos, kIPv6TextSize - pos, "%02X%02X", record[i], record[i + 1]);
        pos += 4;
    }
    addr[kIPv6TextLength] = '\0';
    // The result is 0 with null arguments too, so it does not tell whether text was written.
    return 0;
}

int mac_addr2mac_record(const char* mac_addr, BYTE* mac_record) {
    if (mac_addr == nullptr || mac_record == nullptr) return 1;
    const std::size_t length = std::strlen(mac_addr);
    // 12 is six pairs without separators, 17 is six pairs with five colons. Other lengths cannot
    // be a complete address in either form.
    if (length != 12 && length != 17) return 1;
    for (std::size_t i = 0; i < length; ++i) {
        if (mac_addr[i] != ':' && hexValue(mac_addr[i]) < 0) return 1;
    }
    BYTE parsed[kMacRecordSize] = {};
    std::size_t pos = 0;
    for (std::size_t digit = 0; digit < 2 * kMacRecordSize; ++digit) {
        if (pos < length && mac_addr[pos] == ':') {
            // In the colon form the separators sit at positions 2, 5, 8, 11 and 14, all leaving
            // remainder 2 when divided by 3. One colon at most is skipped per digit, so a doubled
            // colon reaches hexValue and fails.
            if (pos % 3 != 2) return 1;  // colons only between pairs
            ++pos;
        }
        // Reached when a 12-character text contains colons: the characters run out before twelve
        // digits are found.
        if (pos >= length) return 1;
        const int h = hexValue(mac_addr[pos]);
        if (h < 0) return 1;
        ++pos;
        // Even digits fill the high half of a byte and odd ones the low half: for "3C" first 0x30
        // is stored, then 0x0C is merged in.
        if (digit % 2 == 0) {
            parsed[digit / 2] = static_cast<BYTE>(h << 4);
        } else {
            parsed[digit / 2] = static_cast<BYTE>(parsed[digit / 2] | h);
        }
    }
    // Twelve digits in a row or six pairs with colons: nothing may remain.
    if (pos != length) return 1;
    std::memcpy(mac_record, parsed, sizeof parsed);
    return 0;
}

void mac_record2mac_addr(const BYTE* mac_record, BYTE* mac_addr) {
    if (mac_record == nullptr || mac_addr == nullptr) return;
    std::snprintf(reinterpret_cast<char*>(mac_addr), kMacTextSize,
                  "%02X:%02X:%02X:%02X:%02X:%02X", mac_record[0], mac_record[1], mac_record[2],
                  mac_record[3], mac_record[4], mac_record[5]);
}

bool parseIPv6Prefix(const char* str, BYTE* prefix) {
    if (str == nullptr) return false;
    char* end = nullptr;
    errno = 0;
    // Text without digits yields 0, and a number too large for long long yields the limit of the
    // type, so the range test below rejects both. Trailing characters such as "64x" are caught
    // through `end`.
    const long long value = std::strtoll(str, &end, 10);
    if (end == nullptr || *end != '\0') return false;
    if (value < 1 || value > 128) return false;
    // A null prefix makes this a pure check, which is how ipv6PrefixCheck uses it. The range
    // 1..128 fits a BYTE.
    if (prefix != nullptr) *prefix = static_cast<BYTE>(value);
    return true;
}

void ipv6PrefixCheck(const char* str) {
    if (parseIPv6Prefix(str, nullptr)) return;
    // Pending normal output is written out first, so it comes before the error message when both
    // streams go to the same place.
    std::fflush(stdout);
    std::fputs(kPrefixFormatError, stderr);
    std::exit(kStatusBadInput);
}
