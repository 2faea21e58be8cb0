#include "app/cli_options.h"

#include <cstddef>
#include <utility>

namespace pelliton {

namespace {

constexpr const char* kUsage =
    "Usage: pelliton-cli [OPTIONS] COMMAND\n"
    "\n"
    "Commands:\n"
    "  troubleshoot [HOST]  diagnose why HOST's web site cannot be reached\n"
    "                       (HOST defaults to the DefaultHost setting)\n"
    "  config               show the network configuration\n"
    "  download             run the download speed test\n"
    "  upload               run the upload speed test\n"
    "\n"
    "Options:\n"
    "  --json               print one JSON document (docs/pelliton-cli.schema.json)\n"
    "                       in place of the report: the steps with what they found,\n"
    "                       the verdict, the speed figure or the configuration\n"
    "  --open               open a speed test's result page in the browser\n"
    "  --verbose            report the detail lines of every probe, and show the\n"
    "                       probes' own error lines (\"connect() 111\" and the like)\n"
    "  --raw                print the pieces byte for byte (CR LF kept) and a line\n"
    "                       \"<WM_PROBE_DONE wParam=W lParam=L>\" for each completion,\n"
    "                       including any the command posts after its first; other\n"
    "                       output of the engine goes to standard error\n"
    "  --set KEY=VALUE      override one setting (DefaultHost, ReferenceHost, SecondHop,\n"
    "                       SpeedHost, ExpertHelpUrl, FeedbackAddress, ToolDir, UrlOpener,\n"
    "                       ConnectTimeoutMs, LookupTimeoutMs, ReceiveTimeoutMs, ToolTimeoutMs,\n"
    "                       ProbeTimeoutMs, PortalCheckUrl, SecondHopPort); a number outside\n"
    "                       its range is refused with exit status 2, from the settings file\n"
    "                       and the environment too\n"
    "  --help               show this text\n"
    "  --version            show the version\n"
    "\n"
    "Exit status: 0 when the web site answers (directly or through the proxy), for the\n"
    "trace keywords, for config, and when a speed figure was measured; 1 for any other\n"
    "verdict and for a speed test that could not be made; 2 on bad usage or a refused\n"
    "setting.\n";

enum class Option { kHelp, kVersion, kVerbose, kRaw, kJson, kOpen, kSet };

struct OptionSpec {
  const char* name;
  const char* alias;  // nullptr when there is none
  Option option;
};

constexpr OptionSpec kOptions[] = {
    {"--help", "-h", Option::kHelp},       {"--version", nullptr, Option::kVersion},
    {"--verbose", "-v", Option::kVerbose}, {"--raw", nullptr, Option::kRaw},
    {"--json", nullptr, Option::kJson},    {"--open", nullptr, Option::kOpen},
    {"--set", nullptr, Option::kSet},
};

struct CommandSpec {
  const char* word;
  WorkerCommand command;
  bool takesHost;  // one optional HOST; the others take no argument
};

constexpr CommandSpec kCommands[] = {
    {"troubleshoot", CMD_TROUBLESHOOT, true},
    {"config", CMD_SHOW_CONFIG, false},
    {"download", CMD_DOWNLOAD_TEST, false},
    {"upload", CMD_UPLOAD_TEST, false},
};

const OptionSpec* FindOption(const std::string& arg) {
  for (const auto& o : kOptions) {
    if (arg == o.name || (o.alias != nullptr && arg == o.alias)) return &o;
  }
  return nullptr;
}

CliParse Error(std::string why) {
  CliParse p;
  p.error = std::move(why);
  return p;
}

}  // namespace

const char* CliUsage() {
  return kUsage;
}

const char* CliCommandWord(WorkerCommand command) {
  for (const auto& c : kCommands) {
    if (c.command == command) return c.word;
  }
  return "unknown";
}

CliParse ParseCliOptions(const std::vector<std::string>& args) {
  CliParse parse;
  CliOptions& o = parse.options;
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
        case Option::kSet:
          if (i + 1 >= args.size()) return Error("--set needs KEY=VALUE");
          sets.push_back(args[++i]);
          break;
      }
    } else if (a.size() > 1 && a[0] == '-' && words.empty()) {
      return Error("unknown option " + a);
    } else {
      words.push_back(a);
    }
  }
  if (words.empty()) return Error("no command given");
  // Each writes the whole of standard output in a form of its own.
  if (o.json && o.raw) return Error("--json and --raw do not go together");

  for (const auto& s : sets) {
    size_t eq = s.find('=');
    if (eq == std::string::npos) return Error("--set needs KEY=VALUE");
    std::string key = s.substr(0, eq);
    if (!IsSettingKey(key)) return Error("unknown setting " + key);
    o.settings.emplace_back(std::move(key), s.substr(eq + 1));
  }

  const std::string& verb = words[0];
  for (const auto& c : kCommands) {
    if (verb != c.word) continue;
    if (c.takesHost) {
      if (words.size() > 2) return Error(verb + " takes one host");
      if (words.size() == 2) o.host = words[1];
    } else if (words.size() != 1) {
      return Error(verb + " takes no argument");
    }
    o.command = c.command;
    return parse;
  }
  return Error("unknown command " + verb);
}

}  // namespace pelliton
