// What a DHCP client's stored lease says, whichever client stored it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelliton {

struct DhcpLease {
  bool found = false;
  std::string address;   // the leased address, empty when the file does not say
  std::string server;    // the server identifier, empty when unknown
  int64_t obtained = 0;  // seconds since 1970-01-01 UTC, 0 when unknown
  int64_t expires = 0;   // seconds since 1970-01-01 UTC, 0 when unknown
  std::vector<std::string> dnsServers;
  std::string captivePortal;  // option 114: the network's captive-portal API address, or empty
};

}  // namespace pelliton
