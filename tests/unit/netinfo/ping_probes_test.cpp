#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netinfo/tool_run.h"
#include "support/adapter_records.h"
#include "support/fake_platform.h"
#include "support/recording_target.h"
#include "support/scripted_runner.h"
#include "support/temp_dir.h"
#include "worker/probe_engine.h"

namespace pelliton {
namespace {

using testing::FakePlatform;
using testing::RecordingTarget;
using testing::ScriptedRunner;
using testing::TempDir;

// A ping stand-in: records its arguments and prints ping.out, or ping-<last arg>.out when that
// file exists.
constexpr const char* kFakePing = R"(d=$(dirname "$0")
printf '%s\n' "$*" >> "$d/ping.args"
for last in "$@"; do :; done
if [ -f "$d/ping-$last.out" ]; then cat "$d/ping-$last.out"; else cat "$d/ping.out"; fi)";

class PingProbesTest : public ::testing::Test {
 protected:
  PingProbesTest() {
    fake.settings.toolDir = tools.path();
    tools.WriteScript("ping", kFakePing);
    engine.Context().SetTarget(&target);
  }

  // One adapter per list, with those default gateways.
  void SetGateways(const std::vector<std::vector<std::string>>& lists) {
    std::vector<AdapterRecord> records;
    for (const auto& gateways : lists) {
      AdapterInfo entry;
      for (const auto& g : gateways) entry.GatewayList.push_back({g, ""});
      records.push_back(testing::RecordOf(entry));
    }
    ASSERT_TRUE(engine.Network().SetAdapters(std::move(records)));
  }

  std::vector<std::string> Pieces() {
    std::vector<std::string> texts;
    for (const auto& item : target.Items()) texts.push_back(testing::PieceOf(item));
    return texts;
  }

