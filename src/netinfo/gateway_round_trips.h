// The default gateway's round trip through the ping tool, before a speed test's transfer and
// during it: when it grows with the far round trip the queue is in the local network, when it
// stays put the queue is beyond the router.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/process_runner.h"

namespace pelliton {

// The round trips of the ping tool's "Reply from ...: bytes=32 time=NNms" lines, in
// microseconds (the tool writes whole milliseconds); lines of any other kind give none.
std::vector<int64_t> PingReplyMicros(const std::string& output);

class GatewayRoundTrips {
 public:
  // How long one echo request under load waits for its answer: a queue longer than this reads
  // as none.
  static constexpr int kWaitMs = 700;
  // Before the load a gateway on the link answers in a few milliseconds: the idle requests go
  // out kIdleEveryMs apart, each waiting kIdleWaitMs, so a gateway that ignores pings costs the
  // test at most (count - 1) x kIdleEveryMs + kIdleWaitMs.
  static constexpr int kIdleRequests = 3;
  static constexpr int kIdleWaitMs = 300;
  static constexpr int kIdleEveryMs = 50;
  // The most the idle requests take when none is answered.
  static constexpr int kIdleLimitMs = (kIdleRequests - 1) * kIdleEveryMs + kIdleWaitMs;

  GatewayRoundTrips(ProcessRunner& runner, std::string gateway);
  ~GatewayRoundTrips();
  GatewayRoundTrips(const GatewayRoundTrips&) = delete;
  GatewayRoundTrips& operator=(const GatewayRoundTrips&) = delete;

  // kIdleRequests echo requests now, kIdleEveryMs apart (a lost one does not hold the next
  // back).
  std::vector<int64_t> TakeIdle();
  // One echo request every everyMs (or as soon as the last one ended) on a thread of its own,
  // until Stop, which waits for the request under way (at most kWaitMs) and gives them all.
  void Start(int everyMs);
  std::vector<int64_t> Stop();

 private:
  // count requests everyMs apart, each waiting waitMs.
  std::vector<int64_t> Take(int count, int everyMs, int waitMs);

  ProcessRunner& runner_;
  const std::string gateway_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<int64_t> loaded_;  // guarded by mutex_
};

}  // namespace pelliton
