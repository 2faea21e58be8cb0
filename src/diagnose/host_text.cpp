#include "diagnose/host_text.h"

#include <cctype>
#include <optional>

namespace pelliton {

namespace {

std::string TrimBlanks(const std::string& text) {
  const size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

// A decimal port from 1 to 65535; none for anything else.
std::optional<uint16_t> PortNumber(const std::string& text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

// "scheme://": a letter, then letters, digits, '+', '-' or '.'.
size_t SchemeLength(const std::string& text) {
  const size_t end = text.find("://");
  if (end == std::string::npos || end == 0) return 0;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return 0;
  for (size_t i = 1; i < end; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return 0;
  }
  return end + 3;
}

// "host", "host:port", "[v6]", "[v6]:port" or a bare IPv6 address. False when the text is
// none of them.
bool SplitAuthority(const std::string& text, HostTarget* target) {
  std::string host = text;
  std::optional<uint16_t> port;
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos) return false;
    host = text.substr(1, close - 1);
    const std::string after = text.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return false;
      // "[v6]:" names no port: the default one.
      if (after.size() > 1 && !(port = PortNumber(after.substr(1)))) return false;
    }
    IpAddress address;
    if (!ParseIpAddress(host, &address) || address.family != IpAddress::Family::Ipv6) {
      return false;
    }
  } else if (const size_t colon = text.find(':'); colon != std::string::npos) {
    if (text.find(':', colon + 1) == std::string::npos) {
      host = text.substr(0, colon);
      if (colon + 1 < text.size() && !(port = PortNumber(text.substr(colon + 1)))) return false;
    }
    // More than one colon: only an IPv6 address, which the check below makes sure of.
  }
  // A blank inside is no host's; the text is then taken as it is.
  if (host.empty() || host.find(' ') != std::string::npos) return false;
  target->host = host;
  if (port) target->webPort = *port;
  IpAddress address;
  if (ParseIpAddress(host, &address)) {
    target->literal = true;
    target->address = address;
  } else if (host.find(':') != std::string::npos) {
    return false;
  }
  return true;
}

}  // namespace

std::string HostTarget::Authority() const {
  std::string text = host;
  if (literal && address.family == IpAddress::Family::Ipv6) text = "[" + host + "]";
  if (webPort != (https ? 443 : 80)) text += ":" + std::to_string(webPort);
  return text;
}

HostTarget ParseHostText(const std::string& text) {
  const std::string trimmed = TrimBlanks(text);
  HostTarget plain;
  plain.host = trimmed;
  plain.rewritten = trimmed != text;

  std::string authority = trimmed;
  HostTarget target;
  if (const size_t scheme = SchemeLength(trimmed); scheme != 0) {
    std::string name = trimmed.substr(0, scheme - 3);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "https") {
      target.https = true;
      target.webPort = 443;
    }
    const size_t end = trimmed.find_first_of("/?#", scheme);
    authority = trimmed.substr(scheme, end == std::string::npos ? std::string::npos : end - scheme);
    // User information is for the site's log-in, not part of the host.
    if (const size_t at = authority.rfind('@'); at != std::string::npos) {
      authority = authority.substr(at + 1);
    }
  }
  if (!SplitAuthority(authority, &target)) {
    // Not an address form: the text is a name; a bare IPv4 or IPv6 address is still one.
    IpAddress address;
    if (ParseIpAddress(trimmed, &address)) {
      plain.literal = true;
      plain.address = address;
    }
    return plain;
  }
  target.rewritten = target.host != text || target.webPort != 80;
  return target;
}

}  // namespace pelliton
