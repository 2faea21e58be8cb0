#include <gtest/gtest.h>

#include "support/adapter_records.h"
#include "support/engine_fixture.h"

namespace pelliton {
namespace {

using testing::EngineTest;

// One adapter slot as the checks read it.
struct Slot {
  std::vector<std::string> addresses;
  uint32_t dhcpEnabled = 0;
  std::string dhcpServer;
  std::vector<std::string> gateways;
  size_t dnsServers = 0;
};

class LocalChecks : public EngineTest {
 protected:
  void Fill(const std::vector<Slot>& slots) {
    std::vector<AdapterRecord> records;
    for (const Slot& slot : slots) {
      AdapterInfo entry;
      for (const auto& a : slot.addresses) entry.IpAddressList.push_back({a, "255.0.0.0"});
      entry.DhcpEnabled = slot.dhcpEnabled;
      entry.DhcpServer.IpAddress = slot.dhcpServer;
      for (const auto& g : slot.gateways) entry.GatewayList.push_back({g, ""});
      const std::vector<std::string> dns(slot.dnsServers, "");
      records.push_back(testing::RecordOf(entry, dns));
    }
    ASSERT_TRUE(engine.Network().SetAdapters(std::move(records)));
  }
};

struct CheckRow {
  const char* name;
  std::vector<Slot> slots;
  int32_t connected, dhcp, gateway, dns;
  std::vector<std::string> dhcpLines;     // verbose lines of CheckDhcp
  std::vector<std::string> gatewayLines;  // verbose lines of CheckGatewayConfigured
};

const std::vector<CheckRow>& Rows() {
  static const std::vector<CheckRow> rows = {
      {"NoAdapter", {}, 0, 1, 0, 0, {}, {}},
      {"OnlyAddressZero",
       {{{"0.0.0.0"}, 0, "", {""}, 0}},
       0,
       1,
       0,
       0,
       {"DhcpServer 0.0.0.0 \r\n"},
       {"Default gateway 1 \r\n"}},
      {"FirstAddressZeroHidesTheSecond",
       {{{"0.0.0.0", "10.0.0.5"}, 0, "", {}, 0}},
       0,
       1,
       0,
       0,
       {"DhcpServer 0.0.0.0 \r\n"},
       {"Default gateway 0 \r\n"}},
      {"SecondAdapterConnected",
       {{{"0.0.0.0"}, 0, "", {""}, 0}, {{"10.0.0.5"}, 0, "", {"10.0.0.1"}, 1}},
       1,
       1,
       1,
       1,
       {"DhcpServer 0.0.0.0 \r\n", "DhcpServer 10.0.0.5 \r\n"},
       {"Default gateway 1 \r\n", "Default gateway 1 10.0.0.1\r\n"}},
      {"DhcpWithoutLeaseFailsAtTheFirst",
       {{{"10.0.0.5"}, 1, "255.255.255.255", {"0.0.0.0"}, 0}, {{"10.0.0.6"}, 0, "", {""}, 1}},
       1,
       0,
       1,
       1,
       {"DhcpServer 10.0.0.5 255.255.255.255\r\n"},
       {"Default gateway 1 0.0.0.0\r\n"}},
      {"DhcpOffWithBroadcastServerPasses",
       {{{"10.0.0.5"}, 0, "255.255.255.255", {""}, 0}},
       1,
       1,
       0,
       0,
       {"DhcpServer 10.0.0.5 255.255.255.255\r\n"},
       {"Default gateway 1 \r\n"}},
      {"DhcpNoAddressPasses",
       {{{"0.0.0.0"}, 1, "255.255.255.255", {""}, 0}},
       0,
       1,
       0,
       0,
       {"DhcpServer 0.0.0.0 255.255.255.255\r\n"},
       {"Default gateway 1 \r\n"}},
      {"DhcpWithLeasePasses",
       {{{"10.0.0.5"}, 1, "10.0.0.1", {"10.0.0.1"}, 2}},
       1,
       1,
       1,
       1,
       {"DhcpServer 10.0.0.5 10.0.0.1\r\n"},
       {"Default gateway 1 10.0.0.1\r\n"}},
      {"NoAddressListAtAll",
       {{{}, 0, "", {""}, 1}},
       0,
       1,
       0,
       1,
       {"DhcpServer  \r\n"},
       {"Default gateway 1 \r\n"}},
  };
  return rows;
}

class CheckTable : public LocalChecks, public ::testing::WithParamInterface<size_t> {};

TEST_P(CheckTable, ResultsAndVerboseLines) {
  const CheckRow& row = Rows()[GetParam()];
  SCOPED_TRACE(row.name);
  Fill(row.slots);
  EXPECT_EQ(engine.Diagnosis().CheckConnectedAdapter(), row.connected);
  EXPECT_EQ(engine.Diagnosis().CheckDhcp(), row.dhcp);
  EXPECT_EQ(engine.Diagnosis().CheckGatewayConfigured(), row.gateway);
  EXPECT_EQ(engine.Diagnosis().CheckDnsConfigured(), row.dns);
  EXPECT_TRUE(Pieces().empty()) << "verbose off reports nothing";

  engine.Context().SetVerbose(true);
  engine.Diagnosis().CheckConnectedAdapter();
  engine.Diagnosis().CheckDnsConfigured();
  EXPECT_TRUE(Pieces().empty()) << "these two have no detail lines";
  engine.Diagnosis().CheckDhcp();
  EXPECT_EQ(Pieces(), row.dhcpLines);
  target.Clear();
  engine.Diagnosis().CheckGatewayConfigured();
  EXPECT_EQ(Pieces(), row.gatewayLines);
}

INSTANTIATE_TEST_SUITE_P(Slots, CheckTable, ::testing::Range<size_t>(0, Rows().size()),
                         [](const auto& info) { return std::string(Rows()[info.param].name); });

}  // namespace
}  // namespace pelliton
