#include "app/cli_options.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace pelliton {

namespace {

constexpr const char* kUsage =
    "Usage: pelliton-cli [OPTIONS] COMMAND [OPTIONS]\n"
    "\n"
    "Commands:\n"
    "  troubleshoot [HOST]  diagnose why HOST's web site cannot be reached\n"
    "                       (HOST defaults to the DefaultHost setting)\n"
    "  config               show the network configuration\n"
    "  download             run the download speed test\n"
    "  upload               run the upload speed test\n"
    "  speed                run both, with responsiveness under load and what limited\n"
    "                       the speed, in one run of at most 12 s\n"
    "  history              show the speed history: the last results and the newest\n"
    "                       against the week's median on the same connection\n"
    "  help [COMMAND]       show this text, or COMMAND's help with examples\n"
    "\n"
    "Options:\n"
    "  --json               print one JSON document (docs/pelliton-cli.schema.json)\n"
    "                       in place of the report: the steps with what they found,\n"
    "                       the verdict, the speed figure or the configuration\n"
    "  --open               open a speed test's result page in the browser\n"
    "  --csv                history: print every result as CSV\n"
    "  --clear              history: remove the speed history\n"
    "  --verbose            report the detail lines of every probe, and show the\n"
    "                       probes' own error lines (\"connect() 111\" and the like)\n"
    "  --raw                print the pieces byte for byte (CR LF kept) and a line\n"
    "                       \"<WM_PROBE_DONE wParam=W lParam=L>\" for each completion,\n"
    "                       including any the command posts after its first; other\n"
    "                       output of the engine goes to standard error\n"
    "  --set KEY=VALUE      override one setting (DefaultHost, ReferenceHost, SecondHop,\n"
    "                       SpeedHost, ExpertHelpUrl, FeedbackAddress, ToolDir, UrlOpener,\n"
    "                       ConnectTimeoutMs, LookupTimeoutMs, ReceiveTimeoutMs, ToolTimeoutMs,\n"
    "                       ProbeTimeoutMs, PortalCheckUrl, SecondHopPort, SpeedHistory,\n"
    "                       PlanDownloadMbit, PlanUploadMbit, PlanAlertPercent); a number outside\n"
    "                       its range is refused with exit status 2, from the settings file\n"
    "                       and the environment too\n"
    "  --help               show this text; after a command, that command's help\n"
    "  --version            show the version\n"
    "\n"
    "Options may stand before or after the command. \"--\" ends them: a host that\n"
    "begins with \"-\" goes after it.\n"
    "\n"
    "Exit status: 0 when the web site answers (directly or through the proxy), for the\n"
    "trace keywords, for config, when a speed figure was measured (for speed: both)\n"
    "and when the history holds a result; 1 for any other verdict, for a speed test\n"
    "that could not be made and for an empty history; 2 on bad usage or a refused\n"
    "setting; 128 plus the signal's number when a signal ended the run.\n";

constexpr const char* kTroubleshootHelp =
    "Usage: pelliton-cli [OPTIONS] troubleshoot [HOST]\n"
    "\n"
    "Diagnoses why HOST's web site cannot be reached, step by step: the network\n"
    "adapters, DHCP, the network stack, the default gateway, the web server directly\n"
    "and through the proxy, the name service and the host's mail services. The run\n"
    "ends in a verdict beginning with \"Found:\" and advice. Without HOST the\n"
    "DefaultHost setting is troubleshot; an empty host is refused.\n"
    "\n"
    "Options: --verbose, --json, --raw, --set KEY=VALUE (see pelliton-cli --help).\n"
    "\n"
    "Examples:\n"
    "  pelliton-cli troubleshoot www.example.org\n"
    "  pelliton-cli troubleshoot www.example.org --verbose\n"
    "  pelliton-cli --json troubleshoot www.example.org | jq -r .verdict.id\n"
    "  pelliton-cli troubleshoot -- -odd-name.example.org\n";

constexpr const char* kConfigHelp =
    "Usage: pelliton-cli [OPTIONS] config\n"
    "\n"
    "Shows the network configuration: the IP configuration of every adapter, the\n"
    "routing table and the ARP table.\n"
    "\n"
    "Options: --json, --raw, --set KEY=VALUE (see pelliton-cli --help).\n"
    "\n"
    "Examples:\n"
    "  pelliton-cli config\n"
    "  pelliton-cli config --json | jq '.config.routes[]'\n";

constexpr const char* kDownloadHelp =
    "Usage: pelliton-cli [OPTIONS] download\n"
    "\n"
    "Runs the download speed test against the speed-test service (the SpeedHost\n"
    "setting). On a terminal a line on standard error shows the transfer's progress.\n"
    "\n"
    "Options: --open, --json, --raw, --set KEY=VALUE (see pelliton-cli --help).\n"
    "\n"
    "Examples:\n"
    "  pelliton-cli download\n"
    "  pelliton-cli download --set SpeedHost=speed.example.net:8080\n"
    "  pelliton-cli --json download | jq .figure.kbps\n";

constexpr const char* kUploadHelp =
    "Usage: pelliton-cli [OPTIONS] upload\n"
    "\n"
    "Runs the upload speed test against the speed-test service (the SpeedHost\n"
    "setting). On a terminal a line on standard error shows the transfer's progress.\n"
    "\n"
    "Options: --open, --json, --raw, --set KEY=VALUE (see pelliton-cli --help).\n"
    "\n"
    "Examples:\n"
    "  pelliton-cli upload\n"
    "  pelliton-cli upload --open\n"
    "  pelliton-cli --json upload | jq .figure.kbps\n";

constexpr const char* kHistoryHelp =
    "Usage: pelliton-cli [OPTIONS] history [--clear] [--json | --csv]\n"
    "\n"
    "Shows the speed history: every download and upload test measured by pelliton-cli\n"
    "or the dialog is kept, with the connection it was made on (the interface, the\n"
    "gateway's hardware address, the Wi-Fi network). The listing gives the last\n"
    "results (date, connection, down, up, the worse direction's latency under load and\n"
    "its grade), then the newest result of each direction against the median of the\n"
    "last seven days on the same connection (once there are three earlier results).\n"
    "With the PlanDownloadMbit and PlanUploadMbit settings each rate is also given as a\n"
    "share of your plan, and a direction whose last three results each came below\n"
    "PlanAlertPercent of it is pointed out once. SpeedHistory=0 keeps no history.\n"
    "Exit status 0 when the history holds a result, 1 when it holds none.\n"
    "\n"
    "Options: --json (docs/pelliton-cli-history.schema.json), --csv (every result,\n"
    "to show your provider), --clear (remove the history), --set KEY=VALUE.\n"
    "\n"
    "Examples:\n"
    "  pelliton-cli history\n"
    "  pelliton-cli history --set PlanDownloadMbit=250 --set PlanUploadMbit=40\n"
    "  pelliton-cli history --csv > speed.csv\n"
    "  pelliton-cli history --json | jq .comparison.download.change_percent\n"
    "  pelliton-cli history --clear\n";

constexpr const char* kHint =
    "Try 'pelliton-cli --help', or 'pelliton-cli help COMMAND' for one command.\n";

constexpr const char* kSpeedHelp =
    "Usage: pelliton-cli [OPTIONS] speed\n"
    "\n"
    "Runs the download test, then the upload test, against the speed-test service\n"
    "(the SpeedHost setting): the idle latency, both speeds, how responsive the line\n"
    "stays under each load (round trips per minute and a grade, and whether the queue\n"
    "is in the local network or beyond the router) and what limited each speed. Ends\n"
    "with a summary line in Mbit/s. Exit status 0 when both directions were measured.\n"
    "\n"
    "Options: --open, --json, --raw, --set KEY=VALUE (see pelliton-cli --help).\n"
    "\n"
    "Examples:\n"
    "  pelliton-cli speed\n"
    "  pelliton-cli --json speed | jq .download.responsiveness.grade\n";

enum class Option { kHelp, kVersion, kVerbose, kRaw, kJson, kOpen, kSet, kCsv, kClear };

struct OptionSpec {
  const char* name;
  const char* alias;  // nullptr when there is none
  Option option;
};

constexpr OptionSpec kOptions[] = {
    {"--help", "-h", Option::kHelp},       {"--version", nullptr, Option::kVersion},
    {"--verbose", "-v", Option::kVerbose}, {"--raw", nullptr, Option::kRaw},
    {"--json", nullptr, Option::kJson},    {"--open", nullptr, Option::kOpen},
    {"--set", nullptr, Option::kSet},      {"--csv", nullptr, Option::kCsv},
    {"--clear", nullptr, Option::kClear},
};

struct CommandSpec {
  const char* word;
  WorkerCommand command;
  bool takesHost;  // one optional HOST; the others take no argument
  const char* help;
};

constexpr CommandSpec kCommands[] = {
    {"troubleshoot", CMD_TROUBLESHOOT, true, kTroubleshootHelp},
    {"config", CMD_SHOW_CONFIG, false, kConfigHelp},
    {"download", CMD_DOWNLOAD_TEST, false, kDownloadHelp},
    {"upload", CMD_UPLOAD_TEST, false, kUploadHelp},
    {"speed", CMD_SPEED_TEST, false, kSpeedHelp},
};

constexpr std::string_view kHelpWord = "help";
constexpr std::string_view kHistoryWord = "history";

const OptionSpec* FindOption(const std::string& arg) {
  for (const auto& o : kOptions) {
    if (arg == o.name || (o.alias != nullptr && arg == o.alias)) return &o;
  }
  return nullptr;
}

const CommandSpec* FindCommand(const std::string& word) {
  for (const auto& c : kCommands) {
    if (word == c.word) return &c;
  }
  return nullptr;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Edits between a and b, a swap of two neighbours counting as one ("--jsno" is one from
// "--json"), case folded: "--JSON" is as near to "--json" as can be.
size_t Distance(std::string_view a, std::string_view b) {
  const std::string x = Lower(a), y = Lower(b);
  const size_t width = y.size() + 1;
  std::vector<size_t> d((x.size() + 1) * width);
  auto at = [&d, width](size_t i, size_t j) -> size_t& { return d[i * width + j]; };
  for (size_t i = 0; i <= x.size(); ++i) at(i, 0) = i;
  for (size_t j = 0; j <= y.size(); ++j) at(0, j) = j;
  for (size_t i = 1; i <= x.size(); ++i) {
    for (size_t j = 1; j <= y.size(); ++j) {
      const size_t change = x[i - 1] == y[j - 1] ? 0 : 1;
      at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + change});
      if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1]) {
        at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
      }
    }
  }
  return at(x.size(), y.size());
}

