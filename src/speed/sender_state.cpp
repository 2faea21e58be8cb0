#include "speed/sender_state.h"

#include <algorithm>
#include <charconv>
#include <map>

namespace pelliton {

namespace {

int64_t Median(std::vector<int64_t> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

int64_t Grown(uint64_t first, uint64_t last) {
  return last >= first ? static_cast<int64_t>(last - first) : 0;
}

// Sums of what a reply says stop at the largest number a sample may hold: many connections of
// outside numbers never overflow them.
void AddCapped(int64_t* total, int64_t value) {
  constexpr auto kCap = static_cast<int64_t>(speed_protocol::kSenderSampleLargest);
  *total = value >= kCap - *total ? kCap : *total + value;
}

}  // namespace

bool ParseSenderSamples(std::string_view body, std::vector<SenderSample>* samples) {
  samples->clear();
  if (body.size() > speed_protocol::kSenderSamplesReplyCap) return false;
  while (!body.empty()) {
    const size_t end = body.find('\n');
    if (end == std::string_view::npos || samples->size() == speed_protocol::kMaxSenderSamples) {
      samples->clear();
      return false;
    }
    std::string_view line = body.substr(0, end);
    body.remove_prefix(end + 1);
    uint64_t fields[speed_protocol::kSenderSampleFields] = {};
    for (size_t i = 0; i < speed_protocol::kSenderSampleFields; ++i) {
      const size_t blank = line.find(' ');
      const std::string_view text = line.substr(0, blank);
      const bool last = i + 1 == speed_protocol::kSenderSampleFields;
      const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), fields[i]);
      if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() ||
          fields[i] > speed_protocol::kSenderSampleLargest ||
          last != (blank == std::string_view::npos)) {
        samples->clear();
        return false;
      }
      line.remove_prefix(last ? line.size() : blank + 1);
    }
    samples->push_back({fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6],
                        fields[7], fields[8], fields[9], fields[10]});
  }
  return true;
}

SenderState SummarizeSender(const std::vector<SenderSample>& samples, int64_t fromMicros,
                            int64_t toMicros) {
  std::map<uint64_t, std::vector<const SenderSample*>> byConnection;
  for (const SenderSample& s : samples) {
    const auto at = static_cast<int64_t>(s.at);
    if (at >= fromMicros && at <= toMicros) byConnection[s.connection].push_back(&s);
  }
  SenderState state;
  std::vector<int64_t> windows;
  for (auto& [connection, list] : byConnection) {
    std::sort(list.begin(), list.end(),
              [](const SenderSample* a, const SenderSample* b) { return a->at < b->at; });
    std::vector<int64_t> rates;
    for (const SenderSample* s : list) {
      if (s->rtt > 0) state.roundTrips.push_back(static_cast<int64_t>(s->rtt));
      if (s->minRtt > 0 &&
          (state.minRttMicros == 0 || static_cast<int64_t>(s->minRtt) < state.minRttMicros))
        state.minRttMicros = static_cast<int64_t>(s->minRtt);
      windows.push_back(static_cast<int64_t>(s->peerWindow));
      state.largestWindowBytes =
          std::max(state.largestWindowBytes, static_cast<int64_t>(s->peerWindow));
      rates.push_back(static_cast<int64_t>(s->deliveryRate));
    }
    state.deliveryBitsPerSecond += static_cast<double>(Median(rates)) * 8.0;
    if (list.size() < 2) continue;
    const SenderSample& first = *list.front();
    const SenderSample& last = *list.back();
    ++state.connections;
    AddCapped(&state.spanMicros, Grown(first.at, last.at));
    AddCapped(&state.busyMicros, Grown(first.busy, last.busy));
    AddCapped(&state.rwndLimitedMicros, Grown(first.rwndLimited, last.rwndLimited));
    AddCapped(&state.sndbufLimitedMicros, Grown(first.sndbufLimited, last.sndbufLimited));
    AddCapped(&state.retransmits, Grown(first.retrans, last.retrans));
    AddCapped(&state.segmentsOut, Grown(first.segsOut, last.segsOut));
  }
  state.windowBytes = Median(windows);
  return state;
}

}  // namespace pelliton
