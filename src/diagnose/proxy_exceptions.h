// The hosts a proxy setting sends past the proxy: environment no_proxy, GNOME's ignore-hosts,
// KDE's NoProxyFor. Only a target that the setting sends through the proxy is asked through it.
#pragma once

#include <cstdint>
#include <string>

namespace pelliton {

// Whether the exceptions (entries separated by commas or blanks) name host on port:
//   "*"                                       every host;
//   "example.com", ".example.com", "*.example.com"  that name and every name under it;
//   "example.com:8080", "[fd00::1]:80"        the same, on that port only;
//   "10.0.0.0/8", "fd00::/16", "127.0.0.1"    a host given as an address in that block.
// Names are compared without case and without a trailing dot. Where a desktop reads an entry
// more narrowly (GNOME's "*.example.com" leaves example.com itself to the proxy), the wider
// reading is kept: a target left out is one the check does not blame the proxy for.
bool ProxyExceptsHost(const std::string& exceptions, const std::string& host, uint16_t port);

}  // namespace pelliton
