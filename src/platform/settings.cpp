#include "platform/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "protocol/speed_protocol.h"

extern char** environ;

namespace pelliton {

namespace {

// A decimal number within range, nothing else (no plus sign, blank or fraction).
bool ParseInt(const std::string& text, const NumberRange& range, int* out) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  if (value < range.min || value > range.max) return false;
  *out = value;
  return true;
}

// Below a tenth of a second no exchange with a name server or a web server can be told from
// one that failed; ten minutes is longer than anyone waits for a verdict.
constexpr NumberRange kNetworkLimit{100, 600000};
// The ping tool's own longest run (four requests, a second each) must fit, or its summary is
// cut off and read as loss.
constexpr NumberRange kToolLimit{5000, 600000};
constexpr NumberRange kTcpPort{1, 65535};
// The speed history's settings. A plan's rate in whole Mbit/s up to 100 Gbit/s, 0 for none.
constexpr NumberRange kSwitch{0, 1};
constexpr NumberRange kPlanRate{0, 100000};
constexpr NumberRange kPercent{1, 100};

// Every setting once: its file key, its environment variable, its range when it is a number,
// and its field, a text or a number.
struct SettingEntry {
  SettingInfo info;
  std::string Settings::*text;
  int Settings::*number;
};

const SettingEntry kSettings[] = {
    {{"DefaultHost", "PELLITON_DEFAULT_HOST", {}}, &Settings::defaultHost, nullptr},
    {{"ReferenceHost", "PELLITON_REFERENCE_HOST", {}}, &Settings::referenceHost, nullptr},
    {{"SecondHop", "PELLITON_SECOND_HOP", {}}, &Settings::secondHop, nullptr},
    {{"SpeedHost", "PELLITON_SPEED_HOST", {}}, &Settings::speedHost, nullptr},
    {{"ExpertHelpUrl", "PELLITON_EXPERT_URL", {}}, &Settings::expertUrl, nullptr},
    {{"PortalCheckUrl", "PELLITON_PORTAL_CHECK_URL", {}}, &Settings::portalCheckUrl, nullptr},
    {{"FeedbackAddress", "PELLITON_FEEDBACK", {}}, &Settings::feedbackAddress, nullptr},
    {{"ToolDir", "PELLITON_TOOL_DIR", {}}, &Settings::toolDir, nullptr},
    {{"UrlOpener", "PELLITON_URL_OPENER", {}}, &Settings::urlOpener, nullptr},
    {{"ConnectTimeoutMs", "PELLITON_CONNECT_TIMEOUT_MS", kNetworkLimit},
     nullptr,
     &Settings::connectTimeoutMs},
    {{"LookupTimeoutMs", "PELLITON_LOOKUP_TIMEOUT_MS", kNetworkLimit},
     nullptr,
     &Settings::lookupTimeoutMs},
    {{"ReceiveTimeoutMs", "PELLITON_RECEIVE_TIMEOUT_MS", kNetworkLimit},
     nullptr,
     &Settings::receiveTimeoutMs},
    {{"ToolTimeoutMs", "PELLITON_TOOL_TIMEOUT_MS", kToolLimit}, nullptr, &Settings::toolTimeoutMs},
    {{"ProbeTimeoutMs", "PELLITON_PROBE_TIMEOUT_MS", kNetworkLimit},
     nullptr,
     &Settings::probeTimeoutMs},
    {{"SecondHopPort", "PELLITON_SECOND_HOP_PORT", kTcpPort}, nullptr, &Settings::secondHopPort},
    {{"SpeedHistory", "PELLITON_SPEED_HISTORY", kSwitch}, nullptr, &Settings::speedHistory},
    {{"PlanDownloadMbit", "PELLITON_PLAN_DOWNLOAD_MBIT", kPlanRate},
     nullptr,
     &Settings::planDownloadMbit},
    {{"PlanUploadMbit", "PELLITON_PLAN_UPLOAD_MBIT", kPlanRate},
     nullptr,
     &Settings::planUploadMbit},
    {{"PlanAlertPercent", "PELLITON_PLAN_ALERT_PERCENT", kPercent},
     nullptr,
     &Settings::planAlertPercent},
};

const SettingEntry* FindEntry(const std::string& key) {
  for (const auto& e : kSettings) {
    if (key == e.info.key) return &e;
  }
  return nullptr;
}

std::string ValueOf(const Settings& s, const SettingEntry& e) {
  return e.text != nullptr ? s.*(e.text) : std::to_string(s.*(e.number));
}

// Where a value comes from, for a refusal.
struct Origin {
  SettingRefusal::Source source;
  std::string name;  // the file's path or the variable's name
};

void SetEntry(Settings& s, const SettingEntry& e, const std::string& value, const Origin& origin,
              SettingRefusals* refused) {
  if (e.text != nullptr) {
    s.*(e.text) = value;
  } else if (int v; ParseInt(value, *e.info.range, &v)) {
    s.*(e.number) = v;
  } else if (refused != nullptr) {
    refused->push_back(
        {e.info.key, origin.source, origin.name, value, *e.info.range, ValueOf(s, e)});
  }
}

// Sets one field by its file key; false for an unknown key.
bool SetByKey(Settings& s, const std::string& key, const std::string& value, const Origin& origin,
              SettingRefusals* refused) {
  const SettingEntry* e = FindEntry(key);
  if (e == nullptr) return false;
  SetEntry(s, *e, value, origin, refused);
  return true;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

bool IsNullDevice(const struct stat& st) {
  return S_ISCHR(st.st_mode) && major(st.st_rdev) == 1 && minor(st.st_rdev) == 3;
}

// The settings file's text: none for a file that cannot be opened (a missing one), What for a
// file refused whole. Opened without blocking, so a FIFO cannot hold the start, and read no
// further than the bound, so a device cannot fill memory.
std::optional<std::string> ReadSettingsText(const std::string& path, SettingRefusal::What* what) {
  *what = SettingRefusal::What::kValue;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::string text;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    *what = SettingRefusal::What::kFileNotRegular;
  } else if (IsNullDevice(st)) {
    // "/dev/null" is how a user or a script says "no settings file": it reads as an empty one.
  } else if (!S_ISREG(st.st_mode)) {
    *what = SettingRefusal::What::kFileNotRegular;
  } else if (static_cast<unsigned long long>(st.st_size) > kSettingsFileMaxBytes) {
    *what = SettingRefusal::What::kFileTooLarge;
  } else {
    // One byte past the bound tells a file that grew since fstat.
    text.resize(kSettingsFileMaxBytes + 1);
    size_t got = 0;
    while (got < text.size()) {
      const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    text.resize(got);
    if (got > kSettingsFileMaxBytes) *what = SettingRefusal::What::kFileTooLarge;
  }
  ::close(fd);
  if (*what != SettingRefusal::What::kValue) return std::nullopt;
  return text;
}

}  // namespace

std::string Settings::ExpertHelpUrl() const {
  if (!expertUrl.empty()) return expertUrl;
  return speed_protocol::ServiceAddress(speedHost, speed_protocol::kExpertPath);
}

std::string Settings::PortalCheckAddress() const {
  if (!portalCheckUrl.empty()) return portalCheckUrl;
  return speed_protocol::ServiceAddress(speedHost, speed_protocol::kPortalCheckPath);
}

std::string RangeText(const NumberRange& range) {
  return "a whole number from " + std::to_string(range.min) + " to " + std::to_string(range.max);
}

std::vector<SettingInfo> AllSettings() {
  std::vector<SettingInfo> all;
  for (const auto& e : kSettings) all.push_back(e.info);
  return all;
}

bool IsSettingKey(const std::string& key) {
  return FindEntry(key) != nullptr;
}

std::string SettingValue(const Settings& settings, const std::string& key) {
  const SettingEntry* e = FindEntry(key);
  return e != nullptr ? ValueOf(settings, *e) : std::string();
}

bool ApplySetting(Settings& settings, const std::string& key, const std::string& value,
                  SettingRefusals* refused) {
  return SetByKey(settings, key, value, {SettingRefusal::Source::kSet, ""}, refused);
}

Settings DefaultSettings() {
  return Settings{};
}

void ApplySettingsFile(Settings& settings, const std::string& path, SettingRefusals* refused) {
  SettingRefusal::What what = SettingRefusal::What::kValue;
  const std::optional<std::string> text = ReadSettingsText(path, &what);
  if (!text) {
    if (what != SettingRefusal::What::kValue && refused != nullptr) {
      SettingRefusal refusal;
      refusal.source = SettingRefusal::Source::kFile;
      refusal.origin = path;
      refusal.what = what;
      refused->push_back(std::move(refusal));
    }
    return;
  }
  std::istringstream in(*text);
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
    SetByKey(settings, Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)),
             {SettingRefusal::Source::kFile, path}, refused);
  }
}

