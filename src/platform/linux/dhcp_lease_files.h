// The lease data that the DHCP clients leave in files, found for one interface under
// configurable roots: systemd-networkd's state files, dhclient's lease database and dhcpcd's
// stored DHCPACK (each parsed by its own module, so the parsers are tested on fixtures).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/linux/dhcp_lease.h"

namespace pelliton {

// Where the files are; the defaults are the running system's.
struct DhcpFileLocations {
  std::vector<std::string> dhclientDirs = {"/var/lib/dhcp", "/var/lib/NetworkManager"};
  std::string networkdDir = "/run/systemd/netif";
  std::vector<std::string> dhcpcdDirs = {"/var/lib/dhcpcd", "/var/lib/dhcpcd5"};
  std::string procDir = "/proc";  // for the DHCP client processes that run
};

// What the files say about one interface.
struct DhcpFileFacts {
  DhcpLease lease;             // the first lease found: networkd, dhclient, dhcpcd
  bool dhcpWanted = false;     // a .network file asks for DHCP, or a lease file names the link
  bool clientRunning = false;  // a dhclient or dhcpcd process of the calling thread's
                               // network namespace serves this interface
  std::vector<std::string> networkdDns;  // networkd's DNS= for the link
};
// networkd's files (keyed by index) are passed over when networkd runs, but only in other
// network namespaces than the calling thread's.
DhcpFileFacts ReadDhcpFiles(const DhcpFileLocations& where, const std::string& interfaceName,
                            uint32_t interfaceIndex);

}  // namespace pelliton
