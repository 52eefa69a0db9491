// The BMC's network settings: LAN configuration parameters, the OEM network
// requests, and the conversions between address text and address records.
// Part of the generic_util unit (included at the end of generic_util.h).
#ifndef VARNOLT_GENERIC_UTIL_LAN_H
#define VARNOLT_GENERIC_UTIL_LAN_H

#include <cstddef>

#include "orvipmi.h"

// VLAN setting of channel 1, written by getVLan; setVLan sends vLanTag.
extern int vLanStatus;
extern int vLanTag;

// Record sizes and the text buffers their conversions write into.
constexpr std::size_t kIPv4RecordSize = 4;
constexpr std::size_t kMacRecordSize = 6;
constexpr std::size_t kIPv6RecordSize = 16;
constexpr std::size_t kIPv4TextSize = 16;
constexpr std::size_t kMacTextSize = 18;
constexpr std::size_t kIPv6TextLength = 39;
constexpr std::size_t kIPv6TextSize = 40;
// getHostName copies at most 64 name bytes; the buffer holds the terminator too.
constexpr std::size_t kHostNameMax = 64;
constexpr std::size_t kHostNameBufferSize = 65;

// LAN configuration parameter numbers used by the network commands.
namespace lanparam {
constexpr BYTE kIPAddress = 0x03;
constexpr BYTE kIPAddressSource = 0x04;
constexpr BYTE kMacAddress = 0x05;
constexpr BYTE kSubnetMask = 0x06;
constexpr BYTE kPrimaryRmcpPort = 0x08;
constexpr BYTE kArpControl = 0x0A;
constexpr BYTE kDefaultGateway = 0x0C;
constexpr BYTE kVlanId = 0x14;
constexpr BYTE kAddressingEnables = 0x33;
constexpr BYTE kIPv6Status = 0x37;
constexpr BYTE kIPv6StaticAddress = 0x38;
constexpr BYTE kIPv6DynamicAddress = 0x3B;
constexpr BYTE kIPv6RouterControl = 0x40;
constexpr BYTE kIPv6Router1Address = 0x41;
constexpr BYTE kIPv6Router1PrefixLength = 0x43;
constexpr BYTE kIPv6Router1PrefixValue = 0x44;
constexpr BYTE kIPv6Router2Address = 0x45;
constexpr BYTE kIPv6Router2PrefixLength = 0x47;
constexpr BYTE kIPv6Router2PrefixValue = 0x48;
}  // namespace lanparam

// Reply lengths (parameter revision included) that the readers rely on.
namespace lanreply {
constexpr std::size_t kIPv4 = 1 + kIPv4RecordSize;
constexpr std::size_t kMac = 1 + kMacRecordSize;
constexpr std::size_t kOneByte = 2;
constexpr std::size_t kTwoBytes = 3;
constexpr std::size_t kIPv6Status = 3;
constexpr std::size_t kIPv6StaticSlot = 20;   // through the prefix length (byte 19)
constexpr std::size_t kIPv6DynamicSlot = 21;  // through the address status (byte 20)
constexpr std::size_t kIPv6Record = 1 + kIPv6RecordSize;
constexpr std::size_t kLinkStatus = 9;        // bytes 0..8
}  // namespace lanreply

// The LAN configuration commands (Transport network function).
namespace lancmd {
constexpr BYTE kSetConfig = 0x01;
constexpr BYTE kGetConfig = 0x02;
}  // namespace lancmd

// Get LAN Configuration Parameters, described once for every area that reads
// a parameter: [channel, parameter, set selector, block selector 0].
struct LanConfigGet {
    BYTE data[4];
    LanConfigGet(BYTE channel, BYTE parameter, BYTE setSelector)
        : data{channel, parameter, setSelector, 0x00} {}
    IpmiRequest request(std::size_t minReply = 0) const {
        return {kNetFnTransport, lancmd::kGetConfig, data, sizeof data, minReply};
    }
};

// Getters by channel: the text form goes to the caller's buffer on success.
BYTE getIPMIIPAddressByChannel(BYTE channel, BYTE* ip_addr);
BYTE getSubnetMaskByChannel(BYTE channel, BYTE* ip_addr);
BYTE getGWIPByChannel(BYTE channel, BYTE* ip_addr);
BYTE getIPMIMACAddressByChannel(BYTE channel, BYTE* mac_addr);
BYTE getDHCPStatusByChannel(BYTE channel, int* status);
inline BYTE getIPMIIPAddressByChannel(BYTE channel, char* ip_addr) {
    return getIPMIIPAddressByChannel(channel, reinterpret_cast<BYTE*>(ip_addr));
}
inline BYTE getSubnetMaskByChannel(BYTE channel, char* ip_addr) {
    return getSubnetMaskByChannel(channel, reinterpret_cast<BYTE*>(ip_addr));
}
inline BYTE getGWIPByChannel(BYTE channel, char* ip_addr) {
    return getGWIPByChannel(channel, reinterpret_cast<BYTE*>(ip_addr));
}
inline BYTE getIPMIMACAddressByChannel(BYTE channel, char* mac_addr) {
    return getIPMIMACAddressByChannel(channel, reinterpret_cast<BYTE*>(mac_addr));
}

