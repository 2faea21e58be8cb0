// The line pelliton-cli keeps rewriting on a terminal's standard error while a speed test
// runs: how long the transfer has gone and the rate of its last moments.
#pragma once

#include <cstdint>
#include <string>

#include "worker/worker_command.h"

namespace pelliton {

// "Download: 2.3 s, 95.12 Mbit/s" from a Progress item's milliseconds and bits per second;
// "Upload: ..." for the upload test.
std::string ProgressLine(WorkerCommand command, uint64_t elapsedMillis, int64_t bitsPerSecond);

// Standard error shows progress only when it is a terminal, and never for the raw transcript.
inline bool ShowsProgress(bool raw, bool stderrIsTerminal) {
  return !raw && stderrIsTerminal;
}

}  // namespace pelliton
