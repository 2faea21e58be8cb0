/*
 * Turns text into the pieces of an HTTP request: a server name becomes host and port, these and an
 * object name become a URL, and header text becomes checked lines that are merged into a list by
 * name. The parsers collect their result in locals and write the output only on success, so a
 * false return leaves the caller's data as it was. IPv6 brackets are dropped in parsing and put
 * back in the URL.
 */
#include "platform/http_request_text.h"

#include <charconv>
#include <cstring>

namespace pelliton {

namespace {

bool IsHostChar(unsigned char c) {
  if (c <= 0x20 || c >= 0x7F) return false;
  return std::strchr("/?#@\\[]", c) == nullptr;
}

bool IsTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  // strchr also matches the string's terminator, so a NUL byte has to be excluded separately.
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

bool ParsePort(const std::string& text, int* port) {
  if (text.empty() || text.size() > 5) return false;
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing text: "80x" converts to 80 but stops before the x.
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  if (value < 1 || value > 65535) return false;
  *port = value;
  return true;
}

std::string HeaderName(const std::string& line) {
  std::string name = line.substr(0, line.find(':'));
  for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return name;
}

}  // namespace

bool ParseServerName(const std::string& text, ServerName* out) {
  ServerName parsed;
  std::string portText;
  bool hasPort = false;
  if (!text.empty() && text[0] == '[') {
    size_t close = text.find(']');
    if (close == std::string::npos) return false;
    parsed.host = text.substr(1, close - 1);
    for (char c : parsed.host) {
      bool hex = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
      if (!hex && c != ':' && c != '.') return false;
    }
    std::string rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return false;
      portText = rest.substr(1);
      hasPort = true;
    }
  } else {
    // The first colon splits, so an unbracketed "fe80::1" leaves ":1" as its port text and is
    // refused.
    size_t colon = text.find(':');
    parsed.host = text.substr(0, colon);
    if (colon != std::string::npos) {
      portText = text.substr(colon + 1);
      hasPort = true;
    }
    for (char c : parsed.host) {
      if (!IsHostChar(static_cast<unsigned char>(c))) return false;
    }
  }
  if (parsed.host.empty()) return false;
  // "host:" is refused for its empty port text, while "host" keeps the port ServerName starts
  // with.
  if (hasPort && !ParsePort(portText, &parsed.port)) return false;
  *out = parsed;
  return true;
}

std::string BuildRequestUrl(const ServerName& server, const std::string& objectName) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = "http://";
  bool v6 = server.host.find(':') != std::string::npos;
  url += v6 ? "[" + server.host + "]" : server.host;
  url += ":" + std::to_string(server.port);
  if (objectName.empty() || objectName[0] != '/') url += '/';
  for (unsigned char c : objectName) {
    // A space (0x20) becomes "%20"; "%" and "?" pass unchanged, so existing escapes and a query
    // survive, while a raw "#" would start a fragment.
    if (c <= 0x20 || c >= 0x7F || c == '#') {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    } else {
      url += static_cast<char>(c);
    }
  }
  return url;
}

bool ParseHeaderLines(const char* text, size_t length, std::vector<std::string>* lines) {
  size_t size = 0;
  while (size < length && text[size] != '\0') ++size;
  std::vector<std::string> parsed;
  size_t begin = 0;
  while (begin < size) {
    size_t end = begin;
    while (end < size && text[end] != '\n') ++end;
    size_t stop = end;
    if (stop > begin && text[stop - 1] == '\r') --stop;
    std::string line(text + begin, stop - begin);
    begin = end + 1;
    if (line.empty()) continue;
    size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    for (size_t i = 0; i < colon; ++i) {
      if (!IsTokenChar(static_cast<unsigned char>(line[i]))) return false;
    }
    for (size_t i = colon + 1; i < line.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(line[i]);
      // Only the CR directly before the LF was stripped, so one left inside a value fails here.
      if (c < 0x20 && c != '\t') return false;
    }
    parsed.push_back(std::move(line));
  }
  lines->insert(lines->end(), parsed.begin(), parsed.end());
  return true;
}

void MergeHeaderLines(const std::vector<std::string>& added, std::vector<std::string>* headers) {
  for (const auto& line : added) {
    std::string name = HeaderName(line);
    bool replaced = false;
    for (auto& existing : *headers) {
      // Names compare without regard to ASCII case, and the replacement keeps the old line's
      // position; of two added lines with the same name, the later wins.
      if (HeaderName(existing) == name) {
        existing = line;
        replaced = true;
        break;
      }
    }
    if (!replaced) headers->push_back(line);
  }
}

}  // namespace pelliton
