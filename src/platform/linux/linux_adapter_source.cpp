#include "platform/linux/linux_adapter_source.h"

#include <arpa/inet.h>
#include <linux/if_addr.h>
#include <linux/if_arp.h>
#include <linux/rtnetlink.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>

#include "platform/linux/link_dns.h"
#include "platform/linux/system_bus.h"
#include "platform/linux/wireless_name.h"
#include "platform/linux/wireless_station.h"

namespace pelliton {

namespace {

constexpr uint32_t TYPE_OTHER = 1;
constexpr uint32_t TYPE_ETHERNET = 6;
constexpr uint32_t TYPE_PPP = 23;
constexpr uint32_t TYPE_WIRELESS = 71;
constexpr const char* NO_LEASE_SERVER = "255.255.255.255";

bool IsLinkLocal(const NetAddress& a) {
  return a.bytes.size() == 4 && a.bytes[0] == 169 && a.bytes[1] == 254;
}

// A DHCP client leaves its address with a finite lifetime and without the permanent flag.
bool IsDynamic(const NetAddress& a) {
  return (a.flags & IFA_F_PERMANENT) == 0 && a.validLifetime != 0xFFFFFFFF;
}

class LinuxAdapterSource final : public AdapterSource {
 public:
  explicit LinuxAdapterSource(LinuxAdapterSourceOptions options) : options_(std::move(options)) {}

  uint32_t GetAdaptersInfo(std::vector<AdapterInfo>* chain) override {
    NetlinkTables tables;
    if (!ReadNetlinkTables(&tables, false)) return ERROR_NO_DATA_STATUS;
    std::unique_ptr<SystemBus> bus =
        options_.useSystemBus ? std::make_unique<SystemBus>() : nullptr;
    const int64_t now = options_.now ? options_.now() : static_cast<int64_t>(std::time(nullptr));
    const std::vector<std::string> resolvConf = ReadResolvConfNameservers(options_.resolvConf);

    std::map<uint32_t, std::vector<std::string>> dns;
    chain->clear();
    for (const NetLink& link : tables.links) {
      AdapterFacts facts;
      facts.link = link;
      facts.now = now;
      for (const NetAddress& a : tables.addresses) {
        if (a.index != link.index) continue;
        if (a.family == AF_INET) facts.ipv4.push_back(a);
        if (a.family == AF_INET6) facts.ipv6.push_back(a);
      }
      facts.device = ReadNetDeviceInfo(options_.sysClassNet, link.name, link.kind);
      if (link.arpType == ARPHRD_LOOPBACK) facts.device.loopback = true;
      if (!CountsAsAdapter(facts.device, !facts.ipv4.empty())) continue;
      facts.gateways = DefaultGateways(tables.routes, link.index);
      facts.files = ReadDhcpFiles(options_.dhcpFiles, link.name, link.index);
      if (bus && bus->connected()) facts.networkManager = ReadNetworkManager(*bus, link.name);
      chain->push_back(ShapeAdapterEntry(facts));
      dns[link.index] = LinkDns(bus.get(), facts, resolvConf);
    }
    {
      std::lock_guard lock(mutex_);
      dns_ = std::move(dns);
    }
    return chain->empty() ? ERROR_NO_DATA_STATUS : ERROR_SUCCESS_STATUS;
  }

  bool ReadNetworkTables(NetworkTables* tables) override { return ReadLinuxNetworkTables(tables); }
  bool ReadLinkView(uint32_t index, LinkView* view) override {
    return ReadLinuxLinkView(index, view);
  }

  std::string WirelessNetworkName(const std::string& interfaceName) override {
    return ReadWirelessNetworkName(interfaceName);
  }

  std::optional<int> LinkSpeedMbps(const std::string& name) override {
    return ReadLinkSpeedMbps(options_.sysClassNet, name);
  }

  std::optional<double> WirelessExpectedMbps(const std::string& interfaceName) override {
    return ReadWirelessExpectedMbps(interfaceName);
  }

  uint32_t GetPerAdapterInfo(uint32_t index, std::vector<IpAddrString>* dnsServers) override {
    std::lock_guard lock(mutex_);
    auto it = dns_.find(index);
    // Nothing known: the query fails, so that the adapter's DNS list stays empty.
    if (it == dns_.end() || it->second.empty()) return ERROR_NO_DATA_STATUS;
    dnsServers->clear();
    for (const auto& server : it->second) dnsServers->push_back({server, ""});
    return ERROR_SUCCESS_STATUS;
  }

 private:
  std::vector<std::string> LinkDns(SystemBus* bus, const AdapterFacts& facts,
                                   const std::vector<std::string>& resolvConf) {
    std::vector<std::string> servers;
    if (bus != nullptr && ReadResolvedDns(*bus, facts.link.index, &servers) && !servers.empty()) {
      return servers;
    }
    if (!facts.networkManager.dnsServers.empty()) return facts.networkManager.dnsServers;
    if (!facts.files.networkdDns.empty()) return facts.files.networkdDns;
    // resolv.conf names no link: it serves the adapters that have an address to use it from.
    bool routable = std::any_of(facts.ipv4.begin(), facts.ipv4.end(),
                                [](const NetAddress& a) { return !IsLinkLocal(a); });
    return routable ? resolvConf : std::vector<std::string>();
  }

