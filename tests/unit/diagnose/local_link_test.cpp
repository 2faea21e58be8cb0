// The local link's judgement from the adapter's link view and what the address probe heard: a
// table of situations and the verdict each comes to, or silence.
#include "diagnose/local_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/adapter_records.h"
#include "support/fake_platform.h"

namespace pelliton {
namespace {

struct LinkCase {
  const char* name;
  std::string gateway;
  LinkView view;
  ProbeReport probe;
  LinkFault fault;
  MisfitReason reason = MisfitReason::kNone;
  std::string otherSender = "";
};

void PrintTo(const LinkCase& c, std::ostream* os) {
  *os << c.name;
}

const LinkAddress kOwn{"10.0.0.5", 24, ""};
const LinkNeighbour kGatewayAnswered{"10.0.0.1", "02-00-00-00-00-01", true};
const LinkNeighbour kGatewayUnanswered{"10.0.0.1", "", false};
const ProbeReport kQuiet{true, "", {}};

std::vector<LinkCase> Cases() {
  return {
      {"SoundLinkIsSilent", "10.0.0.1", {{kOwn}, {kGatewayAnswered}}, kQuiet, LinkFault::kNone},
      {"NothingKnownIsSilent", "10.0.0.1", {}, {}, LinkFault::kNone},
      {"NoEntryForTheGatewayIsSilent", "10.0.0.1", {{kOwn}, {}}, kQuiet, LinkFault::kNone},
      {"UnansweredGatewayIsAbsent",
       "10.0.0.1",
       {{kOwn}, {kGatewayUnanswered}},
       kQuiet,
       LinkFault::kGatewayAbsent},
      // Without the probe (no capability) the neighbour table alone still tells it.
      {"UnansweredGatewayWithoutProbe",
       "10.0.0.1",
       {{kOwn}, {kGatewayUnanswered}},
       {},
       LinkFault::kGatewayAbsent},
      // Another host of our network answers: the network is ours, only the gateway is missing.
      {"UnansweredGatewayBesideAHostOfOurNetwork",
       "10.0.0.1",
       {{kOwn}, {kGatewayUnanswered}},
       {true, "", {"10.0.0.7", "192.168.1.7"}},
       LinkFault::kGatewayAbsent},
      {"ClaimantIsAConflict",
       "10.0.0.1",
       {{kOwn}, {kGatewayAnswered}},
       {true, "02-00-00-00-00-66", {}},
       LinkFault::kConflict},
      // A conflict explains more than the settings do, even where the gateway is missing.
      {"ConflictBeforeAnAbsentGateway",
       "10.0.0.1",
       {{kOwn}, {kGatewayUnanswered}},
       {true, "02-00-00-00-00-66", {}},
       LinkFault::kConflict},
      {"GatewayOutsideTheNetwork",
       "192.168.1.1",
       {{kOwn}, {{"192.168.1.1", "", false}}},
       kQuiet,
       LinkFault::kMisfit,
       MisfitReason::kGatewayOutside},
      // A router answers ARP for any of its addresses; the gateway is still outside.
      {"GatewayOutsideEvenWhenItAnswers",
       "192.168.1.1",
       {{kOwn}, {{"192.168.1.1", "02-00-00-00-00-01", true}}},
       kQuiet,
       LinkFault::kMisfit,
       MisfitReason::kGatewayOutside},
      {"GatewayInsideTheSecondAddressNetwork",
       "192.168.1.1",
       {{kOwn, {"192.168.1.5", 24, ""}}, {{"192.168.1.1", "02-00-00-00-00-01", true}}},
       kQuiet,
       LinkFault::kNone},
      // A /32 or a point-to-point address reaches its gateway by an on-link route: sound, and
      // a gateway there that answers is fine.
      {"SlashThirtyTwoWithAnsweringOnLinkGateway",
       "10.1.0.1",
       {{{"10.0.0.5", 32, ""}}, {{"10.1.0.1", "02-00-00-00-00-01", true}}},
       kQuiet,
       LinkFault::kNone},
      {"PointToPointWithItsPeerAsGateway",
       "10.1.0.1",
       {{{"10.0.0.5", 32, "10.1.0.1"}}, {}},
       kQuiet,
       LinkFault::kNone},
      // A /32 whose on-link gateway never answered: no settings verdict, the gateway is absent.
      {"SlashThirtyTwoWithAbsentGateway",
       "10.1.0.1",
       {{{"10.0.0.5", 32, ""}}, {{"10.1.0.1", "", false}}},
       kQuiet,
       LinkFault::kGatewayAbsent},
      {"NetworkUnusedWhileAnotherIsHeard",
       "10.0.0.1",
       {{kOwn}, {kGatewayUnanswered}},
       {true, "", {"192.168.1.7"}},
       LinkFault::kMisfit,
       MisfitReason::kNetworkUnused,
       "192.168.1.7"},
      {"NetworkUnusedWhileAnotherAnsweredInTheTable",
       "10.0.0.1",
       {{kOwn}, {kGatewayUnanswered, {"192.168.1.9", "02-00-00-00-00-09", true}}},
       kQuiet,
       LinkFault::kMisfit,
       MisfitReason::kNetworkUnused,
       "192.168.1.9"},
      // A link-local sender is no other network's traffic.
      {"LinkLocalSenderIsNoOtherNetwork",
       "10.0.0.1",
       {{kOwn}, {kGatewayUnanswered}},
       {true, "", {"169.254.3.3"}},
       LinkFault::kGatewayAbsent},
      // Our own address is link-local (DHCP's verdict comes first): it names no network.
      {"LinkLocalAddressNamesNoNetwork",
       "10.0.0.1",
       {{{"169.254.3.4", 16, ""}}, {kGatewayUnanswered}},
       {true, "", {"192.168.1.7"}},
       LinkFault::kGatewayAbsent},
  };
}

class LinkTable : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkTable, VerdictOrSilence) {
  const LinkCase& c = GetParam();
  const LinkJudgement judged = JudgeGatewayLink(c.gateway, c.view, c.probe);
  EXPECT_EQ(judged.fault, c.fault);
  EXPECT_EQ(judged.reason, c.reason);
  EXPECT_EQ(judged.otherSender, c.otherSender);
  EXPECT_EQ(judged.claimant, c.fault == LinkFault::kConflict ? c.probe.claimant : "");
}

INSTANTIATE_TEST_SUITE_P(Situations, LinkTable, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

AdapterRecord Adapter(const std::string& address, uint32_t dhcp, const std::string& server) {
  return testing::RecordOf(testing::MakeAdapter(1, address, "255.255.255.0", "", dhcp, server));
}

TEST(DhcpGotNoAnswer, NoLeaseOrASelfGivenAddress) {
  EXPECT_TRUE(DhcpGotNoAnswer(Adapter("169.254.7.9", 1, "255.255.255.255")));
  EXPECT_TRUE(DhcpGotNoAnswer(Adapter("169.254.7.9", 0, "")));  // a zeroconf address alone
  EXPECT_TRUE(DhcpGotNoAnswer(Adapter("10.0.0.5", 1, "255.255.255.255")));
  EXPECT_FALSE(DhcpGotNoAnswer(Adapter("10.0.0.5", 1, "10.0.0.1")));
  EXPECT_FALSE(DhcpGotNoAnswer(Adapter("10.0.0.5", 0, "")));
  EXPECT_FALSE(DhcpGotNoAnswer(Adapter("169.253.7.9", 0, "")));
  EXPECT_FALSE(DhcpGotNoAnswer(Adapter("169.255.7.9", 0, "")));
}

TEST(ProbeReport, ClaimantAndHeardSendersFromTheToolsOutput) {
  const ProbeReport r = ReadProbeReport(
      "\r\nProbing 10.0.0.5 on eth1 with 3 ARP probes:\r\n"
      "Reply from 10.0.0.5 at 02-00-00-00-00-66: another device uses this address.\r\n"
      "Reply from 10.0.0.5 at 02-00-00-00-00-67: another device uses this address.\r\n"
      "Heard 10.0.0.1 at 02-00-00-00-00-01.\r\nHeard 192.168.1.7 at 02-00-00-00-00-07.\r\n"
      "\r\nProbes: Sent = 3, Conflicts = 2\r\n",
      "10.0.0.5");
  EXPECT_TRUE(r.ran);
  EXPECT_EQ(r.claimant, "02-00-00-00-00-66");
  EXPECT_EQ(r.heard, (std::vector<std::string>{"10.0.0.1", "192.168.1.7"}));
}

TEST(ProbeReport, ARunWithoutItsSummarySaysNothing) {
  // Refused, no capability, or cut off by its time limit before the summary.
  for (const char* output :
       {"ARPPROBE: no packet socket allowed (the tool needs cap_net_raw).\r\n",
        "ARPPROBE: 10.0.0.5 is not an address of eth1; only its own addresses are probed.\r\n",
        "\r\nProbing 10.0.0.5 on eth1 with 3 ARP probes:\r\nReply from 10.0.0.5 at "
        "02-00-00-00-00-66: another device uses this address.\r\n",
        ""}) {
    const ProbeReport r = ReadProbeReport(output, "10.0.0.5");
    EXPECT_FALSE(r.ran) << output;
    EXPECT_EQ(r.claimant, "") << output;
  }
}

TEST(ProbeReport, AReplyForAnotherAddressClaimsNothing) {
  const ProbeReport r = ReadProbeReport(
      "Reply from 10.0.0.50 at 02-00-00-00-00-66: another device uses this address.\r\n"
      "\r\nProbes: Sent = 3, Conflicts = 1\r\n",
      "10.0.0.5");
  EXPECT_TRUE(r.ran);
  EXPECT_EQ(r.claimant, "");
}

}  // namespace
}  // namespace pelliton
