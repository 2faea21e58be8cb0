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

// Bytes held back at an end of the span (behind buffers, either end; at the receiver, its end)
// may move the figure by at most this share before that end moves to a moment at which nothing
// was held.
inline constexpr double kHeldShare = 0.0025;

// Where the timeline was counted. The receiver's own count (the download) is judged by its
// settled slices alone, which on a jittery link keeps it from starting the span in a dip that a
// later burst makes up for. The far end's receipts (the upload) are taken behind buffers that
// may hold bytes back and hand them on at once: a kernel holding a stream's later bytes until a
// lost one is sent again, a proxy gathering them while it connects onwards. Those bytes crossed
// the link before the count shows them.
enum class CountedAt { kReceiver, kBehindBuffers };

// The span a figure is computed from. It never starts before the last sample that still shows
// the starting count (the wait for the first byte) nor later than the middle of the timeline.
// A timeline with no time between its ends gives a span of 0 micros; one whose times or counts
// go backwards, or with fewer than two samples, has no span.
//
// kReceiver: from the first moment at which a slice of at least sliceMicros carried
// kSettledShare of the rate that the second half of the timeline kept, to the last sample; or,
// if the count fell short of the pace (as kBehindBuffers judges it, on the hull from that
// start) by more than kHeldShare of the span at the last sample, to the moment on the hull at
// which the count stood furthest above the pace, at least half the timeline after the span's
// start: a stream's later bytes that the kernel holds until a lost one comes again are not yet
// readable, and holds on several streams may overlap to the end.
//
// kBehindBuffers: the moments at which nothing was held back are those on the timeline's upper
// hull (no line between two other samples passes above them): held bytes put the count below
// the line from before the hold to its release, while the link's own count runs straight. The
// hull is taken from the first slice that carried kSettledShare of the median of the second
// half's slice rates (slow start left out); the pace is the rate its stretches between such
// moments carried over most of its time, which neither a release nor a hold at either end can
// move. The span runs between two moments on the hull: from its first, past each whose stretch
// to the next carried bytes beyond the pace of more than kHeldShare of what the rest of the
// timeline carries at it (held there, released later), unless the count from the first byte to
// the next ran above the pace over kSettledShare (a transfer faster before than after, which
// released nothing); to the last sample, or back from it past each moment reached short of the
// pace by more than kHeldShare of the span (bytes still held when the timeline ends), while at
// least half of the timeline still counts.
SettledSpan SettledRateSpan(const std::vector<RateSample>& timeline, int64_t sliceMicros,
                            CountedAt countedAt = CountedAt::kReceiver);

}  // namespace pelliton