  LinuxAdapterSourceOptions options_;
  std::mutex mutex_;
  std::map<uint32_t, std::vector<std::string>> dns_;  // by index, from the last chain read
};

}  // namespace

bool CountsAsAdapter(const NetDeviceInfo& device, bool hasIpv4) {
  if (device.loopback) return false;
  // Hardware and wireless always; virtual links, veth ends and bridge ports only with an
  // address, so that a container host's many veth ports do not fill the table.
  if ((device.hardware || device.wireless) && !device.bridgePort) return true;
  return hasIpv4;
}

std::vector<std::string> DefaultGateways(const std::vector<NetRoute>& routes, uint32_t index) {
  std::vector<std::pair<uint32_t, std::string>> found;
  for (const NetRoute& r : routes) {
    if (r.family != AF_INET || r.table != RT_TABLE_MAIN || r.prefixLength != 0 ||
        r.type != RTN_UNICAST) {
      continue;
    }
    for (const NetNextHop& hop : r.nextHops) {
      if (hop.index != index || hop.gateway.size() != 4) continue;
      std::string text = AddressText(AF_INET, hop.gateway);
      bool seen =
          std::any_of(found.begin(), found.end(), [&](const auto& f) { return f.second == text; });
      if (!seen) found.emplace_back(r.metric, text);
    }
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> gateways;
  for (auto& f : found) gateways.push_back(std::move(f.second));
  return gateways;
}

AdapterInfo ShapeAdapterEntry(const AdapterFacts& facts) {
  AdapterInfo entry;
  entry.AdapterName = facts.link.name;
  entry.Description = facts.device.description;
  entry.Index = facts.link.index;
  if (facts.device.wireless) {
    entry.Type = TYPE_WIRELESS;
  } else if (facts.link.arpType == ARPHRD_ETHER) {
    entry.Type = TYPE_ETHERNET;
  } else if (facts.link.arpType == ARPHRD_PPP) {
    entry.Type = TYPE_PPP;
  } else {
    entry.Type = TYPE_OTHER;
  }
  entry.PhysicalAddress = HardwareAddressText(facts.link.hardwareAddress, /*upperCase=*/true);

  for (const NetAddress& a : facts.ipv4) {
    entry.IpAddressList.push_back({AddressText(AF_INET, a.bytes), PrefixMaskText(a.prefixLength)});
  }
  if (entry.IpAddressList.empty()) {
    entry.IpAddressList.push_back({"0.0.0.0", "0.0.0.0"});
  } else {
    entry.CurrentIpAddress = entry.IpAddressList.front();
  }
  for (const NetAddress& a : facts.ipv6) {
    if (a.bytes.size() != 16) continue;
    const bool linkLocal = a.bytes[0] == 0xfe && (a.bytes[1] & 0xc0) == 0x80;
    entry.Ipv6Addresses.push_back({AddressText(AF_INET6, a.bytes), a.prefixLength, linkLocal});
  }
  entry.LinkSpeedMbps = facts.device.speedMbps;
  for (const std::string& g : facts.gateways) entry.GatewayList.push_back({g, ""});
  // No gateway is one node with the empty text: "not configured".
  if (entry.GatewayList.empty()) entry.GatewayList.push_back({"", ""});

  // DHCP: a lease that is current, else a dynamic kernel address; without a usable address,
  // any sign that DHCP is wanted means it is in use and has no lease.
  const NetworkManagerFacts& nm = facts.networkManager;
  const DhcpLease& lease = nm.dhcpActive ? nm.lease : facts.files.lease;
  const bool routable = std::any_of(facts.ipv4.begin(), facts.ipv4.end(),
                                    [](const NetAddress& a) { return !IsLinkLocal(a); });
  const NetAddress* dynamic = nullptr;
  for (const NetAddress& a : facts.ipv4) {
    if (!IsLinkLocal(a) && IsDynamic(a)) {
      dynamic = &a;
      break;
    }
  }
  bool onLink = false;
  for (const auto& node : entry.IpAddressList)
    onLink |= !lease.address.empty() && node.IpAddress == lease.address;
  const bool leaseCurrent =
      lease.found && (nm.dhcpActive || onLink || (lease.expires > facts.now && dynamic != nullptr));
  if (!routable) {
    const bool wanted =
        nm.dhcpActive || nm.configuring || facts.files.dhcpWanted || facts.files.clientRunning;
    entry.DhcpEnabled = wanted ? 1 : 0;
    entry.DhcpServer.IpAddress = wanted ? NO_LEASE_SERVER : "";
  } else if (leaseCurrent) {
    entry.DhcpEnabled = 1;
    entry.DhcpServer.IpAddress = lease.server;
    entry.LeaseObtained = lease.obtained;
    entry.LeaseExpires = lease.expires;
    entry.CaptivePortal = lease.captivePortal;
  } else if (dynamic != nullptr) {
    entry.DhcpEnabled = 1;
    entry.LeaseExpires = facts.now + dynamic->validLifetime;
  }
  return entry;
}

std::unique_ptr<AdapterSource> MakeLinuxAdapterSource(const LinuxAdapterSourceOptions& options) {
  return std::make_unique<LinuxAdapterSource>(options);
}

std::unique_ptr<AdapterSource> MakeLinuxAdapterSource() {
  return MakeLinuxAdapterSource(LinuxAdapterSourceOptions());
}

}  // namespace pelliton
