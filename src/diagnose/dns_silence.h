// A DNS server that does not answer is not a name that does not exist: the lookup that got no
// answer (a time-out, a refusal, a server failure) ends the run with a verdict naming the server
// (the catalogue's dns-not-answering).
#pragma once

#include <string>

namespace pelliton {

class NetworkInfo;

// The first DNS server the adapter table holds, the one the lookups asked first; empty when
// none is configured.
std::string FirstDnsServer(const NetworkInfo& network);

}  // namespace pelliton
