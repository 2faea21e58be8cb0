// One reading of the kernel's network tables over rtnetlink: links, addresses, routes and
// neighbours, as plain values (no library types leak out).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelliton {

struct NetLink {
  uint32_t index = 0;    // interface index
  std::string name;      // "eth0"
  uint32_t arpType = 0;  // ARPHRD_* (1 Ethernet, 772 loopback, ...)
  uint32_t flags = 0;    // IFF_* (IFF_UP, IFF_RUNNING, ...)
  uint32_t mtu = 0;      // bytes
  std::string kind;      // link kind of a virtual link ("veth", "bridge"), else empty
  std::vector<uint8_t> hardwareAddress;  // empty when the link has none
};

struct NetAddress {
  int family = 0;              // AF_INET or AF_INET6
  uint32_t index = 0;          // interface index
  std::vector<uint8_t> bytes;  // 4 or 16 bytes
  uint8_t prefixLength = 0;
  uint32_t flags = 0;                   // IFA_F_* (IFA_F_PERMANENT, IFA_F_SECONDARY, ...)
  uint32_t validLifetime = 0xFFFFFFFF;  // seconds left; 0xFFFFFFFF: forever
  std::vector<uint8_t> peer;            // a point-to-point address's other end; empty for any other
};

struct NetNextHop {
  uint32_t index = 0;            // outgoing interface
  std::vector<uint8_t> gateway;  // empty: directly reachable
};

struct NetRoute {
  int family = 0;                    // AF_INET or AF_INET6
  std::vector<uint8_t> destination;  // empty or all zero for a default route
  uint8_t prefixLength = 0;
  uint32_t table = 0;   // RT_TABLE_MAIN 254, RT_TABLE_LOCAL 255, ...
  uint32_t metric = 0;  // the route's priority
  uint8_t type = 0;     // RTN_UNICAST, RTN_LOCAL, RTN_BROADCAST, ...
  std::vector<NetNextHop> nextHops;
};

struct NetNeighbour {
  int family = 0;
  uint32_t index = 0;
  std::vector<uint8_t> address;
  std::vector<uint8_t> hardwareAddress;  // empty while unresolved
  uint16_t state = 0;                    // NUD_* (NUD_PERMANENT, NUD_REACHABLE, ...)
};

struct NetlinkTables {
  std::vector<NetLink> links;            // by interface index
  std::vector<NetAddress> addresses;     // IPv4 and IPv6, kernel order
  std::vector<NetRoute> routes;          // IPv4 and IPv6, every table
  std::vector<NetNeighbour> neighbours;  // only when asked for
};

// Reads the tables of the calling thread's network namespace. False when netlink cannot be
// opened or a dump fails; *tables is then left as far as it got.
bool ReadNetlinkTables(NetlinkTables* tables, bool withNeighbours);

// "192.168.1.10" / "fe80::1" from raw bytes (4 or 16); empty for any other length.
std::string AddressText(int family, const std::vector<uint8_t>& bytes);

// A hardware address as hex pairs joined by '-': "AA-BB-..." (upper) or "aa-bb-..." (lower).
std::string HardwareAddressText(const std::vector<uint8_t>& bytes, bool upperCase);
// Dotted mask of an IPv4 prefix length: 24 -> "255.255.255.0".
std::string PrefixMaskText(uint8_t prefixLength);

}  // namespace pelliton
