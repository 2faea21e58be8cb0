// A message target that records what was posted, for tests of the report channel.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/report_channel.h"
#include "core/result_event.h"

namespace pelliton::testing {

class RecordingTarget final : public MessageTarget {
 public:
  // wantsResults: also take result events; by default the target sees text and completions only.
  explicit RecordingTarget(bool wantsResults = false) : wantsResults_(wantsResults) {}
  bool Post(ReportItem item) override;
  bool WantsResults() const override { return wantsResults_; }
  bool WantsProgress() const override { return wantsProgress_; }
  // Off by default: the target then gets no progress.
  void SetWantsProgress(bool wants) { wantsProgress_ = wants; }

  // Waits until `count` completions have arrived (false on time-out).
  bool WaitForDone(int count = 1, std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Every item posted so far, in order.
  std::vector<ReportItem> Items();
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
  int DoneCountLocked() const;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ReportItem> items_;
  bool gone_ = false;
  const bool wantsResults_;
  std::atomic<bool> wantsProgress_{false};
};

// The text of a piece; empty for any other item.
std::string PieceOf(const ReportItem& item);

}  // namespace pelliton::testing
