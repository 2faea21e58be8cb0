#include "support/endless_reply.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace pelliton::testing {

LoopbackServer::Handler Endless(EndlessReply reply) {
  return [reply = std::move(reply)](ServerConnection& connection) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(reply.lifeMs);
    const auto left = [&] {
      return static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
    };
    std::string head;
    connection.ReadUntil(&head, "\r\n\r\n", 3000, 1 << 20);
    connection.Record(std::move(head));
    if (!connection.Send(reply.head, 3000)) return;
    while (left() > 0) {
      if (reply.pauseMs > 0 && !connection.Pause(std::min(reply.pauseMs, left()))) return;
      if (left() <= 0 || !connection.Send(reply.piece, left())) return;
    }
  };
}

}  // namespace pelliton::testing
