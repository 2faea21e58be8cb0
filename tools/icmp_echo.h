// Echo requests over an ICMP datagram socket where the system allows them, else a raw socket.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <optional>

namespace pelliton::tools {

enum class EchoOutcome {
  kReply,        // the host answered
  kTtlExpired,   // a router dropped the request (time exceeded)
  kUnreachable,  // a router answered that the destination cannot be reached
  kLocalError,   // this machine could not send it (no route, neighbour unresolved)
  kTooBig,       // too big to pass without fragments, and it may not be fragmented: a router
                 // sent the notice, or this machine's own link is smaller
  kTimedOut,     // nothing came back in time
};

struct EchoResult {
  EchoOutcome outcome = EchoOutcome::kTimedOut;
  in_addr from{};      // who answered (reply, ttl expired, unreachable)
  int ttl = 0;         // of the reply, 0 when unknown
  int64_t micros = 0;  // round trip of a reply
  int mtu = 0;         // kTooBig: the largest packet the notice says passes, 0 when unknown
};

// An answer that came for one of our requests, by its sequence number.
struct EchoAnswer {
  uint16_t sequence = 0;
  EchoResult result;  // micros is left for the caller, who knows when the request went out
};

class IcmpEcho {
 public:
  // Opens the socket; call before privileges are dropped. False when neither kind opens.
  bool Open();
  ~IcmpEcho();
  bool SetTtl(int ttl);
  // Sets the don't-fragment bit on every request, sent whatever size this machine last learnt
  // for the path, so that each one tries the path afresh.
  bool SetDontFragment();
  // Data bytes of each request from now on (32 unless set), at most kMaxDataBytes.
  void SetDataBytes(size_t bytes) { dataBytes_ = bytes; }
  static constexpr size_t kMaxDataBytes = 65500;
  // Sends one request with its data bytes and waits up to waitMs for its answer.
  EchoResult Ping(const in_addr& to, uint16_t sequence, int waitMs);
  // The same in halves, for requests that overlap: Send puts one request on its way (false when
  // this machine could not send it, *failure saying why: kLocalError or kTooBig); Receive waits
  // until `until` for the next answer to any request of ours.
  bool Send(const in_addr& to, uint16_t sequence, EchoOutcome* failure);
  std::optional<EchoAnswer> Receive(std::chrono::steady_clock::time_point until);
  bool raw() const { return raw_; }

 private:
  int fd_ = -1;
  bool raw_ = false;
  uint16_t id_ = 0;
  size_t dataBytes_ = 32;
};

}  // namespace pelliton::tools
