// What held a speed figure back, named only when the data shows it. The rules, in order:
//  1. A window: the sender spent at least kLimitShare of its busy time held back by the
//     receiver's window, the window stayed open near its largest (a receiver that merely reads
//     slowly shrinks it instead), and the rate it allows at the idle round trip (connections x
//     window / round trip) is within kCapMatch of the measured rate. The download's receiver
//     is this computer (receive_window); the upload's is the test server.
//  2. The sender's buffer: at least kLimitShare of the busy time held back by it: on the
//     download the test server's (test_server); this computer's own is none of the causes.
//  3. The local link: the queue is in the local network (the gateway's round trip grew), or the
//     measured rate is within kCapMatch of the adapter's link speed or the Wi-Fi link's expected
//     throughput.
//  4. The line beyond the router: the sender was busy at least kBusyShare of the span, or the
//     queue is beyond the router; its queue or its loss (kLossShare of segments sent again)
//     named when they show.
// None of these: no cause (nothing showed one; without the sender's state the first two
// cannot be judged, and a line is then named only for a queue placed beyond the router).
#pragma once

#include <optional>
#include <string>

#include "speed/responsiveness.h"
#include "speed/sender_state.h"

namespace pelliton {

inline constexpr double kLimitShare = 0.20;
inline constexpr double kCapMatch = 0.20;
inline constexpr double kSteadyWindowShare = 0.75;
inline constexpr double kBusyShare = 0.70;
inline constexpr double kLossShare = 0.01;

enum class LimitCause { kNone, kReceiveWindow, kTestServer, kLocalLink, kLine };
// "receive_window", "test_server", "local_link", "line"; empty for kNone.
const char* LimitCauseName(LimitCause cause);

struct LimitInputs {
  bool download = true;     // this computer is the receiver
  double measuredKbps = 0;  // the figure
  double idleRttMs = 0;     // the idle round trip the window's rate is reckoned at
  std::optional<SenderState> sender;
  std::optional<double> linkMbps;          // the adapter's link speed, when the system knows it
  std::optional<double> wifiExpectedMbps;  // the Wi-Fi link's expected throughput
  std::optional<Responsiveness> responsiveness;
};

struct SpeedLimit {
  LimitCause cause = LimitCause::kNone;
  // Shares (0..1); none when the sender's state was not there to give them.
  std::optional<double> busyShare;           // of the settled span
  std::optional<double> rwndLimitedShare;    // of the busy time
  std::optional<double> sndbufLimitedShare;  // of the busy time
  std::optional<double> retransmitShare;     // of the segments sent
  std::optional<double> linkShare;           // the rate over the link speed (or Wi-Fi's)
  std::optional<double> windowBytes;         // the advertised window (rule 1)
  std::optional<double> windowKbps;          // the rate that window allows at the idle round trip
  std::string detail;                        // the reason in words, for the report's line
};

SpeedLimit JudgeLimit(const LimitInputs& in);

// "Limited by: ..." with its reason, ending in CR LF.
std::string LimitLine(const SpeedLimit& limit);

}  // namespace pelliton
