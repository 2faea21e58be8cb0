// dhclient's lease database: "lease { ... }" blocks of statements, the last one current.
#pragma once

#include <string>

#include "platform/linux/dhcp_lease.h"

namespace pelliton {

// The last "lease { }" block for interfaceName (a block without an interface line counts for
// any interface, as in a per-interface file).
DhcpLease ParseDhclientLeases(const std::string& text, const std::string& interfaceName);

}  // namespace pelliton
