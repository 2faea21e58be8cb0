#include "app/queue_target.h"

#include "worker/result_event.h"

namespace pelliton {

QueueTarget::~QueueTarget() {
  Close();
}

bool QueueTarget::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    queue_.push_back({message, wParam, lParam});
  }
  ready_.notify_one();
  return true;
}

PostedMessage QueueTarget::Take() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return !queue_.empty(); });
  PostedMessage m = queue_.front();
  queue_.pop_front();
  return m;
}

void QueueTarget::Close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (const auto& m : queue_) {
    if (m.message == WM_PROBE_TEXT) FreeProbeText(m.lParam);
    if (m.message == WM_PROBE_RESULT) FreeProbeResult(m.lParam);
  }
  queue_.clear();
}

}  // namespace pelliton
