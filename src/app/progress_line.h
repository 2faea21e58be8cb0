// The line pelliton-cli keeps rewriting on a terminal's standard error while a command runs:
// for a speed test how long the transfer has gone and the rate of its last moments, for
// troubleshooting the step it is in.
#pragma once

#include <cstdint>
#include <string>

#include "core/worker_command.h"

namespace pelliton {

// "Download: 2.3 s, 95.12 Mbit/s" from a Progress item's milliseconds and bits per second;
// "Upload: ..." for the upload test.
std::string ProgressLine(WorkerCommand command, uint64_t elapsedMillis, int64_t bitsPerSecond);

// The test a progress item belongs to: the command's own, or for the combined test the one its
// step (the id of the step begun last) names.
WorkerCommand ProgressTest(WorkerCommand command, const std::string& step);

// "Troubleshooting: gateway, 5.2 s": the step a troubleshooting run is in (its id) and how long
// the run has gone, the line a terminal shows through the probes' waits.
std::string StepLine(const std::string& step, uint64_t elapsedMillis);

// Standard error shows progress only when it is a terminal, and never for the raw transcript.
inline bool ShowsProgress(bool raw, bool stderrIsTerminal) {
  return !raw && stderrIsTerminal;
}

}  // namespace pelliton