void ApplyEnvironment(Settings& settings, const std::map<std::string, std::string>& env,
                      SettingRefusals* refused) {
  for (const auto& e : kSettings) {
    auto it = env.find(e.info.variable);
    if (it != env.end()) {
      SetEntry(settings, e, it->second, {SettingRefusal::Source::kEnvironment, e.info.variable},
               refused);
    }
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

std::vector<std::string> SettingsFiles(const std::map<std::string, std::string>& env) {
  constexpr char kFile[] = "/Ostrel/pelliton-settings.conf";
  const auto value = [&env](const char* name) -> const std::string* {
    auto it = env.find(name);
    return it != env.end() ? &it->second : nullptr;
  };
  if (const std::string* named = value("PELLITON_SETTINGS_FILE")) {
    if (named->empty()) return {};
    return {*named};
  }
  std::vector<std::string> files;
  const std::string* dirs = value("XDG_CONFIG_DIRS");
  std::vector<std::string> systemDirs;
  std::istringstream list(dirs != nullptr && !dirs->empty() ? *dirs : "/etc/xdg");
  for (std::string dir; std::getline(list, dir, ':');) {
    if (!dir.empty() && dir.front() == '/') systemDirs.push_back(dir);
  }
  for (auto it = systemDirs.rbegin(); it != systemDirs.rend(); ++it) files.push_back(*it + kFile);
  if (const std::string* x = value("XDG_CONFIG_HOME"); x != nullptr && !x->empty()) {
    files.push_back(*x + kFile);
  } else if (const std::string* home = value("HOME")) {
    files.push_back(*home + "/.config" + kFile);
  }
  return files;
}

Settings LoadSettings(const SettingOverrides& overrides, SettingRefusals* refused) {
  Settings s = DefaultSettings();
  auto env = ProcessEnvironment();
  const size_t before = refused != nullptr ? refused->size() : 0;
  for (const std::string& path : SettingsFiles(env)) ApplySettingsFile(s, path, refused);
  ApplyEnvironment(s, env, refused);
  for (const auto& [key, value] : overrides) ApplySetting(s, key, value, refused);
  if (refused != nullptr) {
    for (size_t i = before; i < refused->size(); ++i) {
      if ((*refused)[i].what == SettingRefusal::What::kValue) {
        (*refused)[i].kept = SettingValue(s, (*refused)[i].key);
      }
    }
  }
  return s;
}

std::string ChooseToolDir(const ToolDirPlaces& places) {
  if (!places.setting.empty()) return places.setting;
  if (!places.executable.empty()) {
    // Run from the build tree: the tools were built beside us.
    auto build = std::filesystem::path(places.buildToolDir);
    auto rel = std::filesystem::path(places.executable).lexically_relative(build.parent_path());
    std::error_code ec;
    if (!rel.empty() && rel.native().rfind("..", 0) != 0 && std::filesystem::exists(build, ec)) {
      return build.string();
    }
    // Installed under any prefix: the tools lie where the install put them, relative to us.
    if (!places.besideToolDir.empty()) {
      auto beside = (std::filesystem::path(places.executable).parent_path() / places.besideToolDir)
                        .lexically_normal();
      if (std::filesystem::is_directory(beside, ec)) return beside.string();
    }
  }
  return places.installedToolDir;
}

std::string ResolveToolDir(const Settings& settings) {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ChooseToolDir({settings.toolDir, ec ? std::string() : self.string(),
                        PELLITON_TOOL_DIR_BUILD, PELLITON_TOOL_DIR_INSTALLED,
                        PELLITON_TOOL_DIR_BESIDE});
}

}  // namespace pelliton
