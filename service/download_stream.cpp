#include "download_stream.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <random>

#include "send_backlog.h"
#include "stream_sampler.h"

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

// Ends a wait for room in the socket that lasts past the stream's deadline or its stall limit.
// One timer per stream that wakes at the next moment either could be reached, instead of a
// timer raced against every wait: most waits last milliseconds, and arming, racing and
// cancelling a timer for each cost more than the writes they wait for.
class WaitWatch {
 public:
  using Clock = std::chrono::steady_clock;
  WaitWatch(tcp::socket& socket, Clock::time_point deadline, Clock::duration stallLimit)
      : state_(std::make_shared<State>(socket, deadline, stallLimit)) {
    state_->Arm(Clock::now());
  }
  // The stream's frame is going: a timer that has fired since, or fires, touches nothing.
  ~WaitWatch() {
    state_->done = true;
    state_->timer.cancel();
  }
  WaitWatch(const WaitWatch&) = delete;
  WaitWatch& operator=(const WaitWatch&) = delete;

  void WaitBegins(Clock::time_point now) { state_->waitingSince = now; }
  void WaitEnded() { state_->waitingSince.reset(); }
  // The wait was cut by the deadline or the stall limit.
  bool Cut() const { return state_->cut; }

 private:
  struct State : std::enable_shared_from_this<State> {
    State(tcp::socket& s, Clock::time_point d, Clock::duration l)
        : socket(s), timer(s.get_executor()), deadline(d), stallLimit(l) {}
    void Arm(Clock::time_point now) {
      const Clock::time_point from = waitingSince.value_or(now);
      timer.expires_at(std::min(deadline, from + stallLimit));
      timer.async_wait([self = shared_from_this()](boost::system::error_code ec) {
        if (!ec && !self->done) self->Check();
      });
    }
    void Check() {
      const Clock::time_point now = Clock::now();
      if (waitingSince && (now >= deadline || now - *waitingSince >= stallLimit)) {
        cut = true;
        boost::system::error_code ignored;
        socket.cancel(ignored);
        return;
      }
      // Not waiting past the deadline: the stream sees it at its next write.
      if (now < deadline || waitingSince) Arm(now);
    }
    tcp::socket& socket;  // valid while !done
    asio::steady_timer timer;
    const Clock::time_point deadline;
    const Clock::duration stallLimit;
    std::optional<Clock::time_point> waitingSince;  // set while the stream waits for room
    bool done = false;
    bool cut = false;
  };
  std::shared_ptr<State> state_;
};

// Where a stream starts in the payload: a page boundary picked at random, so that streams begun
// together do not all hand the kernel the same pages at the same moments; each page sent is a
// reference taken and dropped on it, and many threads doing that to one page contend for it.
std::size_t StartOffset(std::size_t size) {
  constexpr std::size_t kPage = 4096;
  if (size <= kPage) return 0;
  thread_local std::minstd_rand pick(std::random_device{}());
  return std::uniform_int_distribution<std::size_t>(0, (size - 1) / kPage)(pick) * kPage;
}

}  // namespace

asio::awaitable<StreamResult> StreamPayload(tcp::socket& socket, const RandomPayload& payload,
                                            StreamPlan plan) {
  using Clock = std::chrono::steady_clock;
  StreamResult result;
  const Clock::time_point start = Clock::now();
  SendBacklog backlog(socket.native_handle(), plan.notsentLowat);
  WaitWatch watch(socket, plan.deadline, plan.stallLimit);
  std::size_t offset = StartOffset(payload.size());
  const std::size_t window = std::min(kMaxWrite, payload.size());

  // Writes go straight to the kernel while it takes everything offered; only a partial write
  // waits, which is also when the kernel promises to signal free space.
  boost::system::error_code ignored;
  socket.non_blocking(true, ignored);
  const bool fromFile = payload.File() >= 0;
  const Cork cork(socket.native_handle(), fromFile);
  bool mustWait = false;
  bool ending = false;
  // The connection's TCP state for the client, also on the loop's tick: the writes pause for as
  // long as the socket stays full (a round trip and more on a long queue), and samples taken
  // only between writes would leave out the very moments the queue is longest.
  StreamSampler sampler(socket, plan.samples, plan.samplesKey, start);
  for (;;) {
    sampler.Poll(Clock::now());
    if (result.bytes >= plan.length) {
      result.complete = true;
      break;
    }
    const Clock::time_point now = Clock::now();
    // Only this close to the deadline can the stream end early, so only here does it need
    // what the kernel holds before every write.
    const bool nearEnd = now + plan.maxEarly >= plan.deadline;
    // The long backlog drains in about its own length: shortened that long before the end
    // comes near, so the kernel holds little by then.
    const auto drainTime =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kBacklogSeconds));
    if (!ending && plan.maxEarly > Clock::duration::zero() &&
        now + plan.maxEarly + drainTime >= plan.deadline) {
      backlog.KeepShort();
      ending = true;
    }
    backlog.Update(result.bytes, now - start, nearEnd);
    // What the kernel already holds reaches the client by the deadline: hand over no more.
    const auto drained = now + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(backlog.QueuedSeconds()));
    if (nearEnd && drained >= plan.deadline) {
      result.complete = true;
      break;
    }
    if (mustWait) {
      // The watch ends the wait at the deadline, so the body ends on time even when the socket
      // stays full, and drops a reader that stops reading after the stall limit.
      watch.WaitBegins(now);
      const auto [ec] = co_await socket.async_wait(tcp::socket::wait_write, kNoThrow);
      watch.WaitEnded();
      if (watch.Cut()) {
        result.complete = Clock::now() >= plan.deadline;
        result.stalled = !result.complete;
        break;
      }
      if (ec) break;
      backlog.AfterWait(Clock::now() - start);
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
