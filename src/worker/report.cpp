#include <algorithm>
#include <string>
#include <utility>

#include "worker/probe_engine.h"

namespace pelliton {

void ProbeEngine::Report(const char* text) {
  if (targetWindow == nullptr) return;
  // A target that is gone drops the piece.
  targetWindow->Post(TextPiece{std::string(text)});
}

void ProbeEngine::ReportResult(const ResultEvent& event) {
  // Front-ends that do not ask for results see the channel exactly as before.
  if (targetWindow == nullptr || !targetWindow->WantsResults()) return;
  targetWindow->Post(event);
}

void ProbeEngine::ReportProgress(int64_t elapsedMillis, int64_t bitsPerSecond) {
  if (targetWindow == nullptr || !targetWindow->WantsProgress()) return;
  targetWindow->Post(
      Progress{std::max<int64_t>(elapsedMillis, 0), std::max<int64_t>(bitsPerSecond, 0)});
}

void ProbeEngine::PostDone(MessageTarget* window, intptr_t lParam) {
  if (window != nullptr) window->Post(Completion{0, lParam});
}

}  // namespace pelliton
