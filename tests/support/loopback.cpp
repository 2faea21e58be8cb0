#include "support/loopback.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/linux/socket_cast.h"

namespace pelliton::testing {

namespace {

bool LoopbackUp() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq ifr{};
  std::snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "lo");
  const bool up = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0 && (ifr.ifr_flags & IFF_UP) != 0;
  ::close(fd);
  return up;
}

// The machine's own namespace is the one of process 1; when that cannot be read (not root),
// ours is taken to be it, so it is never changed.
bool InMachineNamespace() {
  std::error_code e1, e2;
  const auto ours = std::filesystem::read_symlink("/proc/thread-self/ns/net", e1);
  const auto machines = std::filesystem::read_symlink("/proc/1/ns/net", e2);
  return e1 || e2 || ours == machines;
}

// A listener on 127.0.0.1 and a connect to it that completes within a second.
bool CanReachLoopback() {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  bool reached = false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (listener >= 0 && client >= 0 && ::bind(listener, SockaddrOf(&a), sizeof a) == 0 &&
      ::listen(listener, 1) == 0 && ::getsockname(listener, SockaddrOf(&a), &len) == 0) {
    if (::connect(client, SockaddrOf(&a), sizeof a) == 0) {
      reached = true;
    } else if (errno == EINPROGRESS) {
      pollfd p{client, POLLOUT, 0};
      int error = 0;
      socklen_t size = sizeof error;
      reached = ::poll(&p, 1, 1000) == 1 &&
                ::getsockopt(client, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
  }
  if (client >= 0) ::close(client);
  if (listener >= 0) ::close(listener);
  return reached;
}

}  // namespace

bool BringLoopbackUp() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq ifr{};
  std::snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "lo");
  bool ok = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
  if (ok) {
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_RUNNING);
    ok = ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
  }
  ::close(fd);
  return ok;
}

bool LoopbackAvailable() {
  static const bool available = [] {
    if (::geteuid() == 0 && !LoopbackUp() && !InMachineNamespace()) BringLoopbackUp();
    return CanReachLoopback();
  }();
  return available;
}

}  // namespace pelliton::testing
