// Packets above some size that vanish: the search over simulated paths, the ping tool's output
// read back, and whole runs where the target's reply stalls, with a ping stand-in that answers
// by size.
#include "diagnose/path_mtu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/step_ids.h"
#include "healthy_head.h"
#include "protocol/verdict_ids.h"
#include "support/fake_platform.h"
#include "support/recording_target.h"
#include "support/temp_dir.h"
#include "worker/probe_engine.h"

namespace pelliton {
namespace {

using testing::FakePeer;
using testing::FakePlatform;
using testing::RecordingTarget;
using testing::ServerScript;
using testing::TempDir;
using Kind = PathMtuFinding::Kind;

// A path that carries packets up to mtu; above it, a router sends the "too big" notice or drops
// them silently. A host that ignores echoes answers none.
struct SimulatedPath {
  int mtu;
  bool notices;
  bool answersEchoes = true;
  EchoOutcome operator()(int bytes) const {
    if (bytes > mtu) return notices ? EchoOutcome::TooBig : EchoOutcome::Lost;
    return answersEchoes ? EchoOutcome::Reply : EchoOutcome::Lost;
  }
};

struct SearchCase {
  SimulatedPath path;
  Kind kind;
};

TEST(PathMtuSearch, FindsTheLargestPacketWithinSixteenBytesInEightEchoes) {
  const SearchCase cases[] = {
      {{1400, false}, Kind::BlackHole},
      {{1492, false}, Kind::BlackHole},
      {{1280, false}, Kind::BlackHole},
      {{1499, false}, Kind::BlackHole},
      {{577, false}, Kind::BlackHole},
      {{1500, false}, Kind::FullPasses},
      {{1400, true}, Kind::NoticesArrive},
      {{1492, true}, Kind::NoticesArrive},
      // Smaller than every path must carry: nothing to measure, or no echo answers at all.
      {{500, false}, Kind::NoJudgement},
      {{1400, false, false}, Kind::NoJudgement},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.path.mtu) + (c.path.notices ? " with notices" : ""));
    int echoes = 0;
    const PathMtuFinding found = SearchPathMtu([&](int bytes) {
      ++echoes;
      EXPECT_GE(bytes, kSmallPacket);
      EXPECT_LE(bytes, kFullPacket);
      return c.path(bytes);
    });
    EXPECT_EQ(found.kind, c.kind);
    EXPECT_LE(echoes, kMaxEchoes);
    EXPECT_EQ(found.echoes, echoes);
    if (c.kind == Kind::BlackHole) {
      EXPECT_LE(found.largest, c.path.mtu);
      EXPECT_GT(found.largest, c.path.mtu - 16);
    }
  }
}

// A size that gives another answer (a router's "unreachable") ends the search without a
// judgement: only silence above a size that passes is a black hole.
TEST(PathMtuSearch, AnotherAnswerJudgesNothing) {
  int echoes = 0;
  const PathMtuFinding found = SearchPathMtu([&](int bytes) {
    ++echoes;
    if (bytes == kFullPacket) return EchoOutcome::Lost;
    if (bytes == kSmallPacket) return EchoOutcome::Reply;
    return EchoOutcome::Other;
  });
  EXPECT_EQ(found.kind, Kind::NoJudgement);
  EXPECT_EQ(echoes, 3);
}

TEST(PathMtuSearch, ReadsThePingToolsOutput) {
  const std::pair<const char*, EchoOutcome> cases[] = {
      {"\r\nPinging 10.0.0.1 with 1372 bytes of data:\r\nReply from 10.0.0.1: bytes=1372 "
       "time=1ms TTL=64\r\n",
       EchoOutcome::Reply},
      {"\r\nPinging 10.0.0.1 with 1472 bytes of data:\r\nRequest timed out.\r\n",
       EchoOutcome::Lost},
      {"\r\nPinging 10.0.0.1 with 1472 bytes of data:\r\nPacket needs to be fragmented but DF "
       "set.\r\n",
       EchoOutcome::TooBig},
      {"\r\nPinging 10.0.0.1 with 1472 bytes of data:\r\nReply from 10.0.0.254: Destination "
       "host unreachable.\r\n",
       EchoOutcome::Other},
      {"PING: transmit failed. General failure.\r\n", EchoOutcome::Other},
      {"", EchoOutcome::Other},
  };
  for (const auto& [output, outcome] : cases) EXPECT_EQ(ReadPingEcho(output), outcome) << output;
}

