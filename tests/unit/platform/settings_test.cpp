#include "platform/settings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <sstream>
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
// The system's folders name one that cannot exist, so that no test reads the machine's /etc.
class IsolatedEnvironment {
 public:
  IsolatedEnvironment() {
    for (const auto& entry : ProcessEnvironment()) {
      if (Read(entry.first)) saved_.push_back(entry);
    }
    Clear();
    Set("XDG_CONFIG_DIRS", "/dev/null/none");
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
    return name.rfind("PELLITON_", 0) == 0 || name == "XDG_CONFIG_HOME" ||
           name == "XDG_CONFIG_DIRS" || name == "HOME";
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

// Every setting as documented: the names and the ranges are the contract, written out here.
struct Key {
  const char* key;
  const char* variable;
  std::function<std::string(const Settings&)> read;
  const char* sample;                // a valid value unlike the default
  std::optional<NumberRange> range;  // the values a number takes; none for a text
};

std::string Number(int n) {
  return std::to_string(n);
}

const std::vector<Key>& Keys() {
  static const std::vector<Key> keys = {
      {"DefaultHost",
       "PELLITON_DEFAULT_HOST",
       [](const Settings& s) { return s.defaultHost; },
       "default.test",
       {}},
      {"ReferenceHost",
       "PELLITON_REFERENCE_HOST",
       [](const Settings& s) { return s.referenceHost; },
       "reference.test",
       {}},
      {"SecondHop",
       "PELLITON_SECOND_HOP",
       [](const Settings& s) { return s.secondHop; },
       "10.0.0.9",
       {}},
      {"SpeedHost",
       "PELLITON_SPEED_HOST",
       [](const Settings& s) { return s.speedHost; },
       "speed.test:8081",
       {}},
      {"ExpertHelpUrl",
       "PELLITON_EXPERT_URL",
       [](const Settings& s) { return s.expertUrl; },
       "http://help.test/ask?x=y",
       {}},
      {"PortalCheckUrl",
       "PELLITON_PORTAL_CHECK_URL",
       [](const Settings& s) { return s.portalCheckUrl; },
       "http://check.test/204",
       {}},
      {"FeedbackAddress",
       "PELLITON_FEEDBACK",
       [](const Settings& s) { return s.feedbackAddress; },
       "mail@feedback.test",
       {}},
      {"ToolDir",
       "PELLITON_TOOL_DIR",
       [](const Settings& s) { return s.toolDir; },
       "/opt/tools.test",
       {}},
      {"UrlOpener",
       "PELLITON_URL_OPENER",
       [](const Settings& s) { return s.urlOpener; },
       "/usr/bin/true",
       {}},
      {"ConnectTimeoutMs", "PELLITON_CONNECT_TIMEOUT_MS",
       [](const Settings& s) { return Number(s.connectTimeoutMs); }, "1500",
       NumberRange{100, 600000}},
      {"LookupTimeoutMs", "PELLITON_LOOKUP_TIMEOUT_MS",
       [](const Settings& s) { return Number(s.lookupTimeoutMs); }, "2500",
       NumberRange{100, 600000}},
      {"ReceiveTimeoutMs", "PELLITON_RECEIVE_TIMEOUT_MS",
       [](const Settings& s) { return Number(s.receiveTimeoutMs); }, "750",
       NumberRange{100, 600000}},
      {"ToolTimeoutMs", "PELLITON_TOOL_TIMEOUT_MS",
       [](const Settings& s) { return Number(s.toolTimeoutMs); }, "7500",
       NumberRange{5000, 600000}},
      {"ProbeTimeoutMs", "PELLITON_PROBE_TIMEOUT_MS",
       [](const Settings& s) { return Number(s.probeTimeoutMs); }, "750", NumberRange{100, 600000}},
      {"SecondHopPort", "PELLITON_SECOND_HOP_PORT",
       [](const Settings& s) { return Number(s.secondHopPort); }, "8443", NumberRange{1, 65535}},
      {"SpeedHistory", "PELLITON_SPEED_HISTORY",
       [](const Settings& s) { return Number(s.speedHistory); }, "0", NumberRange{0, 1}},
      {"PlanDownloadMbit", "PELLITON_PLAN_DOWNLOAD_MBIT",
       [](const Settings& s) { return Number(s.planDownloadMbit); }, "250", NumberRange{0, 100000}},
      {"PlanUploadMbit", "PELLITON_PLAN_UPLOAD_MBIT",
       [](const Settings& s) { return Number(s.planUploadMbit); }, "40", NumberRange{0, 100000}},
      {"PlanAlertPercent", "PELLITON_PLAN_ALERT_PERCENT",
       [](const Settings& s) { return Number(s.planAlertPercent); }, "70", NumberRange{1, 100}},
  };
  return keys;
}

// A range as text, "" for none, so that a difference prints readably.
std::string RangeOf(const std::optional<NumberRange>& range) {
  return range ? Number(range->min) + " to " + Number(range->max) : "";
}

const Key& KeyNamed(const std::string& name) {
  for (const auto& k : Keys()) {
    if (name == k.key) return k;
  }
  throw std::invalid_argument(name);
}

TEST(Settings, TheCodeKnowsExactlyTheDocumentedKeysAndVariables) {
  std::vector<std::tuple<std::string, std::string, std::string>> code, documented;
  for (const auto& s : AllSettings()) code.emplace_back(s.key, s.variable, RangeOf(s.range));
  for (const auto& k : Keys()) documented.emplace_back(k.key, k.variable, RangeOf(k.range));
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
      {"PortalCheckUrl", ""},
      {"FeedbackAddress", "feedback@pelliton.invalid"},
      {"ToolDir", ""},
      {"UrlOpener", "xdg-open"},
      {"ConnectTimeoutMs", "5000"},
      {"LookupTimeoutMs", "5000"},
      {"ReceiveTimeoutMs", "10000"},
      {"ToolTimeoutMs", "30000"},
      {"ProbeTimeoutMs", "20000"},
      {"SpeedHistory", "1"},
      {"PlanDownloadMbit", "0"},
      {"PlanUploadMbit", "0"},
      {"PlanAlertPercent", "80"},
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
  // LoadSettings with key=value given by source alone; what it refused goes to refused.
  Settings LoadWith(Source source, const Key& key, const std::string& value,
                    SettingRefusals* refused = nullptr) {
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
    return LoadSettings(overrides, refused);
  }

  IsolatedEnvironment env_;
  TempDir dir_;
};

TEST_P(SettingsSourceTest, SetsItsKeyAndNoOther) {
  const auto& [name, source] = GetParam();
  const Key& key = KeyNamed(name);
  const Settings defaults = DefaultSettings();
  SettingRefusals refused;
  const Settings s = LoadWith(source, key, key.sample, &refused);
  ASSERT_NE(key.read(defaults), key.sample);
  EXPECT_EQ(key.read(s), key.sample);
  EXPECT_TRUE(refused.empty());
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

class NumberSourceTest : public SettingsSourceTest {
 protected:
  SettingRefusal::Source RefusalSource(Source source) {
    switch (source) {
      case Source::kFile:
        return SettingRefusal::Source::kFile;
      case Source::kEnvironment:
        return SettingRefusal::Source::kEnvironment;
      case Source::kSet:
        break;
    }
    return SettingRefusal::Source::kSet;
  }
  std::string Origin(Source source, const Key& key) {
    switch (source) {
      case Source::kFile:
        return dir_.path() + "/settings.conf";
      case Source::kEnvironment:
        return key.variable;
      case Source::kSet:
        break;
    }
    return "";
  }
};

// A number that is malformed or outside its range leaves the default and is refused, from
// every source, with where it came from and the range the setting takes.
TEST_P(NumberSourceTest, MalformedNumberKeepsTheDefault) {
  const auto& [name, source] = GetParam();
  const Key& key = KeyNamed(name);
  const Settings defaults = DefaultSettings();
  const NumberRange range = *key.range;
  for (const std::string& bad :
       {std::string("-5"), std::string("12x"), std::string(""), std::string("1.5"),
        std::string("99999999999"), std::string("0"), Number(range.min - 1), Number(range.max + 1),
        std::string("+") + key.sample, std::string("0x100")}) {
    SettingRefusals refused;
    EXPECT_EQ(key.read(LoadWith(source, key, bad, &refused)), key.read(defaults))
        << "'" << bad << "'";
    ASSERT_EQ(refused.size(), 1u) << "'" << bad << "'";
    EXPECT_EQ(refused[0].key, key.key);
    EXPECT_EQ(refused[0].source, RefusalSource(source));
    EXPECT_EQ(refused[0].origin, Origin(source, key));
    EXPECT_EQ(refused[0].value, bad);
    EXPECT_EQ(RangeOf(refused[0].range), RangeOf(key.range));
    EXPECT_EQ(refused[0].kept, key.read(defaults));
  }
}

// Both ends of the range are values the setting takes.
TEST_P(NumberSourceTest, TheRangesEndsAreTaken) {
  const auto& [name, source] = GetParam();
  const Key& key = KeyNamed(name);
  for (int edge : {key.range->min, key.range->max}) {
    SettingRefusals refused;
    EXPECT_EQ(key.read(LoadWith(source, key, Number(edge), &refused)), Number(edge));
    EXPECT_TRUE(refused.empty()) << edge;
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryNumber, NumberSourceTest,
    ::testing::Combine(::testing::Values("ConnectTimeoutMs", "LookupTimeoutMs", "ReceiveTimeoutMs",
                                         "ToolTimeoutMs", "ProbeTimeoutMs"),
                       ::testing::Values(Source::kFile, Source::kEnvironment, Source::kSet)),
    RowName);

// A refused value leaves what the sources before it gave, and the refusal tells what was kept
// once every source has been read.
TEST(Settings, ARefusedValueKeepsWhatTheSourceBeforeGave) {
  IsolatedEnvironment env;
  TempDir dir;
  WriteFile(dir, "s.conf", "[Settings]\nToolTimeoutMs=7000\nConnectTimeoutMs=soon\n");
  env.Set("PELLITON_SETTINGS_FILE", dir.path() + "/s.conf");
  env.Set("PELLITON_TOOL_TIMEOUT_MS", "0");
  SettingRefusals refused;
  const Settings s =
      LoadSettings({{"ConnectTimeoutMs", "900"}, {"LookupTimeoutMs", "-1"}}, &refused);
  EXPECT_EQ(s.toolTimeoutMs, 7000);
  EXPECT_EQ(s.connectTimeoutMs, 900);
  EXPECT_EQ(s.lookupTimeoutMs, 5000);
  ASSERT_EQ(refused.size(), 3u);
  // In the order read: the file, the environment, the command line.
  EXPECT_EQ(refused[0].key, "ConnectTimeoutMs");
  EXPECT_EQ(refused[0].kept, "900");  // a later source set it after all
  EXPECT_EQ(refused[1].key, "ToolTimeoutMs");
  EXPECT_EQ(refused[1].kept, "7000");
  EXPECT_EQ(refused[2].key, "LookupTimeoutMs");
  EXPECT_EQ(refused[2].kept, "5000");
}

// The README's settings table documents every key with its variable and its range.
TEST(Settings, TheReadmeTableHasEveryKeyWithItsVariableAndRange) {
  std::ifstream readme(std::string(PELLITON_SOURCE_DIR) + "/README.md");
  ASSERT_TRUE(readme) << "README.md";
  std::map<std::string, std::pair<std::string, std::string>> rows;  // key -> variable, range
  bool header = false;
  for (std::string line; std::getline(readme, line);) {
    if (line.rfind("| Key | Default | Variable | Range | Meaning |", 0) == 0) header = true;
    if (!header || line.rfind("| `", 0) != 0) continue;
    std::vector<std::string> cells;
    std::stringstream row(line.substr(1));
    for (std::string cell; std::getline(row, cell, '|');) {
      const auto b = cell.find_first_not_of(' '), e = cell.find_last_not_of(' ');
      cells.push_back(b == std::string::npos ? "" : cell.substr(b, e - b + 1));
    }
    if (cells.size() < 5) continue;
    auto unquote = [](std::string t) {
      return t.size() >= 2 && t.front() == '`' && t.back() == '`' ? t.substr(1, t.size() - 2) : t;
    };
    rows[unquote(cells[0])] = {unquote(cells[2]), cells[3]};
  }
  ASSERT_TRUE(header) << "the settings table's header";
  for (const auto& k : Keys()) {
    ASSERT_TRUE(rows.count(k.key)) << k.key;
    EXPECT_EQ(rows[k.key].first, k.variable) << k.key;
    EXPECT_EQ(rows[k.key].second, k.range ? RangeOf(k.range) : "text") << k.key;
  }
  EXPECT_EQ(rows.size(), Keys().size());
}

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

// What the settings file is: only a regular file within the bound is read; any other is
// refused whole, and the sources after it still count.
struct FileKindRow {
  const char* name;
  std::function<std::string(const TempDir&)> make;  // the file's path
  SettingRefusal::What refused;                     // kValue: read, nothing refused
  bool empty = false;                               // read as a file with no settings
};

void PrintTo(const FileKindRow& row, std::ostream* os) {
  *os << row.name;
}

// A file of exactly size bytes whose [Settings] section sets DefaultHost.
std::string SizedFile(const TempDir& dir, size_t size) {
  std::string text = "[Settings]\nDefaultHost=file.test\n";
  text += ";" + std::string(size - text.size() - 2, 'x') + "\n";
  dir.WriteFile("sized.conf", text);
  return dir.FilePath("sized.conf");
}

class SettingsFileKindTest : public ::testing::TestWithParam<FileKindRow> {};

TEST_P(SettingsFileKindTest, OnlyARegularFileWithinTheBoundIsRead) {
  using namespace std::chrono_literals;
  const FileKindRow& row = GetParam();
  IsolatedEnvironment env;
  TempDir dir;
  const std::string path = row.make(dir);
  env.Set("PELLITON_SETTINGS_FILE", path);
  env.Set("PELLITON_REFERENCE_HOST", "env.test");
  auto loading = std::async(std::launch::async, [] {
    SettingRefusals refused;
    Settings settings = LoadSettings({}, &refused);
    return std::make_pair(settings, refused);
  });
  if (loading.wait_for(10s) != std::future_status::ready) {
    ADD_FAILURE() << "reading the settings file never ended";
    // A writer that comes and goes lets a reader held by a FIFO go on.
    const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
  }
  const auto [settings, refused] = loading.get();
  EXPECT_EQ(settings.referenceHost, "env.test");
  if (row.refused == SettingRefusal::What::kValue) {
    EXPECT_EQ(settings.defaultHost, row.empty ? DefaultSettings().defaultHost : "file.test");
    EXPECT_TRUE(refused.empty());
    return;
  }
  EXPECT_EQ(settings.defaultHost, DefaultSettings().defaultHost);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].what, row.refused);
  EXPECT_EQ(refused[0].source, SettingRefusal::Source::kFile);
  EXPECT_EQ(refused[0].origin, path);
  EXPECT_EQ(refused[0].key, "");
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, SettingsFileKindTest,
    ::testing::Values(
        FileKindRow{"AtTheBound",
                    [](const TempDir& dir) { return SizedFile(dir, kSettingsFileMaxBytes); },
                    SettingRefusal::What::kValue},
        FileKindRow{"PastTheBound",
                    [](const TempDir& dir) { return SizedFile(dir, kSettingsFileMaxBytes + 1); },
                    SettingRefusal::What::kFileTooLarge},
        FileKindRow{"Fifo",
                    [](const TempDir& dir) {
                      const std::string path = dir.FilePath("fifo.conf");
                      if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
                      return path;
                    },
                    SettingRefusal::What::kFileNotRegular},
        FileKindRow{"Directory",
                    [](const TempDir& dir) {
                      fs::create_directory(dir.FilePath("dir.conf"));
                      return dir.FilePath("dir.conf");
                    },
                    SettingRefusal::What::kFileNotRegular},
        // A device, named through a link: what the link leads to counts.
        FileKindRow{"LinkToADevice",
                    [](const TempDir& dir) {
                      fs::create_symlink("/dev/zero", dir.FilePath("zero.conf"));
                      return dir.FilePath("zero.conf");
                    },
                    SettingRefusal::What::kFileNotRegular},
        // The usual way to say "no settings file".
        FileKindRow{"NullDevice", [](const TempDir&) { return std::string("/dev/null"); },
                    SettingRefusal::What::kValue, /*empty=*/true}),
    [](const auto& info) { return std::string(info.param.name); });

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

// Which files are read, in order: the named one alone, else the system's folders (the most
// important first in the list, so read last) and then the user's.
struct FilesRow {
  const char* name;
  std::map<std::string, std::string> env;
  std::vector<std::string> expected;
};

void PrintTo(const FilesRow& row, std::ostream* os) {
  *os << row.name;
}

class SettingsFilesTest : public ::testing::TestWithParam<FilesRow> {};

TEST_P(SettingsFilesTest, ListsTheFilesInTheOrderRead) {
  EXPECT_EQ(SettingsFiles(GetParam().env), GetParam().expected);
}

constexpr char kName[] = "/Ostrel/pelliton-settings.conf";

INSTANTIATE_TEST_SUITE_P(
    EveryPlace, SettingsFilesTest,
    ::testing::Values(
        FilesRow{"NamedAlone",
                 {{"PELLITON_SETTINGS_FILE", "/n.conf"}, {"XDG_CONFIG_DIRS", "/s"}, {"HOME", "/h"}},
                 {"/n.conf"}},
        FilesRow{"NamedEmptyReadsNone", {{"PELLITON_SETTINGS_FILE", ""}, {"HOME", "/h"}}, {}},
        FilesRow{"SystemDefaultBeforeHome",
                 {{"HOME", "/h"}},
                 {std::string("/etc/xdg") + kName, std::string("/h/.config") + kName}},
        FilesRow{"EmptyDirsMeanTheDefault",
                 {{"XDG_CONFIG_DIRS", ""}, {"XDG_CONFIG_HOME", "/x"}},
                 {std::string("/etc/xdg") + kName, std::string("/x") + kName}},
        FilesRow{"LeastImportantFirst",
                 {{"XDG_CONFIG_DIRS", "/first:/second"}, {"XDG_CONFIG_HOME", "/x"}},
                 {std::string("/second") + kName, std::string("/first") + kName,
                  std::string("/x") + kName}},
        FilesRow{"RelativeAndEmptyFoldersSkipped",
                 {{"XDG_CONFIG_DIRS", "rel::/abs:"}},
                 {std::string("/abs") + kName}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Settings, TheUsersFileOverridesTheSystemsKey) {
  IsolatedEnvironment env;
  TempDir dir;
  WriteFile(dir, std::string("etc") + kName,
            "[Settings]\nDefaultHost=system.test\nSpeedHost=speed.system.test\n"
            "ConnectTimeoutMs=99\n");
  WriteFile(dir, std::string("user") + kName, "[Settings]\nDefaultHost=user.test\n");
  env.Set("XDG_CONFIG_DIRS", dir.path() + "/etc");
  env.Set("XDG_CONFIG_HOME", dir.path() + "/user");
  SettingRefusals refused;
  const Settings s = LoadSettings({}, &refused);
  EXPECT_EQ(s.defaultHost, "user.test");
  EXPECT_EQ(s.speedHost, "speed.system.test");
  // A refusal names the system's file, where the value has to be mended.
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].origin, dir.path() + "/etc" + kName);
  EXPECT_EQ(refused[0].key, "ConnectTimeoutMs");
}

TEST(Settings, ExpertUrlDefaultsToTheServicePage) {
  Settings s = DefaultSettings();
  s.speedHost = "speed.test:8080";
  EXPECT_EQ(s.ExpertHelpUrl(), "http://speed.test:8080/kestrune/expert.php");
  s.expertUrl = "http://help.test/";
  EXPECT_EQ(s.ExpertHelpUrl(), "http://help.test/");
}

TEST(Settings, PortalCheckDefaultsToTheServiceEndpoint) {
  Settings s = DefaultSettings();
  EXPECT_EQ(s.PortalCheckAddress(), "http://localhost:8080/kestrune/generate_204");
  s.speedHost = "speed.test";
  EXPECT_EQ(s.PortalCheckAddress(), "http://speed.test/kestrune/generate_204");
  s.portalCheckUrl = "http://check.test/204";
  EXPECT_EQ(s.PortalCheckAddress(), "http://check.test/204");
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
