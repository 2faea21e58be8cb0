// A message target for front-ends without a window: posts go into a queue that the main
// thread drains.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "core/report_channel.h"

namespace pelliton {

class QueueTarget final : public MessageTarget {
 public:
  bool Post(ReportItem item) override;
  // Off at start: the engine then posts no result events. Set before the first command.
  void SetWantsResults(bool wants) { wantsResults_.store(wants); }
  bool WantsResults() const override { return wantsResults_.load(); }
  // Off at start: the engine then posts no progress. Set before the first command.
  void SetWantsProgress(bool wants) { wantsProgress_.store(wants); }
  bool WantsProgress() const override { return wantsProgress_.load(); }
  // Blocks until an item is there.
  ReportItem Take();
  // As Take, but none once Interrupt was called, whatever is queued, or when wait has passed
  // with nothing queued (interruption() tells the two apart).
  std::optional<ReportItem> TakeUnlessInterrupted(
      std::chrono::milliseconds wait = std::chrono::milliseconds::max());
  // Wakes TakeUnlessInterrupted for good, noting the signal that ended the run. Any thread.
  void Interrupt(int signal);
  int interruption() const { return interruption_.load(); }  // the signal; 0 while none
  // The next queued item without waiting; none when the queue is empty.
  std::optional<ReportItem> TakeQueued();
  // Later posts fail; queued items are dropped.
  void Close();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<ReportItem> queue_;
  bool closed_ = false;
  std::atomic<bool> wantsResults_{false};
  std::atomic<bool> wantsProgress_{false};
  std::atomic<int> interruption_{0};
};

}  // namespace pelliton
