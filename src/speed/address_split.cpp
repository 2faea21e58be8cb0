#include "speed/address_split.h"

#include <cstring>

namespace pelliton {

namespace {

// The text before the first "/".
std::string_view Head(std::string_view address) {
  return address.substr(0, address.find('/'));
}

bool IsHttpScheme(std::string_view head) {
  constexpr std::string_view kHttp = "http:";
  if (head.size() != kHttp.size()) return false;
  for (size_t i = 0; i < head.size(); ++i) {
    const char c =
        head[i] >= 'A' && head[i] <= 'Z' ? static_cast<char>(head[i] - 'A' + 'a') : head[i];
    if (c != kHttp[i]) return false;
  }
  return true;
}

}  // namespace

std::string_view AddressPrefix(std::string_view address) {
  const size_t slash = address.find('/');
  if (slash == std::string_view::npos) return address;
  const size_t server = address.find_first_not_of('/', slash);
  return address.substr(0, server);
}

bool IsPlainHttpAddress(std::string_view address) {
  const std::string_view head = Head(address);
  return head.find(':') == std::string_view::npos || IsHttpScheme(head);
}

bool SplitAddress(char* address, char** serverName, char** objectName) {
  if (!IsPlainHttpAddress(address)) return false;
  char* p = address;
  if (*p != '/') p = std::strchr(p, '/');
  if (p == nullptr) return false;
  while (*p == '/') ++p;
  char* end = std::strchr(p, '/');
  if (end == nullptr) return false;
  *end = '\0';
  *serverName = p;
  *objectName = end + 1;
  return true;
}

std::string HostWithPort(std::string_view host, int port) {
  const std::string portText = ":" + std::to_string(port);
  const size_t colon = host.rfind(':');
  if (colon == std::string_view::npos) return std::string(host) + portText;
  if (host.front() == '[') {
    // "[v6]" alone, or "[v6]:port".
    return host.back() == ']' ? std::string(host) + portText : std::string(host);
  }
  // More than one colon and no brackets: a bare IPv6 address, which cannot carry a port.
  if (host.find(':') != colon) return "[" + std::string(host) + "]" + portText;
  return std::string(host);
}

}  // namespace pelliton
