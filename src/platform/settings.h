// The values the design leaves to the implementation, in one record. Each has a built-in
// default, is overridden by the system's settings file, then by the user's, then by an
// environment variable, then by the command line's overrides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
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
  // PELLITON_PORTAL_CHECK_URL: an http:// address that answers 204 with no body; empty means
  // the speed-test service's own.
  std::string portalCheckUrl;
  std::string feedbackAddress = "feedback@pelliton.invalid";  // PELLITON_FEEDBACK
  std::string toolDir;                 // PELLITON_TOOL_DIR; empty means the built-in choice
  std::string urlOpener = "xdg-open";  // PELLITON_URL_OPENER
  int connectTimeoutMs = 5000;         // PELLITON_CONNECT_TIMEOUT_MS
  int lookupTimeoutMs = 5000;          // PELLITON_LOOKUP_TIMEOUT_MS
  int receiveTimeoutMs = 10000;  // PELLITON_RECEIVE_TIMEOUT_MS (idle limit of a receive phase)
  int toolTimeoutMs = 30000;     // PELLITON_TOOL_TIMEOUT_MS
  int probeTimeoutMs = 20000;    // PELLITON_PROBE_TIMEOUT_MS (a socket probe's whole exchange)
  // PELLITON_SECOND_HOP_PORT: the TCP port tried at the second hop's address when a ping lost
  // every request
  int secondHopPort = 443;
  // The speed history (platform/history_file.h) and the plan its results are held to.
  int speedHistory = 1;       // PELLITON_SPEED_HISTORY: 1 keeps each measured test, 0 none
  int planDownloadMbit = 0;   // PELLITON_PLAN_DOWNLOAD_MBIT: the plan's download rate; 0 unknown
  int planUploadMbit = 0;     // PELLITON_PLAN_UPLOAD_MBIT: the plan's upload rate; 0 unknown
  int planAlertPercent = 80;  // PELLITON_PLAN_ALERT_PERCENT: a result below this share is poor

  // The expert-help address: the setting, or the speed-test service's help page.
  std::string ExpertHelpUrl() const;
  // The captive-portal check's address: the setting, or the speed-test service's endpoint.
  std::string PortalCheckAddress() const;
};

// The whole numbers a numeric setting takes, both ends included.
struct NumberRange {
  int min;
  int max;
};

// "a whole number from MIN to MAX", as the documentation and the refusals say it.
std::string RangeText(const NumberRange& range);

// One setting as documented: its key in the settings file, its environment variable and, for a
// number, its range.
struct SettingInfo {
  const char* key;
  const char* variable;
  std::optional<NumberRange> range;  // none for a text
};

// Every setting, in the documented order.
std::vector<SettingInfo> AllSettings();

// Whether key is the file key of a setting.
bool IsSettingKey(const std::string& key);

// The value of the setting with that file key, as a settings file would give it; empty for an
// unknown key.
std::string SettingValue(const Settings& settings, const std::string& key);

// KEY=VALUE overrides in the order given (the CLI's --set); a later one wins.
using SettingOverrides = std::vector<std::pair<std::string, std::string>>;

// The most of a settings file that is read; a larger one is refused whole.
inline constexpr size_t kSettingsFileMaxBytes = 64 * 1024;

// A value that a setting refused: a number that is malformed or outside its range. The setting
// keeps the value it had before. Or a settings file refused whole (what is kFileNotRegular or
// kFileTooLarge; source kFile, origin its path, the other fields empty): none of its lines is
// read.
struct SettingRefusal {
  enum class Source { kFile, kEnvironment, kSet };
  enum class What { kValue, kFileNotRegular, kFileTooLarge };
  std::string key;  // the setting's file key
  Source source = Source::kSet;
  std::string origin;  // the settings file's path, or the environment variable's name
  std::string value;   // as given
  NumberRange range{0, 0};
  std::string kept;  // the setting's value after every source has been read
  What what = What::kValue;
};
using SettingRefusals = std::vector<SettingRefusal>;

// Sets one setting by its file key ("DefaultHost", "ConnectTimeoutMs", ...), as --set gives it;
// false for an unknown key. A malformed or out-of-range number leaves the value as it was and is
// added to refused (when given).
bool ApplySetting(Settings& settings, const std::string& key, const std::string& value,
                  SettingRefusals* refused = nullptr);

// Built-in defaults only.
Settings DefaultSettings();

// Applies "key=value" lines of the [Settings] section of an INI file (missing file: no change).
// Unknown keys are ignored; a refused number is added to refused (when given). Only a regular
// file of at most kSettingsFileMaxBytes is read, and /dev/null as an empty one: another (a FIFO, a
// device, a directory, a larger file) changes nothing and is added to refused as a refused file.
void ApplySettingsFile(Settings& settings, const std::string& path,
                       SettingRefusals* refused = nullptr);

// Applies the PELLITON_* variables found in env (name -> value); a refused number is added to
// refused (when given).
void ApplyEnvironment(Settings& settings, const std::map<std::string, std::string>& env,
                      SettingRefusals* refused = nullptr);

// The process's environment as a map, for ApplyEnvironment.
std::map<std::string, std::string> ProcessEnvironment();

// The settings files read, in the order read (a later one wins): the file PELLITON_SETTINGS_FILE
// names, alone, when it is set; else the system's, Ostrel/pelliton-settings.conf in each folder
// of $XDG_CONFIG_DIRS (/etc/xdg when unset or empty), the least important (the last) first, then
// the user's, $XDG_CONFIG_HOME/Ostrel/pelliton-settings.conf, else ~/.config/Ostrel/... A
// folder that is no absolute path is skipped, as the XDG base directory rules say.
std::vector<std::string> SettingsFiles(const std::map<std::string, std::string>& env);

// Defaults, then the SettingsFiles, then the environment, then overrides. Every refused value is
// added to refused (when given), in the order read, with the value its setting kept in the end.
Settings LoadSettings(const SettingOverrides& overrides = {}, SettingRefusals* refused = nullptr);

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
