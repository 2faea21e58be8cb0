// What the loaded connections' sender saw of them over the settled span: its round trips and
// how its time went, from the samples of its TCP state (the service's for the download, read
// from its reply; the client's own for the upload).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "protocol/speed_protocol.h"

namespace pelliton {

using speed_protocol::SenderSample;

// The service's sample reply (speed_protocol.h); false, with *samples empty, for a reply that
// breaks its form (a wrong field count, a field that is no decimal number, more than
// kMaxSenderSamples lines, or a longer body than kSenderSamplesReplyCap).
bool ParseSenderSamples(std::string_view body, std::vector<SenderSample>* samples);

struct SenderState {
  std::vector<int64_t> roundTrips;   // the samples' smoothed round trips in the span (us)
  int connections = 0;               // connections with two samples or more in the span
  int64_t spanMicros = 0;            // summed over those connections: time between their samples
  int64_t busyMicros = 0;            // ... of it spent sending
  int64_t rwndLimitedMicros = 0;     // ... held back by the receiver's window
  int64_t sndbufLimitedMicros = 0;   // ... held back by the sender's buffer
  int64_t retransmits = 0;           // segments sent again in the span
  int64_t segmentsOut = 0;           // segments sent in the span
  int64_t minRttMicros = 0;          // least round trip any connection saw (0: none)
  int64_t windowBytes = 0;           // median advertised receive window (per connection)
  int64_t largestWindowBytes = 0;    // the largest one advertised in the span
  double deliveryBitsPerSecond = 0;  // the connections' median delivery rates, added up
};

// The samples with `at` from fromMicros to toMicros (each connection's own time since its first
// byte), the counters taken as what changed between a connection's first and last sample there.
SenderState SummarizeSender(const std::vector<SenderSample>& samples, int64_t fromMicros,
                            int64_t toMicros);

}  // namespace pelliton