// Setters by channel: records, not text.
BYTE setIPMIIPAddressByChannel(BYTE channel, const BYTE* ip_addr);
BYTE setSubnetMaskByChannel(BYTE channel, const BYTE* ip_addr);
BYTE setGWIPByChannel(BYTE channel, const BYTE* ip_addr);
BYTE setIPMIMACAddressByChannel(BYTE channel, const BYTE* mac_addr);
BYTE setDHCPStatusByChannel(BYTE channel, int status);

// Channel 1 requests.
BYTE getIPMIPort(int* port);
BYTE setAddressProtocol(BYTE protocol);
BYTE getVLan();
BYTE setVLan(int status);
BYTE setGratuitousARP(int status);
BYTE getIPv6Status(BYTE* respBuf, std::size_t respBufSize, DWORD* respLength);
BYTE getIPv6StaticAddress(BYTE index, BYTE* respBuf, std::size_t respBufSize, DWORD* respLength);
BYTE getIPv6DynamicAddress(BYTE index, BYTE* respBuf, std::size_t respBufSize, DWORD* respLength);
BYTE setIPv6Address(BYTE index, BYTE action, const BYTE* ipv6Addr, BYTE prefix);
BYTE getIPv6RouterData(BYTE parameter, BYTE* respBuf, std::size_t respBufSize, DWORD* respLength);
BYTE setIPv6RouterData(BYTE parameter, const BYTE* data, int dataLength);

// OEM network requests.
BYTE getIPv6Network(BYTE parameter, BYTE* respBuf, std::size_t respBufSize, DWORD* respLength);
BYTE getOEMIPv6NetworkCommand(BYTE parameter, BYTE* respBuf, std::size_t respBufSize,
                              DWORD* respLength);
BYTE setIPv6Network(BYTE mode, BYTE autoConfig);
BYTE getIPv6DNSServer(BYTE* respBuf, std::size_t respBufSize, DWORD* respLength);
BYTE setIPv6DNSServer(const BYTE* ipv6Addr);
BYTE clearIPv6DNSServer();
// hostName: kHostNameBufferSize bytes; always terminated on success.
BYTE getHostName(char* hostName);
BYTE setHostName(const char* hostName);
BYTE getLANInterfaceCommand(BYTE* respBuf, std::size_t respBufSize, DWORD* respLength);
BYTE setLANInterfaceCommand(BYTE lanInterface);
BYTE getLANModeCapabilityCommand(BYTE* respBuf, std::size_t respBufSize, DWORD* respLength);
BYTE getLinkConfiguration(BYTE* respBuf, std::size_t respBufSize, DWORD* respLength);
BYTE getNetworkLinkStatus(BYTE* respBuf, std::size_t respBufSize, DWORD* respLength);

// Conversions (no BMC traffic).  Text to record: 0 on success, 1 on failure,
// and the record is untouched on failure.
int ip_addr2ip_record(const char* ip_addr, BYTE* ip_record);
void ip_record2ip_addr(const BYTE* ip_record, BYTE* ip_addr);  // kIPv4TextSize bytes
int ipv6_addr2ip_record(const char* ip_addr, BYTE* ip_record);
int ipv6_record2ipv6_addr(const BYTE* record, char* addr);     // kIPv6TextSize bytes
int mac_addr2mac_record(const char* mac_addr, BYTE* mac_record);
void mac_record2mac_addr(const BYTE* mac_record, BYTE* mac_addr);  // kMacTextSize bytes
inline void ip_record2ip_addr(const BYTE* ip_record, char* ip_addr) {
    ip_record2ip_addr(ip_record, reinterpret_cast<BYTE*>(ip_addr));
}
inline void mac_record2mac_addr(const BYTE* mac_record, char* mac_addr) {
    mac_record2mac_addr(mac_record, reinterpret_cast<BYTE*>(mac_addr));
}

// A prefix length in the manner of strtol: blanks and a sign may lead, nothing
// may follow, 1..128.  True and *prefix set when valid.
bool parseIPv6Prefix(const char* str, BYTE* prefix);
// Returns only when str is a valid prefix length; otherwise prints
// "Prefix format error." and ends the process with status 12.
void ipv6PrefixCheck(const char* str);

#endif
