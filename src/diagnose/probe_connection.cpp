#include "diagnose/probe_connection.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "diagnose/format_text.h"
#include "platform/name_resolver.h"
#include "platform/settings.h"
#include "worker/console_lines.h"
#include "worker/outside_text.h"
#include "worker/probe_engine.h"
#include "worker/verbose.h"

namespace pelliton {

namespace {

// The first IPv4 address of host. False with *error when the name does not resolve or yields
// no address.
bool ResolveFirstAddress(NameResolver& resolver, const std::string& host, Ipv4Address* address,
                         int* error) {
  std::vector<Ipv4Address> found;
  int code = 0;
  if (!resolver.ResolveIpv4(host, &found, &code)) {
    *error = code;
    return false;
  }
  if (found.empty()) {
    *error = ENODATA;
    return false;
  }
  *address = found.front();
  return true;
}

}  // namespace

void WriteProbeFailure(const char* call, int error) {
  ConsoleLine(stderr, "\n%s %d\n", call, error);
}

ConnectOptions ProbeConnectOptions(const Settings& settings) {
  ConnectOptions options;
  options.connectLimitMs = settings.connectTimeoutMs;
  options.totalLimitMs = settings.probeTimeoutMs;
  options.readCap = kProbeReadCap;
  return options;
}

std::unique_ptr<Connection> OpenProbeConnection(ProbeEngine& engine, const char* host,
                                                uint16_t port, const ConnectOptions& options) {
  IpAddress ip;
  int error = 0;
  // An address is used as it is, never looked up as a name.
  const bool literal = ParseIpAddress(host, &ip);
  Ipv4Address address{};
  // A name that does not resolve is reported like a failed socket creation.
  if (!literal && !ResolveFirstAddress(engine.platform.resolver, host, &address, &error)) {
    WriteProbeFailure("socket()", error);
    return nullptr;
  }
  if (!literal) ip = IpAddress::V4(address);
  std::unique_ptr<Connection> connection =
      engine.platform.connector.Open(ip.family, options, &error);
  if (connection == nullptr) {
    WriteProbeFailure("socket()", error);
    return nullptr;
  }
  if (g_verbose) {
    const std::string shown = ip.family == IpAddress::Family::Ipv6 && literal
                                  ? "[" + ShownOutsideText(host) + "]"
                                  : ShownOutsideText(host);
    engine.Report(FormatText("Connecting to %s:%u...\r\n", shown.c_str(), unsigned{port}));
  }
  error = connection->Connect(SocketAddress{ip, port});
  if (error != 0) {
    WriteProbeFailure("connect()", error);
    return nullptr;
  }
  return connection;
}

}  // namespace pelliton
