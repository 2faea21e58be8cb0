#include "app/queue_target.h"

#include <utility>

namespace pelliton {

bool QueueTarget::Post(ReportItem item) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    queue_.push_back(std::move(item));
  }
  ready_.notify_one();
  return true;
}

ReportItem QueueTarget::Take() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return !queue_.empty(); });
  ReportItem item = std::move(queue_.front());
  queue_.pop_front();
  return item;
}

std::optional<ReportItem> QueueTarget::TakeUnlessInterrupted(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  const auto ready = [this] { return !queue_.empty() || interruption_.load() != 0; };
  if (wait == std::chrono::milliseconds::max()) {
    ready_.wait(lock, ready);
  } else if (!ready_.wait_for(lock, wait, ready)) {
    return std::nullopt;
  }
  if (interruption_.load() != 0) return std::nullopt;
  ReportItem item = std::move(queue_.front());
  queue_.pop_front();
  return item;
}

void QueueTarget::Interrupt(int signal) {
  {
    // Under the lock, so that a taker between its check and its wait cannot miss it.
    std::lock_guard lock(mutex_);
    interruption_.store(signal);
  }
  ready_.notify_all();
}

std::optional<ReportItem> QueueTarget::TakeQueued() {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return std::nullopt;
  ReportItem item = std::move(queue_.front());
  queue_.pop_front();
  return item;
}

void QueueTarget::Close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  queue_.clear();
}

}  // namespace pelliton
