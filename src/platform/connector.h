// Outgoing TCP connections for the socket probes. Each connection is an object of its own, so
// several can be in flight at once, each used from one thread; nothing is shared between them.
// Every wait has a limit of its own, a connection may carry a total limit over its whole life,
// and what it reads may be capped. Errors are errno-style codes, as the probes print them.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "platform/socket_address.h"

namespace pelliton {

struct ConnectOptions {
  int connectLimitMs = 5000;        // the connect's own wait; 0 or less: no wait at all
  std::optional<int> totalLimitMs;  // from Open on, over connect, sends and receives; none: none
  std::optional<size_t> readCap;    // most bytes all receives together return; none: no cap
};

// What one Send did.
struct SendResult {
  bool ok = false;   // false: nothing was sent
  size_t bytes = 0;  // bytes taken when ok, possibly fewer than asked (never retried)
  int error = 0;     // when not ok: ETIMEDOUT when a limit ran out, EPIPE, ECONNRESET, ...
};

enum class ReceiveStatus {
  Data,         // bytes arrived (1 or more)
  PeerClosed,   // the peer's orderly close: nothing more will come
  IdleTimeout,  // nothing arrived within the idle limit (error ETIMEDOUT)
  Deadline,     // the connection's total limit ran out (error ETIMEDOUT)
  CapReached,   // the connection has read its cap; no more is read
  WaitFailed,   // waiting for data failed (error); nothing was read
  Failed,       // the receive itself failed (error), e.g. ECONNRESET after a reset
};

struct ReceiveResult {
  ReceiveStatus status = ReceiveStatus::Failed;
  size_t bytes = 0;  // for Data
  int error = 0;     // for the statuses that name one
};

// One TCP connection; closed when destroyed, whatever state it is in.
class Connection {
 public:
  virtual ~Connection() = default;
  // 0 once connected; otherwise the error: ECONNREFUSED, ETIMEDOUT when the connect limit or
  // the total limit ran out, EAFNOSUPPORT for an address of the other family, ...
  virtual int Connect(const SocketAddress& to) = 0;
  // One send of the whole buffer, bounded by limitMs and the total limit. A peer that is gone
  // gives an error, never a signal.
  virtual SendResult Send(const void* data, size_t length, int limitMs) = 0;
  // Waits at most idleLimitMs (and never past the total limit) for data, then reads at most
  // length bytes (fewer when the cap is near).
  virtual ReceiveResult Receive(void* buffer, size_t length, int idleLimitMs) = 0;
};

class Connector {
 public:
  virtual ~Connector() = default;
  // A TCP socket of the family, not yet connected (the probes report between the two steps),
  // or null with *error when none can be made.
  virtual std::unique_ptr<Connection> Open(IpAddress::Family family, const ConnectOptions& options,
                                           int* error) = 0;
  // Whether the routing table has a way to the address, so that a connect to it would not fail
  // at once for want of a route. Nothing is sent.
  virtual bool HasRoute(const IpAddress& to) = 0;
};

}  // namespace pelliton
