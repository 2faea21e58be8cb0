// How a transfer's stream threads wake the thread that samples them: a flag set under a lock
// and a condition variable, so that a change made between two waits is not lost.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace pelliton {

class ChangeSignal {
 public:
  // Something changed: wakes the waiter, or the next wait returns at once.
  void Notify() {
    {
      std::lock_guard lock(mutex_);
      changed_ = true;
    }
    wake_.notify_all();
  }

  // Returns at the first change since the last wait, or at until.
  void WaitUntil(std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(mutex_);
    wake_.wait_until(lock, until, [this] { return changed_; });
    changed_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool changed_ = false;
};

}  // namespace pelliton
