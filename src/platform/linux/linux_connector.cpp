#include "platform/linux/linux_connector.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace pelliton {

namespace {

using SteadyClock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

SteadyClock::time_point In(int ms) {
  return SteadyClock::now() + Millis(ms > 0 ? ms : 0);
}

// Rounded up, so a wait never ends before its time point.
int MillisUntil(SteadyClock::time_point end) {
  auto left = std::chrono::ceil<Millis>(end - SteadyClock::now()).count();
  return left > 0 ? static_cast<int>(std::min<decltype(left)>(left, 1 << 30)) : 0;
}

// poll for events until end, through interruptions: 1, 0 on time-out, -1 with errno.
int PollUntil(int fd, short events, SteadyClock::time_point end) {
  for (;;) {
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, MillisUntil(end));
    if (n > 0) return 1;
    if (n == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

bool SetBlocking(int fd, bool blocking) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return ::fcntl(fd, F_SETFL, flags) == 0;
}

int FamilyOf(IpAddress::Family family) {
  return family == IpAddress::Family::Ipv4 ? AF_INET : AF_INET6;
}

// The system's form of the address; its length.
socklen_t Fill(const SocketAddress& to, sockaddr_storage* storage) {
  if (to.ip.family == IpAddress::Family::Ipv4) {
    auto* in = reinterpret_cast<sockaddr_in*>(storage);
    in->sin_family = AF_INET;
    in->sin_port = htons(to.port);
    std::memcpy(&in->sin_addr.s_addr, to.ip.octets.data(), 4);
    return sizeof *in;
  }
  auto* in6 = reinterpret_cast<sockaddr_in6*>(storage);
  in6->sin6_family = AF_INET6;
  in6->sin6_port = htons(to.port);
  std::memcpy(in6->sin6_addr.s6_addr, to.ip.octets.data(), 16);
  return sizeof *in6;
}

class LinuxConnection final : public Connection {
 public:
  LinuxConnection(int fd, IpAddress::Family family, const ConnectOptions& options)
      : fd_(fd), family_(family), options_(options) {
    if (options.totalLimitMs) deadline_ = In(*options.totalLimitMs);
  }
  ~LinuxConnection() override { ::close(fd_); }
  LinuxConnection(const LinuxConnection&) = delete;
  LinuxConnection& operator=(const LinuxConnection&) = delete;

  int Connect(const SocketAddress& to) override;
  SendResult Send(const void* data, size_t length, int limitMs) override;
  ReceiveResult Receive(void* buffer, size_t length, int idleLimitMs) override;

 private:
  // The end of a wait of limitMs, cut at the deadline; *byDeadline tells which one it is.
  SteadyClock::time_point WaitEnd(int limitMs, bool* byDeadline) const {
    const auto end = In(limitMs);
    *byDeadline = deadline_ && *deadline_ <= end;
    return *byDeadline ? *deadline_ : end;
  }
  bool DeadlinePassed() const { return deadline_ && SteadyClock::now() >= *deadline_; }

  int fd_;
  IpAddress::Family family_;
  ConnectOptions options_;
  std::optional<SteadyClock::time_point> deadline_;
  size_t read_ = 0;  // bytes all receives have returned
};

int LinuxConnection::Connect(const SocketAddress& to) {
  if (to.ip.family != family_) return EAFNOSUPPORT;
  if (DeadlinePassed()) return ETIMEDOUT;
  sockaddr_storage storage{};
  const socklen_t length = Fill(to, &storage);
  if (!SetBlocking(fd_, false)) return errno;
  bool byDeadline = false;
  const auto end = WaitEnd(options_.connectLimitMs, &byDeadline);
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&storage), length) != 0) {
    if (errno != EINPROGRESS) return errno;
    int n = PollUntil(fd_, POLLOUT, end);
    if (n < 0) return errno;
    if (n == 0) return ETIMEDOUT;
    int soError = 0;
    socklen_t len = sizeof soError;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) return errno;
    if (soError != 0) return soError;
  }
  // Sends block (bounded by SO_SNDTIMEO) so that one call takes the whole buffer.
  if (!SetBlocking(fd_, true)) return errno;
  return 0;
}

