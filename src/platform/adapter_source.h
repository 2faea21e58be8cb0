// The machine's network adapters, as a chain of entries, one per adapter.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/link_view.h"
#include "platform/network_tables.h"

namespace pelliton {

inline constexpr uint32_t ERROR_SUCCESS_STATUS = 0;
inline constexpr uint32_t ERROR_NO_DATA_STATUS = 232;

// One address node: dotted-decimal texts of at most 15 characters, empty for none.
struct IpAddrString {
  std::string IpAddress;
  std::string IpMask;
};

// One IPv6 address of an adapter, as the kernel reports it.
struct Ipv6AddressInfo {
  std::string address;  // "2001:db8::20", "fe80::5054:ff:fe4e:2107"
  int prefixLength = 0;
  bool linkLocal = false;  // fe80::/10, valid only on its link
};

// One entry of the chain. The source fills the lists with at least one node each, so a
// missing value is a node with an empty text.
struct AdapterInfo {
  std::string AdapterName;  // the interface name, e.g. "eth0"
  std::string Description;
  IpAddrString DhcpServer;
  std::optional<IpAddrString> CurrentIpAddress;  // nullopt: the entry names none
  uint32_t Index = 0;                            // the kernel's interface index
  uint32_t Type = 0;                             // 6 Ethernet, 71 wireless, 24 loopback, 1 other
  uint32_t DhcpEnabled = 0;
  std::vector<IpAddrString> IpAddressList;
  std::vector<IpAddrString> GatewayList;
  int64_t LeaseObtained = 0;  // seconds since 1970-01-01 UTC
  int64_t LeaseExpires = 0;
  // Linux extras for the console tools; the inventory ignores them.
  std::string PhysicalAddress;  // "AA-BB-CC-DD-EE-FF", empty when none
  std::string CaptivePortal;    // the lease's captive-portal API address (option 114), or empty
  std::vector<Ipv6AddressInfo> Ipv6Addresses;  // link-local and global, the kernel's order
  int64_t LinkSpeedMbps = 0;                   // the link's speed in Mbit/s; 0 when not known
};

class AdapterSource {
 public:
  virtual ~AdapterSource() = default;
  // 0 with the adapters in chain order; any other status is a failure (no adapters at all
  // reads as ERROR_NO_DATA_STATUS, as the platform answers).
  virtual uint32_t GetAdaptersInfo(std::vector<AdapterInfo>* chain) = 0;
  // 0 with the adapter's DNS servers in order (first node embedded); any other status when
  // nothing is known for that adapter, so its DNS list stays empty.
  virtual uint32_t GetPerAdapterInfo(uint32_t index, std::vector<IpAddrString>* dnsServers) = 0;
  // The kernel's address, route and neighbour tables beside the adapters. False when they cannot
  // be read (a source that has none), with *tables empty.
  virtual bool ReadNetworkTables(NetworkTables* tables) {
    *tables = NetworkTables();
    return false;
  }
  // One adapter's addresses and neighbour entries, for the local-link checks. False when they
  // cannot be read (a source that has none), with *view empty.
  virtual bool ReadLinkView(uint32_t /*index*/, LinkView* view) {
    *view = LinkView();
    return false;
  }

  // The name (SSID) of the Wi-Fi network the interface is joined to; empty when it is no Wi-Fi
  // interface, is not joined to one, or the source cannot tell.
  virtual std::string WirelessNetworkName(const std::string& interfaceName) {
    (void)interfaceName;
    return {};
  }

  // The speed in Mbit/s of the link named name, when the system knows it (a wired adapter's
  // negotiated speed); none otherwise.
  virtual std::optional<int> LinkSpeedMbps(const std::string& /*name*/) { return std::nullopt; }

  // The throughput in Mbit/s the Wi-Fi link of interfaceName is expected to carry (the driver's
  // estimate, else the rate of its last transmitted frames); none off Wi-Fi or unknown.
  virtual std::optional<double> WirelessExpectedMbps(const std::string& /*interfaceName*/) {
    return std::nullopt;
  }
};

// The kernel's view over netlink, DHCP data from the DHCP client in use, DNS per link.
std::unique_ptr<AdapterSource> MakeLinuxAdapterSource();

}  // namespace pelliton
