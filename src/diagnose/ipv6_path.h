// IPv6 beside working IPv4: a name with A and AAAA records whose IPv6 path gives no answer makes
// every browser that tries IPv6 first wait before it falls back, so pages feel slow while the
// IPv4 probes find nothing wrong. Tried only on a machine with IPv6 to the Internet (a global
// address and a default route), once the site answered over IPv4; never the deciding verdict.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/network_tables.h"
#include "platform/socket_address.h"

namespace pelliton {

class RunContext;

// A global IPv6 address (not link-local, loopback or multicast) and an IPv6 default route.
bool HasIpv6ToTheInternet(const NetworkTables& tables);

enum class Ipv6Answer {
  NotTried,     // no IPv6 to the Internet here, or the name has no IPv6 address
  Accepted,     // the connection was taken
  Refused,      // the host answered with a refusal: IPv6 reaches it
  Unreachable,  // a router or this machine said there is no way (no waiting in a browser)
  NoAnswer,     // nothing came back within the limit: the path swallows IPv6
};

// "accepted", "refused", "unreachable" or "no answer".
const char* Ipv6AnswerName(Ipv6Answer answer);

// The name's first IPv6 address, where this machine has IPv6 to the Internet and the name has
// one; none otherwise (the path is then not tried).
std::optional<IpAddress> Ipv6AddressToTry(RunContext& context, const std::string& name);

// A TCP connection to address on port, within limitMs; reports nothing.
Ipv6Answer ConnectOverIpv6(RunContext& context, const IpAddress& address, uint16_t port,
                           int limitMs);

}  // namespace pelliton
