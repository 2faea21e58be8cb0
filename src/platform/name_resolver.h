// Name lookup of either IP family with a time limit, in place of the platform's blocking
// lookup. A lookup tells a name that does not exist apart from a DNS server that gave no
// answer, since the two call for different advice.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/socket_address.h"

namespace pelliton {

struct Settings;

enum class LookupOutcome {
  Found,       // the name has addresses of the family asked for (the list may be empty)
  NoSuchName,  // the answer was that the name does not exist, or has no address of the family
  NoAnswer,    // no answer to go by: a time-out, a refusal, a server failure, a local failure
};

struct LookupResult {
  LookupOutcome outcome = LookupOutcome::NoAnswer;
  std::vector<IpAddress> addresses;  // when Found, in the resolver's order, all of the family
  int error = 0;                     // otherwise an errno-style code for the failure line
};

class NameResolver {
 public:
  virtual ~NameResolver() = default;
  virtual LookupResult Lookup(const std::string& name, IpAddress::Family family) = 0;

  // The IPv4 lookup as a yes or no: true when the name resolved, addresses getting its IPv4
  // addresses (possibly none); on false, *error (when given) holds the failure line's code.
  bool ResolveIpv4(const std::string& name, std::vector<Ipv4Address>* addresses, int* error) {
    const LookupResult result = Lookup(name, IpAddress::Family::Ipv4);
    if (result.outcome != LookupOutcome::Found) {
      if (error != nullptr) *error = result.error;
      return false;
    }
    addresses->clear();
    for (const IpAddress& a : result.addresses) {
      addresses->push_back({a.octets[0], a.octets[1], a.octets[2], a.octets[3]});
    }
    return true;
  }
};

// glibc's lookup (files, DNS per /etc/nsswitch.conf), bounded by settings.lookupTimeoutMs.
std::unique_ptr<NameResolver> MakeLinuxNameResolver(const Settings& settings);

}  // namespace pelliton
