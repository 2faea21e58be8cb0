// KDE's proxy setting from kioslaverc, an INI-style file KDE's own classes write.
#include <cctype>
#include <fstream>

#include "platform/linux/linux_proxy_sources.h"

namespace pelliton {

namespace {

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// The keys of one group; a key's flags and locale ("httpProxy[$e]") are dropped.
std::map<std::string, std::string> ReadGroup(const std::string& path, const std::string& group) {
  std::map<std::string, std::string> keys;
  std::ifstream in(path);
  if (!in) return keys;
  std::string line;
  bool inGroup = false;
  while (std::getline(in, line)) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#') continue;
    if (t[0] == '[') {
      inGroup = t == "[" + group + "]";
      continue;
    }
    if (!inGroup) continue;
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    std::string key = Trim(t.substr(0, eq));
    size_t bracket = key.find('[');
    if (bracket != std::string::npos) key = Trim(key.substr(0, bracket));
    keys[key] = Trim(t.substr(eq + 1));
  }
  return keys;
}

// Older KDE versions separate host and port with a blank ("http://proxy 8080"): give it the
// colon every other reader expects.
std::string NormalisedServer(const std::string& text) {
  size_t blank = text.find_last_of(' ');
  if (blank == std::string::npos || blank + 1 >= text.size()) return text;
  for (size_t i = blank + 1; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return text;
  }
  return Trim(text.substr(0, blank)) + ":" + text.substr(blank + 1);
}

std::string Variable(const EnvironmentMap& env, const std::string& name) {
  auto it = env.find(name);
  return it == env.end() ? std::string() : it->second;
}

}  // namespace

DesktopProxy ReadKdeProxy(const std::string& kioslavercPath, const EnvironmentMap& env) {
  DesktopProxy result;
  if (kioslavercPath.empty()) return result;
  auto keys = ReadGroup(kioslavercPath, "Proxy Settings");
  auto type = keys.find("ProxyType");
  if (type == keys.end()) return result;
  const std::string httpProxy = keys.count("httpProxy") ? keys["httpProxy"] : "";
  const std::string noProxy = keys.count("NoProxyFor") ? keys["NoProxyFor"] : "";
  if (type->second == "1") {
    result.mode = DesktopProxy::Mode::Manual;
    result.serverText = NormalisedServer(httpProxy);
    result.noProxy = noProxy;
  } else if (type->second == "4") {
    // The values name the variables to read; an unset one means no proxy.
    std::string value = Variable(env, httpProxy);
    if (value.empty()) {
      result.mode = DesktopProxy::Mode::None;
    } else {
      result.mode = DesktopProxy::Mode::Manual;
      result.serverText = value;
      result.noProxy = Variable(env, noProxy);
    }
  } else {
    // 0 is none; 2 (a script) and 3 (discovery) are automatic, which we do not evaluate.
    result.mode = DesktopProxy::Mode::None;
  }
  return result;
}

}  // namespace pelliton
