#include "platform/settings.h"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>

extern char** environ;

namespace pelliton {

namespace {

bool ParseInt(const std::string& text, int* out) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0) return false;
  *out = value;
  return true;
}

// Sets one field by its file key; false for an unknown key.
bool SetByKey(Settings& s, const std::string& key, const std::string& value) {
  struct TextField {
    const char* key;
    std::string Settings::*field;
  };
  static const TextField kTexts[] = {
      {"DefaultHost", &Settings::defaultHost}, {"ReferenceHost", &Settings::referenceHost},
      {"SecondHop", &Settings::secondHop},     {"SpeedHost", &Settings::speedHost},
      {"ExpertHelpUrl", &Settings::expertUrl}, {"FeedbackAddress", &Settings::feedbackAddress},
      {"ToolDir", &Settings::toolDir},         {"UrlOpener", &Settings::urlOpener},
  };
  struct IntField {
    const char* key;
    int Settings::*field;
  };
  static const IntField kInts[] = {
      {"ConnectTimeoutMs", &Settings::connectTimeoutMs},
      {"LookupTimeoutMs", &Settings::lookupTimeoutMs},
      {"ReceiveTimeoutMs", &Settings::receiveTimeoutMs},
      {"ToolTimeoutMs", &Settings::toolTimeoutMs},
  };
  for (const auto& t : kTexts) {
    if (key == t.key) {
      s.*(t.field) = value;
      return true;
    }
  }
  for (const auto& i : kInts) {
    if (key == i.key) {
      int v;
      if (ParseInt(value, &v)) s.*(i.field) = v;
      return true;
    }
  }
  return false;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

}  // namespace

std::string Settings::ExpertHelpUrl() const {
  if (!expertUrl.empty()) return expertUrl;
  return "http://" + speedHost + "/kestrune/expert.php";
}

bool ApplySetting(Settings& settings, const std::string& key, const std::string& value) {
  return SetByKey(settings, key, value);
}

Settings DefaultSettings() {
  return Settings{};
}

void ApplySettingsFile(Settings& settings, const std::string& path) {
  std::ifstream in(path);
  if (!in) return;
  std::string line;
  bool inSection = false;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[') {
      inSection = (line == "[Settings]");
      continue;
    }
    if (!inSection) continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    SetByKey(settings, Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)));
  }
}

void ApplyEnvironment(Settings& settings, const std::map<std::string, std::string>& env) {
  static const std::pair<const char*, const char*> kVars[] = {
      {"PELLITON_DEFAULT_HOST", "DefaultHost"},
      {"PELLITON_REFERENCE_HOST", "ReferenceHost"},
      {"PELLITON_SECOND_HOP", "SecondHop"},
      {"PELLITON_SPEED_HOST", "SpeedHost"},
      {"PELLITON_EXPERT_URL", "ExpertHelpUrl"},
      {"PELLITON_FEEDBACK", "FeedbackAddress"},
      {"PELLITON_TOOL_DIR", "ToolDir"},
      {"PELLITON_URL_OPENER", "UrlOpener"},
      {"PELLITON_CONNECT_TIMEOUT_MS", "ConnectTimeoutMs"},
      {"PELLITON_LOOKUP_TIMEOUT_MS", "LookupTimeoutMs"},
      {"PELLITON_RECEIVE_TIMEOUT_MS", "ReceiveTimeoutMs"},
      {"PELLITON_TOOL_TIMEOUT_MS", "ToolTimeoutMs"},
  };
  for (const auto& [var, key] : kVars) {
    auto it = env.find(var);
    if (it != env.end()) SetByKey(settings, key, it->second);
  }
}

std::map<std::string, std::string> ProcessEnvironment() {
  std::map<std::string, std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    size_t eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  return env;
}

Settings LoadSettings() {
  Settings s = DefaultSettings();
  auto env = ProcessEnvironment();
  std::string path;
  if (auto it = env.find("PELLITON_SETTINGS_FILE"); it != env.end()) {
    path = it->second;
  } else if (auto x = env.find("XDG_CONFIG_HOME"); x != env.end() && !x->second.empty()) {
    path = x->second + "/Ostrel/pelliton-settings.conf";
  } else if (auto h = env.find("HOME"); h != env.end()) {
    path = h->second + "/.config/Ostrel/pelliton-settings.conf";
  }
  if (!path.empty()) ApplySettingsFile(s, path);
  ApplyEnvironment(s, env);
  return s;
}

std::string ResolveToolDir(const Settings& settings) {
  if (!settings.toolDir.empty()) return settings.toolDir;
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // Run from the build tree: the tools were built beside us.
    auto build = std::filesystem::path(PELLITON_TOOL_DIR_BUILD);
    auto buildRoot = build.parent_path();
    auto rel = self.lexically_relative(buildRoot);
    if (!rel.empty() && rel.native().rfind("..", 0) != 0 && std::filesystem::exists(build, ec)) {
      return build.string();
    }
  }
  return PELLITON_TOOL_DIR_INSTALLED;
}

}  // namespace pelliton
