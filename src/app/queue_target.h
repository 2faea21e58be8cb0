// A message target for front-ends without a window: posts go into a queue that the main
// thread drains.
#pragma once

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
  // Blocks until a message is there.
  PostedMessage Take();
  // Later posts fail (their copies stay with the sender); queued copies are freed.
  void Close();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<PostedMessage> queue_;
  bool closed_ = false;
};

}  // namespace pelliton
