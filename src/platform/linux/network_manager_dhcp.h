// What NetworkManager knows of one interface's DHCP lease and DNS servers, over the system bus.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/linux/dhcp_lease.h"

namespace pelliton {

class SystemBus;

struct NetworkManagerFacts {
  bool managed = false;                 // NetworkManager has a device of that name
  bool dhcpActive = false;              // the device has a DHCPv4 configuration
  bool configuring = false;             // the device is getting its addresses (no lease yet)
  DhcpLease lease;                      // from the DHCPv4 options when dhcpActive
  std::vector<std::string> dnsServers;  // IPv4 name servers of the device's IPv4 config
};

NetworkManagerFacts ReadNetworkManager(SystemBus& bus, const std::string& interfaceName);

// The DHCP4Config Options dictionary (string values) as a lease.
DhcpLease LeaseFromNetworkManagerOptions(const std::map<std::string, std::string>& options);

}  // namespace pelliton
