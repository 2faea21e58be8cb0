#include "platform/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace pelliton {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The variables LoadSettings reads are cleared for one test and put back as they were after it.
class IsolatedEnvironment {
 public:
  IsolatedEnvironment() {
    for (const auto& entry : ProcessEnvironment()) {
      if (Read(entry.first)) saved_.push_back(entry);
    }
    Clear();
  }
  ~IsolatedEnvironment() {
    Clear();
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }
  IsolatedEnvironment(const IsolatedEnvironment&) = delete;
  IsolatedEnvironment& operator=(const IsolatedEnvironment&) = delete;

  void Set(const std::string& name, const std::string& value) const {
    ::setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  static bool Read(const std::string& name) {
    return name.rfind("PELLITON_", 0) == 0 || name == "XDG_CONFIG_HOME" || name == "HOME";
  }
  static void Clear() {
    for (const auto& entry : ProcessEnvironment()) {
      if (Read(entry.first)) ::unsetenv(entry.first.c_str());
    }
  }

  std::vector<std::pair<std::string, std::string>> saved_;
};

// A settings file in dir at name (folders made as needed).
void WriteFile(const TempDir& dir, const std::string& name, const std::string& content) {
  fs::create_directories((fs::path(dir.path()) / name).parent_path());
  dir.WriteFile(name, content);
}

// Every setting as documented: the names are the contract, written out here.
struct Key {
  const char* key;
  const char* variable;
  std::function<std::string(const Settings&)> read;
  const char* sample;  // a valid value unlike the default
};

std::string Number(int n) {
  return std::to_string(n);
}

const std::vector<Key>& Keys() {
  static const std::vector<Key> keys = {
      {"DefaultHost", "PELLITON_DEFAULT_HOST", [](const Settings& s) { return s.defaultHost; },
       "default.test"},
      {"ReferenceHost", "PELLITON_REFERENCE_HOST",
       [](const Settings& s) { return s.referenceHost; }, "reference.test"},
      {"SecondHop", "PELLITON_SECOND_HOP", [](const Settings& s) { return s.secondHop; },
       "10.0.0.9"},
      {"SpeedHost", "PELLITON_SPEED_HOST", [](const Settings& s) { return s.speedHost; },
       "speed.test:8081"},
      {"ExpertHelpUrl", "PELLITON_EXPERT_URL", [](const Settings& s) { return s.expertUrl; },
       "http://help.test/ask?x=y"},
      {"FeedbackAddress", "PELLITON_FEEDBACK", [](const Settings& s) { return s.feedbackAddress; },
       "mail@feedback.test"},
      {"ToolDir", "PELLITON_TOOL_DIR", [](const Settings& s) { return s.toolDir; },
       "/opt/tools.test"},
      {"UrlOpener", "PELLITON_URL_OPENER", [](const Settings& s) { return s.urlOpener; },
       "/usr/bin/true"},
      {"ConnectTimeoutMs", "PELLITON_CONNECT_TIMEOUT_MS",
       [](const Settings& s) { return Number(s.connectTimeoutMs); }, "1500"},
      {"LookupTimeoutMs", "PELLITON_LOOKUP_TIMEOUT_MS",
       [](const Settings& s) { return Number(s.lookupTimeoutMs); }, "2500"},
      {"ReceiveTimeoutMs", "PELLITON_RECEIVE_TIMEOUT_MS",
       [](const Settings& s) { return Number(s.receiveTimeoutMs); }, "0"},
      {"ToolTimeoutMs", "PELLITON_TOOL_TIMEOUT_MS",
       [](const Settings& s) { return Number(s.toolTimeoutMs); }, "250"},
      {"ProbeTimeoutMs", "PELLITON_PROBE_TIMEOUT_MS",
       [](const Settings& s) { return Number(s.probeTimeoutMs); }, "750"},
  };
  return keys;
}

const Key& KeyNamed(const std::string& name) {
  for (const auto& k : Keys()) {
    if (name == k.key) return k;
  }
  throw std::invalid_argument(name);
}

TEST(Settings, TheCodeKnowsExactlyTheDocumentedKeysAndVariables) {
  std::vector<std::pair<std::string, std::string>> code, documented;
  for (const auto& s : AllSettings()) code.emplace_back(s.key, s.variable);
  for (const auto& k : Keys()) documented.emplace_back(k.key, k.variable);
  EXPECT_EQ(code, documented);
  for (const auto& k : Keys()) EXPECT_TRUE(IsSettingKey(k.key)) << k.key;
  EXPECT_FALSE(IsSettingKey("defaulthost"));
  EXPECT_FALSE(IsSettingKey("PELLITON_DEFAULT_HOST"));
  EXPECT_FALSE(IsSettingKey(""));
}

TEST(Settings, Defaults) {
  const Settings s = DefaultSettings();
  const std::vector<std::pair<const char*, std::string>> expected = {
      {"DefaultHost", "www.example.com"},
      {"ReferenceHost", "www.example.com"},
      {"SecondHop", "1.1.1.1"},
      {"SpeedHost", "localhost:8080"},
      {"ExpertHelpUrl", ""},
      {"FeedbackAddress", "feedback@pelliton.invalid"},
      {"ToolDir", ""},
      {"UrlOpener", "xdg-open"},
      {"ConnectTimeoutMs", "5000"},
      {"LookupTimeoutMs", "5000"},
      {"ReceiveTimeoutMs", "10000"},
      {"ToolTimeoutMs", "30000"},
      {"ProbeTimeoutMs", "20000"},
  };
  for (const auto& [key, value] : expected) EXPECT_EQ(KeyNamed(key).read(s), value) << key;
}

// Where a value comes from.
enum class Source { kFile, kEnvironment, kSet };

std::string SourceName(Source s) {
  switch (s) {
    case Source::kFile:
      return "File";
    case Source::kEnvironment:
      return "Environment";
    case Source::kSet:
      return "Set";
  }
  return "?";
}

void PrintTo(Source s, std::ostream* os) {
  *os << SourceName(s);
}

class SettingsSourceTest : public ::testing::TestWithParam<std::tuple<std::string, Source>> {
 protected:
  // LoadSettings with key=value given by source alone.
  Settings LoadWith(Source source, const Key& key, const std::string& value) {
    env_.Set("PELLITON_SETTINGS_FILE", dir_.path() + "/settings.conf");
    SettingOverrides overrides;
    switch (source) {
      case Source::kFile:
        WriteFile(dir_, "settings.conf",
                  std::string("[Settings]\n") + key.key + "=" + value + "\n");
        break;
      case Source::kEnvironment:
        env_.Set(key.variable, value);
        break;
      case Source::kSet:
        overrides.emplace_back(key.key, value);
        break;
    }
    return LoadSettings(overrides);
  }

