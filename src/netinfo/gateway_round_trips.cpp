#include "netinfo/gateway_round_trips.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "netinfo/tool_run.h"

namespace pelliton {

namespace {

// The most round trips kept of one run under load: one every 100 ms for a minute.
constexpr size_t kMaxLoaded = 600;

}  // namespace

std::vector<int64_t> PingReplyMicros(const std::string& output) {
  std::vector<int64_t> trips;
  size_t at = 0;
  while ((at = output.find("Reply from ", at)) != std::string::npos) {
    const size_t end = output.find('\n', at);
    const std::string line = output.substr(at, end == std::string::npos ? end : end - at);
    at = end == std::string::npos ? output.size() : end;
    const size_t time = line.find(" time=");
    if (time == std::string::npos) continue;
    const char* digits = line.c_str() + time + 6;
    char* stop = nullptr;
    const long long ms = std::strtoll(digits, &stop, 10);
    if (stop == digits || std::strncmp(stop, "ms", 2) != 0 || ms < 0 || ms > 3600000) continue;
    trips.push_back(static_cast<int64_t>(ms) * 1000);
  }
  return trips;
}

GatewayRoundTrips::GatewayRoundTrips(ProcessRunner& runner, std::string gateway)
    : runner_(runner), gateway_(std::move(gateway)) {}

GatewayRoundTrips::~GatewayRoundTrips() {
  Stop();
}

std::vector<int64_t> GatewayRoundTrips::TakeIdle() {
  return Take(kIdleRequests, kIdleEveryMs, kIdleWaitMs);
}

std::vector<int64_t> GatewayRoundTrips::Take(int count, int everyMs, int waitMs) {
  char commandLine[160];
  if (count > 1) {
    std::snprintf(commandLine, sizeof commandLine, "ping -n %d -p %d -w %d %s", count, everyMs,
                  waitMs, gateway_.c_str());
  } else {
    std::snprintf(commandLine, sizeof commandLine, "ping -n %d -w %d %s", count, waitMs,
                  gateway_.c_str());
  }
  ToolRun run = ToolRun::Start(runner_, commandLine, OutputReader::kCollect,
                               std::chrono::milliseconds((count - 1) * everyMs + waitMs + 1000));
  return PingReplyMicros(run.Collect().output);
}

void GatewayRoundTrips::Start(int everyMs) {
  stop_ = false;
  thread_ = std::thread([this, everyMs] {
    while (!stop_) {
      const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(everyMs);
      const std::vector<int64_t> trips = Take(1, everyMs, kWaitMs);
      {
        const std::lock_guard lock(mutex_);
        for (int64_t t : trips)
          if (loaded_.size() < kMaxLoaded) loaded_.push_back(t);
      }
      while (!stop_ && std::chrono::steady_clock::now() < next)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
}

std::vector<int64_t> GatewayRoundTrips::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  const std::lock_guard lock(mutex_);
  return std::move(loaded_);
}

}  // namespace pelliton
