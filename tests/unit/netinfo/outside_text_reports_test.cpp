// Console tool output and what the system says of its adapters reach the report shown, never
// as they came: one row per place, each fed a forged verdict line and a screen-clearing escape
// sequence through a scripted tool and the adapter table.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/adapter_records.h"
#include "support/fake_platform.h"
#include "support/forged_text.h"
#include "support/recording_target.h"
#include "support/scripted_runner.h"
#include "worker/probe_engine.h"

namespace pelliton {
namespace {

using testing::FakePlatform;
using testing::kForgedLine;
using testing::kForgedLines;
using testing::kForgedLineShown;
using testing::kForgedLinesShown;
using testing::RecordingTarget;
using testing::ScriptedRunner;

class Reports;

struct Source {
  const char* name;
  std::function<void(Reports&)> run;  // prepares the tool and the table and runs, verbose
  std::vector<std::string> shown;     // the pieces that show the outside text, in order
};

void PrintTo(const Source& source, std::ostream* os) {
  *os << source.name;
}

class Reports : public ::testing::TestWithParam<Source> {
 public:
  Reports() { engine.Context().SetTarget(&target); }
  ~Reports() override { engine.Context().SetVerbose(false); }

  // One adapter slot as the Linux source fills it, with what the test puts in it.
  // Taken into the engine's table by UseSlot.
  AdapterInfo& Slot() {
    slot = AdapterInfo();
    slot.Description = "veth eth0";
    slot.IpAddressList = {{"10.0.0.5", "255.0.0.0"}};
    slot.GatewayList = {{"10.0.0.1", ""}};
    slotDns = {"10.0.0.53"};
    return slot;
  }
  void UseSlot() { ASSERT_TRUE(engine.Network().SetAdapters({testing::RecordOf(slot, slotDns)})); }

  AdapterInfo slot;
  std::vector<std::string> slotDns;
  FakePlatform fake;
  ScriptedRunner runner;
  Platform platform{fake.settings, fake.adapters,  runner,          fake.resolver,
                    fake.proxy,    *fake.http,     fake.opener,     fake.clock,
                    fake.random,   fake.connector, fake.dnsServers, fake.tls};
  ProbeEngine engine{platform};
  RecordingTarget target;
};

const Source kSources[] = {
    {"ShowConfigToolOutput",
     [](Reports& t) {
       t.runner.Script("Windows IP Configuration\r\n" + kForgedLines, 7);
       t.engine.Network().RunShowConfig(CMD_SHOW_CONFIG, "", &t.target);
     },
     {"Windows IP Configuration\r\n" + kForgedLinesShown}},
    {"SecondHopPingOutput",
     [](Reports& t) {
       t.runner.Script("Reply from 10.0.0.1: bytes=32\r\n" + kForgedLines, 128);
       EXPECT_EQ(t.engine.Network().ProbeSecondHop(), 1) << "judged on what the tool printed";
     },
     {"Reply from 10.0.0.1: bytes=32\r\n" + kForgedLinesShown}},
    {"GatewayPinged",
     [](Reports& t) {
       t.Slot().GatewayList = {{"10.0.0.1" + kForgedLine, ""}};
       t.runner.Script("Lost = 0 (0% loss),\r\n", 128);
       t.UseSlot();
       EXPECT_EQ(t.engine.Network().PingDefaultGateway(), 1);
     },
     {"Probe: Gateway for adapter(0) is <10.0.0.1" + kForgedLineShown + ">\r\n",
      "Probe: test host 10.0.0.1" + kForgedLineShown + "\r\n"}},
    {"AdapterDump",
     [](Reports& t) {
       AdapterInfo& r = t.Slot();
       r.Description = "veth" + kForgedLine;
       r.IpAddressList = {{"10.0.0.5" + kForgedLine, "255.0.0.0" + kForgedLine}};
       r.GatewayList = {{"10.0.0.1" + kForgedLine, ""}};
       t.slotDns = {"10.0.0.53" + kForgedLine};
       t.UseSlot();
       t.engine.Network().DumpAdapters();
     },
     {"  stats 1, \r\n  Adapter veth" + kForgedLineShown + ", \r\n    numIPAddrs 1, \r\n" +
      "    IPAddrs 10.0.0.5" + kForgedLineShown + ", \r\n    SubNet 255.0.0.0" + kForgedLineShown +
      ", \r\n    Gateway 10.0.0.1" + kForgedLineShown + ", \r\n    DNS " + "10.0.0.53" +
      kForgedLineShown + ", \r\n"}},
};

TEST_P(Reports, ShowTheForgedLineAndTheEscapeSequence) {
  engine.Context().SetVerbose(true);
  GetParam().run(*this);
  std::vector<std::string> shown;
  for (const auto& piece : target.Pieces()) {
    EXPECT_EQ(piece.find('\x1b'), std::string::npos) << piece;
    EXPECT_EQ(piece.find("\rFound: everything"), std::string::npos) << piece;
    EXPECT_EQ(piece.find("\nFound: everything"), std::string::npos) << piece;
    if (piece.find("Found: everything is fine") != std::string::npos) shown.push_back(piece);
  }
  EXPECT_EQ(shown, GetParam().shown);
  EXPECT_EQ(runner.openFds, 0) << "every pipe end closed";
}

INSTANTIATE_TEST_SUITE_P(Sources, Reports, ::testing::ValuesIn(kSources),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pelliton
