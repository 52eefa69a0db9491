// Network commands: the handlers of -m, -g, -k, -a, -dhcp, -garp, -vlan,
// -ipv6, -hostname, -lani, -linkstatus and -addrptl, and one function per
// option word that examines the words after it and calls the handler.
#ifndef VARNOLT_VARNOLT_LAN_H
#define VARNOLT_VARNOLT_LAN_H

#include <cstddef>

#include "orvipmi.h"

// IPv4, MAC, DHCP, gratuitous ARP and VLAN.
int bmc_GetIPandMac();
int bmc_GetNetworkValue(int n);
int bmc_SetNetworkValueByChannel(int n, BYTE channel, char* ipAddr);
int bmc_SetMACAddressByChannel(BYTE channel, char* macAddr);
int bmc_GetDHCPStatus();
int bmc_SetDHCPStatusByChannel(BYTE channel, int status);
int bmc_SetGratuitousARP(int status);
int bmc_GetVLan();
int bmc_SetVLan(int status, int tempVLanTag);

// IPv6 (always LAN channel 1).
int bmc_GetIPv6Mode();
int bmc_SetIPv6Mode(BYTE mode);
int bmc_GetIPv6AutoConfig();
int bmc_SetIPv6AutoConfig(BOOL status);
int bmc_GetIPv6List();
int bmc_SetIPv6Addr(BYTE index, BYTE action, BYTE* ipv6Addr, BYTE prefix);
int bmc_RemoveIPv6Addr(BYTE index);
int bmc_GetIPv6DUID();
int bmc_GetIPv6DNS();
int bmc_SetIPv6DNS(BYTE* ipv6Addr);
int bmc_ClearIPv6DNS();
int bmc_GetIPv6StaticRouter();
int bmc_SetIPv6StaticRouter(BOOL route);
int bmc_GetIPv6RouterList();
int bmc_ClearIPv6Router(BYTE index);
int bmc_SetIPv6RouterInfo(int index, BYTE* prefixAddr, BYTE prefix, BYTE* ipv6Addr);

// Host name, LAN interface, link status and addressing protocol.
int bmc_GetHostName();
int bmc_SetHostName(char* hostName);
int bmc_GetLANInterface();
int bmc_SetLANInterface(int lanInterface);
int bmc_GetNetworkLinkStatus();
int bmc_GetAddressProtocol();
int bmc_SetAddressProtocol(BYTE protocol);

// Option forms: argv[1] is the option word; each returns the exit status.
int lanForms_m_g_k(int argc, char** argv);
int lanForms_a(int argc, char** argv);
int lanForms_dhcp(int argc, char** argv);
int lanForms_garp(int argc, char** argv);
int lanForms_vlan(int argc, char** argv);
int lanForms_ipv6(int argc, char** argv);
int lanForms_hostname(int argc, char** argv);
int lanForms_addrptl(int argc, char** argv);
int lanForms_lani(int argc, char** argv);
int lanForms_linkstatus(int argc, char** argv);

// Pure pieces of the above, kept apart for testing.
// Platform codes whose BMC may have three LAN channels.
bool isThreeLanPlatform(BYTE platformCode);
// A channel word: a leading decimal number (strtol reading) that names a
// LAN channel, 1..15.
bool parseLanChannel(const char* text, BYTE* channel);
// Whether LAN interface mode may be set, from the capability reply.
bool isLanModeSettable(const BYTE* capability, std::size_t capabilityLength, long long mode);
// Texts of the link status page.
const char* lanInterfaceName(BYTE code);       // -lani current interface
const char* linkInterfaceName(BYTE code);      // link status byte 0
const char* linkActiveInterfaceName(BYTE code);
const char* linkStateName(BYTE code);
const char* dedicatedSpeedName(BYTE code);
const char* dedicatedDuplexName(BYTE code);
const char* sharePortSpeedName(BYTE code);
const char* sharePortDuplexName(BYTE code);
const char* linkConfigurationName(BYTE mode, BYTE fixed);

#endif
