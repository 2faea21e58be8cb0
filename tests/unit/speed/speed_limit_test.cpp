// What held a figure back: a table of sender states, links and queues, each with the cause it
// must name, or none.
#include "speed/speed_limit.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pelliton {
namespace {

// Four connections over a settled span of 3 s each.
SenderState Sender(double busyShare, double rwndShare, double sndbufShare, int64_t window,
                   int64_t largestWindow, double retransShare = 0) {
  SenderState s;
  s.connections = 4;
  s.spanMicros = 4 * 3000000;
  s.busyMicros = static_cast<int64_t>(s.spanMicros * busyShare);
  s.rwndLimitedMicros = static_cast<int64_t>(s.busyMicros * rwndShare);
  s.sndbufLimitedMicros = static_cast<int64_t>(s.busyMicros * sndbufShare);
  s.segmentsOut = 100000;
  s.retransmits = static_cast<int64_t>(s.segmentsOut * retransShare);
  s.windowBytes = window;
  s.largestWindowBytes = largestWindow;
  s.roundTrips = {50000, 50000};
  return s;
}

Responsiveness Queue(QueuePlace place, double increaseMs) {
  Responsiveness r;
  r.idleMedianMs = 50;
  r.increaseMs = increaseMs;
  r.queue = place;
  r.gatewayIdleMs = 1.0;
  r.gatewayLoadedMs = place == QueuePlace::kLocal ? 1.0 + increaseMs : 1.0;
  return r;
}

struct Case {
  const char* situation;
  bool download;
  double measuredKbps;
  std::optional<SenderState> sender;
  std::optional<double> linkMbps;
  std::optional<Responsiveness> responsiveness;
  LimitCause expected;
  const char* says;                               // a piece of the line
  std::optional<double> wifiMbps = std::nullopt;  // the Wi-Fi link's expected rate
};

// At 50 ms a 64 KiB window on four connections allows 4 x 65536 x 8 / 0.05 s = 41.94 Mbit/s.
constexpr int64_t kWindow = 65536;
constexpr double kWindowKbps = 4 * 65536 * 8 / 0.05 / 1000;

const Case kCases[] = {
    {"a small receive buffer here: the window stays at its size and its rate is the figure", true,
     kWindowKbps * 0.97, Sender(0.99, 0.80, 0, kWindow, kWindow), std::nullopt,
     Queue(QueuePlace::kBeyondRouter, 2), LimitCause::kReceiveWindow,
     "this computer's receive window (64 KiB a connection, which allows 41.94 Mbit/s"},
    {"the same on the upload: the window is the test server's", false, kWindowKbps,
     Sender(0.99, 0.80, 0, kWindow, kWindow), std::nullopt, std::nullopt, LimitCause::kTestServer,
     "the test server (its receive window"},
    {"a receiver that reads slowly: the window shrinks below its size", true, kWindowKbps,
     Sender(0.99, 0.80, 0, kWindow, 4 * kWindow), std::nullopt, std::nullopt, LimitCause::kLine,
     "the line beyond the router"},
    {"window-limited, but the window would allow far more than was measured", true,
     kWindowKbps * 0.5, Sender(0.99, 0.80, 0, kWindow, kWindow), std::nullopt, std::nullopt,
     LimitCause::kLine, "the line"},
    {"window-limited for too little of the busy time", true, kWindowKbps,
     Sender(0.99, 0.10, 0, kWindow, kWindow), std::nullopt, std::nullopt, LimitCause::kLine,
     "the line"},
    {"the service's send buffer held the download back", true, 30000,
     Sender(0.95, 0, 0.45, kWindow * 8, kWindow * 8), std::nullopt, std::nullopt,
     LimitCause::kTestServer, "its send buffer held the connections back 45 %"},
    {"this computer's own send buffer on the upload is none of the causes", false, 30000,
     Sender(0.95, 0, 0.45, kWindow * 8, kWindow * 8), std::nullopt, std::nullopt, LimitCause::kLine,
     "the line"},
    {"the gateway's round trip grew: the local link", true, 90000,
     Sender(0.99, 0, 0, 1 << 22, 1 << 22), std::nullopt, Queue(QueuePlace::kLocal, 120),
     LimitCause::kLocalLink, "the gateway's round trip grew from 1.0 ms to 121.0 ms"},
    {"the adapter's link is full", true, 94000, Sender(0.99, 0, 0, 1 << 22, 1 << 22), 100.0,
     std::nullopt, LimitCause::kLocalLink, "the adapter's link runs at 100 Mbit/s"},
    {"a Wi-Fi link expected to carry about the figure: the local link", true, 61000,
     Sender(0.99, 0, 0, 1 << 22, 1 << 22), std::nullopt, Queue(QueuePlace::kUnknown, 3),
     LimitCause::kLocalLink, "the Wi-Fi link is expected to carry 65 Mbit/s", 65.0},
    {"on the upload too: this computer's Wi-Fi is the first hop", false, 58000,
     Sender(0.99, 0, 0, 1 << 22, 1 << 22), std::nullopt, std::nullopt, LimitCause::kLocalLink,
     "the Wi-Fi link is expected to carry 65 Mbit/s", 65.0},
    {"the Wi-Fi's rate, not the adapter's nominal one, is the link's", true, 61000,
     Sender(0.99, 0, 0, 1 << 22, 1 << 22), 1000.0, std::nullopt, LimitCause::kLocalLink,
     "the Wi-Fi link is expected to carry 65 Mbit/s", 65.0},
    {"a fast Wi-Fi link behind a slow line: the line", true, 20000,
     Sender(0.99, 0, 0, 1 << 22, 1 << 22), std::nullopt, Queue(QueuePlace::kBeyondRouter, 90),
     LimitCause::kLine, "its queue: the round trip grew by 90.0 ms", 433.3},
    {"a shaped line with its queue beyond the router", true, 20000,
     Sender(0.99, 0, 0, 1 << 22, 1 << 22), 1000.0, Queue(QueuePlace::kBeyondRouter, 140),
     LimitCause::kLine, "its queue: the round trip grew by 140.0 ms"},
    {"a line that loses segments", true, 20000, Sender(0.99, 0, 0, 1 << 22, 1 << 22, 0.03),
     std::nullopt, Queue(QueuePlace::kUnknown, 1), LimitCause::kLine,
     "loss: 3.0 % of the segments were sent again"},
    {"a healthy unshaped link: the line's own rate", true, 900000,
     Sender(0.99, 0.02, 0.01, 1 << 22, 1 << 22), std::nullopt, Queue(QueuePlace::kUnknown, 0.5),
     LimitCause::kLine, "the line beyond the router (its own rate)"},
    {"without the sender's state and no queue placed: nothing is named", true, 20000, std::nullopt,
     std::nullopt, Queue(QueuePlace::kUnknown, 1), LimitCause::kNone,
     "nothing the measurements show"},
    {"without the sender's state a queue beyond the router still names the line", true, 20000,
     std::nullopt, std::nullopt, Queue(QueuePlace::kBeyondRouter, 80), LimitCause::kLine,
     "its queue"},
    {"a sender that had nothing to send is no line", true, 20000,
     Sender(0.30, 0, 0, 1 << 22, 1 << 22), std::nullopt, std::nullopt, LimitCause::kNone,
     "nothing"},
};

TEST(SpeedLimit, EachSituationNamesItsCauseOrNone) {
  for (const Case& c : kCases) {
    LimitInputs in;
    in.download = c.download;
    in.measuredKbps = c.measuredKbps;
    in.idleRttMs = 50;
    in.sender = c.sender;
    in.linkMbps = c.linkMbps;
    in.wifiExpectedMbps = c.wifiMbps;
    in.responsiveness = c.responsiveness;
    const SpeedLimit limit = JudgeLimit(in);
    EXPECT_EQ(limit.cause, c.expected) << c.situation;
    const std::string line = LimitLine(limit);
    EXPECT_EQ(line.rfind("Limited by: ", 0), 0u) << line;
    EXPECT_NE(line.find(c.says), std::string::npos) << c.situation << ": " << line;
    EXPECT_EQ(line.substr(line.size() - 3), ".\r\n") << line;
  }
}

TEST(SpeedLimit, TheSharesAreThoseOfTheSendersTime) {
  LimitInputs in;
  in.measuredKbps = 50000;
  in.idleRttMs = 50;
  in.sender = Sender(0.90, 0.25, 0.05, 1 << 20, 1 << 20, 0.002);
  in.linkMbps = 1000;
  const SpeedLimit limit = JudgeLimit(in);
  EXPECT_NEAR(*limit.busyShare, 0.90, 1e-6);
  EXPECT_NEAR(*limit.rwndLimitedShare, 0.25, 1e-6);
  EXPECT_NEAR(*limit.sndbufLimitedShare, 0.05, 1e-6);
  EXPECT_NEAR(*limit.retransmitShare, 0.002, 1e-9);
  EXPECT_NEAR(*limit.linkShare, 0.05, 1e-9);
  EXPECT_FALSE(limit.windowBytes);  // no window was the limit
  EXPECT_STREQ(LimitCauseName(limit.cause), "line");
  EXPECT_STREQ(LimitCauseName(LimitCause::kNone), "");
  // The link's share is of the Wi-Fi rate where there is one.
  in.wifiExpectedMbps = 100.0;
  EXPECT_NEAR(*JudgeLimit(in).linkShare, 0.5, 1e-9);
}

}  // namespace
}  // namespace pelliton
