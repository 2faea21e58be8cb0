#include "platform/linux/probe_socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace pelliton {

namespace {

using SteadyClock = std::chrono::steady_clock;

int MillisLeft(SteadyClock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// poll for events until the deadline, through interruptions: 1, 0 on time-out, -1 with errno.
int PollUntil(int fd, short events, SteadyClock::time_point deadline, short* revents) {
  for (;;) {
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, MillisLeft(deadline));
    if (n > 0) {
      *revents = p.revents;
      return 1;
    }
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

SteadyClock::time_point DeadlineIn(int timeoutMs) {
  return SteadyClock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
}

}  // namespace

void WriteProbeFailure(const char* call, int error) {
  std::fprintf(stderr, "\n%s %d\n", call, error);
}

bool ResolveFirstAddress(NameResolver& resolver, const std::string& host, Ipv4Address* address,
                         int* error) {
  std::vector<Ipv4Address> found;
  int code = 0;
  if (!resolver.ResolveIpv4(host, &found, &code)) {
    *error = code;
    return false;
  }
  if (found.empty()) {
    *error = ENODATA;
    return false;
  }
  *address = found.front();
  return true;
}

SocketHolder::~SocketHolder() {
  if (fd_ >= 0) ::close(fd_);
}

int OpenTcpSocket(int* error) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) *error = errno;
  return fd;
}

int ConnectWithin(int fd, const Ipv4Address& address, uint16_t port, int timeoutMs) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  std::memcpy(&to.sin_addr.s_addr, address.data(), 4);
  if (!SetBlocking(fd, false)) return errno;
  const auto deadline = DeadlineIn(timeoutMs);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    if (errno != EINPROGRESS) return errno;
    short revents = 0;
    int n = PollUntil(fd, POLLOUT, deadline, &revents);
    if (n < 0) return errno;
    if (n == 0) return ETIMEDOUT;
    int soError = 0;
    socklen_t len = sizeof soError;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) return errno;
    if (soError != 0) return soError;
  }
  if (!SetBlocking(fd, true)) return errno;
  return 0;
}

ssize_t SendOnce(int fd, const void* data, size_t length, int timeoutMs, int* error) {
  timeval limit{};
  const int ms = timeoutMs > 0 ? timeoutMs : 0;
  limit.tv_sec = ms / 1000;
  limit.tv_usec = (ms % 1000) * 1000;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  ssize_t sent;
  do {
    sent = ::send(fd, data, length, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) *error = errno;
  return sent;
}

int WaitReadable(int fd, int timeoutMs, int* error) {
  short revents = 0;
  int n = PollUntil(fd, POLLIN, DeadlineIn(timeoutMs), &revents);
  if (n < 0) *error = errno;
  // POLLHUP and POLLERR also mean a receive will not block: it reports the end or the error.
  return n;
}

ssize_t ReceiveSome(int fd, void* buffer, size_t length, int* error) {
  ssize_t n = ::recv(fd, buffer, length, 0);
  if (n < 0) *error = errno;
  return n;
}

}  // namespace pelliton
