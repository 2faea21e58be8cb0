// The four checks that answer from the adapter table alone, without touching the network.
#include "diagnose/format_text.h"
#include "worker/probe_engine.h"
#include "worker/verbose.h"

namespace pelliton {

int32_t ProbeEngine::CheckConnectedAdapter() {
  for (int32_t i = 0; i < adapterCount && i < ADAPTER_TABLE_SLOTS; ++i) {
    const AdapterRecord& a = adapters[i];
    if (a.IpAddressCount() == 0) continue;
    if (a.GetIpAddress(0) != "0.0.0.0") return 1;
  }
  return 0;
}

int32_t ProbeEngine::CheckDhcp() {
  for (int32_t i = 0; i < adapterCount && i < ADAPTER_TABLE_SLOTS; ++i) {
    const AdapterRecord& a = adapters[i];
    const std::string address = a.GetIpAddress(0);
    const std::string server = a.GetDhcpServer();
    if (g_verbose) Report(FormatText("DhcpServer %s %s\r\n", address.c_str(), server.c_str()));
    // DHCP in use, an address, and no server that gave it: the lease was never obtained.
    if (a.IsDhcpEnabled() != 0 && address != "0.0.0.0" && server == "255.255.255.255") return 0;
  }
  return 1;
}

int32_t ProbeEngine::CheckGatewayConfigured() {
  for (int32_t i = 0; i < adapterCount && i < ADAPTER_TABLE_SLOTS; ++i) {
    const AdapterRecord& a = adapters[i];
    const std::string gateway = a.GetGateway(0);
    if (g_verbose) {
      Report(FormatText("Default gateway %d %s\r\n", static_cast<int>(a.GatewayCount()),
                        gateway.c_str()));
    }
    if (a.GatewayCount() > 0 && !gateway.empty()) return 1;
  }
  return 0;
}

int32_t ProbeEngine::CheckDnsConfigured() {
  for (int32_t i = 0; i < adapterCount && i < ADAPTER_TABLE_SLOTS; ++i) {
    if (adapters[i].DnsServerCount() > 0) return 1;
  }
  return 0;
}

}  // namespace pelliton
