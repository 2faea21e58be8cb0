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
    case CMD_SPEED_TEST:
      return "speed";
  }
  return "?";
}

// One line per outcome, so that a row states everything the parse decided.
std::string Describe(const CliParse& p) {
  if (!p.ok()) return "error: " + p.error;
  const CliOptions& o = p.options;
  if (o.action == CliAction::kHelp) {
    if (o.helpOnHistory) return "help history";
    return o.helpTopic ? "help " + CommandWord(*o.helpTopic) : "help";
  }
  if (o.action == CliAction::kVersion) return "version";
  std::string s = o.action == CliAction::kHistory ? "history" : CommandWord(o.command);
  if (o.host) s += " host=" + *o.host;
  if (o.verbose) s += " verbose";
  if (o.raw) s += " raw";
  if (o.json) s += " json";
  if (o.open) s += " open";
  if (o.csv) s += " csv";
  if (o.clear) s += " clear";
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
        Row{{"--verbose", "--Raw", "config"}, "error: unknown option --Raw (did you mean --raw?)"},
        Row{{"fly"}, "error: unknown command fly"}, Row{{"-"}, "error: unknown command -"},
        Row{{"Troubleshoot"}, "error: unknown command Troubleshoot (did you mean troubleshoot?)"},
        Row{{"troubleshoot", "a.test", "b.test"}, "error: troubleshoot takes one host"},
        Row{{"config", "extra"}, "error: config takes no argument"},
        Row{{"download", "extra"}, "error: download takes no argument"},
        Row{{"upload", "extra"}, "error: upload takes no argument"}));

INSTANTIATE_TEST_SUITE_P(Commands, CliOptionsTable,
                         ::testing::Values(Row{{"troubleshoot"}, "troubleshoot"},
                                           Row{{"troubleshoot", "www.example.test"},
                                               "troubleshoot host=www.example.test"},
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
                      // Without "--" a word that begins with "-" is an option wherever it stands.
                      Row{{"troubleshoot", "-dash.test"}, "error: unknown option -dash.test"},
                      Row{{"troubleshoot", "--dash"}, "error: unknown option --dash"}));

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
        Row{{"--JSON", "config"}, "error: unknown option --JSON (did you mean --json?)"}));

INSTANTIATE_TEST_SUITE_P(
    History, CliOptionsTable,
    ::testing::Values(
        Row{{"history"}, "history"}, Row{{"history", "--json"}, "history json"},
        Row{{"--csv", "history"}, "history csv"}, Row{{"history", "--clear"}, "history clear"},
        Row{{"history", "--set", "PlanDownloadMbit=100"}, "history set PlanDownloadMbit=100"},
        Row{{"help", "history"}, "help history"}, Row{{"history", "--help"}, "help history"},
        Row{{"history", "old"}, "error: history takes no argument"},
        Row{{"histroy"}, "error: unknown command histroy (did you mean history?)"},
        Row{{"history", "--json", "--csv"}, "error: --json and --csv do not go together"},
        Row{{"history", "--raw"}, "error: history has no --raw form; try --json or --csv"},
        Row{{"history", "--clear", "--csv"},
            "error: --clear prints no listing: leave out --json and --csv"},
        Row{{"download", "--csv"}, "error: --csv goes with history only"},
        Row{{"config", "--clear"}, "error: --clear goes with history only"}));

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
                      Row{{"troubleshoot", "a.test", "b.test", "--help"}, "help troubleshoot"},
                      Row{{"--set", "Bogus=1", "--version"}, "version"},
                      // An earlier error stands.
                      Row{{"--bogus", "--help"}, "error: unknown option --bogus"}));

// What a new user types: a slip of a key, an option after the command, help on one command, a
// host left empty.
INSTANTIATE_TEST_SUITE_P(
    Forgiving, CliOptionsTable,
    ::testing::Values(
        Row{{"troubleshoot", "--jsn"}, "error: unknown option --jsn (did you mean --json?)"},
        Row{{"troubleshoot", "h.test", "--jsno"},
            "error: unknown option --jsno (did you mean --json?)"},
        Row{{"--verbos", "config"}, "error: unknown option --verbos (did you mean --verbose?)"},
        Row{{"download", "-json"}, "error: unknown option -json (did you mean --json?)"},
        Row{{"config", "--sett", "A=b"}, "error: unknown option --sett (did you mean --set?)"},
        // Too far from every option to name one.
        Row{{"--bogus", "config"}, "error: unknown option --bogus"},
        Row{{"troubleshot", "h.test"},
            "error: unknown command troubleshot (did you mean troubleshoot?)"},
        Row{{"downlaod"}, "error: unknown command downlaod (did you mean download?)"},
        Row{{"troubleshoot", "h.test", "--json"}, "troubleshoot host=h.test json"},
        Row{{"download", "--set", "SpeedHost=a.test:1", "--open"},
            "download open set SpeedHost=a.test:1"},
        Row{{"help"}, "help"}, Row{{"help", "download"}, "help download"},
        Row{{"--verbose", "help", "config"}, "help config"},
        Row{{"download", "--help"}, "help download"}, Row{{"upload", "-h"}, "help upload"},
        Row{{"troubleshoot", "h.test", "--help"}, "help troubleshoot"},
        Row{{"fly", "--help"}, "help"}, Row{{"help", "fly"}, "error: unknown command fly"},
        Row{{"help", "uplaod"}, "error: unknown command uplaod (did you mean upload?)"},
        Row{{"help", "config", "download"}, "error: help takes one command"},
        Row{{"troubleshoot", ""}, "error: troubleshoot needs a host name, not an empty one"},
        Row{{"troubleshoot", "  \t"}, "error: troubleshoot needs a host name, not an empty one"},
        Row{{"troubleshoot", "--", ""}, "error: troubleshoot needs a host name, not an empty one"},
        Row{{"troubleshoot", "--", "-"}, "troubleshoot host=-"}));

// A usage error with --json anywhere still writes a document, so the parse says it was asked for.
TEST(CliParse, KeepsJsonOnAnError) {
  EXPECT_TRUE(ParseCliOptions({"troubleshoot", "--jsn", "--json"}).options.json);
  EXPECT_TRUE(ParseCliOptions({"--json", "fly"}).options.json);
  EXPECT_FALSE(ParseCliOptions({"fly", "--", "--json"}).options.json);
}

TEST(CliCommandHelp, NamesItsCommandWithExamples) {
  for (WorkerCommand c : {CMD_TROUBLESHOOT, CMD_SHOW_CONFIG, CMD_DOWNLOAD_TEST, CMD_UPLOAD_TEST}) {
    const std::string help = CliCommandHelp(c);
    const std::string usage = std::string("Usage: pelliton-cli [OPTIONS] ") + CliCommandWord(c);
    EXPECT_EQ(help.rfind(usage, 0), 0u) << help;
    EXPECT_NE(help.find("Examples:\n  pelliton-cli"), std::string::npos) << help;
    // One command's help, not the whole list.
    EXPECT_EQ(help.find("Commands:"), std::string::npos) << help;
  }
}

TEST(CliUsageHint, IsNotTheWholeUsage) {
  const std::string hint = CliUsageHint();
  EXPECT_NE(hint.find("pelliton-cli --help"), std::string::npos);
  EXPECT_EQ(hint.find("Commands:"), std::string::npos);
}

TEST(CliUsage, NamesEverySetting) {
  const std::string usage = CliUsage();
  for (const auto& s : AllSettings()) EXPECT_NE(usage.find(s.key), std::string::npos) << s.key;
}

}  // namespace
}  // namespace pelliton
