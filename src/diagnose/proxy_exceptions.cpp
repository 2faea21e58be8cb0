#include "diagnose/proxy_exceptions.h"

#include <cctype>
#include <cstdlib>
#include <vector>

#include "platform/socket_address.h"

namespace pelliton {

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string WithoutTrailingDots(std::string name) {
  while (!name.empty() && name.back() == '.') name.pop_back();
  return name;
}

std::vector<std::string> Entries(const std::string& list) {
  std::vector<std::string> entries;
  std::string entry;
  for (char c : list) {
    if (c == ',' || std::isspace(static_cast<unsigned char>(c))) {
      if (!entry.empty()) entries.push_back(entry);
      entry.clear();
    } else {
      entry.push_back(c);
    }
  }
  if (!entry.empty()) entries.push_back(entry);
  return entries;
}

// An entry's host part and its port (0: any port). A bare IPv6 address has colons but no port.
struct Entry {
  std::string host;
  uint16_t port = 0;
  bool valid = true;
};

bool AllDigits(const std::string& text) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

Entry Split(const std::string& text) {
  Entry entry;
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos) return {text, 0, false};
    entry.host = text.substr(1, close - 1);
    const std::string after = text.substr(close + 1);
    if (after.empty()) return entry;
    if (after[0] != ':' || !AllDigits(after.substr(1))) return {text, 0, false};
    entry.port = static_cast<uint16_t>(std::atoi(after.c_str() + 1));
    return entry;
  }
  const size_t colon = text.find(':');
  if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) {
    entry.host = text;  // no port, or a bare IPv6 address (with or without a prefix length)
    return entry;
  }
  if (!AllDigits(text.substr(colon + 1))) return {text, 0, false};
  entry.host = text.substr(0, colon);
  entry.port = static_cast<uint16_t>(std::atoi(text.c_str() + colon + 1));
  return entry;
}

// "address/bits" (or an address alone) holding the address.
bool BlockHolds(const std::string& block, const IpAddress& address) {
  const size_t slash = block.find('/');
  IpAddress base;
  if (!ParseIpAddress(block.substr(0, slash), &base) || base.family != address.family) {
    return false;
  }
  const int width = address.family == IpAddress::Family::Ipv4 ? 32 : 128;
  int bits = width;
  if (slash != std::string::npos) {
    const std::string count = block.substr(slash + 1);
    if (!AllDigits(count)) return false;
    bits = std::atoi(count.c_str());
    if (bits > width) return false;
  }
  for (int i = 0; i < bits; ++i) {
    const int byte = i / 8;
    const int mask = 0x80 >> (i % 8);
    if ((base.octets[byte] & mask) != (address.octets[byte] & mask)) return false;
  }
  return true;
}

bool NameMatches(std::string pattern, const std::string& name) {
  if (pattern.rfind("*.", 0) == 0) {
    pattern.erase(0, 2);
  } else if (!pattern.empty() && pattern[0] == '.') {
    pattern.erase(0, 1);
  }
  pattern = WithoutTrailingDots(Lower(pattern));
  if (pattern.empty()) return false;
  if (name == pattern) return true;
  return name.size() > pattern.size() &&
         name.compare(name.size() - pattern.size(), pattern.size(), pattern) == 0 &&
         name[name.size() - pattern.size() - 1] == '.';
}

}  // namespace

bool ProxyExceptsHost(const std::string& exceptions, const std::string& host, uint16_t port) {
  const std::string name = WithoutTrailingDots(Lower(host));
  IpAddress address;
  const bool literal = ParseIpAddress(host, &address);
  for (const std::string& text : Entries(exceptions)) {
    if (text == "*") return true;
    const Entry entry = Split(text);
    if (!entry.valid || (entry.port != 0 && entry.port != port)) continue;
    if (literal) {
      if (BlockHolds(entry.host, address)) return true;
      continue;
    }
    if (NameMatches(entry.host, name)) return true;
  }
  return false;
}

}  // namespace pelliton
