#include "send_backlog.h"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>

namespace pelliton::speedd {

std::size_t BacklogForRate(double bytesPerSecond) {
  const double bytes = bytesPerSecond * 0.020;
  if (!(bytes > kMinBacklog)) return kMinBacklog;
  if (bytes > kMaxBacklog) return kMaxBacklog;
  return static_cast<std::size_t>(bytes);
}

SendBacklog::SendBacklog(int fd, std::int64_t setting) : fd_(fd), adapt_(setting < 0) {
  if (setting > 0) Apply(static_cast<std::size_t>(setting));
  if (adapt_) Apply(kMinBacklog);
}

void SendBacklog::AfterWrite(std::uint64_t written, std::chrono::steady_clock::duration elapsed) {
  if (!adapt_) return;
  const double seconds = std::chrono::duration<double>(elapsed).count();
  if (seconds <= 0.0) return;
  int queued = 0;  // sent but not acknowledged, plus not yet sent
  if (ioctl(fd_, SIOCOUTQ, &queued) != 0 || queued < 0) return;
  const std::uint64_t delivered = written > static_cast<std::uint64_t>(queued)
                                      ? written - static_cast<std::uint64_t>(queued)
                                      : 0;
  const std::size_t wanted = BacklogForRate(static_cast<double>(delivered) / seconds);
  // Small changes are not worth a system call.
  if (wanted > current_ + current_ / 4 || wanted < current_ - current_ / 4) Apply(wanted);
}

void SendBacklog::Apply(std::size_t bytes) {
  const int value = static_cast<int>(std::min<std::size_t>(bytes, 1u << 30));
  if (setsockopt(fd_, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &value, sizeof value) == 0) current_ = bytes;
}

}  // namespace pelliton::speedd
