// pelliton-cli's command line: from the arguments to what to run, or a usage error. Pure: it
// reads no file and no environment, so the settings it names are applied by the caller.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/worker_command.h"
#include "platform/settings.h"

namespace pelliton {

// The usage text of --help: every command and option.
const char* CliUsage();
// The help of one command: what it does, the options it heeds and examples.
const char* CliCommandHelp(WorkerCommand command);
// What follows a usage error in place of the whole usage.
const char* CliUsageHint();

enum class CliAction {
  kRun,      // run command
  kHelp,     // --help, -h or "help": CliUsage(), or the help of helpTopic
  kVersion,  // --version
  kHistory,  // history: the speed history (not a worker command)
};

struct CliOptions {
  CliAction action = CliAction::kRun;
  WorkerCommand command = CMD_TROUBLESHOOT;
  std::optional<WorkerCommand> helpTopic;  // kHelp on one command
  bool helpOnHistory = false;              // kHelp on history
  std::optional<std::string> host;  // troubleshoot's HOST; none means the DefaultHost setting
  bool verbose = false;             // --verbose or -v
  bool raw = false;                 // --raw
  bool json = false;                // --json (never with --raw)
  bool open = false;                // --open: a speed test opens its result page
  bool csv = false;                 // --csv: history as CSV (never with --json)
  bool clear = false;               // --clear: history removes the history
  SettingOverrides settings;        // --set KEY=VALUE, in order; every key is a setting's
};

struct CliParse {
  CliOptions options;         // on an error, json still says whether --json was given
  std::string error;          // a usage error ("no command given"), empty when options hold
  bool namedCommand = false;  // the command line named a known command (options.command)
  bool ok() const { return error.empty(); }
};

// args are the words after the program name. Options are options wherever they stand, before or
// after the command; "--" ends them, so a host that begins with "-" goes after it. --help and
// --version win over any later argument, not over an earlier error; --help after a command (or
// "help COMMAND") asks for that command's help. An unknown option names the nearest known one.
CliParse ParseCliOptions(const std::vector<std::string>& args);

// A host of nothing but blanks names nothing to troubleshoot.
bool IsBlankHost(const std::string& host);
// The usage error for a blank host, given or from the DefaultHost setting.
std::string BlankHostError();

// The help of the history command.
const char* CliHistoryHelp();

// The word that names command on the command line ("troubleshoot", "config", ...), also the
// --json document's "command".
const char* CliCommandWord(WorkerCommand command);

}  // namespace pelliton
