#include "platform/linux/networkd_lease_files.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "platform/linux/lease_text.h"

namespace pelliton {

namespace {

using lease_text::IsIpv4Text;
using lease_text::SplitAny;
using lease_text::Trim;

// KEY=VALUE lines, the form of networkd's state files; comments and other lines are skipped.
template <typename Fn>
void ForEachKeyValue(const std::string& text, Fn fn) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    fn(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)));
  }
}

}  // namespace

DhcpLease ParseNetworkdLease(const std::string& text, int64_t fileTime) {
  DhcpLease lease;
  long long lifetime = -1;
  ForEachKeyValue(text, [&](const std::string& key, const std::string& value) {
    if (key == "ADDRESS") lease.address = value;
    if (key == "SERVER_ADDRESS") lease.server = value;
    if (key == "LIFETIME") lifetime = std::atoll(value.c_str());
    if (key == "DNS") lease.dnsServers = SplitAny(value, " ");
    if (key == "CAPTIVE_PORTAL") lease.captivePortal = value;
  });
  // A file without an address is not a lease (the format may have changed under us).
  if (!IsIpv4Text(lease.address)) return DhcpLease();
  if (!lease.server.empty() && !IsIpv4Text(lease.server)) lease.server.clear();
  lease.found = true;
  lease.obtained = fileTime;
  // A lifetime past the end of time leaves the expiry unknown.
  if (lifetime >= 0 && fileTime > 0 && lifetime <= INT64_MAX - fileTime) {
    lease.expires = fileTime + lifetime;
  }
  return lease;
}

NetworkdLinkState ParseNetworkdLinkState(const std::string& text) {
  NetworkdLinkState state;
  ForEachKeyValue(text, [&](const std::string& key, const std::string& value) {
    state.found = true;
    if (key == "DHCP_LEASE") state.leaseFile = value;
    if (key == "NETWORK_FILE") state.networkFile = value;
    if (key == "DNS") {
      for (const auto& server : SplitAny(value, " ")) {
        if (IsIpv4Text(server)) state.dnsServers.push_back(server);
      }
    }
  });
  return state;
}

bool NetworkFileWantsDhcp4(const std::string& text) {
  std::istringstream in(text);
  std::string section;
  bool wants = false;
  for (std::string line; std::getline(in, line);) {
    line = Trim(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line.front() == '[') {
      section = line;
      continue;
    }
    if (section != "[Network]") continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos || Trim(line.substr(0, eq)) != "DHCP") continue;
    std::string value = Trim(line.substr(eq + 1));
    wants = value == "yes" || value == "true" || value == "ipv4" || value == "1" || value == "on";
  }
  return wants;
}

}  // namespace pelliton
