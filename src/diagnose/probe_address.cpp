#include "diagnose/probe_address.h"

#include <cerrno>

#include "platform/connector.h"

namespace pelliton {

namespace {

ProbeAddress From(const LookupResult& lookup) {
  ProbeAddress chosen;
  chosen.outcome = lookup.outcome;
  chosen.error = lookup.error;
  if (lookup.outcome == LookupOutcome::Found) {
    if (lookup.addresses.empty()) {
      chosen.error = ENODATA;
    } else {
      chosen.address = lookup.addresses.front();
    }
  }
  return chosen;
}

}  // namespace

ProbeAddress FindProbeAddress(NameResolver& resolver, Connector& connector,
                              const std::string& name) {
  const ProbeAddress v4 = From(resolver.Lookup(name, IpAddress::Family::Ipv4));
  switch (v4.outcome) {
    case LookupOutcome::NoAnswer:
      return v4;  // a server that does not answer A will not answer AAAA either
    case LookupOutcome::Found:
      if (!v4.address || v4.address->octets[0] == 0 || connector.HasRoute(*v4.address)) return v4;
      // No IPv4 route: an IPv6 address with a route, else the IPv4 one (its connect says why).
      if (const ProbeAddress v6 = From(resolver.Lookup(name, IpAddress::Family::Ipv6));
          v6.address && connector.HasRoute(*v6.address)) {
        return v6;
      }
      return v4;
    case LookupOutcome::NoSuchName:
      break;
  }
  const ProbeAddress v6 = From(resolver.Lookup(name, IpAddress::Family::Ipv6));
  // The name may exist with an IPv6 address alone; no IPv6 address either: as IPv4 said,
  // unless the IPv6 question went unanswered.
  if (v6.address || v6.outcome == LookupOutcome::NoAnswer) return v6;
  return v4;
}

}  // namespace pelliton
