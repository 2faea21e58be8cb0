#include "speed/speed_limit.h"

#include <cmath>
#include <cstdio>

namespace pelliton {

namespace {

bool Within(double cap, double measured, double share) {
  return measured > 0 && std::fabs(cap - measured) <= share * measured;
}

std::string Text(const char* format, double a, double b = 0, double c = 0) {
  char text[240];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

}  // namespace

const char* LimitCauseName(LimitCause cause) {
  switch (cause) {
    case LimitCause::kReceiveWindow:
      return "receive_window";
    case LimitCause::kTestServer:
      return "test_server";
    case LimitCause::kLocalLink:
      return "local_link";
    case LimitCause::kLine:
      return "line";
    case LimitCause::kNone:
      break;
  }
  return "";
}

SpeedLimit JudgeLimit(const LimitInputs& in) {
  SpeedLimit limit;
  const SenderState* sender = in.sender && in.sender->spanMicros > 0 ? &*in.sender : nullptr;
  if (sender != nullptr) {
    limit.busyShare = static_cast<double>(sender->busyMicros) / sender->spanMicros;
    if (sender->busyMicros > 0) {
      limit.rwndLimitedShare = static_cast<double>(sender->rwndLimitedMicros) / sender->busyMicros;
      limit.sndbufLimitedShare =
          static_cast<double>(sender->sndbufLimitedMicros) / sender->busyMicros;
    }
    if (sender->segmentsOut > 0)
      limit.retransmitShare = static_cast<double>(sender->retransmits) / sender->segmentsOut;
  }
  const std::optional<double> linkMbps = in.wifiExpectedMbps ? in.wifiExpectedMbps : in.linkMbps;
  if (linkMbps && *linkMbps > 0) limit.linkShare = in.measuredKbps / (*linkMbps * 1000.0);

  // 1. A window that held the senders back, steady at its size, whose rate is the figure.
  if (sender != nullptr && limit.rwndLimitedShare && *limit.rwndLimitedShare >= kLimitShare &&
      sender->windowBytes > 0 && in.idleRttMs > 0 &&
      sender->windowBytes >= kSteadyWindowShare * sender->largestWindowBytes) {
    const double capKbps = static_cast<double>(sender->connections) *
                           static_cast<double>(sender->windowBytes) * 8.0 /
                           (in.idleRttMs / 1000.0) / 1000.0;
    if (Within(capKbps, in.measuredKbps, kCapMatch)) {
      limit.windowBytes = static_cast<double>(sender->windowBytes);
      limit.windowKbps = capKbps;
      if (in.download) {
        limit.cause = LimitCause::kReceiveWindow;
        limit.detail = Text(
            "this computer's receive window (%.0f KiB a connection, which allows %.2f Mbit/s "
            "in all at a round trip of %.1f ms)",
            sender->windowBytes / 1024.0, capKbps / 1000.0, in.idleRttMs);
      } else {
        limit.cause = LimitCause::kTestServer;
        limit.detail = Text(
            "the test server (its receive window of %.0f KiB a connection allows %.2f Mbit/s in "
            "all at a round trip of %.1f ms)",
            sender->windowBytes / 1024.0, capKbps / 1000.0, in.idleRttMs);
      }
      return limit;
    }
  }
  // 2. The download's sender ran out of buffer.
  if (in.download && limit.sndbufLimitedShare && *limit.sndbufLimitedShare >= kLimitShare) {
    limit.cause = LimitCause::kTestServer;
    limit.detail = Text(
        "the test server (its send buffer held the connections back %.0f %% of their busy time)",
        *limit.sndbufLimitedShare * 100.0);
    return limit;
  }
  // 3. The local link.
  const Responsiveness* r = in.responsiveness ? &*in.responsiveness : nullptr;
  if (r != nullptr && r->queue == QueuePlace::kLocal) {
    limit.cause = LimitCause::kLocalLink;
    limit.detail = Text(
        "the local link (its queue: the gateway's round trip grew from %.1f ms to %.1f ms under "
        "load)",
        *r->gatewayIdleMs, *r->gatewayLoadedMs);
    return limit;
  }
  if (limit.linkShare && *limit.linkShare >= 1.0 - kCapMatch) {
    limit.cause = LimitCause::kLocalLink;
    limit.detail = Text(in.wifiExpectedMbps
                            ? "the local link (the Wi-Fi link is expected to carry %.0f Mbit/s)"
                            : "the local link (the adapter's link runs at %.0f Mbit/s)",
                        *linkMbps);
    return limit;
  }
  // 4. The line beyond the router.
  const bool busy = limit.busyShare && *limit.busyShare >= kBusyShare;
  const bool queueBeyond = r != nullptr && r->queue == QueuePlace::kBeyondRouter;
  if (!busy && !queueBeyond) return limit;
  limit.cause = LimitCause::kLine;
  const bool loss = limit.retransmitShare && *limit.retransmitShare >= kLossShare;
  if (r != nullptr && r->increaseMs >= kQueueIncreaseMs) {
    limit.detail = Text("the line beyond the router (its queue: the round trip grew by %.1f ms",
                        r->increaseMs);
    if (loss) {
      limit.detail +=
          Text("; loss: %.1f %% of the segments were sent again", *limit.retransmitShare * 100);
    }
    limit.detail += ")";
  } else if (loss) {
    limit.detail =
        Text("the line beyond the router (loss: %.1f %% of the segments were sent again)",
             *limit.retransmitShare * 100);
  } else {
    limit.detail = "the line beyond the router (its own rate)";
  }
  return limit;
}

std::string LimitLine(const SpeedLimit& limit) {
  if (limit.cause == LimitCause::kNone) {
    return "Limited by: nothing the measurements show.\r\n";
  }
  return "Limited by: " + limit.detail + ".\r\n";
}

}  // namespace pelliton
