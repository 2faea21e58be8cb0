// The part of a transfer that measures the link: TCP's connection set-up and slow start are
// left out, and the rate counts only from the moment the transfer reached the pace it then
// kept. The timeline is the bytes moved so far at successive moments, all streams of a test
// added up.
#pragma once

#include <cstdint>
#include <vector>

namespace pelliton {

struct RateSample {
  int64_t micros = 0;  // when (any monotonic origin)
  int64_t bytes = 0;   // moved from the start up to then
};

// The span a figure is computed from: bytes over micros. micros -1: no usable span.
struct SettledSpan {
  int64_t bytes = 0;
  int64_t micros = -1;
  int64_t startMicros = 0;  // the timeline's time at which the span begins
};

// A slice must carry this share of the later rate for the transfer to count as settled; one
// above the later rate over it may be a release of bytes held back.
inline constexpr double kSettledShare = 0.95;

// The span from the first moment at which a slice of at least sliceMicros carried
// kSettledShare of the rate that the second half of the timeline kept, to its last sample.
// Counted behind buffers, a slice before the middle that carried more than that rate over
// kSettledShare while the count from the first byte to its end stayed at most that much released
// bytes held back, which crossed the link earlier: the span starts at a settled slice after the
// last such release. It
// never starts later than the middle of the timeline, so at least half of it always counts,
// and it never starts before the last sample that still shows the starting count (the wait
// for the first byte). A timeline with no time between its ends gives a span of 0 micros; one
// whose times or counts go backwards, or with fewer than two samples, has no span.
// Where the timeline was counted. The far end's receipts (the upload) are taken behind buffers
// that may gather bytes and hand them on at once; the receiver's own count (the download) is
// judged by its settled slices alone, which on a jittery link keeps it from starting the span
// in a dip that a later burst makes up for.
enum class CountedAt { kReceiver, kBehindBuffers };

SettledSpan SettledRateSpan(const std::vector<RateSample>& timeline, int64_t sliceMicros,
                            CountedAt countedAt = CountedAt::kReceiver);

}  // namespace pelliton
