#include "speed/latency_probe.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/http_request.h"
#include "platform/platform.h"
#include "protocol/speed_protocol.h"
#include "speed/transfer_limits.h"

namespace pelliton {

namespace {

// A bound on the probes kept under load: one every 100 ms for ten minutes.
constexpr size_t kMaxLoadedTrips = 6000;

}  // namespace

int64_t SteadyMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t MedianMicros(std::vector<int64_t> roundTrips) {
  if (roundTrips.empty()) return -1;
  std::sort(roundTrips.begin(), roundTrips.end());
  const size_t n = roundTrips.size();
  return n % 2 == 1 ? roundTrips[n / 2] : (roundTrips[n / 2 - 1] + roundTrips[n / 2]) / 2;
}

LatencyProbe::LatencyProbe(Platform& platform, const std::string& server, int number)
    : platform_(platform),
      server_(server),
      object_(std::string(speed_protocol::kLatencyPath) + speed_protocol::kSiteNumberQuery +
              std::to_string(number)),
      connection_(platform.http, server.c_str()) {}

LatencyProbe::~LatencyProbe() {
  if (!loaded_.empty()) StopLoaded();
}

int64_t LatencyProbe::Once(const std::shared_ptr<std::atomic<bool>>& cancel) {
  return Once(connection_, cancel);
}

int64_t LatencyProbe::Once(HttpConnection& connection,
                           const std::shared_ptr<std::atomic<bool>>& cancel) {
  HttpRequest request(connection, object_.c_str());
  HttpRequestLimits limits = TestSiteListLimits(platform_.settings);
  limits.bodyCap = speed_protocol::kLatencyReplyCap;
  limits.cancel = cancel;
  request.SetLimits(limits);
  const int64_t start = platform_.clock.MonotonicMicros();
  if (!request.Send()) return -1;
  int code = 0;
  request.Status(&code);
  char sink[speed_protocol::kLatencyReplyCap];
  for (;;) {
    uint32_t count = 0;
    request.DataAvailable(&count);
    if (count == 0) break;
    uint32_t read = 0;
    request.Read(sink, std::min<uint32_t>(count, sizeof sink), &read);
  }
  const int64_t end = platform_.clock.MonotonicMicros();
  if (code != 200) {
    refused_ = true;
    return -1;
  }
  if (cancel && *cancel) return -1;  // cut short: no round trip
  if (start == 0 || end == 0 || end < start) return -1;
  return end - start;
}

LatencyFigure LatencyProbe::Idle(int count) {
  LatencyFigure figure;
  // The first request opens the connection: its round trips are not the idle one. A site that
  // did not answer it is not asked again.
  if (Once() < 0) {
    figure.refused = refused_;
    return figure;
  }
  std::vector<int64_t> trips;
  for (int i = 0; i < count && !refused_; ++i) {
    const int64_t trip = Once();
    if (trip < 0) {
      figure.lost = count - i;
      break;
    }
    trips.push_back(trip);
    figure.ends.push_back(SteadyMicros());
  }
  figure.refused = refused_;
  figure.count = static_cast<int>(trips.size());
  figure.micros = MedianMicros(trips);
  figure.trips = std::move(trips);
  return figure;
}

void LatencyProbe::StartLoaded(int everyMs) {
  *stop_ = false;
  const auto begin = std::chrono::steady_clock::now();
  for (int lane = 0; lane < kLoadedProbesInFlight; ++lane)
    loaded_.emplace_back([this, lane, everyMs, begin] { ProbeLane(lane, everyMs, begin); });
}

void LatencyProbe::ProbeLane(int lane, int everyMs, std::chrono::steady_clock::time_point begin) {
  const auto spacing = std::chrono::milliseconds(everyMs);
  const auto period = spacing * kLoadedProbesInFlight;
  // The first lane goes on the idle probes' open connection. The others open their own at once
  // (a slot of theirs a period early) with a request that is not counted: a connect's round
  // trip is no probe's.
  std::optional<HttpConnection> own;
  if (lane > 0) own.emplace(platform_.http, server_.c_str());
  HttpConnection& connection = own ? *own : connection_;
  bool open = !own;
  auto next = begin + spacing * lane;
  if (!open) next -= period;
  while (WaitUntil(next)) {
    const int64_t trip = Once(connection, stop_);
    if (refused_) {
      *stop_ = true;  // the site has no latency address: no lane asks it again
      return;
    }
    if (!open) {
      open = trip >= 0;
    } else if (trip >= 0) {
      std::lock_guard lock(mutex_);
      if (loadedTrips_.size() < kMaxLoadedTrips) {
        loadedTrips_.push_back(trip);
        loadedEnds_.push_back(SteadyMicros());
      }
    } else if (!*stop_) {
      std::lock_guard lock(mutex_);
      ++loadedLost_;
    }
    // The lane's next slot that is still to come: a probe held longer than a period skips
    // the slots it missed rather than sending them at once.
    const auto now = std::chrono::steady_clock::now();
    while (next <= now) next += period;
  }
}

bool LatencyProbe::WaitUntil(std::chrono::steady_clock::time_point when) const {
  while (!*stop_ && std::chrono::steady_clock::now() < when)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return !*stop_;
}

LatencyFigure LatencyProbe::StopLoaded() {
  *stop_ = true;
  for (std::thread& lane : loaded_) lane.join();
  loaded_.clear();
  std::lock_guard lock(mutex_);
  LatencyFigure figure;
  figure.refused = refused_;
  figure.count = static_cast<int>(loadedTrips_.size());
  figure.micros = MedianMicros(loadedTrips_);
  figure.trips = std::move(loadedTrips_);
  figure.ends = std::move(loadedEnds_);
  figure.lost = loadedLost_;
  loadedTrips_.clear();
  loadedEnds_.clear();
  return figure;
}

}  // namespace pelliton
