#include "drain_list.h"

#include <boost/asio/post.hpp>

namespace pelliton::speedd {

void DrainList::Add(Member* member, asio::any_io_executor executor) {
  std::lock_guard lock(mutex_);
  members_.emplace(member, std::move(executor));
}

void DrainList::Remove(Member* member) {
  std::lock_guard lock(mutex_);
  members_.erase(member);
}

void DrainList::Begin() {
  // Set before any member is asked: a member that looks after this sees it, one that looked
  // before is reached by the call posted below (both on the member's own thread).
  if (draining_.exchange(true, std::memory_order_acq_rel)) return;
  std::lock_guard lock(mutex_);
  for (const auto& [member, executor] : members_) {
    asio::post(executor, [this, member = member] {
      // A member is removed on its own thread, the one this runs on: when still listed, it is
      // alive for the whole call.
      std::lock_guard inner(mutex_);
      if (members_.count(member) != 0) member->CloseIfIdle();
    });
  }
}

}  // namespace pelliton::speedd
