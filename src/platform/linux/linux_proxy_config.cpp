// The user's proxy configuration: the desktop's manual setting, else the environment, else the
// desktop's "none".
#include <cctype>

#include "platform/linux/linux_proxy_sources.h"
#include "platform/settings.h"

namespace pelliton {

namespace {

std::string Lookup(const EnvironmentMap& env, const char* name) {
  auto it = env.find(name);
  return it == env.end() ? std::string() : it->second;
}

// The first non-empty variable of the two spellings, lowercase first as libcurl reads them.
std::string FirstOf(const EnvironmentMap& env, const char* lower, const char* upper) {
  std::string v = Lookup(env, lower);
  return v.empty() ? Lookup(env, upper) : v;
}

std::string Lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

class LinuxProxyConfigSource final : public ProxyConfigSource {
 public:
  explicit LinuxProxyConfigSource(LinuxProxyOptions options) : options_(std::move(options)) {}

  UserProxyConfig Read() override {
    EnvironmentMap env = options_.environment ? *options_.environment : ProcessEnvironment();
    DesktopProxy desktop;
    std::string name;
    switch (DesktopFromEnvironment(env)) {
      case DesktopKind::Gnome:
        desktop = ReadGnomeProxy(options_.gnome);
        name = "gnome";
        break;
      case DesktopKind::Kde:
        desktop = ReadKdeProxy(KioslavercPath(env), env);
        name = "kde";
        break;
      case DesktopKind::Other:
        break;
    }
    return CombineProxyConfig(desktop, name, env);
  }

 private:
  LinuxProxyOptions options_;
};

}  // namespace

DesktopKind DesktopFromEnvironment(const EnvironmentMap& env) {
  // A colon-separated list, most specific first ("ubuntu:GNOME").
  std::string list = Lowered(Lookup(env, "XDG_CURRENT_DESKTOP"));
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(start, end - start);
    if (item == "gnome" || item == "unity" || item == "cinnamon" || item == "budgie" ||
        item == "budgie-desktop" || item == "gnome-classic" || item == "gnome-flashback") {
      return DesktopKind::Gnome;
    }
    if (item == "kde") return DesktopKind::Kde;
    start = end + 1;
  }
  return DesktopKind::Other;
}

std::string KioslavercPath(const EnvironmentMap& env) {
  std::string base = Lookup(env, "XDG_CONFIG_HOME");
  if (base.empty() || base[0] != '/') {
    std::string home = Lookup(env, "HOME");
    if (home.empty()) return {};
    base = home + "/.config";
  }
  return base + "/kioslaverc";
}

UserProxyConfig CombineProxyConfig(const DesktopProxy& desktop, const std::string& desktopName,
                                   const EnvironmentMap& env) {
  UserProxyConfig config;
  if (desktop.mode == DesktopProxy::Mode::Manual) {
    config.kind = desktop.serverText.empty() ? UserProxyConfig::Kind::ManualNoHost
                                             : UserProxyConfig::Kind::Manual;
    config.serverText = desktop.serverText;
    config.noProxy = desktop.noProxy;
    config.origin = desktopName;
    config.user = desktop.user;
    config.password = desktop.password;
    return config;
  }
  std::string fromEnv = FirstOf(env, "http_proxy", "HTTP_PROXY");
  if (!fromEnv.empty()) {
    config.kind = UserProxyConfig::Kind::Manual;
    config.serverText = fromEnv;
    config.noProxy = FirstOf(env, "no_proxy", "NO_PROXY");
    config.origin = "environment";
    config.variable = Lookup(env, "http_proxy").empty() ? "HTTP_PROXY" : "http_proxy";
    return config;
  }
  if (desktop.mode == DesktopProxy::Mode::None) {
    config.kind = UserProxyConfig::Kind::Disabled;
    config.origin = desktopName;
  }
  return config;
}

std::unique_ptr<ProxyConfigSource> MakeLinuxProxyConfigSource(LinuxProxyOptions options) {
  return std::make_unique<LinuxProxyConfigSource>(std::move(options));
}

std::unique_ptr<ProxyConfigSource> MakeLinuxProxyConfigSource() {
  return MakeLinuxProxyConfigSource(LinuxProxyOptions{});
}

}  // namespace pelliton
