#include "diagnose/dns_silence.h"

#include "diagnose/format_text.h"
#include "worker/outside_text.h"
#include "worker/probe_engine.h"

namespace pelliton {

std::string FirstDnsServer(const ProbeEngine& engine) {
  for (int32_t i = 0; i < engine.adapterCount && i < ADAPTER_TABLE_SLOTS; ++i) {
    const AdapterRecord& a = engine.adapters[i];
    if (a.DnsServerCount() > 0) return a.GetDnsServer(0);
  }
  return {};
}

std::string DnsNotAnsweringText(const std::string& server, const std::string& name, bool proxy) {
  const std::string shownServer = server.empty() ? "" : ShownOutsideText(server) + " ";
  return FormatText(
      "\r\nFound: The DNS server %sis not answering.\r\n\r\nThe connection to the Internet "
      "works, but the DNS server gave no answer for %s%s: it did not answer in time, refused "
      "the question or failed. \r\nRestart your DSL/cable router, or set another DNS server in "
      "the network settings. \r\nIf you still experience the problem, call your Internet "
      "Service Provider for support.\r\n",
      shownServer.c_str(), proxy ? "the proxy's name " : "", name.c_str());
}

}  // namespace pelliton
