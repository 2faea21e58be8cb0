// Round trips to a test site: small GETs of the service's latency address on connections of
// their own, each timed from its sending to the end of its reply. Before a transfer they give
// the idle round trip; on threads of their own during it, the round trip under load.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/http_request.h"

namespace pelliton {

struct Platform;

// The loaded probes that may wait for their answers at once: one every 100 ms keeps its pace
// through a queue of up to 800 ms.
inline constexpr int kLoadedProbesInFlight = 8;

// The median of a set of round trips.
struct LatencyFigure {
  int64_t micros = -1;         // -1: none measured
  int count = 0;               // round trips it was taken from
  bool refused = false;        // the site answered, but not with 200: it has no latency address
  std::vector<int64_t> trips;  // every round trip it was taken from, in order
  std::vector<int64_t> ends;   // when each ended (SteadyMicros)
  int lost = 0;                // probes that got no answer
};

// The steady clock in microseconds: when a probe ended, to tell which fell in a transfer's
// settled span (the platform's clock times the transfers, and its readings are theirs alone).
int64_t SteadyMicros();

// The middle one of the round trips (the mean of the middle two of an even count); -1 for none.
int64_t MedianMicros(std::vector<int64_t> roundTrips);

class LatencyProbe {
 public:
  // server: the test site's "host[:port]"; number: the test's number for the query.
  LatencyProbe(Platform& platform, const std::string& server, int number);
  ~LatencyProbe();
  LatencyProbe(const LatencyProbe&) = delete;
  LatencyProbe& operator=(const LatencyProbe&) = delete;

  // One timed request: the round trip in microseconds, or -1 when it failed. cancel (may be
  // null) ends the wait for it at once.
  int64_t Once(const std::shared_ptr<std::atomic<bool>>& cancel = nullptr);
  // The site answered a probe with a status other than 200.
  bool refused() const { return refused_; }

  // The idle round trip: one request that opens the connection, then `count` timed ones.
  LatencyFigure Idle(int count);

  // Probes until Stop, one every everyMs whether or not the last has been answered, so a queue
  // that holds a probe for several spacings does not thin them out. The idle probes' connection
  // takes a probe when it is free; where it is still waiting, a slot opens another connection
  // (up to kLoadedProbesInFlight), whose first request opens it and is not counted. A healthy
  // line so keeps to the one connection, and a service that refuses one more connection from
  // this client (its per-client cap) only stops more from opening.
  void StartLoaded(int everyMs);
  // Ends the probing at once (probes under way are cancelled) and gives the median of those
  // that completed.
  LatencyFigure StopLoaded();

 private:
  struct Lane;
  // One timed request on connection; its status in *status (0 when none came).
  int64_t Ask(HttpConnection& connection, const std::shared_ptr<std::atomic<bool>>& cancel,
              int* status);
  void Schedule(int everyMs);  // the loaded probes' clock: hands each slot to a free lane
  void RunLane(Lane& lane);    // a lane's thread: its probes, one at a time
  // Sleeps until `when` or the stop, whichever comes first: false for the stop.
  bool WaitUntil(std::chrono::steady_clock::time_point when) const;

  Platform& platform_;
  std::string server_;
  std::string object_;
  HttpConnection connection_;  // the idle probes' and the first lane's
  std::atomic<bool> refused_{false};
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::thread scheduler_;
  std::vector<std::unique_ptr<Lane>> lanes_;  // changed by the scheduler alone
  bool capped_ = false;                       // a lane could not open: no more; guarded by mutex_
  std::mutex mutex_;
  std::condition_variable wake_;      // a lane has a probe to send, or the stop
  std::vector<int64_t> loadedTrips_;  // guarded by mutex_
  std::vector<int64_t> loadedEnds_;   // guarded by mutex_
  int loadedLost_ = 0;                // guarded by mutex_
};

}  // namespace pelliton
