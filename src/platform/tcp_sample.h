// One reading of a TCP connection's own state (the kernel's TCP_INFO), as the speed test needs
// it to tell its loaded round trip and what held a transfer back.
#pragma once

#include <cstdint>

namespace pelliton {

struct TcpSample {
  int64_t rttMicros = 0;            // smoothed round trip
  int64_t minRttMicros = 0;         // least round trip seen
  int64_t busyMicros = 0;           // since the connection began: time spent sending
  int64_t rwndLimitedMicros = 0;    // ... held back by the peer's receive window
  int64_t sndbufLimitedMicros = 0;  // ... held back by this end's send buffer
  int64_t retransmits = 0;          // segments sent again, in all
  int64_t segmentsOut = 0;          // segments sent, in all
  int64_t deliveryRate = 0;         // bytes per second, the kernel's latest estimate
  int64_t peerWindow = 0;           // the peer's advertised receive window in bytes
};

}  // namespace pelliton
