// An address of either IP family, alone or with a TCP port: what a connector connects to.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace pelliton {

using Ipv4Address = std::array<uint8_t, 4>;  // octets in network order

struct IpAddress {
  enum class Family : uint8_t { Ipv4, Ipv6 };
  Family family = Family::Ipv4;
  std::array<uint8_t, 16> octets{};  // network order; an IPv4 address fills the first four

  static IpAddress V4(const Ipv4Address& address);
  static IpAddress V6(const std::array<uint8_t, 16>& address);
  bool operator==(const IpAddress&) const = default;
};

// "127.0.0.1" or "::1", the whole text; false when it is neither (a NUL in it as well).
bool ParseIpAddress(const std::string& text, IpAddress* address);
// The conventional text: dotted quad, or the shortest IPv6 form.
std::string FormatIpAddress(const IpAddress& address);

struct SocketAddress {
  IpAddress ip;
  uint16_t port = 0;
  bool operator==(const SocketAddress&) const = default;
};

// "127.0.0.1:80", or "[::1]:80" for IPv6.
std::string FormatSocketAddress(const SocketAddress& address);

}  // namespace pelliton
