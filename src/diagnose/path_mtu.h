// Packets larger than some size that vanish on the way (a path-MTU black hole): a tunnel, a VPN
// or a PPPoE line that drops what is too big for it without sending the ICMP "too big" notice,
// so the server never learns to send smaller packets. Small exchanges work and larger replies
// stall after their first segments. Looked for only after the web probe's reply stalled: pings
// with the don't-fragment bit find the largest packet that passes, in a short search.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace pelliton {

class RunContext;

// What one don't-fragment echo of a whole packet size came to.
enum class EchoOutcome { Reply, Lost, TooBig, Other };

// One echo of packetBytes (the IPv4 header included).
using SizedEcho = std::function<EchoOutcome(int packetBytes)>;

// The search's bounds and budget: a full Ethernet packet, the smallest packet every IPv4 path
// carries, and at most eight echoes, so that the size is found within 16 bytes.
inline constexpr int kFullPacket = 1500;
inline constexpr int kSmallPacket = 576;
inline constexpr int kMaxEchoes = 8;

struct PathMtuFinding {
  enum class Kind {
    NoJudgement,    // the echoes say nothing (no reply even to small ones, or another answer)
    FullPasses,     // a full packet passes: no black hole
    NoticesArrive,  // a "too big" notice came: the path tells senders, so it is no black hole
    BlackHole,      // larger packets vanish without a notice
  };
  Kind kind = Kind::NoJudgement;
  int largest = 0;  // BlackHole: the largest packet that passed
  int echoes = 0;   // echoes sent
};

PathMtuFinding SearchPathMtu(const SizedEcho& echo);

// "black-hole", "full-passes", "notices-arrive" or "no-judgement".
const char* PathMtuKindName(PathMtuFinding::Kind kind);

// The ping tool's output for one echo, as an outcome.
EchoOutcome ReadPingEcho(const std::string& output);

// One don't-fragment echo of packetBytes to address (IPv4) through the ping tool, waiting at
// most waitMs for its answer; reports nothing.
EchoOutcome PingSized(RunContext& context, const std::string& address, int packetBytes, int waitMs);

}  // namespace pelliton
