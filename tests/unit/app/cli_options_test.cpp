#include "app/cli_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelliton {
namespace {

std::string CommandWord(WorkerCommand c) {
  switch (c) {
    case CMD_TROUBLESHOOT:
      return "troubleshoot";
    case CMD_SHOW_CONFIG:
      return "config";
    case CMD_DOWNLOAD_TEST:
      return "download";
    case CMD_UPLOAD_TEST:
      return "upload";
  }
  return "?";
}

// One line per outcome, so that a row states everything the parse decided.
std::string Describe(const CliParse& p) {
  if (!p.ok()) return "error: " + p.error;
  const CliOptions& o = p.options;
  if (o.action == CliAction::kHelp) return "help";
  if (o.action == CliAction::kVersion) return "version";
  std::string s = CommandWord(o.command);
  if (o.host) s += " host=" + *o.host;
  if (o.verbose) s += " verbose";
  if (o.raw) s += " raw";
  if (o.json) s += " json";
  if (o.open) s += " open";
  for (const auto& [key, value] : o.settings) s += " set " + key + "=" + value;
  return s;
}

struct Row {
  std::vector<std::string> args;
  const char* expected;
};

void PrintTo(const Row& row, std::ostream* os) {
  *os << "pelliton-cli";
  for (const auto& a : row.args) *os << " '" << a << "'";
}

class CliOptionsTable : public ::testing::TestWithParam<Row> {};

TEST_P(CliOptionsTable, ParsesAsStated) {
  EXPECT_EQ(Describe(ParseCliOptions(GetParam().args)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    UsageErrors, CliOptionsTable,
    ::testing::Values(
        Row{{}, "error: no command given"}, Row{{"--verbose", "--raw"}, "error: no command given"},
        Row{{"--bogus", "config"}, "error: unknown option --bogus"},
        Row{{"-x"}, "error: unknown option -x"},
        Row{{"--verbose", "--Raw", "config"}, "error: unknown option --Raw"},
        Row{{"fly"}, "error: unknown command fly"}, Row{{"-"}, "error: unknown command -"},
        Row{{"Troubleshoot"}, "error: unknown command Troubleshoot"},
        Row{{"troubleshoot", "a.test", "b.test"}, "error: troubleshoot takes one host"},
        Row{{"config", "extra"}, "error: config takes no argument"},
        Row{{"download", "extra"}, "error: download takes no argument"},
        Row{{"upload", "extra"}, "error: upload takes no argument"}));

INSTANTIATE_TEST_SUITE_P(Commands, CliOptionsTable,
                         ::testing::Values(Row{{"troubleshoot"}, "troubleshoot"},
                                           Row{{"troubleshoot", "www.example.test"},
                                               "troubleshoot host=www.example.test"},
                                           // Given but empty is not the default host.
                                           Row{{"troubleshoot", ""}, "troubleshoot host="},
                                           Row{{"config"}, "config"}, Row{{"download"}, "download"},
                                           Row{{"upload"}, "upload"}));

INSTANTIATE_TEST_SUITE_P(
    EndOfOptions, CliOptionsTable,
    ::testing::Values(Row{{"--", "troubleshoot", "-dash.test"}, "troubleshoot host=-dash.test"},
                      Row{{"troubleshoot", "--", "-dash.test"}, "troubleshoot host=-dash.test"},
                      Row{{"troubleshoot", "--", "--raw"}, "troubleshoot host=--raw"},
                      Row{{"--verbose", "--", "troubleshoot", "--help"},
                          "troubleshoot host=--help verbose"},
                      Row{{"--", "--verbose"}, "error: unknown command --verbose"},
                      Row{{"--", "--help"}, "error: unknown command --help"},
                      Row{{"--"}, "error: no command given"},
                      // After the command a word that begins with "-" is a host even without "--".
                      Row{{"troubleshoot", "-dash.test"}, "troubleshoot host=-dash.test"},
                      Row{{"troubleshoot", "--dash"}, "troubleshoot host=--dash"}));

INSTANTIATE_TEST_SUITE_P(
    RawAndVerbose, CliOptionsTable,
    ::testing::Values(
        Row{{"--raw", "config"}, "config raw"}, Row{{"config", "--raw"}, "config raw"},
        Row{{"--raw", "--raw", "download"}, "download raw"},
        Row{{"--verbose", "troubleshoot", "h.test"}, "troubleshoot host=h.test verbose"},
        Row{{"troubleshoot", "--verbose", "h.test"}, "troubleshoot host=h.test verbose"},
        Row{{"troubleshoot", "h.test", "--verbose"}, "troubleshoot host=h.test verbose"},
        Row{{"-v", "troubleshoot"}, "troubleshoot verbose"},
        Row{{"--raw", "-v", "upload"}, "upload verbose raw"}));

INSTANTIATE_TEST_SUITE_P(
    JsonAndOpen, CliOptionsTable,
    ::testing::Values(
        Row{{"--json", "troubleshoot", "h.test"}, "troubleshoot host=h.test json"},
        Row{{"config", "--json"}, "config json"},
        Row{{"--json", "--verbose", "--open", "download"}, "download verbose json open"},
        Row{{"upload", "--open"}, "upload open"},
        Row{{"--open", "troubleshoot", "--", "--json"}, "troubleshoot host=--json open"},
        // Each would own standard output.
        Row{{"--json", "--raw", "config"}, "error: --json and --raw do not go together"},
        Row{{"--raw", "download", "--json"}, "error: --json and --raw do not go together"},
        Row{{"--json", "--raw"}, "error: no command given"},
        Row{{"--JSON", "config"}, "error: unknown option --JSON"}));

INSTANTIATE_TEST_SUITE_P(
    Set, CliOptionsTable,
    ::testing::Values(
        Row{{"--set", "DefaultHost=a.test", "--set", "ConnectTimeoutMs=1500", "troubleshoot"},
            "troubleshoot set DefaultHost=a.test set ConnectTimeoutMs=1500"},
        // Repeated keys stay in order; the later one wins when they are applied.
        Row{{"--set", "SpeedHost=a.test:1", "--set", "SpeedHost=b.test:2", "download"},
            "download set SpeedHost=a.test:1 set SpeedHost=b.test:2"},
        Row{{"config", "--set", "UrlOpener=true"}, "config set UrlOpener=true"},
        Row{{"--set", "ExpertHelpUrl=http://h.test/?a=b", "config"},
            "config set ExpertHelpUrl=http://h.test/?a=b"},
        Row{{"--set", "ToolDir=", "config"}, "config set ToolDir="},
        // A value is not checked here; the settings decide what a bad number does.
        Row{{"--set", "ToolTimeoutMs=soon", "config"}, "config set ToolTimeoutMs=soon"},
        Row{{"--set"}, "error: --set needs KEY=VALUE"},
        Row{{"config", "--set"}, "error: --set needs KEY=VALUE"},
        Row{{"--set", "DefaultHost", "config"}, "error: --set needs KEY=VALUE"},
        // --set takes the next word whatever it is.
        Row{{"--set", "--help", "config"}, "error: --set needs KEY=VALUE"},
        Row{{"--set", "Bogus=1", "config"}, "error: unknown setting Bogus"},
        Row{{"--set", "defaulthost=a.test", "config"}, "error: unknown setting defaulthost"},
        Row{{"--set", "=a.test", "config"}, "error: unknown setting "},
        Row{{"--set", "DefaultHost=a.test", "--set", "Bogus=1", "config"},
            "error: unknown setting Bogus"},
        // The command line's words are checked before the settings, the settings before the
        // command.
        Row{{"--set", "Bogus=1"}, "error: no command given"},
        Row{{"--set", "DefaultHost", "fly"}, "error: --set needs KEY=VALUE"},
        Row{{"--set", "Bogus=1", "config", "extra"}, "error: unknown setting Bogus"}));

INSTANTIATE_TEST_SUITE_P(
    HelpAndVersion, CliOptionsTable,
    ::testing::Values(Row{{"--help"}, "help"}, Row{{"-h"}, "help"}, Row{{"--version"}, "version"},
                      Row{{"--help", "--bogus"}, "help"}, Row{{"--version", "--help"}, "version"},
                      Row{{"troubleshoot", "a.test", "b.test", "--help"}, "help"},
                      Row{{"--set", "Bogus=1", "--version"}, "version"},
                      // An earlier error stands.
                      Row{{"--bogus", "--help"}, "error: unknown option --bogus"}));

TEST(CliUsage, NamesEverySetting) {
  const std::string usage = CliUsage();
  for (const auto& s : AllSettings()) EXPECT_NE(usage.find(s.key), std::string::npos) << s.key;
}

}  // namespace
}  // namespace pelliton
