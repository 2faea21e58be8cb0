// The link figures the limit rule gets: those of the gateway's adapter, asked of the adapter
// source by its name.
#include "speed/load_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "speed/speed_tests.h"
#include "support/fake_platform.h"
#include "worker/probe_engine.h"

namespace pelliton {
namespace {

TEST(LoadWatch, TakesTheGatewayAdaptersWifiRate) {
  testing::FakePlatform fake;
  fake.adapters.chain = {testing::MakeAdapter(2, "192.168.1.20", "255.255.255.0", "0.0.0.0"),
                         testing::MakeAdapter(3, "10.0.0.5", "255.255.255.0", "10.0.0.1")};
  fake.adapters.wifiMbps = {{"eth2", 866.7}, {"eth3", 144.4}};
  ProbeEngine engine(fake.platform());
  const LoadWatch watch(fake.platform(), &engine.Network(), "127.0.0.1:9", 1);
  EXPECT_EQ(watch.wifiExpectedMbps(), 144.4);

  fake.adapters.wifiMbps = {{"eth2", 866.7}};  // the gateway's adapter is wired
  const LoadWatch wired(fake.platform(), &engine.Network(), "127.0.0.1:9", 1);
  EXPECT_EQ(wired.wifiExpectedMbps(), std::nullopt);
}

// A link reaches its rate as soon as its queue begins to fill, so the rate settles long before
// the round trip does: here the queue takes 2.5 s to build to 300 ms, in a span that settled
// at 0.2 s and ends at 4 s. The loaded round trip is the built queue's, not the ramp's middle.
TEST(LoadWatch, TheLoadedRoundTripIsTheBuiltQueuesNotItsRamp) {
  std::vector<SenderSample> samples;
  for (uint64_t connection = 1; connection <= 4; ++connection) {
    for (uint64_t at = 0; at <= 4000000; at += 50000) {
      SenderSample s;
      s.connection = connection;
      s.at = at;
      s.rtt = 1000 + std::min<uint64_t>(at, 2500000) * 299 / 2500;
      samples.push_back(s);
    }
  }
  TransferMeasure measure;
  measure.settledOffsetMicros = 200000;
  measure.elapsedMicros = 3800000;
  std::vector<int64_t> trips = LoadedSenderRoundTrips(samples, measure);
  ASSERT_FALSE(trips.empty());
  std::sort(trips.begin(), trips.end());
  EXPECT_GE(trips[trips.size() / 2], 285000);
  EXPECT_GE(LoadedRoundTripsFrom(measure), measure.settledOffsetMicros);
}

// A short transfer whose sender sampled only early in the span (its timer came late, as under a
// sanitizer): those samples still count, so the figure is the sender's and not the probes' alone.
TEST(LoadWatch, SenderSamplesOnlyInTheSpansFirstHalfStillCount) {
  std::vector<SenderSample> samples;
  for (uint64_t at : {110000, 160000}) {
    SenderSample s;
    s.connection = 1;
    s.at = at;
    s.rtt = 2000;
    samples.push_back(s);
  }
  TransferMeasure measure;
  measure.settledOffsetMicros = 100000;
  measure.elapsedMicros = 200000;  // the later half begins at 200 ms
  EXPECT_FALSE(LoadedSenderRoundTrips(samples, measure).empty());
}

}  // namespace
}  // namespace pelliton
