// How much data a download leaves in the kernel. A full send buffer on a slow link holds
// seconds of data, which would keep the body flowing long after its deadline. So the unsent
// backlog (TCP_NOTSENT_LOWAT) is kept to about kBacklogSeconds of the measured delivery rate,
// and the stream stops handing over data once what the kernel holds already takes it to the
// deadline. A rate-based limit alone feeds on itself when a thread serves many streams: a
// stream that finds its socket drained when its turn comes was held back by the limit, not by
// the link, so its limit grows.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace pelliton::speedd {

inline constexpr std::size_t kMinBacklog = 16 * 1024;
inline constexpr std::size_t kMaxBacklog = 4 * 1024 * 1024;

// The unsent backlog in seconds of the delivery rate. The kernel wakes a writer when the
// unsent part falls below half its limit, so each wake-up hands over about half of this: a
// longer backlog means fewer wake-ups per byte.
inline constexpr double kBacklogSeconds = 0.25;
// The backlog once a timed stream nears its end. What the kernel holds then decides how
// closely the body ends at the deadline; on a slow link the long backlog and what is in
// flight together would be more than the stream may end early.
inline constexpr double kEndBacklogSeconds = 0.02;

// How often the backlog is measured (one ioctl each) while the stream is far from its end:
// an eighth of the time since the stream began, so the limit settles within the first few
// wake-ups, and at most this long apart; near the end it is measured before every write.
inline constexpr std::chrono::milliseconds kMeasureEvery{250};

// About seconds of data at bytesPerSecond, within [kMinBacklog, kMaxBacklog].
std::size_t BacklogForRate(double bytesPerSecond, double seconds = kBacklogSeconds);

class SendBacklog {
 public:
  // setting: -1 adapts to the rate, 0 leaves the socket to the kernel's defaults (and never
  // stops a stream early), > 0 is a fixed unsent limit in bytes.
  SendBacklog(int fd, std::int64_t setting);

  // Before each write: bytes handed to the kernel so far and the time since the stream began.
  // Measures what the kernel holds when kMeasureEvery has passed since the last measurement,
  // or always when nearEnd, and adapts the unsent limit when so set.
  void Update(std::uint64_t written, std::chrono::steady_clock::duration elapsed, bool nearEnd);

  // From now on keeps kEndBacklogSeconds instead, applied at the next Update.
  void KeepShort();

  // After waiting for the socket to take more: a socket with nothing left unsent went idle
  // for want of data, so the limit grows. Looked at only when a measurement is due, which
  // still sees a socket that runs dry again and again.
  void AfterWait(std::chrono::steady_clock::duration elapsed);

  // Seconds the kernel needs to deliver what it still held when last measured, at the rate
  // measured so far; 0 when unknown or when the backlog is left to the kernel.
  double QueuedSeconds() const;

  // The most a single write should hand over, so the unsent part stays near the limit.
  std::size_t WriteLimit(std::size_t window) const;

  std::size_t Current() const { return current_; }  // unsent limit in force, 0 when none

 private:
  bool Due(std::chrono::steady_clock::duration elapsed) const;
  void Apply(std::size_t bytes);

  int fd_;                            // the stream's socket
  bool managed_;                      // false: the kernel's defaults
  bool adapt_;                        // follow the delivery rate
  std::size_t current_ = 0;           // unsent limit in force
  std::size_t floor_ = kMinBacklog;   // least limit, raised each time the socket ran dry
  double seconds_ = kBacklogSeconds;  // of the rate, the backlog kept
  double rate_ = 0.0;                 // bytes per second delivered, last measured
  std::uint64_t queued_ = 0;          // bytes the kernel held, last measured
  std::chrono::steady_clock::duration nextMeasure_{};  // elapsed time of the next measurement
};

}  // namespace pelliton::speedd
