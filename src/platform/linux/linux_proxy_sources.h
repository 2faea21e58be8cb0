// The places a Linux desktop keeps the user's HTTP proxy, each read on its own, and the order in
// which the proxy configuration module weighs them.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/proxy_config.h"

namespace pelliton {

using EnvironmentMap = std::map<std::string, std::string>;

// What one desktop's setting says.
struct DesktopProxy {
  enum class Mode {
    NotRead,  // no setting of this desktop found (no schema, no file, no proxy type)
    None,     // the setting says no proxy, or automatic (which we do not evaluate)
    Manual,   // a manual proxy; serverText may be empty when no host is set
  };
  Mode mode = Mode::NotRead;
  std::string serverText;  // "host:port" or a URL, as the desktop gives it
  std::string noProxy;     // comma-separated exclusions
  std::string user;        // the proxy's user name where the desktop keeps one apart
  std::string password;
};

// Where the GNOME reader looks; empty fields mean the system's own.
struct GnomeProxyOptions {
  std::string schemaDir;    // a directory of compiled schemas instead of the installed ones
  std::string keyfilePath;  // a GSettings key file instead of the user's settings database
};

// GSettings org.gnome.system.proxy (mode, ignore-hosts) and its child http (host, port, and the
// user name and password when use-authentication is on). The schema is looked up first: a
// missing one gives NotRead instead of aborting the process.
DesktopProxy ReadGnomeProxy(const GnomeProxyOptions& options);

// The [Proxy Settings] group of a kioslaverc file: ProxyType 0 none, 1 manual, 2 and 3
// automatic, 4 from the environment variables that httpProxy and NoProxyFor name.
DesktopProxy ReadKdeProxy(const std::string& kioslavercPath, const EnvironmentMap& env);

// The desktop named by XDG_CURRENT_DESKTOP, if it is one we read.
enum class DesktopKind { Other, Gnome, Kde };
DesktopKind DesktopFromEnvironment(const EnvironmentMap& env);

// $XDG_CONFIG_HOME/kioslaverc, or ~/.config/kioslaverc; empty when neither can be named.
std::string KioslavercPath(const EnvironmentMap& env);

// The desktop's setting when it is manual; else http_proxy (then HTTP_PROXY); else Disabled
// when the desktop's setting was read; else NotFound.
UserProxyConfig CombineProxyConfig(const DesktopProxy& desktop, const std::string& desktopName,
                                   const EnvironmentMap& env);

// Everything the Linux module reads, replaceable for tests.
struct LinuxProxyOptions {
  GnomeProxyOptions gnome;
  // The environment to read; when absent the process's own, read afresh on every call.
  std::unique_ptr<EnvironmentMap> environment;
};

std::unique_ptr<ProxyConfigSource> MakeLinuxProxyConfigSource(LinuxProxyOptions options);

}  // namespace pelliton
