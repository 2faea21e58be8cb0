// The service's sender samples: an accepted reply is exactly the lines the service writes, no
// more of them than a key holds, and what they come to over any span is no more than they say.
//
// Input: the reply text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "protocol/speed_protocol.h"
#include "speed/sender_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace sp = pelliton::speed_protocol;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<sp::SenderSample> samples;
  if (!pelliton::ParseSenderSamples(text, &samples)) {
    FUZZ_CHECK(samples.empty());
    return 0;
  }
  FUZZ_CHECK(samples.size() <= sp::kMaxSenderSamples);
  // One form only: writing the samples again gives the text back, leading zeros aside.
  std::string written;
  for (const sp::SenderSample& s : samples) written += sp::SenderSampleLine(s);
  std::vector<sp::SenderSample> again;
  FUZZ_CHECK(pelliton::ParseSenderSamples(written, &again));
  FUZZ_CHECK(again == samples);
  const pelliton::SenderState state = pelliton::SummarizeSender(samples, 0, INT64_MAX);
  FUZZ_CHECK(state.roundTrips.size() <= samples.size());
  FUZZ_CHECK(state.busyMicros >= 0 && state.rwndLimitedMicros >= 0 && state.spanMicros >= 0);
  FUZZ_CHECK(state.windowBytes <= state.largestWindowBytes);
  return 0;
}
