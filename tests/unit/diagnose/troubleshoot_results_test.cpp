// The troubleshooter's result events where no peer is needed: what the local checks say they
// found, the whole event list of the runs that stop on this computer, and the same report
// text whether or not the target takes the events.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "core/step_ids.h"
#include "protocol/verdict_ids.h"
#include "support/adapter_records.h"
#include "support/engine_fixture.h"
#include "support/fake_ping.h"

namespace pelliton {
namespace {

using testing::EngineTest;
using testing::FakePlatform;
using testing::RecordingTarget;

// --- the checks' findings ---

struct Slot {
  std::string name;
  std::string address;
  uint32_t dhcpEnabled = 0;
  std::string dhcpServer = {};
  std::string gateway = {};
  std::vector<std::string> dns = {};
};

struct CheckCase {
  const char* name;
  int32_t (Troubleshooter::*check)(Findings*);
  std::vector<Slot> slots;
  int32_t result;
  Findings found;
};

class CheckFindings : public EngineTest {
 protected:
  void Fill(const std::vector<Slot>& slots) {
    std::vector<AdapterRecord> records;
    for (const Slot& slot : slots) {
      AdapterInfo entry;
      entry.AdapterName = slot.name;
      entry.IpAddressList.push_back({slot.address, "255.255.255.0"});
      entry.DhcpEnabled = slot.dhcpEnabled;
      entry.DhcpServer.IpAddress = slot.dhcpServer;
      if (!slot.gateway.empty()) entry.GatewayList.push_back({slot.gateway, ""});
      records.push_back(testing::RecordOf(entry, slot.dns));
    }
    ASSERT_TRUE(engine.Network().SetAdapters(std::move(records)));
  }
};

TEST_F(CheckFindings, TheAdapterThatDecidedAndWhatItHolds) {
  const Slot down{"eth0", "0.0.0.0"};
  const Slot wifi{"wlan0", "10.0.0.5", 1, "10.0.0.1", "10.0.0.1", {"10.0.0.53", "10.0.0.54"}};
  const Slot noLease{"wlan1", "169.254.3.4", 1, "255.255.255.255"};
  const CheckCase cases[] = {
      {"ConnectedSkipsTheZeroAddress",
       &Troubleshooter::CheckConnectedAdapter,
       {down, wifi},
       1,
       {{"adapter", "wlan0"}, {"address", "10.0.0.5"}}},
      {"NoneConnectedFindsNothing", &Troubleshooter::CheckConnectedAdapter, {down}, 0, {}},
      {"DhcpNamesTheAdapterWithoutALease",
       &Troubleshooter::CheckDhcp,
       {wifi, noLease},
       0,
       {{"adapter", "wlan1"}, {"address", "169.254.3.4"}, {"dhcp-server", "255.255.255.255"}}},
      {"DhcpPassingFindsNothing", &Troubleshooter::CheckDhcp, {down, wifi}, 1, {}},
      {"GatewayOfTheFirstAdapterThatHasOne",
       &Troubleshooter::CheckGatewayConfigured,
       {down, wifi},
       1,
       {{"adapter", "wlan0"}, {"gateway", "10.0.0.1"}}},
      {"NoGatewayFindsNothing", &Troubleshooter::CheckGatewayConfigured, {down, noLease}, 0, {}},
      {"DnsCountsTheServersAndNamesTheFirst",
       &Troubleshooter::CheckDnsConfigured,
       {down, wifi},
       1,
       {{"adapter", "wlan0"}, {"dns-servers", "2"}, {"dns-server", "10.0.0.53"}}},
      {"NoDnsFindsNothing", &Troubleshooter::CheckDnsConfigured, {down}, 0, {}},
  };
  for (const auto& c : cases) {
    Fill(c.slots);
    Findings found;
    EXPECT_EQ((engine.Diagnosis().*c.check)(&found), c.result) << c.name;
    EXPECT_EQ(found, c.found) << c.name;
    EXPECT_EQ((engine.Diagnosis().*c.check)(nullptr), c.result) << c.name << ": without findings";
  }
}

// --- whole runs that stop on this computer ---

struct RunCase {
  const char* name;
  std::string host = "site.test";
  uint32_t adapterStatus = 0;
  std::vector<AdapterInfo> adapters = {};
  std::vector<ResultEvent> events = {};
};

std::vector<ResultEvent> EventsOf(const RunCase& c) {
  FakePlatform fake;
  fake.adapters.status = c.adapterStatus;
  fake.adapters.chain = c.adapters;
  ProbeEngine engine(fake.platform());
  RecordingTarget target(/*wantsResults=*/true);
  engine.Diagnosis().RunTroubleshoot(CMD_TROUBLESHOOT, c.host, &target);
  engine.Context().SetVerbose(false);
  EXPECT_TRUE(std::holds_alternative<Completion>(target.Items().back())) << c.name;
  return target.Results();
}

TEST(TroubleshootEvents, RunsThatStopOnThisComputer) {
  using E = ResultEvent;
  const auto healthy = testing::MakeAdapter(1, "10.0.0.5", "255.255.255.0", "10.0.0.1");
  const RunCase cases[] = {
      {.name = "KeywordHasAStepAndNoVerdict",
       .host = "give-us-all-trace",
       .events = {E::Began(step_id::KEYWORD),
                  E::Ended(step_id::KEYWORD, true, {{"verbose", "1"}})}},
      {.name = "NoAdapter",
       .adapterStatus = ERROR_NO_DATA_STATUS,
       .events = {E::Began(step_id::ADAPTERS), E::Ended(step_id::ADAPTERS, true, {{"count", "0"}}),
                  E::Found(verdict_id::NO_DEVICES, step_id::ADAPTERS, true)}},
      {.name = "SixAdapters",
       .adapters = std::vector<AdapterInfo>(6, healthy),
       .events = {E::Began(step_id::ADAPTERS),
                  E::Ended(step_id::ADAPTERS, false, {{"status", "122"}}),
                  E::Found(verdict_id::ADAPTERS_INFO, step_id::ADAPTERS, true)}},
      {.name = "NoneConnected",
       .adapters = {testing::MakeAdapter(1, "0.0.0.0", "0.0.0.0", "")},
       .events = {E::Began(step_id::ADAPTERS), E::Ended(step_id::ADAPTERS, true, {{"count", "1"}}),
                  E::Began(step_id::CONNECTED_ADAPTER), E::Ended(step_id::CONNECTED_ADAPTER, false),
                  E::Found(verdict_id::NOT_CONNECTED, step_id::CONNECTED_ADAPTER, true)}},
  };
  for (const auto& c : cases) EXPECT_EQ(EventsOf(c), c.events) << c.name;
}

// --- the text does not depend on whether the target takes the events ---

std::vector<ReportItem> RunDnsNotConfigured(bool wantsResults, std::vector<ResultEvent>* events) {
  FakePlatform fake;
  testing::TempDir tools;
  testing::WriteFakePing(tools, testing::PING_ANSWERED, testing::PING_ANSWERED,
                         testing::HOP_ANSWERED);
  fake.settings.toolDir = tools.path();
  fake.adapters.chain = {testing::MakeAdapter(1, "10.0.0.5", "255.255.255.0", "10.0.0.1")};
  ProbeEngine engine(fake.platform());
  RecordingTarget target(wantsResults);
  ::testing::internal::CaptureStderr();  // the direct request's connect() line
  engine.Diagnosis().RunTroubleshoot(CMD_TROUBLESHOOT, "site.test", &target);
  ::testing::internal::GetCapturedStderr();
  if (events != nullptr) *events = target.Results();
  return target.Items();
}

TEST(TroubleshootEvents, TheTextIsTheSameWhetherOrNotTheTargetTakesEvents) {
  std::vector<ResultEvent> events;
  const auto plain = RunDnsNotConfigured(false, nullptr);
  const auto withResults = RunDnsNotConfigured(true, &events);

  std::vector<ReportItem> withoutEvents;
  for (const auto& m : withResults) {
    if (!std::holds_alternative<ResultEvent>(m)) withoutEvents.push_back(m);
  }
  ASSERT_EQ(plain.size(), withoutEvents.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    EXPECT_FALSE(std::holds_alternative<ResultEvent>(plain[i]));
    EXPECT_EQ(plain[i], withoutEvents[i]) << i;  // the same kind, piece and completion numbers
  }

  ASSERT_FALSE(events.empty());
  const ResultEvent& verdict = events.back();
  EXPECT_EQ(verdict.kind, ResultKind::Verdict);
  EXPECT_EQ(verdict.verdict, verdict_id::NO_DNS);
  EXPECT_TRUE(verdict.decides);
  // The direct request got no answer: no text, but an outcome with what it tried.
  const ResultEvent direct = ResultEvent::Ended(
      step_id::DIRECT_REQUEST, false, {{"host", "site.test"}, {"port", "80"}, {"answered", "no"}});
  EXPECT_NE(std::find(events.begin(), events.end(), direct), events.end());
}

}  // namespace
}  // namespace pelliton
