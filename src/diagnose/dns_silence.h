// A DNS server that does not answer is not a name that does not exist: the lookup that got no
// answer (a time-out, a refusal, a server failure) ends the run with a verdict naming the server.
#pragma once

#include <string>

namespace pelliton {

class ProbeEngine;

// The first DNS server the adapter table holds, the one the lookups asked first; empty when
// none is configured.
std::string FirstDnsServer(const ProbeEngine& engine);

// The verdict's text. name: the name looked up as the report shows it; proxy: it is the proxy's.
std::string DnsNotAnsweringText(const std::string& server, const std::string& name, bool proxy);

}  // namespace pelliton
