// The user's HTTP proxy configuration, in place of the platform's Internet settings. One module
// serves the proxy reader of the troubleshooter and the speed-test HTTP client alike.
#pragma once

#include <memory>
#include <string>

namespace pelliton {

struct UserProxyConfig {
  enum class Kind {
    NotFound,      // no desktop setting and no environment variable
    Disabled,      // a desktop setting was read and says none (or automatic, not evaluated)
    ManualNoHost,  // the proxy is on but no server text can be read
    Manual,        // the proxy is on; serverText holds it as stored
  };
  Kind kind = Kind::NotFound;
  std::string serverText;  // "host:port", "host" or a URL such as http://user:pw@host:3128/
  std::string noProxy;     // comma-separated exclusions, as the source gives them
  std::string origin;      // where it was read: "gnome", "kde", "environment", ""
  std::string variable;    // for "environment": the variable that held serverText
  // Credentials a desktop keeps beside the server (GNOME's authentication keys); empty when
  // none are set there. A URL's own user information stays in serverText.
  std::string user;
  std::string password;
};

class ProxyConfigSource {
 public:
  virtual ~ProxyConfigSource() = default;
  // Reads afresh on every call; holds nothing open.
  virtual UserProxyConfig Read() = 0;
};

// GNOME (GIO, schema looked up first) or KDE (kioslaverc) when manual, else http_proxy /
// HTTP_PROXY, else Disabled when a desktop setting said none, else NotFound.
std::unique_ptr<ProxyConfigSource> MakeLinuxProxyConfigSource();

}  // namespace pelliton
