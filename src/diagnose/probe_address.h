// Which address of a name the probes go to. IPv4 first, as always; IPv6 only where the name has
// no IPv4 address, or IPv4 has no route to the one it has, so that a site reached over IPv6
// alone is neither taken for a missing name nor for a dead one.
#pragma once

#include <optional>
#include <string>

#include "platform/name_resolver.h"

namespace pelliton {

class Connector;

struct ProbeAddress {
  LookupOutcome outcome = LookupOutcome::NoAnswer;
  // When Found: the address to use, none when the lookup gave no address at all.
  std::optional<IpAddress> address;
  int error = 0;  // the failure line's code when there is no address
};

// An IPv4 address whose first octet is 0 is handed back as it is (the sequence refuses it as
// it always has), without looking for another.
ProbeAddress FindProbeAddress(NameResolver& resolver, Connector& connector,
                              const std::string& name);

}  // namespace pelliton
