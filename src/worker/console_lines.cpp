#include "worker/console_lines.h"

#include <atomic>
#include <cstdarg>

namespace pelliton {

namespace {

// Set on the front-end's thread, read on the worker's.
std::atomic<bool> g_consoleLines{true};

}  // namespace

void SetConsoleLines(bool on) {
  g_consoleLines.store(on);
}

bool ConsoleLinesOn() {
  return g_consoleLines.load();
}

void ConsoleLine(std::FILE* stream, const char* format, ...) {
  if (!g_consoleLines.load()) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stream, format, args);
  va_end(args);
  std::fflush(stream);
}

}  // namespace pelliton
