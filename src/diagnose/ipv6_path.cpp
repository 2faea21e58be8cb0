#include "diagnose/ipv6_path.h"

#include <cerrno>
#include <memory>

#include "core/run_context.h"
#include "platform/adapter_source.h"
#include "platform/connector.h"
#include "platform/name_resolver.h"
#include "platform/socket_address.h"

namespace pelliton {

namespace {

bool GlobalIpv6(const std::string& text) {
  IpAddress ip;
  if (!ParseIpAddress(text, &ip) || ip.family != IpAddress::Family::Ipv6) return false;
  const auto& b = ip.octets;
  const bool linkLocal = b[0] == 0xfe && (b[1] & 0xc0) == 0x80;
  const bool multicast = b[0] == 0xff;
  bool zeroUpToLast = true;  // :: and ::1
  for (size_t i = 0; i + 1 < 16; ++i) zeroUpToLast = zeroUpToLast && b[i] == 0;
  return !linkLocal && !multicast && !(zeroUpToLast && b[15] <= 1);
}

}  // namespace

bool HasIpv6ToTheInternet(const NetworkTables& tables) {
  bool address = false;
  for (const AddressEntry& entry : tables.addresses) {
    address = address || (entry.family == "ipv6" && GlobalIpv6(entry.address));
  }
  bool route = false;
  for (const RouteEntry& entry : tables.routes) {
    route = route || (entry.family == "ipv6" && entry.prefixLength == 0 && entry.table == "main" &&
                      entry.type == "unicast");
  }
  return address && route;
}

const char* Ipv6AnswerName(Ipv6Answer answer) {
  switch (answer) {
    case Ipv6Answer::Accepted:
      return "accepted";
    case Ipv6Answer::Refused:
      return "refused";
    case Ipv6Answer::Unreachable:
      return "unreachable";
    case Ipv6Answer::NoAnswer:
      return "no answer";
    case Ipv6Answer::NotTried:
      break;
  }
  return "not tried";
}

std::optional<IpAddress> Ipv6AddressToTry(RunContext& context, const std::string& name) {
  NetworkTables tables;
  if (!context.platform().adapters.ReadNetworkTables(&tables) || !HasIpv6ToTheInternet(tables)) {
    return std::nullopt;
  }
  const LookupResult lookup = context.platform().resolver.Lookup(name, IpAddress::Family::Ipv6);
  if (lookup.outcome != LookupOutcome::Found || lookup.addresses.empty()) return std::nullopt;
  return lookup.addresses.front();
}

Ipv6Answer ConnectOverIpv6(RunContext& context, const IpAddress& ip, uint16_t port, int limitMs) {
  ConnectOptions options;
  options.connectLimitMs = limitMs;
  options.totalLimitMs = limitMs;
  int error = 0;
  std::unique_ptr<Connection> connection =
      context.platform().connector.Open(IpAddress::Family::Ipv6, options, &error);
  if (connection != nullptr) error = connection->Connect(SocketAddress{ip, port});
  switch (error) {
    case 0:
      return Ipv6Answer::Accepted;
    case ECONNREFUSED:
      return Ipv6Answer::Refused;
    case ETIMEDOUT:
      return Ipv6Answer::NoAnswer;
    default:
      return Ipv6Answer::Unreachable;
  }
}

}  // namespace pelliton
