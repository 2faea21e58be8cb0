// The download test's body: the random payload written over and over in large writes until
// the stream's deadline or length is reached, with the kernel's unsent backlog kept small.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "asio_common.h"
#include "metrics.h"
#include "random_payload.h"
#include "sender_samples.h"

namespace pelliton::speedd {

// A timed stream ends early for what the kernel still holds by at most this share of its
// length. The rate that the early end is reckoned with is measured since the stream began; a
// reader that stalls just after a burst makes it far too low, and the stream would end almost
// at once (an eighth is far more than any backlog takes on a link the stream keeps full).
inline constexpr double kMaxEarlyEndShare = 0.125;

struct StreamPlan {
  std::chrono::steady_clock::time_point deadline;  // no byte is handed over after this
  std::chrono::steady_clock::duration maxEarly{};  // ends before the deadline by at most this
  std::uint64_t length = UINT64_MAX;               // bytes at most
  std::chrono::steady_clock::duration stallLimit;  // a write that waits longer ends the stream
  std::int64_t notsentLowat = -1;                  // SendBacklog setting
  Metrics* metrics = nullptr;                      // counts each write's bytes when set
  // Where the connection's TCP state goes every speed_protocol::kSenderSampleStepMicros, under
  // samplesKey; none when null.
  SenderSampleStore* samples = nullptr;
  std::string samplesKey;
};

struct StreamResult {
  std::uint64_t bytes = 0;  // handed to the kernel
  bool complete = false;    // ended by the plan's deadline or length, not by an error or stall
  bool stalled = false;     // ended because a write waited longer than the stall limit
};

// Largest single write: big enough that a fast link costs few system calls.
inline constexpr std::size_t kMaxWrite = 4 * 1024 * 1024;

asio::awaitable<StreamResult> StreamPayload(tcp::socket& socket, const RandomPayload& payload,
                                            StreamPlan plan);

}  // namespace pelliton::speedd
