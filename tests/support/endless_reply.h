// Peers whose reply never ends, for the tests of the limits on a whole exchange: a fast
// endless body, or one that trickles.
#pragma once

#include <string>

#include "support/loopback_server.h"

namespace pelliton::testing {

// Reads the request head (recorded), sends head, then piece again and again with pauseMs
// between, until the client goes, the server stops or lifeMs have passed. The bounded life
// lets a client without limits fail its test instead of hanging it.
struct EndlessReply {
  std::string head;
  std::string piece;
  int pauseMs = 0;
  int lifeMs = 30000;
};

LoopbackServer::Handler Endless(EndlessReply reply);

// An HTTP reply head without a length, so its body ends only when the connection does.
inline constexpr char kOpenEndedHead[] = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";

}  // namespace pelliton::testing
