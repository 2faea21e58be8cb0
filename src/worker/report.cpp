#include <algorithm>
#include <cstring>
#include <new>

#include "worker/probe_engine.h"

namespace pelliton {

void ProbeEngine::Report(const char* text) {
  if (targetWindow == nullptr) return;
  const size_t length = std::strlen(text);
  char* copy = new char[length + 1];
  std::memcpy(copy, text, length + 1);
  // A target that is gone did not take the copy: it is ours to free.
  if (!targetWindow->Post(WM_PROBE_TEXT, 0, reinterpret_cast<intptr_t>(copy))) delete[] copy;
}

void ProbeEngine::ReportResult(const ResultEvent& event) {
  // Front-ends that do not ask for results see the channel exactly as before.
  if (targetWindow == nullptr || !targetWindow->WantsResults()) return;
  auto* copy = new ResultEvent(event);
  if (!targetWindow->Post(WM_PROBE_RESULT, 0, reinterpret_cast<intptr_t>(copy))) {
    FreeProbeResult(reinterpret_cast<intptr_t>(copy));
  }
}

void ProbeEngine::ReportProgress(int64_t elapsedMillis, int64_t bitsPerSecond) {
  if (targetWindow == nullptr || !targetWindow->WantsProgress()) return;
  targetWindow->Post(WM_PROBE_PROGRESS, static_cast<uintptr_t>(std::max<int64_t>(elapsedMillis, 0)),
                     static_cast<intptr_t>(std::max<int64_t>(bitsPerSecond, 0)));
}

void ProbeEngine::PostDone(MessageTarget* window, intptr_t lParam) {
  if (window != nullptr) window->Post(WM_PROBE_DONE, 0, lParam);
}

}  // namespace pelliton