// The candidate a slip of a key or two away from word; empty when none is that near.
template <typename Names>
std::string Nearest(const std::string& word, const Names& names) {
  std::string best;
  size_t bestDistance = 3;  // at most two edits, and fewer than a third of the name
  for (std::string_view name : names) {
    const size_t d = Distance(word, name);
    if (d < bestDistance && d * 3 < name.size()) {
      best = name;
      bestDistance = d;
    }
  }
  return best;
}

std::string Unknown(const char* what, const std::string& word, const std::string& nearest) {
  std::string text = std::string("unknown ") + what + " " + word;
  if (!nearest.empty()) text += " (did you mean " + nearest + "?)";
  return text;
}

std::string UnknownOption(const std::string& arg) {
  std::vector<std::string_view> names;
  for (const auto& o : kOptions) names.emplace_back(o.name);
  return Unknown("option", arg, Nearest(arg, names));
}

std::string UnknownCommand(const std::string& word) {
  std::vector<std::string_view> names = {kHelpWord, kHistoryWord};
  for (const auto& c : kCommands) names.emplace_back(c.word);
  return Unknown("command", word, Nearest(word, names));
}

CliParse Error(CliParse parse, std::string why) {
  parse.error = std::move(why);
  return parse;
}

}  // namespace

const char* CliUsage() {
  return kUsage;
}

