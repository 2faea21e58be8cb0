// The responsiveness arithmetic: trimming and percentiles, the grade table, round trips per
// minute, the confidence bounds and where the queue is placed.
#include "speed/responsiveness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace pelliton {
namespace {

std::vector<int64_t> Ms(std::initializer_list<double> values) {
  std::vector<int64_t> micros;
  for (double v : values) micros.push_back(static_cast<int64_t>(v * 1000));
  return micros;
}

std::vector<int64_t> Repeated(double ms, size_t count) {
  return std::vector<int64_t>(count, static_cast<int64_t>(ms * 1000));
}

TEST(Responsiveness, TrimmingLeavesOutTheTopFivePercentAndNothingOfASmallSet) {
  // 19 samples: a twentieth of them rounds down to none.
  std::vector<int64_t> small(19, 10);
  small[3] = 5000;
  EXPECT_EQ(TrimmedSamples(small).size(), 19u);
  EXPECT_EQ(TrimmedSamples(small).back(), 5000);
  // 40 samples, two far out: both go, and the set comes back sorted.
  std::vector<int64_t> set;
  for (int i = 40; i > 0; --i) set.push_back(i);
  set[0] = 9000;
  set[1] = 8000;
  const std::vector<int64_t> kept = TrimmedSamples(set);
  ASSERT_EQ(kept.size(), 38u);
  EXPECT_EQ(kept.front(), 1);
  EXPECT_EQ(kept.back(), 38);
}

TEST(Responsiveness, PercentilesReadBetweenNeighbours) {
  const std::vector<int64_t> sorted = {10, 20, 30, 40};
  EXPECT_DOUBLE_EQ(*Percentile(sorted, 0.5), 25.0);  // the middle two's mean
  EXPECT_DOUBLE_EQ(*Percentile(sorted, 0.9), 37.0);
  EXPECT_DOUBLE_EQ(*Percentile(sorted, 0.0), 10.0);
  EXPECT_DOUBLE_EQ(*Percentile(sorted, 1.0), 40.0);
  EXPECT_DOUBLE_EQ(*Percentile({7}, 0.9), 7.0);
  EXPECT_FALSE(Percentile({}, 0.5));
}

TEST(Responsiveness, TheGradeTableHasItsBoundsOnTheUpperSide) {
  struct Case {
    double increaseMs;
    const char* grade;
  };
  const Case cases[] = {{0, "A+"}, {4.99, "A+"}, {5, "A"},   {29.9, "A"},  {30, "B"},  {59.9, "B"},
                        {60, "C"}, {199.9, "C"}, {200, "D"}, {399.9, "D"}, {400, "F"}, {5000, "F"}};
  for (const Case& c : cases)
    EXPECT_STREQ(ResponsivenessGrade(c.increaseMs), c.grade) << c.increaseMs;
}

TEST(Responsiveness, RoundTripsPerMinuteAverageTheTwoTermsOrTakeTheOneThereIs) {
  EXPECT_DOUBLE_EQ(*RoundTripsPerMinute(100.0, 20.0), 60000.0 / 60.0);
  EXPECT_DOUBLE_EQ(*RoundTripsPerMinute(std::nullopt, 50.0), 1200.0);
  EXPECT_DOUBLE_EQ(*RoundTripsPerMinute(40.0, std::nullopt), 1500.0);
  EXPECT_FALSE(RoundTripsPerMinute(std::nullopt, std::nullopt));
  EXPECT_FALSE(RoundTripsPerMinute(0.0, 0.0));
}

TEST(Responsiveness, FiguresComeFromTheSenderWhenItReportedAndFromTheProbesOtherwise) {
  RoundTripSamples samples;
  samples.idle = Ms({20, 21, 22, 20});
  samples.fresh = Ms({80, 90, 100, 110, 120});
  samples.sender = Ms({60, 60, 60, 70, 70, 70, 80, 80, 80, 90, 90});
  const Responsiveness withSender = *AssessResponsiveness(samples);
  EXPECT_EQ(withSender.source, LoadedSource::kSenderTcpInfo);
  EXPECT_DOUBLE_EQ(withSender.idleMedianMs, 20.5);
  EXPECT_DOUBLE_EQ(withSender.loadedMedianMs, 70.0);
  EXPECT_DOUBLE_EQ(withSender.increaseMs, 49.5);
  EXPECT_EQ(withSender.grade, "B");
  // The trimmed means: probes 100 ms, sender 73.6 ms (eleven samples, none trimmed).
  const double senderMean = (60 * 3 + 70 * 3 + 80 * 3 + 90 * 2) / 11.0;
  EXPECT_NEAR(withSender.rpm, 60000.0 / (100.0 / 2 + senderMean / 2), 1e-6);

  samples.sender.clear();
  const Responsiveness probesOnly = *AssessResponsiveness(samples);
  EXPECT_EQ(probesOnly.source, LoadedSource::kFreshConnections);
  EXPECT_DOUBLE_EQ(probesOnly.loadedMedianMs, 100.0);
  EXPECT_DOUBLE_EQ(probesOnly.rpm, 600.0);
  EXPECT_NE(ResponsivenessLines(probesOnly).find("latency probes' alone"), std::string::npos);
  EXPECT_EQ(ResponsivenessLines(withSender).find("latency probes' alone"), std::string::npos);

  // A loaded round trip below the idle one is no negative increase.
  samples.fresh = Ms({15, 16});
  EXPECT_DOUBLE_EQ(AssessResponsiveness(samples)->increaseMs, 0.0);
  EXPECT_FALSE(AssessResponsiveness({Ms({20}), {}, {}, {}, {}}));
  EXPECT_FALSE(AssessResponsiveness({{}, Ms({20}), Ms({20}), {}, {}}));
}

TEST(Responsiveness, ConfidenceFollowsTheSampleCountsAndTheirSpread) {
  struct Case {
    size_t fresh;
    size_t sender;
    bool spread;  // the samples vary by a factor of three
    Confidence expected;
  };
  const Case cases[] = {
      {30, 30, false, Confidence::kHigh},   {30, 0, false, Confidence::kMedium},
      {12, 30, false, Confidence::kMedium}, {5, 30, false, Confidence::kLow},
      {30, 30, true, Confidence::kMedium},  {10, 10, true, Confidence::kLow},
      {30, 9, false, Confidence::kLow},
  };
  for (const Case& c : cases) {
    RoundTripSamples samples;
    samples.idle = Repeated(20, 4);
    for (size_t i = 0; i < c.fresh; ++i)
      samples.fresh.push_back(c.spread && i % 2 ? 150000 : 50000);
    for (size_t i = 0; i < c.sender; ++i)
      samples.sender.push_back(c.spread && i % 2 ? 150000 : 50000);
    EXPECT_EQ(AssessResponsiveness(samples)->confidence, c.expected)
        << c.fresh << " " << c.sender << " " << c.spread;
  }
}

TEST(Responsiveness, TheQueueIsLocalWhenTheGatewayGrowsWithTheFarRoundTrip) {
  struct Case {
    std::vector<int64_t> gatewayIdle;
    std::vector<int64_t> gatewayLoaded;
    double farLoadedMs;
    QueuePlace expected;
    const char* line;  // what the lines say of it; null: nothing
  };
  const Case cases[] = {
      // The gateway's answers wait in the same queue.
      {Ms({1, 1, 1}), Ms({118, 120, 122}), 140, QueuePlace::kLocal, "in the local network"},
      // Only the far one grows.
      {Ms({1, 1, 1}), Ms({1, 2, 1}), 140, QueuePlace::kBeyondRouter, "beyond the router"},
      // A router that slows its own answers a little is not the queue.
      {Ms({1, 1, 1}), Ms({9, 9, 9}), 320, QueuePlace::kBeyondRouter, "beyond the router"},
      // No queue to speak of: nothing to place.
      {Ms({1, 1, 1}), Ms({1, 1, 1}), 23, QueuePlace::kUnknown, nullptr},
      // A queue, but the gateway did not answer under load.
      {Ms({1, 1, 1}), {}, 140, QueuePlace::kUnknown, "could not be told"},
  };
  for (const Case& c : cases) {
    RoundTripSamples samples;
    samples.idle = Ms({20, 20, 20, 20});
    samples.fresh = Repeated(c.farLoadedMs, 10);
    samples.gatewayIdle = c.gatewayIdle;
    samples.gatewayLoaded = c.gatewayLoaded;
    const Responsiveness r = *AssessResponsiveness(samples);
    EXPECT_EQ(r.queue, c.expected) << c.farLoadedMs;
    const std::string lines = ResponsivenessLines(r);
    if (c.line != nullptr) {
      EXPECT_NE(lines.find(c.line), std::string::npos) << lines;
    } else {
      EXPECT_EQ(lines.find("queue"), std::string::npos) << lines;
    }
  }
}

}  // namespace
}  // namespace pelliton
