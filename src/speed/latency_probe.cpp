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

// A connection that takes loaded probes one at a time on a thread of its own.
struct LatencyProbe::Lane {
  std::optional<HttpConnection> own;  // none: the idle probes' connection
  bool open = false;                  // its connection has answered; guarded by mutex_
  bool busy = false;                  // opening, or a probe under way; guarded by mutex_
  bool due = false;                   // a probe is asked of it; guarded by mutex_
  std::thread thread;
};

LatencyProbe::~LatencyProbe() {
  if (scheduler_.joinable()) StopLoaded();
}

int64_t LatencyProbe::Once(const std::shared_ptr<std::atomic<bool>>& cancel) {
  int status = 0;
  const int64_t trip = Ask(connection_, cancel, &status);
  if (status != 0 && status != 200) refused_ = true;
  return trip;
}

int64_t LatencyProbe::Ask(HttpConnection& connection,
                          const std::shared_ptr<std::atomic<bool>>& cancel, int* status) {
  *status = 0;
  HttpRequest request(connection, object_.c_str());
  HttpRequestLimits limits = TestSiteListLimits(platform_.settings);
  limits.bodyCap = speed_protocol::kLatencyReplyCap;
  limits.cancel = cancel;
  request.SetLimits(limits);
  const int64_t start = platform_.clock.MonotonicMicros();
  if (!request.Send()) return -1;
  request.Status(status);
  request.ReadBody(speed_protocol::kLatencyReplyCap);  // timed to its end; its text is no matter
  const int64_t end = platform_.clock.MonotonicMicros();
  if (*status != 200) return -1;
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
  capped_ = false;
  auto first = std::make_unique<Lane>();
  first->open = true;  // the idle probes opened it
  first->thread = std::thread([this, lane = first.get()] { RunLane(*lane); });
  lanes_.push_back(std::move(first));
  scheduler_ = std::thread([this, everyMs] { Schedule(everyMs); });
}

void LatencyProbe::Schedule(int everyMs) {
  const auto spacing = std::chrono::milliseconds(everyMs);
  auto next = std::chrono::steady_clock::now();
  while (WaitUntil(next)) {
    {
      std::lock_guard lock(mutex_);
      const auto free = std::find_if(lanes_.begin(), lanes_.end(), [](const auto& lane) {
        return lane->open && !lane->busy && !lane->due;
      });
      if (free != lanes_.end()) {
        (*free)->due = true;
        wake_.notify_all();
      } else if (!capped_ && lanes_.size() < static_cast<size_t>(kLoadedProbesInFlight)) {
        // Every lane still waits for its answer: this slot opens one more (and is missed).
        auto lane = std::make_unique<Lane>();
        lane->own.emplace(platform_.http, server_.c_str());
        lane->busy = true;
        lane->thread = std::thread([this, opened = lane.get()] { RunLane(*opened); });
        lanes_.push_back(std::move(lane));
      }
    }
    // Slots missed while a lane was handed a probe late are skipped, not sent at once.
    const auto now = std::chrono::steady_clock::now();
    while (next <= now) next += spacing;
  }
}

void LatencyProbe::RunLane(Lane& lane) {
  HttpConnection& connection = lane.own ? *lane.own : connection_;
  if (lane.own) {
    // The first request opens the connection: a connect's round trip is no probe's. One the
    // service does not answer with 200 (its cap on this client's connections) or at all ends
    // the lane, and no more open.
    int status = 0;
    const bool opened = Ask(connection, stop_, &status) >= 0;
    std::lock_guard lock(mutex_);
    lane.busy = false;
    lane.open = opened;
    if (!opened) {
      capped_ = true;
      return;
    }
  }
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return *stop_ || lane.due; });
    if (*stop_) return;
    lane.due = false;
    lane.busy = true;
    lock.unlock();
    int status = 0;
    const int64_t trip = Ask(connection, stop_, &status);
    lock.lock();
    lane.busy = false;
    if (!lane.own && status != 0 && status != 200) {
      // The site has no latency address: no lane asks it again.
      refused_ = true;
      *stop_ = true;
      wake_.notify_all();
      return;
    }
    if (trip >= 0) {
      if (loadedTrips_.size() < kMaxLoadedTrips) {
        loadedTrips_.push_back(trip);
        loadedEnds_.push_back(SteadyMicros());
      }
    } else if (!*stop_) {
      ++loadedLost_;
    }
  }
}

bool LatencyProbe::WaitUntil(std::chrono::steady_clock::time_point when) const {
  while (!*stop_ && std::chrono::steady_clock::now() < when)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return !*stop_;
}

LatencyFigure LatencyProbe::StopLoaded() {
  {
    std::lock_guard lock(mutex_);
    *stop_ = true;
    wake_.notify_all();
  }
  if (scheduler_.joinable()) scheduler_.join();
  for (const auto& lane : lanes_) lane->thread.join();
  lanes_.clear();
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
