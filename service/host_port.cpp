/*
 * Converts between address texts and addresses: one parser yields an address to bind, one check
 * accepts or refuses a host name with an optional port, and one function turns an address back
 * into text. Parser and check first split the text at a bracket or colon, then pass the pieces to
 * shared helpers. No name is looked up and no state is kept; refused text gives nullopt or false
 * without a reason.
 */
#include "host_port.h"

#include <charconv>

namespace pelliton::speedd {
namespace {

// A decimal port number, whole text, in [min, 65535].
std::optional<std::uint16_t> ParsePort(std::string_view text, unsigned min) {
  // Five characters hold any valid port and keep the value at 99999 or less, so it cannot
  // overflow; "00080" still reads as 80, but "000080" is refused.
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first non-digit without an error, so "80x" is caught only by the end
  // check.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < min || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

bool IsDnsName(std::string_view name) {
  if (name.empty() || name.size() > 253) return false;
  std::size_t labelLength = 0;
  char previous = '.';
  for (char c : name) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (c == '.') {
      if (labelLength == 0 || previous == '-') return false;
      labelLength = 0;
    } else if (alnum || c == '-') {
      if (c == '-' && labelLength == 0) return false;
      if (++labelLength > 63) return false;
    } else {
      return false;
    }
    previous = c;
  }
  // No dot follows the last label, so its ending is checked here; "example.com." fails too.
  return previous != '-' && previous != '.';
}

bool IsIpv6Literal(std::string_view text) {
  // No zone: Asio takes an unknown one ("%0", "%x") as zone 0. Nor a NUL: Asio reads a C
  // string, so the rest would pass unread.
  if (text.find_first_of(std::string_view("%\0", 2)) != std::string_view::npos) return false;
  boost::system::error_code ec;
  auto address = boost::asio::ip::make_address_v6(std::string(text), ec);
  return !ec && address.scope_id() == 0;
}

}  // namespace

std::optional<ListenAddress> ParseListenAddress(std::string_view text) {
  std::string_view host;
  std::string_view port;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
      return std::nullopt;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
    if (!IsIpv6Literal(host)) return std::nullopt;
  } else {
    // Splitting at the last colon turns "::1:80" into host "::1", which the colon check below then
    // refuses.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host.find(':') != std::string_view::npos) return std::nullopt;  // IPv6 needs brackets
  }
  const auto number = ParsePort(port, 0);
  if (!number) return std::nullopt;
  ListenAddress result;
  result.port = *number;
  if (host == "localhost") {
    result.address = boost::asio::ip::address_v4::loopback();
    return result;
  }
  if (host.find('\0') != std::string_view::npos) return std::nullopt;  // as in IsIpv6Literal
  boost::system::error_code ec;
  // Only literals parse here, so "localhost" had to be handled earlier; an empty host, as in
  // ":80", fails.
  result.address = boost::asio::ip::make_address(std::string(host), ec);
  if (ec) return std::nullopt;
  return result;
}

bool IsValidHostText(std::string_view text) {
  if (text.empty() || text.size() > kMaxHostText) return false;
  std::string_view host = text;
  std::string_view port;
  bool hasPort = false;
  if (text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return false;
    if (!IsIpv6Literal(text.substr(1, close - 1))) return false;
    // Returning for a bare "[::1]" also keeps the next index in range.
    if (close + 1 == text.size()) return true;
    if (text[close + 1] != ':') return false;
    port = text.substr(close + 2);
    hasPort = true;
    host = {};
  } else {
    // With the first colon, an unbracketed "fe80::1" leaves ":1" as its port, which ParsePort
    // refuses.
    const auto colon = text.find(':');
    if (colon != std::string_view::npos) {
      host = text.substr(0, colon);
      port = text.substr(colon + 1);
      hasPort = true;
    }
    // Dotted numbers are a DNS-shaped name too; an IPv4 literal passes the same rule.
    if (!IsDnsName(host)) return false;
  }
  // The flag tells "host:" from "host": an empty port after a colon is refused.
  return !hasPort || ParsePort(port, 1).has_value();
}

std::string HostText(const boost::asio::ip::address& address, std::uint16_t port) {
  std::string text = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
  if (port != 80) text += ":" + std::to_string(port);
  return text;
}

}  // namespace pelliton::speedd
