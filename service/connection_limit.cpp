#include "connection_limit.h"

#include <sys/resource.h>

namespace pelliton::speedd {

ConnectionLimit::Slot& ConnectionLimit::Slot::operator=(Slot&& other) noexcept {
  if (this != &other) {
    Release();
    owner_ = other.owner_;
    other.owner_ = nullptr;
  }
  return *this;
}

void ConnectionLimit::Slot::Release() {
  if (owner_) owner_->open_.fetch_sub(1, std::memory_order_relaxed);
  owner_ = nullptr;
}

std::optional<ConnectionLimit::Slot> ConnectionLimit::TryAcquire() {
  std::size_t current = open_.load(std::memory_order_relaxed);
  while (current < max_) {
    if (open_.compare_exchange_weak(current, current + 1, std::memory_order_relaxed))
      return Slot(this);
  }
  return std::nullopt;
}

std::uint64_t RaiseFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? UINT64_MAX : limit.rlim_cur;
}

}  // namespace pelliton::speedd
