// Samples a download stream's TCP state into the store every kSenderSampleStepMicros while the
// stream runs: from the stream's own loop while it writes without pause (it then never yields),
// and from one tick of its event loop while it waits for room. The tick is the loop's, shared by
// every stream on it: a timer per stream woke each loop thousands of times a second under
// thousands of held streams, which cost more than the samples themselves.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "asio_common.h"
#include "sender_samples.h"

namespace pelliton::speedd {

class StreamSampler {
 public:
  using Clock = std::chrono::steady_clock;
  // store (may be null: nothing sampled) keeps the samples under key; start: the stream's
  // first byte. socket must outlive this.
  StreamSampler(tcp::socket& socket, SenderSampleStore* store, const std::string& key,
                Clock::time_point start);
  ~StreamSampler();
  StreamSampler(const StreamSampler&) = delete;
  StreamSampler& operator=(const StreamSampler&) = delete;

  // A sample when one is due.
  void Poll(Clock::time_point now);

  struct State;  // shared with the loop's tick, which drops it once the stream is gone

 private:
  std::shared_ptr<State> state_;  // null without a store
};

}  // namespace pelliton::speedd
