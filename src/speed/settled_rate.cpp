#include "speed/settled_rate.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace pelliton {

namespace {

double Rate(const RateSample& from, const RateSample& to) {
  return static_cast<double>(to.bytes - from.bytes) / static_cast<double>(to.micros - from.micros);
}

SettledSpan Between(const RateSample& from, const RateSample& to) {
  return {to.bytes - from.bytes, to.micros - from.micros, from.micros};
}

// The end of the slice of at least sliceMicros that starts at sample i (or the last sample).
size_t SliceEnd(const std::vector<RateSample>& timeline, size_t i, int64_t sliceMicros) {
  size_t j = i;
  while (j + 1 < timeline.size() && timeline[j].micros < timeline[i].micros + sliceMicros) ++j;
  return j;
}

// The samples from `from` to the last that no straight line between two others passes above:
// counted behind buffers, the moments at which nothing was held back. A count held back lies
// below the line from before the hold to its release; the link's own count is straight.
std::vector<size_t> UpperHull(const std::vector<RateSample>& timeline, size_t from) {
  std::vector<size_t> hull;
  for (size_t i = from; i < timeline.size(); ++i) {
    while (!hull.empty() && timeline[hull.back()].micros == timeline[i].micros) hull.pop_back();
    while (hull.size() >= 2 && Rate(timeline[hull[hull.size() - 2]], timeline[hull.back()]) <=
                                   Rate(timeline[hull[hull.size() - 2]], timeline[i]))
      hull.pop_back();
    hull.push_back(i);
  }
  return hull;
}

// The pace the link kept: the rate between moments on the hull over most of its time (the
// stretches' rates weighted by their lengths, the lower median). A stretch from a moment still
// held, or to one, is off the pace, and short beside the stretches between moments that held
// nothing. The hull runs from sample `from`; `fallback` when it has no stretch.
double HullPace(const std::vector<RateSample>& timeline, const std::vector<size_t>& hull,
                size_t from, double fallback) {
  std::vector<std::pair<double, int64_t>> stretches;
  for (size_t k = 1; k < hull.size(); ++k) {
    stretches.emplace_back(Rate(timeline[hull[k - 1]], timeline[hull[k]]),
                           timeline[hull[k]].micros - timeline[hull[k - 1]].micros);
  }
  std::sort(stretches.begin(), stretches.end());
  double pace = fallback;
  int64_t counted = 0;
  for (const auto& [rate, micros] : stretches) {
    pace = rate;
    counted += micros;
    if (2 * counted >= timeline.back().micros - timeline[from].micros) break;
  }
  return pace;
}

// Bytes beyond the pace from one sample to another: what was held back at the first of them,
// or (below zero) still held at the second.
double Excess(const std::vector<RateSample>& timeline, double pace, size_t from, size_t to) {
  return static_cast<double>(timeline[to].bytes - timeline[from].bytes) -
         pace * static_cast<double>(timeline[to].micros - timeline[from].micros);
}

// The receiver's own count: the first settled slice against the second half's rate.
size_t ReceiverStart(const std::vector<RateSample>& timeline, size_t first, size_t half,
                     int64_t sliceMicros) {
  const double kept = Rate(timeline[half], timeline.back());
  for (size_t i = first; i <= half; ++i) {
    const size_t j = SliceEnd(timeline, i, sliceMicros);
    if (timeline[j].micros == timeline[i].micros) continue;
    if (Rate(timeline[i], timeline[j]) >= kSettledShare * kept) return i;
  }
  return half;
}

// The receiver's end: the last sample, or the moment on the hull (from the span's start) that
// the count passed furthest above the pace, if the last sample fell short of that by more than
// kHeldShare of the span (bytes still held when the timeline ends), while at least half of the
// timeline from `first` still counts. Holds on several streams may overlap for most of a second
// at the end: the whole of it is short of the pace, no one stretch of the hull within it.
size_t ReceiverEnd(const std::vector<RateSample>& timeline, const std::vector<size_t>& hull,
                   size_t first, double pace) {
  const size_t last = timeline.size() - 1;
  const int64_t from = timeline[hull.front()].micros;
  const int64_t halfMicros = (timeline[last].micros - timeline[first].micros) / 2;
  size_t end = last;
  double shortfall = kHeldShare * pace * static_cast<double>(timeline[last].micros - from);
  for (const size_t k : hull) {
    if (timeline[k].micros - from < halfMicros || k == last) continue;
    if (-Excess(timeline, pace, k, last) > shortfall) {
      shortfall = -Excess(timeline, pace, k, last);
      end = k;
    }
  }
  return end;
}

// Behind buffers: both ends of the span at moments when nothing was held back (see the header).
SettledSpan BehindBuffersSpan(const std::vector<RateSample>& timeline, size_t first, size_t half,
                              int64_t sliceMicros) {
  // Slow start ends at the first slice that carried the pace of most of the second half's
  // slices: their median, which a release cannot inflate.
  std::vector<double> rates;
  for (size_t i = half; i + 1 < timeline.size();) {
    const size_t j = SliceEnd(timeline, i, sliceMicros);
    if (timeline[j].micros - timeline[i].micros < sliceMicros) break;
    rates.push_back(Rate(timeline[i], timeline[j]));
    i = j;
  }
  double pace = Rate(timeline[half], timeline.back());
  if (!rates.empty()) {
    std::nth_element(rates.begin(), rates.begin() + rates.size() / 2, rates.end());
    pace = rates[rates.size() / 2];
  }
  size_t settled = half;
  for (size_t i = first; i < half; ++i) {
    const size_t j = SliceEnd(timeline, i, sliceMicros);
    if (timeline[j].micros > timeline[i].micros &&
        Rate(timeline[i], timeline[j]) >= kSettledShare * pace) {
      settled = i;
      break;
    }
  }
  const std::vector<size_t> hull = UpperHull(timeline, settled);
  pace = HullPace(timeline, hull, settled, pace);
  const auto excess = [&](size_t from, size_t to) { return Excess(timeline, pace, from, to); };
  const double top = pace / kSettledShare;
  size_t start = 0;
  while (start + 1 < hull.size() && hull[start + 1] <= half &&
         Rate(timeline[first], timeline[hull[start + 1]]) <= top &&
         excess(hull[start], hull[start + 1]) >
             kHeldShare * pace *
                 static_cast<double>(timeline.back().micros - timeline[hull[start]].micros))
    ++start;
  const RateSample& from = timeline[hull[start]];
  const int64_t halfMicros = (timeline.back().micros - timeline[first].micros) / 2;
  size_t end = hull.size() - 1;
  while (end > start + 1 && timeline[hull[end - 1]].micros - from.micros >= halfMicros &&
         -excess(hull[end - 1], hull[end]) >
             kHeldShare * pace * static_cast<double>(timeline[hull[end]].micros - from.micros))
    --end;
  return Between(from, timeline[hull[end]]);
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

  // The span never starts after the middle; the pace is judged after it.
  const int64_t middle = timeline[first].micros + (end.micros - timeline[first].micros) / 2;
  size_t half = first;
  while (half + 1 < n && timeline[half].micros < middle) ++half;
  if (half + 1 == n || end.micros == timeline[half].micros) return Between(timeline[first], end);
  if (countedAt == CountedAt::kBehindBuffers)
    return BehindBuffersSpan(timeline, first, half, sliceMicros);
  // The receiver's count dips while a stream's later bytes wait for a lost one: the span ends
  // on the hull, short of a dip still open at the end.
  const size_t start = ReceiverStart(timeline, first, half, sliceMicros);
  const std::vector<size_t> hull = UpperHull(timeline, start);
  const double pace = HullPace(timeline, hull, start, Rate(timeline[half], end));
  return Between(timeline[start], timeline[ReceiverEnd(timeline, hull, first, pace)]);
}

}  // namespace pelliton
