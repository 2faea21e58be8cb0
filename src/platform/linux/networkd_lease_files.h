// systemd-networkd's state files: the per-link state, the lease it names and the link's
// .network file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/linux/dhcp_lease.h"

namespace pelliton {

// networkd's lease file (KEY=VALUE lines). fileTime, the file's mtime, is when it was obtained.
DhcpLease ParseNetworkdLease(const std::string& text, int64_t fileTime);

// The parts of networkd's per-link state file that matter here.
struct NetworkdLinkState {
  bool found = false;
  std::string leaseFile;                // DHCP_LEASE=
  std::string networkFile;              // NETWORK_FILE=
  std::vector<std::string> dnsServers;  // DNS=, split at blanks
};
NetworkdLinkState ParseNetworkdLinkState(const std::string& text);

// Whether a .network file's [Network] section asks for IPv4 DHCP (DHCP=yes, true or ipv4).
bool NetworkFileWantsDhcp4(const std::string& text);

}  // namespace pelliton
