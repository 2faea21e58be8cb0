#include "download_stream.h"

#include <algorithm>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <variant>

#include "send_backlog.h"

namespace pelliton::speedd {

asio::awaitable<StreamResult> StreamPayload(tcp::socket& socket, const RandomPayload& payload,
                                            StreamPlan plan) {
  using namespace asio::experimental::awaitable_operators;
  using Clock = std::chrono::steady_clock;
  StreamResult result;
  const Clock::time_point start = Clock::now();
  SendBacklog backlog(socket.native_handle(), plan.notsentLowat);
  asio::steady_timer timer(socket.get_executor());
  std::size_t offset = 0;
  const std::size_t window = std::min(kMaxWrite, payload.size());

  // Writes go straight to the kernel while it takes everything offered; only a partial write
  // waits, which is also when the kernel promises to signal free space.
  boost::system::error_code ignored;
  socket.non_blocking(true, ignored);
  bool mustWait = false;
  for (;;) {
    if (result.bytes >= plan.length) {
      result.complete = true;
      break;
    }
    Clock::time_point now = Clock::now();
    backlog.Update(result.bytes, now - start);
    // What the kernel already holds reaches the client by the deadline: hand over no more.
    const auto drained = now + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(backlog.QueuedSeconds()));
    if (drained >= plan.deadline && now + plan.maxEarly >= plan.deadline) {
      result.complete = true;
      break;
    }
    if (mustWait) {
      // The wait races a timer: the deadline ends the body on time even when the socket stays
      // full, and a reader that stops reading is dropped after the stall limit.
      timer.expires_at(std::min(plan.deadline, now + plan.stallLimit));
      auto outcome = co_await (socket.async_wait(tcp::socket::wait_write, kNoThrow) ||
                               timer.async_wait(kNoThrow));
      if (outcome.index() == 1) {
        result.complete = Clock::now() >= plan.deadline;
        result.stalled = !result.complete;
        break;
      }
      if (std::get<0>(std::get<0>(outcome))) break;
      backlog.AfterWait();
    }
    const auto length = static_cast<std::size_t>(
        std::min<std::uint64_t>(backlog.WriteLimit(window), plan.length - result.bytes));
    boost::system::error_code ec;
    const std::size_t written = socket.write_some(payload.Window(offset, length), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      mustWait = true;
      continue;
    }
    if (ec) break;
    result.bytes += written;
    if (plan.metrics) plan.metrics->CountSent(written);
    offset = (offset + written) % payload.size();
    mustWait = written < length;
  }
  co_return result;
}

}  // namespace pelliton::speedd
