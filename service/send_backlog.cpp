#include "send_backlog.h"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>

namespace pelliton::speedd {

std::size_t BacklogForRate(double bytesPerSecond, double seconds) {
  const double bytes = bytesPerSecond * seconds;
  if (!(bytes > kMinBacklog)) return kMinBacklog;
  if (bytes > kMaxBacklog) return kMaxBacklog;
  return static_cast<std::size_t>(bytes);
}

SendBacklog::SendBacklog(int fd, std::int64_t setting)
    : fd_(fd), managed_(setting != 0), adapt_(setting < 0) {
  if (setting > 0) Apply(static_cast<std::size_t>(setting));
  if (adapt_) Apply(kMinBacklog);
}

bool SendBacklog::Due(std::chrono::steady_clock::duration elapsed) const {
  return elapsed >= nextMeasure_;
}

void SendBacklog::Update(std::uint64_t written, std::chrono::steady_clock::duration elapsed,
                         bool nearEnd) {
  if (!managed_ || !(nearEnd || Due(elapsed))) return;
  const double seconds = std::chrono::duration<double>(elapsed).count();
  int queued = 0;  // sent but not acknowledged, plus not yet sent
  if (seconds <= 0.0 || ioctl(fd_, SIOCOUTQ, &queued) != 0 || queued < 0) return;
  nextMeasure_ =
      elapsed + std::min<std::chrono::steady_clock::duration>(elapsed / 8, kMeasureEvery);
  queued_ = static_cast<std::uint64_t>(queued);
  const std::uint64_t delivered = written > queued_ ? written - queued_ : 0;
  rate_ = static_cast<double>(delivered) / seconds;
  if (!adapt_) return;
  const std::size_t wanted = std::max(BacklogForRate(rate_, seconds_), floor_);
  // Small changes are not worth a system call.
  if (wanted > current_ + current_ / 4 || wanted < current_ - current_ / 4) Apply(wanted);
}

void SendBacklog::KeepShort() {
  seconds_ = kEndBacklogSeconds;
  nextMeasure_ = {};
}

void SendBacklog::AfterWait(std::chrono::steady_clock::duration elapsed) {
  if (!adapt_ || !Due(elapsed)) return;
  int unsent = 0;
  if (ioctl(fd_, SIOCOUTQNSD, &unsent) != 0 || unsent != 0) return;
  floor_ = std::min(2 * std::max(floor_, current_), kMaxBacklog);
  if (floor_ > current_) Apply(floor_);
}

double SendBacklog::QueuedSeconds() const {
  if (!managed_ || rate_ <= 0.0) return 0.0;
  return static_cast<double>(queued_) / rate_;
}

std::size_t SendBacklog::WriteLimit(std::size_t window) const {
  if (current_ == 0) return window;
  return std::min(window, std::max(current_, kMinBacklog));
}

void SendBacklog::Apply(std::size_t bytes) {
  const int value = static_cast<int>(std::min<std::size_t>(bytes, 1u << 30));
  if (setsockopt(fd_, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &value, sizeof value) == 0) current_ = bytes;
}

}  // namespace pelliton::speedd
