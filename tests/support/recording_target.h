// A message target that records what was posted, for tests of the report channel.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/message_target.h"
#include "worker/result_event.h"

namespace pelliton::testing {

// A posted message with what it carried, copied out before the target freed it.
struct RecordedMessage : PostedMessage {
  std::string text;                   // the piece, for WM_PROBE_TEXT
  std::optional<ResultEvent> result;  // the event, for WM_PROBE_RESULT
};

class RecordingTarget final : public MessageTarget {
 public:
  // wantsResults: also take result events; by default the target sees text and completions only.
  explicit RecordingTarget(bool wantsResults = false) : wantsResults_(wantsResults) {}
  bool Post(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  bool WantsResults() const override { return wantsResults_; }
  bool WantsProgress() const override { return wantsProgress_; }
  // Off by default: the target then gets no WM_PROBE_PROGRESS.
  void SetWantsProgress(bool wants) { wantsProgress_ = wants; }

  // Waits until `count` completions have arrived (false on time-out).
  bool WaitForDone(int count = 1, std::chrono::milliseconds limit = std::chrono::seconds(30));
  std::vector<RecordedMessage> Messages();
  // The text pieces posted so far, in order.
  std::vector<std::string> Pieces();
  // The result events posted so far, in order.
  std::vector<ResultEvent> Results();
  // All pieces joined, as the output pane would show them.
  std::string Transcript();
  int DoneCount();
  void Clear();
  // When set, posts fail (as for a window that is gone).
  void SetGone(bool gone);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RecordedMessage> messages_;
  bool gone_ = false;
  const bool wantsResults_;
  std::atomic<bool> wantsProgress_{false};
};

}  // namespace pelliton::testing
