#include "diagnose/proxy_settings.h"

#include <boost/archive/iterators/base64_from_binary.hpp>
#include <boost/archive/iterators/transform_width.hpp>
#include <cctype>
#include <climits>

#include "platform/proxy_config.h"

namespace pelliton {

namespace {

// The number that begins the text: blanks skipped, one sign, decimal digits up to the first
// other character; 0 when no digit comes. Values beyond 32 bits stop at the nearest limit.
int32_t LeadingNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<int32_t>(value);
}

// The plain "host:port" split: the last colon that is not the first character.
ProxyServerParts SplitHostPort(const std::string& text) {
  ProxyServerParts parts;
  size_t colon = text.size() > 1 ? text.find_last_of(':') : std::string::npos;
  if (colon == 0) colon = std::string::npos;
  if (colon == std::string::npos) {
    parts.host = text;
    parts.port = 80;
  } else {
    parts.host = text.substr(0, colon);
    parts.port = LeadingNumber(text.substr(colon + 1));
  }
  return parts;
}

bool LooksLikeUrl(const std::string& text) {
  return text.find('/') != std::string::npos || text.find('@') != std::string::npos;
}

// A URL's pieces around its authority: [prefix][userinfo@]hostport[rest].
struct UrlPieces {
  std::string prefix;    // "scheme://" or "//", possibly empty
  std::string userinfo;  // without the '@'; empty when none
  bool hasUserinfo = false;
  std::string hostPort;  // "host", "host:port", "[v6]:port"
  std::string rest;      // path, query and fragment
};

UrlPieces ParseUrl(const std::string& text) {
  UrlPieces u;
  size_t start = 0;
  size_t scheme = text.find("://");
  if (scheme != std::string::npos && text.find('/') > scheme) {
    start = scheme + 3;
  } else if (text.compare(0, 2, "//") == 0) {
    start = 2;
  }
  u.prefix = text.substr(0, start);
  size_t end = text.find_first_of("/?#", start);
  if (end == std::string::npos) end = text.size();
  std::string authority = text.substr(start, end - start);
  u.rest = text.substr(end);
  size_t at = authority.find_last_of('@');
  if (at != std::string::npos) {
    u.hasUserinfo = true;
    u.userinfo = authority.substr(0, at);
    authority = authority.substr(at + 1);
  }
  u.hostPort = authority;
  return u;
}

// %XX escapes as the bytes they stand for; a '%' without two hex digits stays as it is.
std::string PercentDecoded(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string Base64(const std::string& bytes) {
  using namespace boost::archive::iterators;
  using Encoder = base64_from_binary<transform_width<std::string::const_iterator, 6, 8>>;
  std::string encoded(Encoder(bytes.begin()), Encoder(bytes.end()));
  encoded.append((3 - bytes.size() % 3) % 3, '=');
  return encoded;
}

}  // namespace

ProxyServerParts SplitProxyServer(const std::string& text) {
  if (!LooksLikeUrl(text)) return SplitHostPort(text);
  const std::string hostPort = ParseUrl(text).hostPort;
  ProxyServerParts parts;
  if (!hostPort.empty() && hostPort[0] == '[') {
    // A bracketed IPv6 literal: the colons inside are not separators.
    size_t close = hostPort.find(']');
    if (close == std::string::npos) {
      parts.host = hostPort;
      return parts;
    }
    parts.host = hostPort.substr(1, close - 1);
    std::string after = hostPort.substr(close + 1);
    parts.port = after.empty() ? 80 : (after[0] == ':' ? LeadingNumber(after.substr(1)) : 0);
    return parts;
  }
  size_t colon = hostPort.find_last_of(':');
  if (colon == std::string::npos) {
    parts.host = hostPort;
    return parts;
  }
  parts.host = hostPort.substr(0, colon);
  parts.port = LeadingNumber(hostPort.substr(colon + 1));
  return parts;
}

std::string MaskProxyPassword(const std::string& text) {
  if (!LooksLikeUrl(text)) return text;
  UrlPieces u = ParseUrl(text);
  if (!u.hasUserinfo) return text;
  size_t colon = u.userinfo.find(':');
  if (colon == std::string::npos) return text;
  return u.prefix + u.userinfo.substr(0, colon) + ":***@" + u.hostPort + u.rest;
}

std::string ProxyAuthorization(const ProxySettings& settings) {
  if (!settings.hasCredentials) return {};
  return "Basic " + Base64(settings.user + ":" + settings.password);
}

ProxySettings ReadProxySettings(ProxyConfigSource& source) {
  ProxySettings settings;
  UserProxyConfig config = source.Read();
  switch (config.kind) {
    case UserProxyConfig::Kind::NotFound:
      settings.proxyState = PROXY_NOT_READ;
      return settings;
    case UserProxyConfig::Kind::Disabled:
      settings.proxyState = PROXY_DISABLED;
      return settings;
    case UserProxyConfig::Kind::ManualNoHost:
      settings.proxyState = PROXY_SERVER_UNREADABLE;
      return settings;
    case UserProxyConfig::Kind::Manual:
      break;
  }
  if (config.serverText.size() > PROXY_SERVER_TEXT_MAX) {
    settings.proxyState = PROXY_SERVER_UNREADABLE;
    return settings;
  }
  settings.serverText = config.serverText;
  settings.origin = config.origin;
  settings.variable = config.variable;
  settings.exceptions = config.noProxy;
  ProxyServerParts parts = SplitProxyServer(config.serverText);
  settings.proxyPort = parts.port;
  if (parts.port == 0) {
    settings.proxyState = PROXY_INVALID;
  } else {
    settings.proxyState = PROXY_VALID;
    settings.proxyHost = parts.host;
    if (!config.user.empty()) {
      settings.hasCredentials = true;
      settings.user = config.user;
      settings.password = config.password;
    } else if (LooksLikeUrl(config.serverText)) {
      const UrlPieces u = ParseUrl(config.serverText);
      const size_t colon = u.userinfo.find(':');
      if (u.hasUserinfo && !u.userinfo.empty()) {
        settings.hasCredentials = true;
        settings.user = PercentDecoded(u.userinfo.substr(0, colon));
        if (colon != std::string::npos)
          settings.password = PercentDecoded(u.userinfo.substr(colon + 1));
      }
    }
  }
  return settings;
}

}  // namespace pelliton