// A ping stand-in: the sized pings ("-l N -f") pass up to `mtu` bytes and vanish above it (with
// the notice when `notices`); every other ping answers.
void WritePathPing(const TempDir& dir, int mtu, bool notices) {
  dir.WriteScript(
      "ping",
      "size=''\nprev=''\nfor a in \"$@\"; do [ \"$prev\" = -l ] && size=$a; prev=$a; done\n"
      "printf '%s\\n' \"$*\" >> " +
          dir.FilePath("asked") +
          "\n"
          "if [ -z \"$size\" ]; then printf 'Packets: Sent = 4, Received = 4, Lost = 0 (0%% "
          "loss),\\r\\nReply from 127.0.0.9: TTL expired in transit.\\r\\n'; exit 0; fi\n"
          "if [ $((size + 28)) -le " +
          std::to_string(mtu) +
          " ]; then printf 'Reply from 127.0.0.2: bytes=%s time<1ms TTL=64\\r\\n' $size; "
          "exit 0; fi\n" +
          (notices ? "printf 'Packet needs to be fragmented but DF set.\\r\\n'\n"
                   : "printf 'Request timed out.\\r\\n'\n") +
          "exit 1\n");
}

class PathMtuRun : public ::testing::Test {
 protected:
  PathMtuRun() {
    fake.settings.toolDir = tools.path();
    fake.settings.receiveTimeoutMs = 3000;
    fake.adapters.chain = {
        testing::MakeAdapter(1, "10.0.0.5", "255.255.255.0", "10.0.0.1", 1, "10.0.0.1")};
    fake.adapters.dns[1] = {{"10.0.0.1", ""}};
    fake.resolver.names = {{"site.test", {{127, 0, 0, 2}}},
                           {"reference.test.", {{127, 0, 0, 3}}},
                           {"reference.test", {{127, 0, 0, 3}}}};
    fake.connector.Script(
        "127.0.0.3", 80,
        std::vector<ServerScript>{{ServerScript::Read::UntilBlankLine, "HTTP/1.0 200 OK\r\n\r\n"}});
  }

  // The target's head comes, then its body (when given) after pauseMs; the peer holds on.
  void Target(const std::vector<std::string>& chunks, int pauseMs) {
    FakePeer peer;
    peer.chunks = chunks;
    peer.pauseMs = pauseMs;
    peer.after = ServerScript::After::Hold;
    fake.connector.Script("127.0.0.2", 80, std::vector<FakePeer>{peer});
  }

  std::string Run() {
    ProbeEngine engine(fake.platform());
    ::testing::internal::CaptureStderr();
    engine.Diagnosis().RunTroubleshoot(CMD_TROUBLESHOOT, "site.test", &target);
    ::testing::internal::GetCapturedStderr();
    std::string text;
    for (const std::string& piece : target.Pieces()) text += piece;
    for (const ResultEvent& e : target.Results()) {
      if (e.kind == ResultKind::Verdict && e.decides) decided = e.verdict;
      if (e.kind == ResultKind::StepOutcome && e.step == step_id::PATH_MTU) pathStep = e;
    }
    return text;
  }

  static std::string Head() {
    std::string text;
    for (const std::string& piece : kHealthyHead) text += piece;
    return text;
  }

  // The sized pings the run sent, in order.
  std::vector<std::string> SizedPings() {
    std::vector<std::string> sized;
    std::string asked = tools.ReadFile("asked");
    for (size_t at = 0; at < asked.size();) {
      const size_t end = asked.find('\n', at);
      const std::string line = asked.substr(at, end - at);
      if (line.find(" -f ") != std::string::npos) sized.push_back(line);
      at = end == std::string::npos ? asked.size() : end + 1;
    }
    return sized;
  }

