#include "app/progress_line.h"

#include <cstdio>

#include "core/step_ids.h"

namespace pelliton {

std::string ProgressLine(WorkerCommand command, uint64_t elapsedMillis, int64_t bitsPerSecond) {
  char line[96];
  std::snprintf(line, sizeof line, "%s: %.1f s, %.2f Mbit/s",
                command == CMD_UPLOAD_TEST ? "Upload" : "Download",
                static_cast<double>(elapsedMillis) / 1000.0,
                static_cast<double>(bitsPerSecond < 0 ? 0 : bitsPerSecond) / 1e6);
  return line;
}

WorkerCommand ProgressTest(WorkerCommand command, const std::string& step) {
  if (command != CMD_SPEED_TEST) return command;
  return step == step_id::UPLOAD ? CMD_UPLOAD_TEST : CMD_DOWNLOAD_TEST;
}

std::string StepLine(const std::string& step, uint64_t elapsedMillis) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, ", %.1f s", static_cast<double>(elapsedMillis) / 1000.0);
  return "Troubleshooting: " + step + seconds;
}

}  // namespace pelliton
