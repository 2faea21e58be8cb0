/*
 * Counts open connections, in total with one atomic and per client address in a map under a mutex,
 * and raises the open-file limit. TryAcquire hands out a Slot whose owner_ is the right to one
 * decrement; moving or releasing a slot nulls it, so a place is given back once. The limit must
 * outlive its slots.
 */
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
  // A failed exchange reloads current, so the cap is checked again: with max_ 2 and two threads
  // seeing 1, one gets the slot and the other then reads 2 and is refused.
  while (current < max_) {
    if (open_.compare_exchange_weak(current, current + 1, std::memory_order_relaxed))
      return Slot(this);
  }
  return std::nullopt;
}

ClientLimit::Slot& ClientLimit::Slot::operator=(Slot&& other) noexcept {
  if (this != &other) {
    Release();
    owner_ = other.owner_;
    address_ = other.address_;
    other.owner_ = nullptr;
  }
  return *this;
}

void ClientLimit::Slot::Release() {
  if (!owner_) return;
  std::lock_guard lock(owner_->mutex_);
  const auto it = owner_->open_.find(address_);
  if (it != owner_->open_.end() && --it->second == 0) owner_->open_.erase(it);
  owner_ = nullptr;
}

std::optional<ClientLimit::Slot> ClientLimit::TryAcquire(const Address& address) {
  if (max_ == 0) return Slot();  // nothing to count
  std::lock_guard lock(mutex_);
  // A new address starts at 0 and max_ is at least 1 here, so a refusal never leaves a zero entry
  // behind.
  std::size_t& open = open_[address];
  if (open >= max_) return std::nullopt;
  ++open;
  return Slot(this, address);
}

std::size_t ClientLimit::Open(const Address& address) const {
  std::lock_guard lock(mutex_);
  const auto it = open_.find(address);
  return it == open_.end() ? 0 : it->second;
}

std::size_t ClientLimit::Addresses() const {
  std::lock_guard lock(mutex_);
  return open_.size();
}

std::uint64_t RaiseFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  // If raising fails, limit keeps the old soft value, which is then returned.
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? UINT64_MAX : limit.rlim_cur;
}

}  // namespace pelliton::speedd
