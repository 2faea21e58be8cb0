// The connections a graceful stop has to reach. Each session registers itself; the stop marks
// the service as draining and asks every session, on its own event loop, to close if it sits
// idle between requests. A session busy with a request finishes it and then closes.
#pragma once

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "asio_common.h"

namespace pelliton::speedd {

class DrainList {
 public:
  class Member {
   public:
    virtual ~Member() = default;
    // Runs on the member's executor; closes the connection when no request is under way.
    virtual void CloseIfIdle() = 0;
  };

  // From the member's own thread (executor): at its start and before it is destroyed.
  void Add(Member* member, asio::any_io_executor executor);
  void Remove(Member* member);

  // Marks the service as draining (once) and asks every member to close if idle.
  void Begin();
  bool Draining() const { return draining_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> draining_{false};
  std::mutex mutex_;                                            // guards members_
  std::unordered_map<Member*, asio::any_io_executor> members_;  // sessions alive now
};

}  // namespace pelliton::speedd
