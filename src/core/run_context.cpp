#include "core/run_context.h"

#include <algorithm>
#include <cstdarg>
#include <utility>

namespace pelliton {

RunContext::RunContext(Platform& platform, RunOptions options)
    : platform_(platform), verbose_(options.verbose), consoleLines_(options.consoleLines) {}

void RunContext::Report(const char* text) const {
  if (target_ == nullptr) return;
  // A target that is gone drops the piece.
  target_->Post(TextPiece{std::string(text)});
}

void RunContext::ReportResult(const ResultEvent& event) const {
  // Front-ends that do not ask for results see the channel exactly as before.
  if (!WantsResults()) return;
  target_->Post(event);
}

void RunContext::ReportProgress(int64_t elapsedMillis, int64_t bitsPerSecond) const {
  if (target_ == nullptr || !target_->WantsProgress()) return;
  target_->Post(Progress{std::max<int64_t>(elapsedMillis, 0), std::max<int64_t>(bitsPerSecond, 0)});
}

void RunContext::PostDone(MessageTarget* window, intptr_t lParam) {
  if (window != nullptr) window->Post(Completion{0, lParam});
}

void RunContext::ConsoleLine(std::FILE* stream, const char* format, ...) const {
  if (!consoleLines_.load()) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stream, format, args);
  va_end(args);
  std::fflush(stream);
}

}  // namespace pelliton
