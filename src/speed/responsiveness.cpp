#include "speed/responsiveness.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pelliton {

namespace {

double Ms(double micros) {
  return micros / 1000.0;
}

struct Spread {
  std::optional<double> median;  // ms
  std::optional<double> p90;
  std::optional<double> mean;
  std::optional<double> error;  // relative standard error of the mean
  size_t count = 0;
};

Spread SpreadOf(const std::vector<int64_t>& samples) {
  const std::vector<int64_t> kept = TrimmedSamples(samples);
  Spread s;
  s.count = kept.size();
  if (kept.empty()) return s;
  s.median = Ms(*Percentile(kept, 0.5));
  s.p90 = Ms(*Percentile(kept, 0.9));
  s.mean = Ms(*Mean(kept));
  s.error = RelativeStandardError(kept);
  return s;
}

// How far one term goes toward a confidence.
Confidence TermConfidence(const Spread& s) {
  if (!s.error) return Confidence::kLow;
  if (s.count >= kHighConfidenceSamples && *s.error <= kHighConfidenceError)
    return Confidence::kHigh;
  if (s.count >= kMediumConfidenceSamples && *s.error <= kMediumConfidenceError)
    return Confidence::kMedium;
  return Confidence::kLow;
}

}  // namespace

std::vector<int64_t> TrimmedSamples(std::vector<int64_t> samples) {
  std::sort(samples.begin(), samples.end());
  const auto dropped = static_cast<size_t>(std::floor(samples.size() * kTrimmedTopShare));
  samples.resize(samples.size() - dropped);
  return samples;
}

std::optional<double> Percentile(const std::vector<int64_t>& sorted, double p) {
  if (sorted.empty()) return std::nullopt;
  const double at = std::clamp(p, 0.0, 1.0) * static_cast<double>(sorted.size() - 1);
  const auto below = static_cast<size_t>(std::floor(at));
  const size_t above = std::min(below + 1, sorted.size() - 1);
  const double share = at - static_cast<double>(below);
  return static_cast<double>(sorted[below]) +
         share * static_cast<double>(sorted[above] - sorted[below]);
}

std::optional<double> Mean(const std::vector<int64_t>& sorted) {
  if (sorted.empty()) return std::nullopt;
  double sum = 0;
  for (int64_t v : sorted) sum += static_cast<double>(v);
  return sum / static_cast<double>(sorted.size());
}

std::optional<double> RelativeStandardError(const std::vector<int64_t>& samples) {
  if (samples.size() < 2) return std::nullopt;
  const double mean = *Mean(samples);
  if (mean <= 0) return std::nullopt;
  double squares = 0;
  for (int64_t v : samples) squares += (static_cast<double>(v) - mean) * (v - mean);
  const double deviation = std::sqrt(squares / static_cast<double>(samples.size() - 1));
  return deviation / std::sqrt(static_cast<double>(samples.size())) / mean;
}

const char* ResponsivenessGrade(double increaseMs) {
  if (increaseMs < 5) return "A+";
  if (increaseMs < 30) return "A";
  if (increaseMs < 60) return "B";
  if (increaseMs < 200) return "C";
  if (increaseMs < 400) return "D";
  return "F";
}

std::optional<double> RoundTripsPerMinute(std::optional<double> freshMs,
                                          std::optional<double> loadedMs) {
  double denominator = 0;
  if (freshMs && loadedMs) {
    denominator = *freshMs / 2 + *loadedMs / 2;
  } else if (freshMs || loadedMs) {
    denominator = freshMs ? *freshMs : *loadedMs;
  }
  if (denominator <= 0) return std::nullopt;
  return 60000.0 / denominator;
}

const char* ConfidenceName(Confidence confidence) {
  switch (confidence) {
    case Confidence::kHigh:
      return "high";
    case Confidence::kMedium:
      return "medium";
    case Confidence::kLow:
      break;
  }
  return "low";
}

const char* LoadedSourceName(LoadedSource source) {
  return source == LoadedSource::kSenderTcpInfo ? "sender_tcp_info" : "fresh_connections";
}

