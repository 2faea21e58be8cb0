// The four checks that answer from the adapter table alone, without touching the network.
#include <string>

#include "core/outside_text.h"
#include "diagnose/format_text.h"
#include "diagnose/troubleshooter.h"

namespace pelliton {

namespace {

// The adapter that decided a check, then what it showed.
void Note(Findings* found, const AdapterRecord& a, Findings what) {
  if (found == nullptr) return;
  found->push_back({"adapter", a.Name()});  // the interface name
  found->insert(found->end(), what.begin(), what.end());
}

}  // namespace

int32_t Troubleshooter::CheckConnectedAdapter(Findings* found) {
  for (int32_t i = 0; i < network_.AdapterCount(); ++i) {
    const AdapterRecord& a = network_.Adapter(i);
    if (a.IpAddressCount() == 0) continue;
    if (a.GetIpAddress(0) != "0.0.0.0") {
      Note(found, a, {{"address", a.GetIpAddress(0)}});
      return 1;
    }
  }
  return 0;
}

int32_t Troubleshooter::CheckDhcp(Findings* found) {
  for (int32_t i = 0; i < network_.AdapterCount(); ++i) {
    const AdapterRecord& a = network_.Adapter(i);
    const std::string address = a.GetIpAddress(0);
    const std::string server = a.GetDhcpServer();
    if (context_.Verbose()) {
      context_.Report(FormatText("DhcpServer %s %s\r\n", ShownOutsideText(address).c_str(),
                                 ShownOutsideText(server).c_str()));
    }
    // DHCP in use, an address, and no server that gave it: the lease was never obtained.
    if (a.IsDhcpEnabled() != 0 && address != "0.0.0.0" && server == "255.255.255.255") {
      Note(found, a, {{"address", address}, {"dhcp-server", server}});
      return 0;
    }
  }
  return 1;
}

int32_t Troubleshooter::CheckGatewayConfigured(Findings* found) {
  for (int32_t i = 0; i < network_.AdapterCount(); ++i) {
    const AdapterRecord& a = network_.Adapter(i);
    const std::string gateway = a.GetGateway(0);
    if (context_.Verbose()) {
      context_.Report(FormatText("Default gateway %d %s\r\n", static_cast<int>(a.GatewayCount()),
                                 ShownOutsideText(gateway).c_str()));
    }
    if (a.GatewayCount() > 0 && !gateway.empty()) {
      Note(found, a, {{"gateway", gateway}});
      return 1;
    }
  }
  return 0;
}

int32_t Troubleshooter::CheckDnsConfigured(Findings* found) {
  for (int32_t i = 0; i < network_.AdapterCount(); ++i) {
    const AdapterRecord& a = network_.Adapter(i);
    if (a.DnsServerCount() > 0) {
      Note(
          found, a,
          {{"dns-servers", std::to_string(a.DnsServerCount())}, {"dns-server", a.GetDnsServer(0)}});
      return 1;
    }
  }
  return 0;
}

}  // namespace pelliton
