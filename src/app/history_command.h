// pelliton-cli's side of the speed history: what a measured speed test adds to it, and the
// history command.
#pragma once

#include <cstdio>
#include <string>

#include "app/cli_options.h"
#include "platform/platform.h"

namespace pelliton {

// Adds a speed test's --json document to the history, with the connection the engine reads
// now; a document that measured nothing adds nothing, and SpeedHistory=0 keeps none. A file
// that cannot be written is said on standard error: the run's own result stands.
void RecordCliSpeedTest(const std::string& document, Platform& platform);

// pelliton-cli history [--clear] [--json | --csv]: writes to out (errors to standard error) and
// returns the exit status: 0 with results, 1 with none (or when --clear could not remove it).
int RunHistoryCommand(const CliOptions& options, const Settings& settings,
                      const std::string& programVersion, FILE* out);

}  // namespace pelliton
