// How responsive the line stays while a speed test fills it: the round trips before the
// transfer against those during its settled span, read from the loaded connections' sender
// and from the latency probes' own connection, and the gateway's round trip beside them to
// tell a queue in the local network from one beyond the router. Pure arithmetic over the
// samples; the test gathers them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelliton {

// The share of the largest samples a trimmed set leaves out (the top 5 %, as the
// responsiveness draft's trimmed mean does): one late probe does not move the figures.
inline constexpr double kTrimmedTopShare = 0.05;

// The samples in ascending order without the top kTrimmedTopShare (a whole number of them,
// rounded down, so a set of fewer than 20 keeps all).
std::vector<int64_t> TrimmedSamples(std::vector<int64_t> samples);
// The p-th percentile (0..1) of sorted samples, read between neighbours (the median of an
// even count is the mean of the middle two); none for an empty set.
std::optional<double> Percentile(const std::vector<int64_t>& sorted, double p);
// The mean of sorted samples; none for an empty set.
std::optional<double> Mean(const std::vector<int64_t>& sorted);

// The grade on how much the round trip grew under load: A+ below 5 ms, A below 30, B below 60,
// C below 200, D below 400, F from 400 on.
const char* ResponsivenessGrade(double increaseMs);

// Round trips per minute for the trimmed means of the fresh-connection probes and of the loaded
// connections' own round trips (ms): 60000 / (fresh / 2 + loaded / 2); with only one of them, 60000
// over it. None without either or for a mean of 0.
std::optional<double> RoundTripsPerMinute(std::optional<double> freshMs,
                                          std::optional<double> loadedMs);

enum class Confidence { kLow, kMedium, kHigh };
const char* ConfidenceName(Confidence confidence);  // "low", "medium", "high"
// High: at least kHighConfidenceSamples samples in each term used and a relative standard error
// of each term's trimmed mean of at most kHighConfidenceError; medium: kMediumConfidenceSamples
// and kMediumConfidenceError; low otherwise. A term that is missing lowers nothing by itself,
// but the fresh-connection term alone never reaches high.
inline constexpr size_t kHighConfidenceSamples = 20;
inline constexpr size_t kMediumConfidenceSamples = 10;
inline constexpr double kHighConfidenceError = 0.05;
inline constexpr double kMediumConfidenceError = 0.15;
// The standard error of a set's mean over that mean (0 for a constant set; none for fewer than
// two samples or a mean of 0).
std::optional<double> RelativeStandardError(const std::vector<int64_t>& samples);

// Where the loaded round trips came from.
enum class LoadedSource {
  kSenderTcpInfo,     // the loaded connections' sender's own round trip (TCP_INFO)
  kFreshConnections,  // the latency probes alone
};
const char* LoadedSourceName(LoadedSource source);  // "sender_tcp_info", "fresh_connections"

enum class QueuePlace { kUnknown, kLocal, kBeyondRouter };
// "local", "beyond_router"; null (empty) for kUnknown.
const char* QueuePlaceName(QueuePlace place);
// The gateway counts as grown when its loaded median is at least this much above its idle one,
// and at least kGatewayShare of the far round trip's increase (so a router that slows its own
// answers a little under load is not taken for the queue).
inline constexpr double kGatewayGrowthMs = 5.0;
inline constexpr double kGatewayShare = 0.5;
// A far increase below this is no queue to place.
inline constexpr double kQueueIncreaseMs = 5.0;

// Every round trip in microseconds; the loaded ones only from the later half of the settled span.
struct RoundTripSamples {
  std::vector<int64_t> idle;           // latency probes before the transfer
  std::vector<int64_t> fresh;          // latency probes during it
  std::vector<int64_t> sender;         // the loaded connections' sender (may be empty)
  std::vector<int64_t> gatewayIdle;    // the gateway before the transfer (may be empty)
  std::vector<int64_t> gatewayLoaded;  // the gateway during it (may be empty)
};

struct Responsiveness {
  double idleMedianMs = 0;
  double idleP90Ms = 0;
  double loadedMedianMs = 0;  // from the sender when it gave samples, else from the probes
  double loadedP90Ms = 0;
  double increaseMs = 0;  // loaded median less idle median, never below 0
  double rpm = 0;
  Confidence confidence = Confidence::kLow;
  std::string grade;  // ResponsivenessGrade(increaseMs)
  LoadedSource source = LoadedSource::kFreshConnections;
  QueuePlace queue = QueuePlace::kUnknown;
  // The gateway's medians when it was measured both ways.
  std::optional<double> gatewayIdleMs;
  std::optional<double> gatewayLoadedMs;
};

// None without idle samples, or without loaded samples of either kind.
std::optional<Responsiveness> AssessResponsiveness(const RoundTripSamples& samples);

// The report's lines for it, each ending in CR LF: the figures and grade, the note that the
// probes alone gave them when so, and where the queue is when one could be placed or the
// gateway could not be asked.
std::string ResponsivenessLines(const Responsiveness& r);

}  // namespace pelliton
