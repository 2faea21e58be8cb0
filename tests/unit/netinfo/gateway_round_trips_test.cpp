// The gateway's round trips as the ping tool writes them.
#include "netinfo/gateway_round_trips.h"

#include <gtest/gtest.h>

namespace pelliton {
namespace {

TEST(GatewayRoundTrips, OnlyReplyLinesWithATimeCount) {
  const std::string output =
      "\r\nPinging 10.0.0.1 with 32 bytes of data:\r\n"
      "Reply from 10.0.0.1: bytes=32 time=12ms TTL=64\r\n"
      "Request timed out.\r\n"
      "Reply from 10.0.0.1: bytes=32 time=0ms TTL=64\r\n"
      "Reply from 10.0.0.9: TTL expired in transit.\r\n"
      "Reply from 10.0.0.1: bytes=32 time=x TTL=64\r\n"
      "Reply from 10.0.0.1: bytes=32 time=140ms TTL=64";
  EXPECT_EQ(PingReplyMicros(output), (std::vector<int64_t>{12000, 0, 140000}));
  EXPECT_TRUE(PingReplyMicros("").empty());
}

}  // namespace
}  // namespace pelliton
