// The Linux adapter source: which interfaces count, and what each entry holds where the
// kernel and the DHCP client have nothing to say.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/adapter_source.h"
#include "platform/linux/dhcp_lease_files.h"
#include "platform/linux/net_device_info.h"
#include "platform/linux/netlink_tables.h"
#include "platform/linux/network_manager_dhcp.h"

namespace pelliton {

struct LinuxAdapterSourceOptions {
  std::string sysClassNet = "/sys/class/net";
  std::string resolvConf = "/etc/resolv.conf";
  DhcpFileLocations dhcpFiles;
  bool useSystemBus = true;      // NetworkManager and systemd-resolved
  std::function<int64_t()> now;  // seconds since 1970; empty: the system clock
};

std::unique_ptr<AdapterSource> MakeLinuxAdapterSource(const LinuxAdapterSourceOptions& options);

// Everything known about one interface, gathered before the entry is shaped.
struct AdapterFacts {
  NetLink link;
  NetDeviceInfo device;
  std::vector<NetAddress> ipv4;       // the link's IPv4 addresses, kernel order
  std::vector<NetAddress> ipv6;       // and its IPv6 addresses
  std::vector<std::string> gateways;  // default gateways through the link, best metric first
  DhcpFileFacts files;
  NetworkManagerFacts networkManager;
  int64_t now = 0;
};

// Whether the interface is one of the machine's adapters.
bool CountsAsAdapter(const NetDeviceInfo& device, bool hasIpv4);

// One chain entry: "0.0.0.0"/"0.0.0.0" for no address, one empty gateway node for none, the
// DHCP server text ("" not in use, "255.255.255.255" in use without a lease).
AdapterInfo ShapeAdapterEntry(const AdapterFacts& facts);

// Default gateways per interface index from the main table's IPv4 default routes.
std::vector<std::string> DefaultGateways(const std::vector<NetRoute>& routes, uint32_t index);

}  // namespace pelliton
