// How much unsent data a download may leave in the kernel (TCP_NOTSENT_LOWAT). A full send
// buffer on a slow link holds seconds of data, which would keep the body flowing long after
// its deadline; a small backlog ends it on time, and on a fast link a larger one keeps the
// pipe full with fewer wake-ups. The adaptive setting follows the measured delivery rate.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace pelliton::speedd {

inline constexpr std::size_t kMinBacklog = 16 * 1024;
inline constexpr std::size_t kMaxBacklog = 4 * 1024 * 1024;

// About 20 ms of data at bytesPerSecond, within [kMinBacklog, kMaxBacklog].
std::size_t BacklogForRate(double bytesPerSecond);

class SendBacklog {
 public:
  // setting: -1 adapts to the rate, 0 leaves the socket as it is, > 0 is a fixed byte count.
  SendBacklog(int fd, std::int64_t setting);

  // After each write: bytes handed to the kernel so far and the time since the stream began.
  void AfterWrite(std::uint64_t written, std::chrono::steady_clock::duration elapsed);

  std::size_t Current() const { return current_; }  // 0 when not set

 private:
  void Apply(std::size_t bytes);

  int fd_;                   // the stream's socket
  bool adapt_;               // follow the delivery rate
  std::size_t current_ = 0;  // value in force
};

}  // namespace pelliton::speedd
