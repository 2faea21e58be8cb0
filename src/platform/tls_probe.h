// One HTTPS request made only to see how the secure connection goes: the TCP connection, the TLS
// handshake, the server's certificate checked against the system's store for the name asked,
// then the start of the reply. What went wrong is told from the TLS library's own codes, never
// from its message texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/socket_address.h"

namespace pelliton {

enum class TlsOutcome {
  Answered,         // the certificate was accepted and an HTTP reply began
  NoConnection,     // no TCP connection: refused, unreachable or timed out
  NoReply,          // connected, but the handshake or the reply did not come in time
  HandshakeFailed,  // the TLS handshake itself failed (no TLS on the port, no common version)
  NameMismatch,     // the certificate is for another name
  UnknownIssuer,    // no authority in the store vouches for it: self-signed, a private CA, or
                    // something in between answering with its own certificate
  Expired,          // its end date has passed, by this computer's clock
  NotYetValid,      // its start date is still to come, by this computer's clock
  OtherFault,       // refused for another reason (a bad signature, revoked, unusable key, ...)
};

struct TlsRequest {
  std::string host;   // the name the certificate must carry, sent as SNI; an address as text
  IpAddress address;  // where the connection goes
  uint16_t port = 443;
  std::string path = "/";
  int connectLimitMs = 5000;
  int totalLimitMs = 10000;  // connect, handshake and the reply's head together
  std::string caFile;        // empty: the system's store; else a PEM file of trusted CAs
};

// The most of a reply's head kept.
inline constexpr size_t kTlsHeadCap = 8192;

struct TlsReply {
  TlsOutcome outcome = TlsOutcome::NoConnection;
  int status = 0;        // the HTTP status when Answered
  std::string head;      // the reply's head as it came, at most kTlsHeadCap bytes
  int connectError = 0;  // for NoConnection: the errno of the connect, when one is known
};

class TlsProbe {
 public:
  virtual ~TlsProbe() = default;
  // Blocks for at most the request's total limit.
  virtual TlsReply Get(const TlsRequest& request) = 0;
};

}  // namespace pelliton