  TempDir tools;
  FakePlatform fake;
  ProbeEngine engine{fake.platform()};
  RecordingTarget target;
};

struct LossCase {
  const char* output;
  int32_t expected;
};

class LossShareTest : public PingProbesTest, public ::testing::WithParamInterface<LossCase> {};

TEST_P(LossShareTest, JudgesTheNumberBeforeTheFirstPercentSign) {
  tools.WriteFile("ping.out", GetParam().output);
  EXPECT_EQ(engine.Network().PingHost("127.0.0.1"), GetParam().expected) << GetParam().output;
}

INSTANTIATE_TEST_SUITE_P(
    Table, LossShareTest,
    ::testing::Values(LossCase{"Lost = 0 (0% loss),\r\n", 1}, LossCase{"Lost = 1 (25% loss)", 1},
                      LossCase{"(30% loss)", 1}, LossCase{"(31% loss)", 0},
                      LossCase{"(50% loss)", 0}, LossCase{"Lost = 4 (100% loss),", 0},
                      LossCase{"Ping request could not find host h. Please check the name.", 0},
                      LossCase{"", 0}, LossCase{"loss: 100 %, then 0%", 1},
                      LossCase{"% 100% loss", 1}, LossCase{"25% first", 1},
                      LossCase{"75% first", 0}, LossCase{"(0030% loss)", 1},
                      LossCase{"(000000000000000000031%)", 0},
                      LossCase{"(99999999999999999999999% loss)", 0},
                      LossCase{"x25%% then 99%", 1}));

TEST_F(PingProbesTest, PingHostPassesTheHostAsOneWord) {
  tools.WriteFile("ping.out", "(0% loss)");
  ASSERT_EQ(engine.Network().PingHost("127.0.0.1"), 1);
  EXPECT_EQ(tools.ReadFile("ping.args"), "127.0.0.1\n");
}

TEST_F(PingProbesTest, VerboseOffReportsNothing) {
  tools.WriteFile("ping.out", "(0% loss)");
  engine.Network().PingHost("127.0.0.1");
  engine.Network().ProbeSecondHop();
  SetGateways({
      {"127.0.0.9"},
  });
  engine.Network().PingDefaultGateway();
  EXPECT_TRUE(target.Items().empty());
}

TEST_F(PingProbesTest, VerbosePingHostAnnouncesTheHost) {
  engine.Context().SetVerbose(true);
  tools.WriteFile("ping.out", "(0% loss)");
  engine.Network().PingHost("127.0.0.1");
  EXPECT_EQ(Pieces(), std::vector<std::string>{"Probe: test host 127.0.0.1\r\n"});
}

TEST_F(PingProbesTest, MissingToolFails) {
  fake.settings.toolDir = tools.path() + "/empty";
  // No ping in the empty directory; the system's own would be found on PATH, so hide PATH.
  const char* path = std::getenv("PATH");
  const std::string saved = path ? path : "";
  ::setenv("PATH", "/nonexistent", 1);
  const int32_t result = engine.Network().PingHost("127.0.0.1");
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(engine.Network().MissingTool(), "ping");
  EXPECT_EQ(engine.Network().MissingToolDir(), tools.path() + "/empty");
}

TEST_F(PingProbesTest, GatewaySelectionSkipsZeroAndEmptyAndPingsTheFirstUsable) {
  engine.Context().SetVerbose(true);
  tools.WriteFile("ping.out", "(0% loss)");
  SetGateways({
      {"0.0.0.0"},
      {},  // no gateway: the empty text
      {"127.0.0.3", "127.0.0.4"},
      {"127.0.0.5"},
  });
  EXPECT_EQ(engine.Network().PingDefaultGateway(), 1);
  EXPECT_EQ(Pieces(), (std::vector<std::string>{"Probe: Gateway for adapter(1) is <>\r\n",
                                                "Probe: Gateway for adapter(2) is <127.0.0.3>\r\n",
                                                "Probe: test host 127.0.0.3\r\n"}));
  EXPECT_EQ(tools.ReadFile("ping.args"), "127.0.0.3\n");
}

TEST_F(PingProbesTest, ZeroGatewayMustBeExactlySevenCharacters) {
  SetGateways({
      {"0.0.0.0 "},
  });
  tools.WriteFile("ping.out", "(0% loss)");
  EXPECT_EQ(engine.Network().PingDefaultGateway(), 1);
  EXPECT_EQ(tools.ReadFile("ping.args"), "0.0.0.0\n");  // the blank splits off as no word
}

TEST_F(PingProbesTest, FirstUsableGatewayDecidesEvenWhenALaterOneWouldAnswer) {
  tools.WriteFile("ping.out", "(0% loss)");
  tools.WriteFile("ping-127.0.0.3.out", "(100% loss)");
  SetGateways({
      {"127.0.0.3"},
      {"127.0.0.4"},
  });
  EXPECT_EQ(engine.Network().PingDefaultGateway(), 0);
  EXPECT_EQ(tools.ReadFile("ping.args"), "127.0.0.3\n");
}

TEST_F(PingProbesTest, NoAdaptersNoLineNoTool) {
  engine.Context().SetVerbose(true);
  SetGateways({});
  EXPECT_EQ(engine.Network().PingDefaultGateway(), 0);
  EXPECT_TRUE(target.Items().empty());
  EXPECT_FALSE(tools.Exists("ping.args"));
}

TEST_F(PingProbesTest, NoUsableGatewayFailsWithoutTheTool) {
  SetGateways({
      {"0.0.0.0"},
      {""},
  });
  EXPECT_EQ(engine.Network().PingDefaultGateway(), 0);
  EXPECT_FALSE(tools.Exists("ping.args"));
}

struct HopCase {
  const char* output;
  int32_t expected;
};

class SecondHopTest : public PingProbesTest, public ::testing::WithParamInterface<HopCase> {};

TEST_P(SecondHopTest, LooksForReplyFromAnywhere) {
  tools.WriteFile("ping.out", GetParam().output);
  EXPECT_EQ(engine.Network().ProbeSecondHop(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SecondHopTest,
    ::testing::Values(HopCase{"Reply from 127.0.0.2: TTL expired in transit.\r\n", 1},
                      HopCase{"General failure. Reply from nowhere\r\n", 1},
                      HopCase{"reply from 127.0.0.2\r\nREPLY FROM x\r\n", 0},
                      HopCase{"Request timed out.\r\n", 0}, HopCase{"", 0},
                      HopCase{"Reply fro", 0}));

TEST_F(PingProbesTest, SecondHopUsesTheSettingWithTtlTwoAndReportsTheOutput) {
  engine.Context().SetVerbose(true);
  fake.settings.secondHop = "127.0.0.77";  // read at call time
  tools.WriteFile("ping.out", "Reply from 127.0.0.77: bytes=32 time<1ms TTL=64\r\n");
  EXPECT_EQ(engine.Network().ProbeSecondHop(), 1);
  EXPECT_EQ(tools.ReadFile("ping.args"), "-i 2 127.0.0.77\n");
  EXPECT_EQ(Pieces(),
            (std::vector<std::string>{"Probe: Test the second hop.\r\n",
                                      "Reply from 127.0.0.77: bytes=32 time<1ms TTL=64\r\n"}));
}

// Two pings to two hosts at once: both run before either is collected, each is judged on its
// own host's output whichever is collected first, and the engine's own capture is left alone.
TEST_F(PingProbesTest, TwoPingsToTwoHostsRunAtOnceEachWithItsOwnResult) {
  ScriptedRunner runner;
  runner.ScriptFor("ping 10.0.0.1", "Lost = 0 (0% loss),\r\n", 5, 0);
  runner.ScriptFor("ping 10.0.0.2", "Lost = 4 (100% loss),\r\n", 5, 1);
  runner.ScriptFor("earlier", "earlier", 5, 0);
  Platform p{fake.settings, fake.adapters, runner,      fake.resolver,  fake.proxy,      *fake.http,
             fake.opener,   fake.clock,    fake.random, fake.connector, fake.dnsServers, fake.tls};
  ProbeEngine pinging(p);
  ASSERT_EQ(pinging.Network().RunConsoleCommand("earlier"), 1);
  pinging.Context().SetTarget(&target);
  pinging.Context().SetVerbose(true);

  ToolRun answers = pinging.Network().StartPing("10.0.0.1", OutputReader::kOwnThread);
  ToolRun silent = pinging.Network().StartPing("10.0.0.2", OutputReader::kOwnThread);
  EXPECT_EQ(runner.MostRunning(), 2);
  EXPECT_EQ(NetworkInfo::PingAnswered(std::move(silent)), 0);
  EXPECT_EQ(NetworkInfo::PingAnswered(std::move(answers)), 1);

  EXPECT_EQ(Pieces(), (std::vector<std::string>{"Probe: test host 10.0.0.1\r\n",
                                                "Probe: test host 10.0.0.2\r\n"}));
  EXPECT_STREQ(pinging.Network().Output(), "earlier");
  EXPECT_EQ(runner.openFds, 0);
}

}  // namespace
}  // namespace pelliton

namespace pelliton {
namespace {

// The line's series: paced requests at the system's TTL, and the figures of its summary.
TEST_F(PingProbesTest, EchoSeriesIsPacedAndReadFromItsSummary) {
  tools.WriteFile("ping-10.0.0.9.out",
                  "\r\nPinging 10.0.0.9 with 32 bytes of data:\r\nRequest timed out.\r\n"
                  "\r\nPing statistics for 10.0.0.9:\r\n"
                  "    Packets: Sent = 100, Received = 91, Lost = 9 (9% loss),\r\n"
                  "Approximate round trip times in milli-seconds:\r\n"
                  "    Minimum = 3ms, Maximum = 40ms, Average = 7ms\r\n");
  engine.Context().SetVerbose(true);  // even then: it may run on another thread
  const EchoFigures f = NetworkInfo::ReadEchoSeries(engine.Network().StartEchoSeries("10.0.0.9"));
  EXPECT_EQ(tools.ReadFile("ping.args"), "-n 100 -p 2 -w 1000 -i 64 10.0.0.9\n");
  EXPECT_TRUE(f.measured);
  EXPECT_EQ(f.sent, 100);
  EXPECT_EQ(f.received, 91);
  EXPECT_EQ(f.minimumMs, 3);
  EXPECT_EQ(f.averageMs, 7);
  EXPECT_TRUE(Pieces().empty()) << "the series reports nothing";
}

TEST(EchoSummary, WhatIsNoSummaryIsNotMeasured) {
  const EchoFigures silent = NetworkInfo::ParseEchoSummary(
      "    Packets: Sent = 100, Received = 0, Lost = 100 (100% loss),\r\n");
  EXPECT_TRUE(silent.measured);
  EXPECT_EQ(silent.received, 0);
  EXPECT_EQ(silent.minimumMs, 0);
  for (const char* text :
       {"", "Ping request could not find host x. Please check the name.\r\n",
        "Packets: Sent = 0, Received = 0, Lost = 0 (0% loss),",
        "Packets: Sent = 4, Received = 9, Lost = 0 (0% loss),", "Packets: Sent = 4, Received = "}) {
    EXPECT_FALSE(NetworkInfo::ParseEchoSummary(text).measured) << text;
  }
}

TEST_F(PingProbesTest, DefaultGatewayIsTheFirstAdapterThatHasOne) {
  SetGateways({{"0.0.0.0"}, {""}, {"10.0.0.7"}, {"10.0.0.8"}});
  EXPECT_EQ(engine.Network().DefaultGateway(), "10.0.0.7");
  SetGateways({{"0.0.0.0"}});
  EXPECT_EQ(engine.Network().DefaultGateway(), "");
}

}  // namespace
}  // namespace pelliton
