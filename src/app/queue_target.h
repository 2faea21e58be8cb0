// A message target for front-ends without a window: posts go into a queue that the main
// thread drains.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "platform/message_target.h"

namespace pelliton {

class QueueTarget final : public MessageTarget {
 public:
  ~QueueTarget() override;
  bool Post(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  // Off at start: the engine then posts no WM_PROBE_RESULT. Set before the first command.
  void SetWantsResults(bool wants) { wantsResults_.store(wants); }
  bool WantsResults() const override { return wantsResults_.load(); }
  // Off at start: the engine then posts no WM_PROBE_PROGRESS. Set before the first command.
  void SetWantsProgress(bool wants) { wantsProgress_.store(wants); }
  bool WantsProgress() const override { return wantsProgress_.load(); }
  // Blocks until a message is there.
  PostedMessage Take();
  // Later posts fail (their copies stay with the sender); queued texts and events are freed.
  void Close();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<PostedMessage> queue_;
  bool closed_ = false;
  std::atomic<bool> wantsResults_{false};
  std::atomic<bool> wantsProgress_{false};
};

}  // namespace pelliton
