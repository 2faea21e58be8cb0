// ShowConfig's data beside its text: each tool as a step with its outcome, then one event with
// every adapter and the kernel's tables as the adapter source gives them. A target that takes no
// results gets the same text, and the tables are not even read for it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "core/step_ids.h"
#include "support/fake_platform.h"
#include "support/recording_target.h"
#include "support/temp_dir.h"
#include "worker/probe_engine.h"

namespace pelliton {
namespace {

using testing::FakePlatform;
using testing::MakeAdapter;
using testing::RecordingTarget;
using testing::TempDir;

class CountingAdapters final : public AdapterSource {
 public:
  explicit CountingAdapters(AdapterSource& inner) : inner_(inner) {}
  uint32_t GetAdaptersInfo(std::vector<AdapterInfo>* chain) override {
    ++adapterReads;
    return inner_.GetAdaptersInfo(chain);
  }
  uint32_t GetPerAdapterInfo(uint32_t index, std::vector<IpAddrString>* dns) override {
    return inner_.GetPerAdapterInfo(index, dns);
  }
  bool ReadNetworkTables(NetworkTables* tables) override {
    ++tableReads;
    return inner_.ReadNetworkTables(tables);
  }
  int adapterReads = 0;
  int tableReads = 0;

 private:
  AdapterSource& inner_;
};

class ConfigResultsTest : public ::testing::Test {
 protected:
  ConfigResultsTest() {
    // Debian's own route and arp must not stand in for ours.
    const char* path = std::getenv("PATH");
    savedPath = path ? path : "";
    ::setenv("PATH", "/nonexistent", 1);
    fake.settings.toolDir = tools.path();
    tools.WriteScript("ipconfig", "printf 'ip'");
    tools.WriteScript("route", "printf 'routes'");
    // arp is missing from the tool folder.
    AdapterInfo eth = MakeAdapter(2, "10.0.0.2", "255.255.255.0", "10.0.0.1", 1, "10.0.0.1");
    eth.PhysicalAddress = "02-00-00-00-00-02";
    eth.IpAddressList.push_back({"10.0.1.2", "255.255.0.0"});
    eth.LeaseObtained = 1'700'000'000;
    eth.LeaseExpires = 1'700'003'600;
    AdapterInfo wifi = MakeAdapter(3, "192.168.5.9", "255.255.255.0", "");
    wifi.Type = 71;
    fake.adapters.chain = {eth, wifi};
    fake.adapters.dns[2] = {{"10.0.0.53", ""}, {"10.0.0.54", ""}};
    fake.adapters.tables.addresses = {{"eth2", "ipv6", "fe80::2", 64}};
    fake.adapters.tables.routes = {
        {"ipv4", "0.0.0.0", 0, "10.0.0.1", "eth2", 100, "main", "unicast"}};
    fake.adapters.tables.neighbours = {
        {"ipv4", "10.0.0.1", "02-00-00-00-00-01", "eth2", "reachable"}};
  }

  ~ConfigResultsTest() override { ::setenv("PATH", savedPath.c_str(), 1); }

  Platform WithCounting() {
    Platform p = fake.platform();
    return Platform{p.settings,  counting, p.processes, p.resolver,  p.proxy,      p.http,
                    p.urlOpener, p.clock,  p.random,    p.connector, p.dnsServers, p.tls};
  }

  std::string savedPath;
  TempDir tools;
  FakePlatform fake;
  CountingAdapters counting{fake.adapters};
};

TEST_F(ConfigResultsTest, ToolStepsThenTheConfigurationAsData) {
  Platform platform = WithCounting();
  ProbeEngine engine(platform);
  RecordingTarget target(/*wantsResults=*/true);
  engine.Network().RunShowConfig(CMD_SHOW_CONFIG, "", &target);
  const std::vector<ResultEvent> results = target.Results();
  ASSERT_EQ(results.size(), 7u);
  const char* tools[] = {step_id::IPCONFIG, step_id::ROUTE_TABLE, step_id::ARP_TABLE};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(results[2 * i], ResultEvent::Began(tools[i]));
    EXPECT_EQ(results[2 * i + 1].kind, ResultKind::StepOutcome);
    EXPECT_EQ(results[2 * i + 1].step, tools[i]);
  }
  EXPECT_EQ(results[1].outcome, Outcome::Passed);
  EXPECT_EQ(results[3].outcome, Outcome::Passed);
  EXPECT_EQ(results[5], ResultEvent::Ended(step_id::ARP_TABLE, false,
                                           {{"command", "arp -a"}, {"tool-missing", "arp"}}));

