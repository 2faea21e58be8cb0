// The values the design leaves to the implementation, in one record. Each has a built-in
// default, is overridden by the settings file, then by an environment variable, then by the
// command line's overrides.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace pelliton {

struct Settings {
  std::string defaultHost = "www.example.com";    // PELLITON_DEFAULT_HOST
  std::string referenceHost = "www.example.com";  // PELLITON_REFERENCE_HOST
  std::string secondHop = "1.1.1.1";              // PELLITON_SECOND_HOP
  std::string speedHost = "localhost:8080";       // PELLITON_SPEED_HOST: host or host:port
  std::string expertUrl;  // PELLITON_EXPERT_URL; empty means the service's own page
  std::string feedbackAddress = "feedback@pelliton.invalid";  // PELLITON_FEEDBACK
  std::string toolDir;                 // PELLITON_TOOL_DIR; empty means the built-in choice
  std::string urlOpener = "xdg-open";  // PELLITON_URL_OPENER
  int connectTimeoutMs = 5000;         // PELLITON_CONNECT_TIMEOUT_MS
  int lookupTimeoutMs = 5000;          // PELLITON_LOOKUP_TIMEOUT_MS
  int receiveTimeoutMs = 10000;  // PELLITON_RECEIVE_TIMEOUT_MS (idle limit of a receive phase)
  int toolTimeoutMs = 30000;     // PELLITON_TOOL_TIMEOUT_MS
  int probeTimeoutMs = 20000;    // PELLITON_PROBE_TIMEOUT_MS (a socket probe's whole exchange)

  // The expert-help address: the setting, or the speed-test service's help page.
  std::string ExpertHelpUrl() const;
};

// One setting as documented: its key in the settings file and its environment variable.
struct SettingInfo {
  const char* key;
  const char* variable;
};

// Every setting, in the documented order.
std::vector<SettingInfo> AllSettings();

// Whether key is the file key of a setting.
bool IsSettingKey(const std::string& key);

// KEY=VALUE overrides in the order given (the CLI's --set); a later one wins.
using SettingOverrides = std::vector<std::pair<std::string, std::string>>;

// Sets one setting by its file key ("DefaultHost", "ConnectTimeoutMs", ...); false for an
// unknown key. A malformed number leaves the value as it was.
bool ApplySetting(Settings& settings, const std::string& key, const std::string& value);

// Built-in defaults only.
Settings DefaultSettings();

// Applies "key=value" lines of the [Settings] section of an INI file (missing file: no change).
// Unknown keys and malformed numbers are ignored.
void ApplySettingsFile(Settings& settings, const std::string& path);

// Applies the PELLITON_* variables found in env (name -> value).
void ApplyEnvironment(Settings& settings, const std::map<std::string, std::string>& env);

// The process's environment as a map, for ApplyEnvironment.
std::map<std::string, std::string> ProcessEnvironment();

// Defaults, then the user's settings file (PELLITON_SETTINGS_FILE, else
// $XDG_CONFIG_HOME/Ostrel/pelliton-settings.conf, else ~/.config/Ostrel/...), then the
// environment, then overrides.
Settings LoadSettings(const SettingOverrides& overrides = {});

// What decides the tool directory.
struct ToolDirPlaces {
  std::string setting;           // the ToolDir setting; empty means the built-in choice
  std::string executable;        // the running program's path; empty when unknown
  std::string buildToolDir;      // where the build tree puts the tools
  std::string installedToolDir;  // where the configured install puts them
  std::string besideToolDir;     // the tools' folder relative to the program's folder
};

// The setting, else buildToolDir when the executable lies in the build tree (the folder above
// buildToolDir) and buildToolDir exists, else besideToolDir below the executable's folder when
// it exists (an install moved to another prefix), else installedToolDir.
std::string ChooseToolDir(const ToolDirPlaces& places);

// ChooseToolDir for this executable and the configured build and install folders.
std::string ResolveToolDir(const Settings& settings);

}  // namespace pelliton