const char* CliCommandHelp(WorkerCommand command) {
  for (const auto& c : kCommands) {
    if (c.command == command) return c.help;
  }
  return kUsage;
}

const char* CliHistoryHelp() {
  return kHistoryHelp;
}

const char* CliUsageHint() {
  return kHint;
}

const char* CliCommandWord(WorkerCommand command) {
  for (const auto& c : kCommands) {
    if (c.command == command) return c.word;
  }
  return "unknown";
}

bool IsBlankHost(const std::string& host) {
  return std::all_of(host.begin(), host.end(),
                     [](unsigned char c) { return std::isspace(c) != 0; });
}

std::string BlankHostError() {
  return "troubleshoot needs a host name, not an empty one";
}

CliParse ParseCliOptions(const std::vector<std::string>& args) {
  CliParse parse;
  CliOptions& o = parse.options;
  // An error document needs to know whether one was asked for, wherever the error stands.
  for (const auto& a : args) {
    if (a == "--") break;
    if (a == "--json") o.json = true;
  }
  std::vector<std::string> words;
  std::vector<std::string> sets;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      words.insert(words.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
    if (const OptionSpec* entry = FindOption(a)) {
      switch (entry->option) {
        case Option::kHelp:
          o.action = CliAction::kHelp;
          if (!words.empty()) {
            if (const CommandSpec* c = FindCommand(words[0])) o.helpTopic = c->command;
            o.helpOnHistory = words[0] == kHistoryWord;
          }
          return parse;
        case Option::kVersion:
          o.action = CliAction::kVersion;
          return parse;
        case Option::kVerbose:
          o.verbose = true;
          break;
        case Option::kRaw:
          o.raw = true;
          break;
        case Option::kJson:
          o.json = true;
          break;
        case Option::kOpen:
          o.open = true;
          break;
        case Option::kCsv:
          o.csv = true;
          break;
        case Option::kClear:
          o.clear = true;
          break;
        case Option::kSet:
          if (i + 1 >= args.size()) return Error(std::move(parse), "--set needs KEY=VALUE");
          sets.push_back(args[++i]);
          break;
      }
    } else if (a.size() > 1 && a[0] == '-') {
      return Error(std::move(parse), UnknownOption(a));
    } else {
      words.push_back(a);
    }
  }
  if (words.empty()) return Error(std::move(parse), "no command given");
  if (words[0] == kHelpWord) {
    if (words.size() > 2) return Error(std::move(parse), "help takes one command");
    if (words.size() == 2 && words[1] == kHistoryWord) {
      o.helpOnHistory = true;
    } else if (words.size() == 2) {
      const CommandSpec* c = FindCommand(words[1]);
      if (c == nullptr) return Error(std::move(parse), UnknownCommand(words[1]));
      o.helpTopic = c->command;
    }
    o.action = CliAction::kHelp;
    return parse;
  }
  // Each writes the whole of standard output in a form of its own.
  if (o.json && o.raw) return Error(std::move(parse), "--json and --raw do not go together");

  for (const auto& s : sets) {
    size_t eq = s.find('=');
    if (eq == std::string::npos) return Error(std::move(parse), "--set needs KEY=VALUE");
    std::string key = s.substr(0, eq);
    if (!IsSettingKey(key)) return Error(std::move(parse), "unknown setting " + key);
    o.settings.emplace_back(std::move(key), s.substr(eq + 1));
  }

  const std::string& verb = words[0];
  if (verb == kHistoryWord) {
    parse.namedCommand = true;
    o.action = CliAction::kHistory;
    if (words.size() != 1) return Error(std::move(parse), verb + " takes no argument");
    if (o.raw) return Error(std::move(parse), "history has no --raw form; try --json or --csv");
    if (o.json && o.csv) return Error(std::move(parse), "--json and --csv do not go together");
    if (o.clear && (o.json || o.csv)) {
      return Error(std::move(parse), "--clear prints no listing: leave out --json and --csv");
    }
    return parse;
  }
  if (o.csv || o.clear) {
    return Error(std::move(parse),
                 std::string(o.csv ? "--csv" : "--clear") + " goes with history only");
  }
  const CommandSpec* c = FindCommand(verb);
  if (c == nullptr) return Error(std::move(parse), UnknownCommand(verb));
  o.command = c->command;
  parse.namedCommand = true;
  if (c->takesHost) {
    if (words.size() > 2) return Error(std::move(parse), verb + " takes one host");
    if (words.size() == 2) {
      if (IsBlankHost(words[1])) return Error(std::move(parse), BlankHostError());
      o.host = words[1];
    }
  } else if (words.size() != 1) {
    return Error(std::move(parse), verb + " takes no argument");
  }
  return parse;
}

}  // namespace pelliton
