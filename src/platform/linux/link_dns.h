// The DNS servers of one link: systemd-resolved's per-link (then global) servers, else what
// the caller gathered from NetworkManager or networkd, else /etc/resolv.conf.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelliton {

class SystemBus;

// resolved's servers for the link (IPv4 only); when the link has none, its global ones.
// False when resolved does not answer.
bool ReadResolvedDns(SystemBus& bus, uint32_t interfaceIndex, std::vector<std::string>* servers);

// The IPv4 "nameserver" lines of a resolv.conf text, in order.
std::vector<std::string> ParseResolvConfNameservers(const std::string& text);

// resolv.conf's servers; the resolved stub (127.0.0.53, 127.0.0.54) names no real server.
std::vector<std::string> ReadResolvConfNameservers(const std::string& path);

}  // namespace pelliton
