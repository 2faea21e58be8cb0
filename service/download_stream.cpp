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

  for (;;) {
    if (result.bytes >= plan.length) {
      result.complete = true;
      break;
    }
    const Clock::time_point now = Clock::now();
    if (now >= plan.deadline) {
      result.complete = true;
      break;
    }
    // The write races a timer: the deadline ends the body on time even when the socket stays
    // full, and a reader that stops reading is dropped after the stall limit.
    timer.expires_at(std::min(plan.deadline, now + plan.stallLimit));
    const auto length =
        static_cast<std::size_t>(std::min<std::uint64_t>(window, plan.length - result.bytes));
    auto outcome = co_await (socket.async_write_some(payload.Window(offset, length), kNoThrow) ||
                             timer.async_wait(kNoThrow));
    if (outcome.index() == 1) {
      result.complete = Clock::now() >= plan.deadline;
      break;
    }
    const auto [ec, written] = std::get<0>(outcome);
    if (ec) break;
    result.bytes += written;
    offset = (offset + written) % payload.size();
    backlog.AfterWrite(result.bytes, Clock::now() - start);
  }
  co_return result;
}

}  // namespace pelliton::speedd
