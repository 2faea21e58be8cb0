#include "speed/settled_rate.h"

#include <cstddef>

namespace pelliton {

namespace {

double Rate(const RateSample& from, const RateSample& to) {
  return static_cast<double>(to.bytes - from.bytes) / static_cast<double>(to.micros - from.micros);
}

}  // namespace

SettledSpan SettledRateSpan(const std::vector<RateSample>& timeline, int64_t sliceMicros,
                            CountedAt countedAt) {
  const size_t n = timeline.size();
  if (n < 2) return {};
  for (size_t i = 1; i < n; ++i) {
    if (timeline[i].micros < timeline[i - 1].micros || timeline[i].bytes < timeline[i - 1].bytes)
      return {};
  }
  const RateSample& end = timeline.back();
  // No time between the ends: a span of 0, as a stopwatch would read it.
  if (end.micros == timeline.front().micros)
    return {end.bytes - timeline.front().bytes, 0, timeline.front().micros};

  // The last sample before the first byte: the wait for it is set-up, not the link.
  size_t first = 0;
  while (first + 1 < n && timeline[first + 1].bytes == timeline.front().bytes) ++first;
  if (first + 1 == n) return {0, end.micros - timeline.front().micros, timeline.front().micros};

  // The second half's rate is the pace the transfer kept.
  const int64_t middle = timeline[first].micros + (end.micros - timeline[first].micros) / 2;
  size_t half = first;
  while (half + 1 < n && timeline[half].micros < middle) ++half;
  size_t start = first;
  if (half + 1 < n && end.micros > timeline[half].micros) {
    const double kept = Rate(timeline[half], end);
    // A slice well above the kept pace that only makes up for what came short before it (the
    // count from the first byte to its end still within the band) releases bytes held back, by
    // the receiver or a proxy that gathered them while it connected onwards: they crossed the
    // link earlier, so the span starts at the first settled slice after the last release. A
    // transfer that was faster before the middle than after it released nothing.
    const double top = kept / kSettledShare;
    bool settled = false;
    size_t j = first;
    for (size_t i = first; i <= half; ++i) {
      if (j < i) j = i;
      while (j + 1 < n && timeline[j].micros < timeline[i].micros + sliceMicros) ++j;
      if (timeline[j].micros == timeline[i].micros) continue;
      const double rate = Rate(timeline[i], timeline[j]);
      if (countedAt == CountedAt::kBehindBuffers && rate > top &&
          Rate(timeline[first], timeline[j]) <= top) {
        settled = false;
      } else if (!settled && rate >= kSettledShare * kept) {
        settled = true;
        start = i;
      }
    }
    if (!settled) start = half;
  }
  const RateSample& from = timeline[start];
  return {end.bytes - from.bytes, end.micros - from.micros, from.micros};
}

}  // namespace pelliton