  const ResultEvent& data = results[6];
  EXPECT_EQ(data.kind, ResultKind::Config);
  EXPECT_EQ(data.step, step_id::CONFIG);
  EXPECT_TRUE(data.config.adaptersRead);
  ASSERT_EQ(data.config.adapters.size(), 2u);
  ConfigAdapter eth;
  eth.name = "eth2";
  eth.description = "Test adapter 2";
  eth.type = 6;
  eth.hardwareAddress = "02-00-00-00-00-02";
  eth.dhcpEnabled = true;
  eth.dhcpServer = "10.0.0.1";
  eth.leaseObtained = 1'700'000'000;
  eth.leaseExpires = 1'700'003'600;
  eth.addresses = {{"10.0.0.2", "255.255.255.0"}, {"10.0.1.2", "255.255.0.0"}};
  eth.gateways = {"10.0.0.1"};
  eth.dnsServers = {"10.0.0.53", "10.0.0.54"};
  EXPECT_EQ(data.config.adapters[0], eth);
  // No DHCP, no gateway, no DNS answer: empty lists, no server.
  const ConfigAdapter& wifi = data.config.adapters[1];
  EXPECT_EQ(wifi.type, 71u);
  EXPECT_FALSE(wifi.dhcpEnabled);
  EXPECT_EQ(wifi.dhcpServer, "");
  EXPECT_TRUE(wifi.gateways.empty());
  EXPECT_TRUE(wifi.dnsServers.empty());
  EXPECT_TRUE(data.config.tablesRead);
  EXPECT_EQ(data.config.tables, fake.adapters.tables);

  // The data comes last, before the completion; the text is as it always was.
  const auto items = target.Items();
  ASSERT_GE(items.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<ResultEvent>(items[items.size() - 2]));
  EXPECT_TRUE(std::holds_alternative<Completion>(items.back()));
}

TEST_F(ConfigResultsTest, SourcesThatFailAreSaidSoAndTheTextStaysTheSame) {
  fake.adapters.status = ERROR_NO_DATA_STATUS;
  fake.adapters.tablesReadable = false;
  Platform platform = WithCounting();
  ProbeEngine engine(platform);
  RecordingTarget target(/*wantsResults=*/true);
  engine.Network().RunShowConfig(CMD_SHOW_CONFIG, "", &target);
  const std::vector<ResultEvent> results = target.Results();
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results.back().kind, ResultKind::Config);
  EXPECT_FALSE(results.back().config.adaptersRead);
  EXPECT_TRUE(results.back().config.adapters.empty());
  EXPECT_FALSE(results.back().config.tablesRead);

  RecordingTarget plain;
  engine.Network().RunShowConfig(CMD_SHOW_CONFIG, "", &plain);
  EXPECT_EQ(plain.Pieces(), target.Pieces());
}

TEST_F(ConfigResultsTest, ATargetWithoutResultsCostsNoReading) {
  Platform platform = WithCounting();
  ProbeEngine engine(platform);
  RecordingTarget target;
  engine.Network().RunShowConfig(CMD_SHOW_CONFIG, "", &target);
  EXPECT_TRUE(target.Results().empty());
  EXPECT_EQ(counting.adapterReads, 0);
  EXPECT_EQ(counting.tableReads, 0);
  EXPECT_EQ(target.DoneCount(), 1);
}

}  // namespace
}  // namespace pelliton
