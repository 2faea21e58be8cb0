// pelliton-cli's command line: from the arguments to what to run, or a usage error. Pure: it
// reads no file and no environment, so the settings it names are applied by the caller.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "worker/worker_command.h"

namespace pelliton {

// The usage text of --help, also shown after a usage error.
const char* CliUsage();

enum class CliAction {
  kRun,      // run command
  kHelp,     // --help or -h: show CliUsage()
  kVersion,  // --version
};

struct CliOptions {
  CliAction action = CliAction::kRun;
  WorkerCommand command = CMD_TROUBLESHOOT;
  std::optional<std::string> host;  // troubleshoot's HOST; none means the DefaultHost setting
  bool verbose = false;             // --verbose or -v
  bool raw = false;                 // --raw
  bool json = false;                // --json (never with --raw)
  bool open = false;                // --open: a speed test opens its result page
  SettingOverrides settings;        // --set KEY=VALUE, in order; every key is a setting's
};

struct CliParse {
  CliOptions options;
  std::string error;  // a usage error ("no command given"), empty when options hold
  bool ok() const { return error.empty(); }
};

// args are the words after the program name. Options may come before or after the command;
// "--" ends them. --help and --version win over any later argument, not over an earlier
// error. An unknown option before the command is an error, after it a word (a host may
// begin with "-").
CliParse ParseCliOptions(const std::vector<std::string>& args);

// The word that names command on the command line ("troubleshoot", "config", ...), also the
// --json document's "command".
const char* CliCommandWord(WorkerCommand command);

}  // namespace pelliton
