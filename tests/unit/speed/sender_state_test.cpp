// The service's sample reply and what the samples come to over the settled span.
#include "speed/sender_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelliton {
namespace {

using speed_protocol::SenderSampleLine;

TEST(SenderSamples, TheReplyReadsBackWhatTheServiceWrote) {
  const SenderSample a{1, 50000, 21000, 20000, 50000, 1000, 0, 2, 900, 12500000, 65536};
  const SenderSample b{7, 100000, 23000, 20000, 99000, 1500, 3, 2, 1800, 12400000, 65536};
  std::vector<SenderSample> read;
  ASSERT_TRUE(ParseSenderSamples(SenderSampleLine(a) + SenderSampleLine(b), &read));
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0], a);
  EXPECT_EQ(read[1], b);
  ASSERT_TRUE(ParseSenderSamples("", &read));
  EXPECT_TRUE(read.empty());
}

TEST(SenderSamples, ABrokenReplyGivesNoSamples) {
  const std::string good = "1 2 3 4 5 6 7 8 9 10 11\n";
  const char* broken[] = {
      "1 2 3 4 5 6 7 8 9 10\n",                      // a field short
      "1 2 3 4 5 6 7 8 9 10 11 12\n",                // a field too many
      "1 2 3 4 5 6 7 8 9 10 11",                     // no line end
      "1 2 3 4 5 -6 7 8 9 10 11\n",                  // no decimal number
      "1 2 3 4 5 6 7 8 9 10 x\n",                    // likewise
      "1  2 3 4 5 6 7 8 9 10 11\n",                  // an empty field
      "1 2 3 4 5 6 7 8 9 10 11 \n",                  // a blank at the end
      "1 2 3 4 5 6 7 8 9 10 1000000000000000000\n",  // past the largest number
  };
  for (const char* text : broken) {
    std::vector<SenderSample> read;
    EXPECT_FALSE(ParseSenderSamples(good + text, &read)) << text;
    EXPECT_TRUE(read.empty()) << text;
  }
  std::string tooMany;
  for (size_t i = 0; i <= speed_protocol::kMaxSenderSamples; ++i) tooMany += good;
  std::vector<SenderSample> read;
  EXPECT_FALSE(ParseSenderSamples(tooMany, &read));
}

TEST(SenderSamples, TheSpanTakesEachConnectionsChangeBetweenItsSamplesInIt) {
  std::vector<SenderSample> samples;
  // Connection 1: samples every 100 ms from 0 to 1 s, busy all the time, rwnd-limited half.
  for (uint64_t t = 0; t <= 1000000; t += 100000)
    samples.push_back(
        {1, t, 30000 + t / 1000, 20000, t, t / 2, 0, t / 100000, t / 1000, 1000000, 65536});
  // Connection 2: one sample only in the span, which counts its round trip but no time.
  samples.push_back({2, 500000, 90000, 15000, 1, 1, 1, 1, 1, 3000000, 32768});
  const SenderState s = SummarizeSender(samples, 200000, 800000);
  EXPECT_EQ(s.connections, 1);
  EXPECT_EQ(s.spanMicros, 600000);
  EXPECT_EQ(s.busyMicros, 600000);
  EXPECT_EQ(s.rwndLimitedMicros, 300000);
  EXPECT_EQ(s.retransmits, 6);
  EXPECT_EQ(s.segmentsOut, 600);
  EXPECT_EQ(s.minRttMicros, 15000);
  EXPECT_EQ(s.largestWindowBytes, 65536);
  // Seven samples of connection 1 (200 .. 800 ms) and the one of connection 2.
  EXPECT_EQ(s.roundTrips.size(), 8u);
  EXPECT_DOUBLE_EQ(s.deliveryBitsPerSecond, (1000000.0 + 3000000.0) * 8);
}

}  // namespace
}  // namespace pelliton