SendResult LinuxConnection::Send(const void* data, size_t length, int limitMs) {
  SendResult result;
  if (DeadlinePassed()) {
    result.error = ETIMEDOUT;
    return result;
  }
  bool byDeadline = false;
  const auto end = WaitEnd(limitMs, &byDeadline);
  // A zero time-out would mean no limit at all: the shortest one stands in for "no wait".
  const auto micros = std::max<int64_t>(
      1000,
      std::chrono::duration_cast<std::chrono::microseconds>(end - SteadyClock::now()).count());
  timeval limit{};
  limit.tv_sec = static_cast<time_t>(micros / 1'000'000);
  limit.tv_usec = static_cast<suseconds_t>(micros % 1'000'000);
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  ssize_t sent;
  do {
    sent = ::send(fd_, data, length, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) {
    // On a blocking socket, EAGAIN says that the time-out ran out with nothing taken.
    result.error = (errno == EAGAIN || errno == EWOULDBLOCK) ? ETIMEDOUT : errno;
    return result;
  }
  result.ok = true;
  result.bytes = static_cast<size_t>(sent);
  return result;
}

ReceiveResult LinuxConnection::Receive(void* buffer, size_t length, int idleLimitMs) {
  ReceiveResult result;
  if (options_.readCap && read_ >= *options_.readCap) {
    result.status = ReceiveStatus::CapReached;
    return result;
  }
  if (DeadlinePassed()) {
    result.status = ReceiveStatus::Deadline;
    result.error = ETIMEDOUT;
    return result;
  }
  if (length == 0) {
    result.error = EINVAL;
    return result;
  }
  if (options_.readCap) length = std::min(length, *options_.readCap - read_);
  bool byDeadline = false;
  const auto end = WaitEnd(idleLimitMs, &byDeadline);
  for (;;) {
    int n = PollUntil(fd_, POLLIN, end);
    if (n < 0) {
      result.status = ReceiveStatus::WaitFailed;
      result.error = errno;
      return result;
    }
    if (n == 0) {
      result.status = byDeadline ? ReceiveStatus::Deadline : ReceiveStatus::IdleTimeout;
      result.error = ETIMEDOUT;
      return result;
    }
    // POLLHUP and POLLERR also wake the wait: the receive then reports the end or the error.
    ssize_t got = ::recv(fd_, buffer, length, MSG_DONTWAIT);
    if (got > 0) {
      read_ += static_cast<size_t>(got);
      result.status = ReceiveStatus::Data;
      result.bytes = static_cast<size_t>(got);
      return result;
    }
    if (got == 0) {
      result.status = ReceiveStatus::PeerClosed;
      return result;
    }
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    result.status = ReceiveStatus::Failed;
    result.error = errno;
    return result;
  }
}

class LinuxConnector final : public Connector {
 public:
  std::unique_ptr<Connection> Open(IpAddress::Family family, const ConnectOptions& options,
                                   int* error) override {
    int fd = ::socket(FamilyOf(family), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
      *error = errno;
      return nullptr;
    }
    return std::make_unique<LinuxConnection>(fd, family, options);
  }

  // A datagram socket's connect only picks the route: no packet leaves. No route, an
  // unreachable or prohibited one, a blackhole, or a family the system lacks: no way there.
  bool HasRoute(const IpAddress& to) override {
    int fd = ::socket(FamilyOf(to.family), SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_storage storage{};
    const socklen_t length = Fill(SocketAddress{to, 9}, &storage);
    const bool routed = ::connect(fd, reinterpret_cast<const sockaddr*>(&storage), length) == 0;
    ::close(fd);
    return routed;
  }
};

}  // namespace

std::unique_ptr<Connector> MakeLinuxConnector() {
  return std::make_unique<LinuxConnector>();
}

}  // namespace pelliton
