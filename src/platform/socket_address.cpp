#include "platform/socket_address.h"

#include <arpa/inet.h>

#include <cstring>

namespace pelliton {

IpAddress IpAddress::V4(const Ipv4Address& address) {
  IpAddress ip;
  ip.family = Family::Ipv4;
  std::memcpy(ip.octets.data(), address.data(), address.size());
  return ip;
}

IpAddress IpAddress::V6(const std::array<uint8_t, 16>& address) {
  IpAddress ip;
  ip.family = Family::Ipv6;
  ip.octets = address;
  return ip;
}

bool ParseIpAddress(const std::string& text, IpAddress* address) {
  // inet_pton reads a C string: what follows a NUL would pass unread ("::\0]" as "::").
  if (text.find('\0') != std::string::npos) return false;
  IpAddress parsed;
  if (::inet_pton(AF_INET, text.c_str(), parsed.octets.data()) == 1) {
    parsed.family = IpAddress::Family::Ipv4;
  } else if (::inet_pton(AF_INET6, text.c_str(), parsed.octets.data()) == 1) {
    parsed.family = IpAddress::Family::Ipv6;
  } else {
    return false;
  }
  *address = parsed;
  return true;
}

std::string FormatIpAddress(const IpAddress& address) {
  char text[INET6_ADDRSTRLEN] = {};
  const int family = address.family == IpAddress::Family::Ipv4 ? AF_INET : AF_INET6;
  if (::inet_ntop(family, address.octets.data(), text, sizeof text) == nullptr) return "";
  return text;
}

std::string FormatSocketAddress(const SocketAddress& address) {
  const std::string ip = FormatIpAddress(address.ip);
  const std::string port = std::to_string(address.port);
  if (address.ip.family == IpAddress::Family::Ipv6) return "[" + ip + "]:" + port;
  return ip + ":" + port;
}

}  // namespace pelliton
