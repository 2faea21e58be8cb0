// dhcpcd's stored lease: the raw DHCPACK as it came from the server.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/linux/dhcp_lease.h"

namespace pelliton {

// dhcpcd's raw DHCPACK; fileTime is when it was obtained.
DhcpLease ParseDhcpcdLease(const std::vector<uint8_t>& packet, int64_t fileTime);

}  // namespace pelliton
