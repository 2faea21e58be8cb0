// The settled part of a transfer's timeline: set-up and slow start left out, the pace kept after
// them counted whole.
#include "speed/settled_rate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace pelliton {
namespace {

// A transfer sampled every 5 ms: no byte for waitMs, then slow start (the rate doubling every
// rttMs from a tenth of the link's), then the link's rate until endMs. Bytes per ms.
std::vector<RateSample> Ramped(double linkRate, int waitMs, int rttMs, int endMs) {
  std::vector<RateSample> timeline;
  double bytes = 0;
  double rate = linkRate / 10;
  for (int ms = 0; ms <= endMs; ms += 5) {
    timeline.push_back({1000000 + ms * 1000LL, static_cast<int64_t>(bytes)});
    if (ms < waitMs) continue;
    if (rttMs > 0 && (ms - waitMs) % rttMs == 0 && ms > waitMs) rate = std::min(rate * 2, linkRate);
    if (rttMs == 0) rate = linkRate;
    bytes += rate * 5;
  }
  return timeline;
}

double Kbps(const SettledSpan& span) {
  return span.bytes * 8.0 / (span.micros / 1e6) / 1000.0;
}

TEST(SettledRate, SlowStartAndSetUpAreLeftOutOfTheFigure) {
  // 12500 bytes per ms: 100 Mbit/s. A round trip of 100 ms: about 0.4 s of ramp in 4 s.
  const auto timeline = Ramped(12500, 200, 100, 4200);
  const SettledSpan span = SettledRateSpan(timeline, 100000);
  ASSERT_GT(span.micros, 0);
  EXPECT_NEAR(Kbps(span), 100000, 100000 * 0.005);
  // What the whole transfer would read: well short of the link.
  const double whole = timeline.back().bytes * 8.0 / ((timeline.back().micros - 1000000) / 1e6);
  EXPECT_LT(whole / 1000, 100000 * 0.92);
  EXPECT_GE(span.startMicros, 1000000 + 200000);   // not before the first byte
  EXPECT_LE(span.startMicros, 1000000 + 2200000);  // never after the middle
}

TEST(SettledRate, ASteadyTransferCountsFromTheLastSampleBeforeItsFirstByte) {
  const auto timeline = Ramped(1250, 50, 0, 4050);
  const SettledSpan span = SettledRateSpan(timeline, 100000);
  EXPECT_EQ(span.startMicros, 1000000 + 50000);
  EXPECT_EQ(span.micros, 4000000);
  EXPECT_EQ(span.bytes, timeline.back().bytes);
  EXPECT_DOUBLE_EQ(Kbps(span), 10000);
}

// A timeline sampled every 100 ms, as an upload's receipt marks it: the given slices' rates as
// shares of the link's rate, then the link's rate up to 4 s. Bytes per ms.
std::vector<RateSample> Sliced(double linkRate, const std::vector<double>& shares) {
  std::vector<RateSample> timeline = {{1000000, 0}};
  double bytes = 0;
  for (size_t i = 0; i < 40; ++i) {
    bytes += (i < shares.size() ? shares[i] : 1.0) * linkRate * 100;
    timeline.push_back(
        {1000000 + static_cast<int64_t>(i + 1) * 100000, static_cast<int64_t>(bytes)});
  }
  return timeline;
}

TEST(SettledRate, BytesHeldBackAndReleasedAtOnceAreNotTakenAsTheSettledStart) {
  // Shares measured on a 100 Mbit/s link: while the receiver (or a proxy connecting onwards)
  // held bytes back, the marks fell short, and their release carried well above the link's
  // rate. Those bytes crossed the link before the release, so a span starting at it reads high.
  struct Case {
    const char* what;
    std::vector<double> shares;
  };
  const std::vector<Case> cases = {
      {"a release after slow slices", {0.73, 0.62, 0.78, 1.45}},
      {"a release after a slice at the rate", {0.38, 0.83, 1.05, 1.08, 0.99, 0.77, 0.71, 1.56}},
      {"a release in two slices", {0.88, 0.55, 1.14, 1.30}},
      {"a release after a slice near the rate", {0.02, 1.0, 0.86, 0.81, 1.33}},
      {"slow start alone", {0.1, 0.2, 0.4, 0.8}},
      {"a steady transfer", {}},
      {"a late read after settling", {1.0, 1.0, 0.6, 1.4}},
  };
  for (const Case& c : cases) {
    const SettledSpan span =
        SettledRateSpan(Sliced(12500, c.shares), 100000, CountedAt::kBehindBuffers);
    ASSERT_GT(span.micros, 0) << c.what;
    EXPECT_NEAR(Kbps(span), 100000, 100000 * 0.01) << c.what;
    EXPECT_LE(span.startMicros, 1000000 + 2000000) << c.what;  // never after the middle
  }
}

// A stream's later bytes held by the receiving kernel from fromMs until a lost segment before
// them came again at toMs (past the end: still held when the timeline ends).
struct Hold {
  int fromMs;
  int toMs;
};

// Four streams sharing a link of linkRate bytes per ms from 1 s on, marked every 100 ms for 4 s
// as the service counts what it read: a held stream's quarter of the link goes uncounted until
// its hold ends.
std::vector<RateSample> HeldBack(double linkRate, const std::vector<Hold>& holds) {
  std::vector<RateSample> timeline;
  for (int ms = 0; ms <= 4000; ms += 100) {
    double bytes = linkRate * ms;
    for (const Hold& hold : holds) {
      if (ms > hold.fromMs && ms < hold.toMs) bytes -= linkRate / 4 * (ms - hold.fromMs);
    }
    timeline.push_back({1000000 + ms * 1000LL, static_cast<int64_t>(bytes)});
  }
  return timeline;
}

TEST(SettledRate, BehindBuffersTheSpanNeitherStartsNorEndsWhileBytesAreHeld) {
  // 10 Mbit/s, as a loss on a shallow bucket leaves it: a stream's lost segment waits for the
  // retransmission timer while the kernel holds its later bytes, then they come at once. A span
  // that starts in such a hold counts bytes that crossed the link before it; one that ends in
  // one misses bytes that did.
  struct Case {
    const char* what;
    std::vector<Hold> holds;
  };
  const std::vector<Case> cases = {
      {"a hold across the middle", {{300, 2300}}},
      {"a hold across the middle, released near the end", {{1500, 3700}}},
      {"holds back to back across the middle", {{1700, 2100}, {1900, 2600}, {2100, 2500}}},
      {"a hold still on at the end", {{3300, 9000}}},
      {"holds at both ends of the second half", {{1800, 2700}, {3500, 9000}, {3700, 9000}}},
      {"holds on several streams overlapping to the end",
       {{2900, 3400}, {3200, 3700}, {3500, 9000}}},
      {"short holds all along",
       {{200, 400},
        {500, 800},
        {900, 1200},
        {1300, 1500},
        {1600, 2000},
        {2100, 2300},
        {2400, 2700},
        {2900, 3100},
        {3200, 3500},
        {3600, 3800},
        {3900, 9000}}},
  };
  for (const Case& c : cases) {
    const SettledSpan span =
        SettledRateSpan(HeldBack(1250, c.holds), 100000, CountedAt::kBehindBuffers);
    ASSERT_GT(span.micros, 0) << c.what;
    EXPECT_NEAR(Kbps(span), 10000, 10000 * 0.005) << c.what;
    EXPECT_LE(span.startMicros, 1000000 + 2000000) << c.what;  // never after the middle
    EXPECT_GE(span.micros, 2000000) << c.what;                 // at least half counts
  }
}

TEST(SettledRate, TheReceiversSpanDoesNotEndWhileBytesAreHeld) {
  // The download's own count at 10 Mbit/s: a stream's bytes after a lost segment are not
  // readable until it comes again, and at the end of the timeline they may still wait. Those
  // bytes crossed the link within the span; a span that ends among them misses them.
  struct Case {
    const char* what;
    std::vector<Hold> holds;
  };
  const std::vector<Case> cases = {
      {"a hold still on at the end", {{3300, 9000}}},
      {"holds on several streams overlapping to the end",
       {{2900, 3400}, {3200, 3700}, {3500, 9000}}},
      {"a hold across the middle and one at the end", {{1800, 2300}, {3600, 9000}}},
      {"short holds all along",
       {{200, 400}, {900, 1200}, {1600, 2000}, {2400, 2700}, {3200, 3500}, {3900, 9000}}},
      {"a hold released at the end", {{3500, 4000}}},
  };
  for (const Case& c : cases) {
    const SettledSpan span = SettledRateSpan(HeldBack(1250, c.holds), 100000);
    ASSERT_GT(span.micros, 0) << c.what;
    EXPECT_NEAR(Kbps(span), 10000, 10000 * 0.005) << c.what;
    EXPECT_LE(span.startMicros, 1000000 + 2000000) << c.what;  // never after the middle
    EXPECT_GE(span.micros, 2000000) << c.what;                 // at least half counts
  }
}

TEST(SettledRate, AFirstHalfFasterThanTheSecondIsNoReleaseAndCountsWhole) {
  // The machine got busy half way: every slice before the middle is well above the kept rate,
  // and none of them makes up for bytes held back.
  const auto timeline = Sliced(12500, std::vector<double>(20, 2.0));
  const SettledSpan span = SettledRateSpan(timeline, 100000, CountedAt::kBehindBuffers);
  EXPECT_EQ(span.startMicros, 1000000);
  EXPECT_EQ(span.bytes, timeline.back().bytes);
}

TEST(SettledRate, ARateThatNeverSettlesStillCountsTheSecondHalf) {
  // Slow start on a link faster than the transfer ever gets: the rate doubles to the end.
  std::vector<RateSample> timeline;
  for (int i = 0; i <= 20; ++i) timeline.push_back({i * 100000LL, (1LL << i) - 1});
  const SettledSpan span = SettledRateSpan(timeline, 100000);
  EXPECT_EQ(span.startMicros, 1000000);
  EXPECT_EQ(span.micros, 1000000);
  EXPECT_EQ(span.bytes, (1 << 20) - (1 << 10));
}

TEST(SettledRate, ABodyThatCameAtOnceCountsTheWholeSpan) {
  const std::vector<RateSample> timeline = {{10, 0}, {300, 125}, {2000, 125}};
  const SettledSpan span = SettledRateSpan(timeline, 100000);
  EXPECT_EQ(span.startMicros, 10);
  EXPECT_EQ(span.micros, 1990);
  EXPECT_EQ(span.bytes, 125);
}

TEST(SettledRate, NothingMovedIsAZeroOverTheWholeSpan) {
  const std::vector<RateSample> timeline = {{10, 0}, {300, 0}, {2000, 0}};
  const SettledSpan span = SettledRateSpan(timeline, 100000);
  EXPECT_EQ(span.bytes, 0);
  EXPECT_EQ(span.micros, 1990);
}

TEST(SettledRate, NoTimeBetweenTheEndsIsASpanOfZero) {
  const SettledSpan span = SettledRateSpan({{5, 0}, {5, 100}}, 100000);
  EXPECT_EQ(span.micros, 0);
  EXPECT_EQ(span.bytes, 100);
}

TEST(SettledRate, TimelinesWithoutAUsableSpanHaveNone) {
  const std::vector<std::vector<RateSample>> cases = {
      {},
      {{5, 0}},
      {{5, 0}, {9, 100}, {7, 200}},  // time going backwards
      {{5, 0}, {9, 100}, {12, 50}},  // a count going backwards
  };
  for (const auto& timeline : cases) {
    EXPECT_EQ(SettledRateSpan(timeline, 100000).micros, -1) << timeline.size();
  }
}

}  // namespace
}  // namespace pelliton