  TempDir tools;
  FakePlatform fake;
  RecordingTarget target{/*wantsResults=*/true};
  std::string decided;
  std::optional<ResultEvent> pathStep;
};

const std::string kHead = "HTTP/1.1 200 OK\r\nContent-Length: 20000\r\n\r\n";
constexpr const char* kVerdict1400 =
    "Probing the path to site.test for large packets... failed.\r\n"
    "\r\nFound: On the way to site.test, packets larger than about 1398 bytes vanish.\r\n\r\n"
    "Small pages load and large ones stall";

// The head came apart from the body, which stalls: the site answered, and then the verdict.
TEST_F(PathMtuRun, AReplyThatStallsAfterItsHeadFindsTheSize) {
  WritePathPing(tools, 1400, false);
  Target({kHead, std::string(20000, 'b')}, 1500);
  const std::string text = Run();
  const std::string expected =
      Head() + "Probing web host site.test... passed.\r\n\r\n" + kVerdict1400;
  EXPECT_EQ(text.substr(0, expected.size()), expected) << text;
  EXPECT_NE(text.find("\r\nProbing SMTP Server... "), std::string::npos) << "the mail probes";
  EXPECT_EQ(decided, verdict_id::LARGE_PACKETS_VANISH);
  const std::vector<std::string> sized = SizedPings();
  EXPECT_EQ(sized.size(), 8u);
  ASSERT_FALSE(sized.empty());
  // The first echo is a full packet, with the wait for a reply of the short limit.
  EXPECT_EQ(sized[0], "-n 1 -w 300 -l 1472 -f 127.0.0.2");
  ASSERT_TRUE(pathStep);
  EXPECT_EQ(*pathStep->Find("largest-packet"), "1398");
  EXPECT_EQ(*pathStep->Find("stalled-after"), std::to_string(kHead.size()));
  EXPECT_EQ(*pathStep->Find("path"), "black-hole");
}

// The whole reply in full-size packets: nothing at all came on a connection that was taken.
TEST_F(PathMtuRun, AReplyThatNeverBeginsFindsTheSizeToo) {
  WritePathPing(tools, 1400, false);
  Target({}, 0);
  const std::string text = Run();
  EXPECT_EQ(text.substr(0, Head().size() + std::strlen(kVerdict1400)), Head() + kVerdict1400)
      << text;
  EXPECT_EQ(decided, verdict_id::LARGE_PACKETS_VANISH);
  EXPECT_EQ(*pathStep->Find("stalled-after"), "0");
}

// The notices arrive, or a full packet passes: no black hole, no text of the search, and the
// run ends as it always has.
TEST_F(PathMtuRun, NoticesOrFullPacketsAreNoBlackHole) {
  for (const auto& [mtu, notices, path] :
       {std::tuple{1400, true, "notices-arrive"}, std::tuple{1500, false, "full-passes"}}) {
    SCOPED_TRACE(path);
    target.Clear();
    pathStep.reset();
    WritePathPing(tools, mtu, notices);
    Target({kHead, std::string(20000, 'b')}, 1500);
    const std::string text = Run();
    EXPECT_EQ(text.find("large packets"), std::string::npos) << text;
    EXPECT_EQ(decided, verdict_id::SITE_RESPONDING);
    ASSERT_TRUE(pathStep);
    EXPECT_EQ(*pathStep->Find("path"), path);
  }
}

// A reply that comes whole searches nothing.
TEST_F(PathMtuRun, AWholeReplySendsNoEcho) {
  WritePathPing(tools, 1400, false);
  Target({kHead, std::string(20000, 'b')}, 100);
  Run();
  EXPECT_EQ(decided, verdict_id::SITE_RESPONDING);
  EXPECT_TRUE(SizedPings().empty());
  EXPECT_FALSE(pathStep);
}

}  // namespace
}  // namespace pelliton
