// The socket steps the two probes share: the IPv4 lookup, a TCP socket, a connect and a send
// with time limits, and the failure line each probe writes to the standard error stream.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/name_resolver.h"

namespace pelliton {

// Writes "\n%s %d\n" with the failed call and its errno-style code to stderr.
void WriteProbeFailure(const char* call, int error);

// The first IPv4 address of host. False with *error when the name does not resolve or yields
// no address.
bool ResolveFirstAddress(NameResolver& resolver, const std::string& host, Ipv4Address* address,
                         int* error);

// Closes its descriptor on every path.
class SocketHolder {
 public:
  explicit SocketHolder(int fd) : fd_(fd) {}
  ~SocketHolder();
  SocketHolder(const SocketHolder&) = delete;
  SocketHolder& operator=(const SocketHolder&) = delete;
  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

// An IPv4 TCP socket, or -1 with *error.
int OpenTcpSocket(int* error);

// Connects within timeoutMs and leaves the socket blocking. 0, or the errno of the failure
// (ETIMEDOUT when the limit ran out).
int ConnectWithin(int fd, const Ipv4Address& address, uint16_t port, int timeoutMs);

// One send of the whole buffer (a short count is not retried), bounded by timeoutMs. A peer
// that is gone gives an error, never a signal. Bytes sent, or -1 with *error.
ssize_t SendOnce(int fd, const void* data, size_t length, int timeoutMs, int* error);

// One receive of at most length bytes: the count (0 when the peer closed), or -1 with *error
// (EINTR and EAGAIN included, for the caller to retry).
ssize_t ReceiveSome(int fd, void* buffer, size_t length, int* error);

// Waits until fd is readable: 1 readable (or at its end), 0 when timeoutMs passed, -1 with
// *error.
int WaitReadable(int fd, int timeoutMs, int* error);

}  // namespace pelliton
