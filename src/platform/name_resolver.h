// IPv4 name lookup with a time limit, in place of the platform's blocking lookup.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pelliton {

struct Settings;

using Ipv4Address = std::array<uint8_t, 4>;  // octets in network order

class NameResolver {
 public:
  virtual ~NameResolver() = default;
  // True when the name resolved; addresses gets the IPv4 addresses in the resolver's order
  // (possibly none). On false, *error holds an errno-style code for the failure line.
  virtual bool ResolveIpv4(const std::string& name, std::vector<Ipv4Address>* addresses,
                           int* error) = 0;
};

// glibc's lookup (files, DNS per /etc/nsswitch.conf), bounded by settings.lookupTimeoutMs.
std::unique_ptr<NameResolver> MakeLinuxNameResolver(const Settings& settings);

}  // namespace pelliton
