// What the host box's text names: people paste whole addresses ("  http://host/shop?id=1 "),
// type "host:port" or an address instead of a name. The troubleshooter probes the host such a
// text names, on the port it gives, and an address as the address it is.
#pragma once

#include <cstdint>
#include <string>

#include "platform/socket_address.h"

namespace pelliton {

struct HostTarget {
  std::string host;        // the name to look up, or the address text (IPv6 without brackets)
  uint16_t webPort = 80;   // the port the web requests go to (443 for https:// by default)
  bool https = false;      // the text was an https:// address: the site is asked over TLS
  bool literal = false;    // host is an IPv4 or IPv6 address: nothing is looked up
  IpAddress address;       // when literal
  bool rewritten = false;  // host or webPort differ from the text as typed

  // host as a URL's authority names it: an IPv6 address in brackets, ":port" when not the
  // scheme's own (80, or 443 for https).
  std::string Authority() const;
};

// The host a text names. Blanks around it are dropped; then a URL (scheme://, user information,
// path, query and fragment dropped; https:// is kept as `https`), "host:port", "[v6]", "[v6]:port"
// and IPv4 and IPv6 addresses are taken apart. Anything else, a text that only looks like one of
// these (a port of 0 or above 65535, an empty host) included, is taken as a name, blanks dropped.
HostTarget ParseHostText(const std::string& text);

}  // namespace pelliton
