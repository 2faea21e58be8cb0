#include "diagnose/dns_silence.h"

#include "worker/probe_engine.h"

namespace pelliton {

std::string FirstDnsServer(const ProbeEngine& engine) {
  for (int32_t i = 0; i < engine.adapterCount && i < ADAPTER_TABLE_SLOTS; ++i) {
    const AdapterRecord& a = engine.adapters[i];
    if (a.DnsServerCount() > 0) return a.GetDnsServer(0);
  }
  return {};
}

}  // namespace pelliton
