// The user's HTTP proxy as the troubleshooter weighs it: one of five outcomes, and for a
// configured proxy its server text split into host and port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pelliton {

class ProxyConfigSource;

enum ProxyState {
  PROXY_NOT_READ,           // no proxy configuration found anywhere
  PROXY_DISABLED,           // a configuration says no proxy
  PROXY_SERVER_UNREADABLE,  // a proxy is on, but its server cannot be read
  PROXY_INVALID,            // the server text's port part gives 0
  PROXY_VALID,              // the server text's port part gives another number
};

// Server texts longer than this cannot be read, as with the stored value's 256-byte buffer.
inline constexpr size_t PROXY_SERVER_TEXT_MAX = 255;

struct ProxySettings {
  ProxyState proxyState = PROXY_NOT_READ;
  std::string serverText;  // as stored; set for PROXY_INVALID and PROXY_VALID
  std::string proxyHost;   // host part of serverText; set for PROXY_VALID
  int32_t proxyPort = 0;   // port part; 0 for PROXY_INVALID, never 0 for PROXY_VALID
  // A user name and password for the proxy: the desktop's own, else the server text's user
  // information (percent-decoded). Set for PROXY_VALID only.
  bool hasCredentials = false;
  std::string user;
  std::string password;
  // Where the setting was read ("gnome", "kde", "environment"; empty when not known), the
  // environment variable that held it, and the hosts it sends past the proxy.
  std::string origin;
  std::string variable;
  std::string exceptions;
};

// Reads the configuration afresh and classifies it.
ProxySettings ReadProxySettings(ProxyConfigSource& source);

struct ProxyServerParts {
  std::string host;
  int32_t port = 80;
};

// "host:port" texts split at the last colon after the first character (no colon: port 80;
// the port is the leading number after it, 0 when there is none). A text with '/' or '@' is
// taken as a URL: scheme, user information and path are dropped, port 80 when none is given.
ProxyServerParts SplitProxyServer(const std::string& text);

// The server text fit to be shown: a password in its user information becomes "***".
std::string MaskProxyPassword(const std::string& text);

// The Proxy-Authorization value for the settings' credentials: "Basic " and the Base64 of
// "user:password". Empty when there are none.
std::string ProxyAuthorization(const ProxySettings& settings);

}  // namespace pelliton
