#include "diagnose/dns_silence.h"

#include "netinfo/network_info.h"

namespace pelliton {

std::string FirstDnsServer(const NetworkInfo& network) {
  for (int32_t i = 0; i < network.AdapterCount(); ++i) {
    const AdapterRecord& a = network.Adapter(i);
    if (a.DnsServerCount() > 0) return a.GetDnsServer(0);
  }
  return {};
}

}  // namespace pelliton