const char* QueuePlaceName(QueuePlace place) {
  switch (place) {
    case QueuePlace::kLocal:
      return "local";
    case QueuePlace::kBeyondRouter:
      return "beyond_router";
    case QueuePlace::kUnknown:
      break;
  }
  return "";
}

std::optional<Responsiveness> AssessResponsiveness(const RoundTripSamples& samples) {
  const Spread idle = SpreadOf(samples.idle);
  const Spread fresh = SpreadOf(samples.fresh);
  const Spread sender = SpreadOf(samples.sender);
  const Spread& loaded = sender.count > 0 ? sender : fresh;
  if (!idle.median || !loaded.median) return std::nullopt;

  Responsiveness r;
  r.idleMedianMs = *idle.median;
  r.idleP90Ms = *idle.p90;
  r.loadedMedianMs = *loaded.median;
  r.loadedP90Ms = *loaded.p90;
  r.increaseMs = std::max(0.0, r.loadedMedianMs - r.idleMedianMs);
  r.grade = ResponsivenessGrade(r.increaseMs);
  r.source = sender.count > 0 ? LoadedSource::kSenderTcpInfo : LoadedSource::kFreshConnections;
  r.rpm = RoundTripsPerMinute(fresh.mean, sender.mean).value_or(0.0);

  Confidence confidence = Confidence::kHigh;
  if (fresh.count > 0) confidence = std::min(confidence, TermConfidence(fresh));
  if (sender.count > 0) {
    confidence = std::min(confidence, TermConfidence(sender));
  } else {
    confidence = std::min(confidence, Confidence::kMedium);
  }
  r.confidence = confidence;

  const Spread gatewayIdle = SpreadOf(samples.gatewayIdle);
  const Spread gatewayLoaded = SpreadOf(samples.gatewayLoaded);
  if (gatewayIdle.median && gatewayLoaded.median) {
    r.gatewayIdleMs = gatewayIdle.median;
    r.gatewayLoadedMs = gatewayLoaded.median;
  }
  if (r.increaseMs >= kQueueIncreaseMs && r.gatewayIdleMs) {
    const double growth = *r.gatewayLoadedMs - *r.gatewayIdleMs;
    const bool grew = growth >= kGatewayGrowthMs && growth >= kGatewayShare * r.increaseMs;
    r.queue = grew ? QueuePlace::kLocal : QueuePlace::kBeyondRouter;
  }
  return r;
}

std::string ResponsivenessLines(const Responsiveness& r) {
  char line[400];
  std::snprintf(line, sizeof line,
                "Responsiveness under load: %.0f round trips per minute (%s confidence), grade "
                "%s: the round trip grew by %.1f ms, from %.1f ms idle (90th percentile %.1f ms) "
                "to %.1f ms under load (90th percentile %.1f ms).\r\n",
                r.rpm, ConfidenceName(r.confidence), r.grade.c_str(), r.increaseMs, r.idleMedianMs,
                r.idleP90Ms, r.loadedMedianMs, r.loadedP90Ms);
  std::string lines = line;
  if (r.source == LoadedSource::kFreshConnections) {
    lines +=
        "The loaded round trips are the latency probes' alone: the sending side did not report "
        "its own.\r\n";
  }
  if (r.queue == QueuePlace::kLocal) {
    std::snprintf(line, sizeof line,
                  "The queue is in the local network (this computer, its Wi-Fi or the router's "
                  "LAN side): the gateway's round trip grew from %.1f ms to %.1f ms under "
                  "load.\r\n",
                  *r.gatewayIdleMs, *r.gatewayLoadedMs);
    lines += line;
  } else if (r.queue == QueuePlace::kBeyondRouter) {
    std::snprintf(line, sizeof line,
                  "The queue is beyond the router: the gateway's round trip stayed at %.1f ms "
                  "(%.1f ms idle) while the far one grew.\r\n",
                  *r.gatewayLoadedMs, *r.gatewayIdleMs);
    lines += line;
  } else if (r.increaseMs >= kQueueIncreaseMs) {
    lines +=
        "Where the queue is could not be told: the gateway's round trip could not be measured "
        "under load.\r\n";
  }
  return lines;
}

}  // namespace pelliton
