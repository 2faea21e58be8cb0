#include "download_stream.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

#include <algorithm>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <cerrno>
#include <variant>

#include "send_backlog.h"

namespace pelliton::speedd {
namespace {

// Corks the socket for a stream sent from the payload's file: the kernel then builds full-sized
// segments from the file's pages, as it does for a static file server that corks its sends
// (nginx's tcp_nopush); without it a page-by-page send costs the receiver far more per byte.
// Uncorked at the end, so the last partial segment leaves at once.
class Cork {
 public:
  Cork(int fd, bool on) : fd_(on ? fd : -1) { Set(1); }
  ~Cork() { Set(0); }
  Cork(const Cork&) = delete;
  Cork& operator=(const Cork&) = delete;

 private:
  void Set(int value) {
    if (fd_ >= 0) setsockopt(fd_, IPPROTO_TCP, TCP_CORK, &value, sizeof value);
  }
  int fd_;
};

// Hands the kernel up to length bytes of the payload's file from offset (not past its end);
// what it took, or the error.
std::size_t SendFromFile(tcp::socket& socket, const RandomPayload& payload, std::size_t offset,
                         std::size_t length, boost::system::error_code& ec) {
  off_t at = static_cast<off_t>(offset);
  const std::size_t piece = std::min(length, payload.size() - offset);
  for (;;) {
    const ssize_t sent = sendfile(socket.native_handle(), payload.File(), &at, piece);
    if (sent >= 0) {
      // 0 only if the file were shorter than it is: no progress is an error, not a loop.
      if (sent == 0) ec = asio::error::eof;
      return static_cast<std::size_t>(sent);
    }
    if (errno == EINTR) continue;
    ec = boost::system::error_code(errno, boost::system::system_category());
    return 0;
  }
}

}  // namespace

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
  const bool fromFile = payload.File() >= 0;
  const Cork cork(socket.native_handle(), fromFile);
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
    // From the file one call reaches its end at most; the next starts over at its beginning.
    const std::size_t asked = fromFile ? std::min(length, payload.size() - offset) : length;
    boost::system::error_code ec;
    const std::size_t written = fromFile ? SendFromFile(socket, payload, offset, asked, ec)
                                         : socket.write_some(payload.Window(offset, asked), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      mustWait = true;
      continue;
    }
    if (ec) break;
    result.bytes += written;
    if (plan.metrics) plan.metrics->CountSent(written);
    offset = (offset + written) % payload.size();
    mustWait = written < asked;
  }
  co_return result;
}

}  // namespace pelliton::speedd
