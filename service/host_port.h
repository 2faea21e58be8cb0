// Address texts of the service: the listen address and the host[:port] names that the test-site
// list hands out. The names end up inside addresses that clients split and connect to, so only
// plain host names, IPv4 literals and bracketed IPv6 literals are accepted.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelliton::speedd {

struct ListenAddress {
  boost::asio::ip::address address;  // the local address to bind
  std::uint16_t port = 0;            // 0 asks the kernel for a free port
};

// "A.B.C.D:PORT", "[IPv6]:PORT" or "localhost:PORT" (127.0.0.1); the port is required.
std::optional<ListenAddress> ParseListenAddress(std::string_view text);

// Longest host[:port] text accepted, so that a whole site address stays well inside the
// 299 characters that clients keep.
inline constexpr std::size_t kMaxHostText = 255;

// True for "host", "host:port", "[v6]" and "[v6]:port" with a DNS-style host name or an IP
// literal and a port from 1 to 65535.
bool IsValidHostText(std::string_view text);

// The host[:port] text for an address and port; port 80 is left out, IPv6 is bracketed.
std::string HostText(const boost::asio::ip::address& address, std::uint16_t port);

}  // namespace pelliton::speedd