  IsolatedEnvironment env_;
  TempDir dir_;
};

TEST_P(SettingsSourceTest, SetsItsKeyAndNoOther) {
  const auto& [name, source] = GetParam();
  const Key& key = KeyNamed(name);
  const Settings defaults = DefaultSettings();
  const Settings s = LoadWith(source, key, key.sample);
  ASSERT_NE(key.read(defaults), key.sample);
  EXPECT_EQ(key.read(s), key.sample);
  for (const auto& other : Keys()) {
    if (&other != &key) {
      EXPECT_EQ(other.read(s), other.read(defaults)) << other.key;
    }
  }
}

std::vector<std::string> AllKeyNames() {
  std::vector<std::string> names;
  for (const auto& k : Keys()) names.push_back(k.key);
  return names;
}

std::string RowName(const ::testing::TestParamInfo<std::tuple<std::string, Source>>& info) {
  return std::get<0>(info.param) + SourceName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(EveryKey, SettingsSourceTest,
                         ::testing::Combine(::testing::ValuesIn(AllKeyNames()),
                                            ::testing::Values(Source::kFile, Source::kEnvironment,
                                                              Source::kSet)),
                         RowName);

class NumberSourceTest : public SettingsSourceTest {};

// A number that does not parse as a count leaves the default, from every source.
TEST_P(NumberSourceTest, MalformedNumberKeepsTheDefault) {
  const auto& [name, source] = GetParam();
  const Key& key = KeyNamed(name);
  const Settings defaults = DefaultSettings();
  for (const char* bad : {"-5", "12x", "", "1.5", "99999999999"}) {
    EXPECT_EQ(key.read(LoadWith(source, key, bad)), key.read(defaults)) << "'" << bad << "'";
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryNumber, NumberSourceTest,
    ::testing::Combine(::testing::Values("ConnectTimeoutMs", "LookupTimeoutMs", "ReceiveTimeoutMs",
                                         "ToolTimeoutMs", "ProbeTimeoutMs"),
                       ::testing::Values(Source::kFile, Source::kEnvironment, Source::kSet)),
    RowName);

TEST(Settings, FileReadsOnlyTheSettingsSection) {
  TempDir dir;
  WriteFile(dir, "s.conf",
            "DefaultHost=before-any-section.test\n"
            "[Other]\nDefaultHost=other.test\n"
            "[Settings]\n"
            "  ReferenceHost  =  spaced.test  \r\n"
            "; SecondHop=10.0.0.1\n"
            "# SpeedHost=commented.test\n"
            "no equals sign\n"
            "Unknown=1\n"
            "ExpertHelpUrl=http://help.test/?a=b\n"
            "[settings]\nUrlOpener=lower-case-section\n");
  Settings s = DefaultSettings();
  ApplySettingsFile(s, dir.path() + "/s.conf");
  Settings expected = DefaultSettings();
  expected.referenceHost = "spaced.test";
  expected.expertUrl = "http://help.test/?a=b";
  for (const auto& k : Keys()) EXPECT_EQ(k.read(s), k.read(expected)) << k.key;
}

TEST(Settings, MissingFileChangesNothing) {
  TempDir dir;
  Settings s = DefaultSettings();
  ApplySettingsFile(s, dir.path() + "/absent.conf");
  for (const auto& k : Keys()) EXPECT_EQ(k.read(s), k.read(DefaultSettings())) << k.key;
}

TEST(Settings, UnknownNamesAreIgnored) {
  Settings s = DefaultSettings();
  EXPECT_FALSE(ApplySetting(s, "Bogus", "1"));
  EXPECT_FALSE(ApplySetting(s, "defaulthost", "lower.test"));
  EXPECT_TRUE(ApplySetting(s, "DefaultHost", "exact.test"));
  ApplyEnvironment(s, {{"PELLITON_BOGUS", "1"}, {"DefaultHost", "key-as-variable.test"}});
  EXPECT_EQ(s.defaultHost, "exact.test");
}

// default < file < environment < --set, each layer over the one before.
struct OrderRow {
  bool file, environment, set;
  const char* expected;
};

std::string OrderName(const OrderRow& row) {
  std::string name = std::string(row.file ? "File" : "") + (row.environment ? "Environment" : "") +
                     (row.set ? "Set" : "");
  return name.empty() ? "DefaultOnly" : name;
}

void PrintTo(const OrderRow& row, std::ostream* os) {
  *os << OrderName(row);
}

class SettingsOrderTest : public ::testing::TestWithParam<OrderRow> {};

TEST_P(SettingsOrderTest, LaterSourceWins) {
  const OrderRow& row = GetParam();
  IsolatedEnvironment env;
  TempDir dir;
  WriteFile(dir, "s.conf", row.file ? "[Settings]\nDefaultHost=file.test\n" : "");
  env.Set("PELLITON_SETTINGS_FILE", dir.path() + "/s.conf");
  if (row.environment) env.Set("PELLITON_DEFAULT_HOST", "environment.test");
  SettingOverrides overrides;
  if (row.set) overrides = {{"DefaultHost", "first-set.test"}, {"DefaultHost", "set.test"}};
  EXPECT_EQ(LoadSettings(overrides).defaultHost, row.expected);
}

INSTANTIATE_TEST_SUITE_P(EveryMix, SettingsOrderTest,
                         ::testing::Values(OrderRow{false, false, false, "www.example.com"},
                                           OrderRow{true, false, false, "file.test"},
                                           OrderRow{false, true, false, "environment.test"},
                                           OrderRow{true, true, false, "environment.test"},
                                           OrderRow{false, false, true, "set.test"},
                                           OrderRow{true, false, true, "set.test"},
                                           OrderRow{false, true, true, "set.test"},
                                           OrderRow{true, true, true, "set.test"}),
                         [](const auto& info) { return OrderName(info.param); });

// Which file LoadSettings reads: PELLITON_SETTINGS_FILE, else $XDG_CONFIG_HOME's, else
// ~/.config's. Each candidate names its own host.
struct FileRow {
  const char* name;
  const char* settingsFile;  // nullptr: unset; "named", "absent" or "" otherwise
  const char* xdg;           // nullptr: unset; "xdg" or ""
  bool home;
  const char* expected;
};

void PrintTo(const FileRow& row, std::ostream* os) {
  *os << row.name;
}

class SettingsFileChoiceTest : public ::testing::TestWithParam<FileRow> {};

TEST_P(SettingsFileChoiceTest, ReadsTheChosenFile) {
  const FileRow& row = GetParam();
  IsolatedEnvironment env;
  TempDir dir;
  WriteFile(dir, "named.conf", "[Settings]\nDefaultHost=named.test\n");
  WriteFile(dir, "xdg/Ostrel/pelliton-settings.conf", "[Settings]\nDefaultHost=xdg.test\n");
  WriteFile(dir, "home/.config/Ostrel/pelliton-settings.conf",
            "[Settings]\nDefaultHost=home.test\n");
  if (row.settingsFile != nullptr) {
    const std::string f = row.settingsFile;
    env.Set("PELLITON_SETTINGS_FILE", f.empty() ? "" : dir.path() + "/" + f + ".conf");
  }
  if (row.xdg != nullptr) {
    env.Set("XDG_CONFIG_HOME", *row.xdg ? dir.path() + "/" + row.xdg : "");
  }
  if (row.home) env.Set("HOME", dir.path() + "/home");
  EXPECT_EQ(LoadSettings().defaultHost, row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    EveryPlace, SettingsFileChoiceTest,
    ::testing::Values(FileRow{"NamedFileFirst", "named", "xdg", true, "named.test"},
                      // Named but missing: no other file stands in.
                      FileRow{"NamedButAbsent", "absent", "xdg", true, "www.example.com"},
                      FileRow{"NamedEmptyReadsNone", "", "xdg", true, "www.example.com"},
                      FileRow{"XdgBeforeHome", nullptr, "xdg", true, "xdg.test"},
                      FileRow{"EmptyXdgMeansHome", nullptr, "", true, "home.test"},
                      FileRow{"HomeAlone", nullptr, nullptr, true, "home.test"},
                      FileRow{"NoPlaceAtAll", nullptr, nullptr, false, "www.example.com"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Settings, ExpertUrlDefaultsToTheServicePage) {
  Settings s = DefaultSettings();
  s.speedHost = "speed.test:8080";
  EXPECT_EQ(s.ExpertHelpUrl(), "http://speed.test:8080/kestrune/expert.php");
  s.expertUrl = "http://help.test/";
  EXPECT_EQ(s.ExpertHelpUrl(), "http://help.test/");
}

// The tool directory: the setting, else the build tree's when run from it, else the folder the
// install put beside the program, else the configured install's.
struct ToolDirRow {
  const char* name;
  const char* setting;
  const char* executable;  // "@/" stands for the temporary folder
  bool buildToolsExist;
  bool besideToolsExist;  // @/home/.local/libexec/pelliton, beside @/home/.local/bin
  const char* expected;
};

void PrintTo(const ToolDirRow& row, std::ostream* os) {
  *os << row.name;
}

class ToolDirTest : public ::testing::TestWithParam<ToolDirRow> {};

TEST_P(ToolDirTest, ChoosesAsStated) {
  const ToolDirRow& row = GetParam();
  TempDir dir;
  auto expand = [&](std::string s) {
    if (s.rfind("@/", 0) == 0) s = dir.path() + s.substr(1);
    return s;
  };
  if (row.buildToolsExist) fs::create_directories(dir.path() + "/build/tools");
  if (row.besideToolsExist) fs::create_directories(dir.path() + "/home/.local/libexec/pelliton");
  const std::string chosen =
      ChooseToolDir({row.setting, expand(row.executable), dir.path() + "/build/tools",
                     "/usr/libexec/pelliton", "../libexec/pelliton"});
  EXPECT_EQ(chosen, expand(row.expected));
}

INSTANTIATE_TEST_SUITE_P(
    EveryPlace, ToolDirTest,
    ::testing::Values(
        ToolDirRow{"SettingWins", "/opt/mine", "@/build/src/app/pelliton-cli", true, false,
                   "/opt/mine"},
        ToolDirRow{"SettingWinsOverAnInstall", "/opt/mine", "@/home/.local/bin/pelliton-cli", false,
                   true, "/opt/mine"},
        ToolDirRow{"BuildTree", "", "@/build/src/app/pelliton-cli", true, false, "@/build/tools"},
        ToolDirRow{"BuildRoot", "", "@/build/pelliton", true, false, "@/build/tools"},
        ToolDirRow{"BuildTreeWithoutTools", "", "@/build/src/app/pelliton-cli", false, false,
                   "/usr/libexec/pelliton"},
        ToolDirRow{"Installed", "", "/usr/bin/pelliton-cli", true, false, "/usr/libexec/pelliton"},
        ToolDirRow{"InstalledUnderAnotherPrefix", "", "@/home/.local/bin/pelliton-cli", true, true,
                   "@/home/.local/libexec/pelliton"},
        ToolDirRow{"MovedWithoutItsTools", "", "@/home/.local/bin/pelliton-cli", false, false,
                   "/usr/libexec/pelliton"},
        ToolDirRow{"SiblingOfTheBuildTree", "", "@/build2/src/app/pelliton-cli", true, false,
                   "/usr/libexec/pelliton"},
        ToolDirRow{"UnknownExecutable", "", "", true, true, "/usr/libexec/pelliton"}),
    [](const auto& info) { return std::string(info.param.name); });

// This test program runs from the build tree, beside the tools built for it.
TEST(ToolDir, ResolvedForThisProgramIsTheBuildTreesUnlessSet) {
  Settings s = DefaultSettings();
  EXPECT_EQ(ResolveToolDir(s), PELLITON_BUILD_TOOL_DIR);
  s.toolDir = "/opt/mine";
  EXPECT_EQ(ResolveToolDir(s), "/opt/mine");
}

}  // namespace
}  // namespace pelliton
