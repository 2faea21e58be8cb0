#include "core/adapter_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_platform.h"

namespace pelliton {
namespace {

using testing::FakeAdapterSource;
using testing::MakeAdapter;

class AdapterTableTest : public ::testing::Test {
 protected:
  // n adapters 127.0.0.(10+i) with their own DNS server each.
  void AddAdapters(int n) {
    for (int i = 0; i < n; ++i) {
      const uint32_t index = 10 + i;
      const std::string ip = "127.0.0." + std::to_string(index);
      source.chain.push_back(MakeAdapter(index, ip, "255.0.0.0", "127.0.0.1"));
      source.dns[index] = {{"127.0.53." + std::to_string(i), ""}};
    }
  }

  FakeAdapterSource source;
};

TEST_F(AdapterTableTest, NoAdapterAtAll) {
  AddAdapters(2);
  source.status = ERROR_NO_DATA_STATUS;
  const auto table = ReadAdapterTable(source);
  ASSERT_TRUE(table.has_value());
  EXPECT_TRUE(table->empty());
}

TEST_F(AdapterTableTest, EmptyChainWithSuccessIsNoAdapterToo) {
  const auto table = ReadAdapterTable(source);
  ASSERT_TRUE(table.has_value());
  EXPECT_TRUE(table->empty());
}

TEST_F(AdapterTableTest, ExactlyFiveFillEverySlotInChainOrder) {
  AddAdapters(5);
  const auto table = ReadAdapterTable(source);
  ASSERT_TRUE(table.has_value());
  ASSERT_EQ(table->size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ((*table)[i].GetIpAddress(0), "127.0.0." + std::to_string(10 + i));
    EXPECT_EQ((*table)[i].GetDnsServer(0), "127.0.53." + std::to_string(i));
    EXPECT_EQ((*table)[i].Index(), 10u + i);
  }
}

TEST_F(AdapterTableTest, SixAreRefusedAndNoneIsRead) {
  AddAdapters(6);
  EXPECT_FALSE(ReadAdapterTable(source).has_value());
}

TEST_F(AdapterTableTest, FailedDnsQueryOnOneAdapterOnly) {
  AddAdapters(3);
  source.dns.erase(11);
  const auto table = ReadAdapterTable(source);
  ASSERT_TRUE(table.has_value());
  ASSERT_EQ(table->size(), 3u);
  EXPECT_EQ((*table)[0].DnsServerCount(), 1u);
  EXPECT_EQ((*table)[1].DnsServerCount(), 0u);
  EXPECT_EQ((*table)[1].GetDnsServer(0), "");
  EXPECT_EQ((*table)[1].GetIpAddress(0), "127.0.0.11");  // every other field is filled
  EXPECT_EQ((*table)[2].DnsServerCount(), 1u);
}

TEST(AdapterRecordTest, NullCurrentAddressReadsAsZeros) {
  FakeAdapterSource source;
  AdapterInfo entry = MakeAdapter(3, "", "", "");
  entry.CurrentIpAddress.reset();
  entry.IpAddressList = {{"0.0.0.0", "0.0.0.0"}};
  AdapterRecord record;
  EXPECT_EQ(record.FillFromAdapterInfo(&entry, source), 0);  // no DNS known for index 3
  EXPECT_EQ(record.CurrentIpAddress(), "0.0.0.0");
  EXPECT_EQ(record.CurrentIpMask(), "0.0.0.0");
  EXPECT_EQ(record.IpAddressCount(), 1u);
  EXPECT_EQ(record.GetIpAddress(0), "0.0.0.0");
}

TEST(AdapterRecordTest, TwoAddressesAndNoGateway) {
  FakeAdapterSource source;
  AdapterInfo entry = MakeAdapter(4, "127.0.2.1", "255.255.255.0", "");
  entry.IpAddressList.push_back({"127.0.3.1", "255.255.0.0"});
  source.dns[4] = {{"127.0.2.53", ""}, {"127.0.3.53", ""}};
  AdapterRecord record;
  EXPECT_EQ(record.FillFromAdapterInfo(&entry, source), 1);
  EXPECT_EQ(record.IpAddressCount(), 2u);
  EXPECT_EQ(record.GetIpMask(1), "255.255.0.0");
  EXPECT_EQ(record.GatewayCount(), 1u);
  EXPECT_EQ(record.GetGateway(0), "");
  EXPECT_EQ(record.GetGateway(5), "");
  EXPECT_EQ(record.DnsServerCount(), 2u);
  EXPECT_EQ(record.GetDnsServer(1), "127.0.3.53");
  EXPECT_EQ(record.CurrentIpAddress(), "127.0.2.1");
}

TEST(AdapterRecordTest, FilledTwiceAppendsListsAndOverwritesScalars) {
  FakeAdapterSource source;
  source.dns[1] = {{"127.0.0.53", ""}};
  source.dns[2] = {{"127.0.0.54", ""}};
  AdapterInfo first = MakeAdapter(1, "127.0.0.1", "255.0.0.0", "127.0.0.254", 1, "127.0.0.67");
  first.LeaseObtained = 100;
  AdapterInfo second = MakeAdapter(2, "127.0.0.2", "255.255.0.0", "127.0.0.253");
  second.LeaseObtained = 200;
  AdapterRecord record;
  record.FillFromAdapterInfo(&first, source);
  record.FillFromAdapterInfo(&second, source);
  EXPECT_EQ(record.IpAddressCount(), 2u);
  EXPECT_EQ(record.GetIpAddress(0), "127.0.0.1");
  EXPECT_EQ(record.GetIpAddress(1), "127.0.0.2");
  EXPECT_EQ(record.GetGateway(1), "127.0.0.253");
  EXPECT_EQ(record.GetDnsServer(0), "127.0.0.53");
  EXPECT_EQ(record.GetDnsServer(1), "127.0.0.54");
  EXPECT_EQ(record.Index(), 2u);
  EXPECT_EQ(record.IsDhcpEnabled(), 0u);
  EXPECT_EQ(record.GetDhcpServer(), "");
  EXPECT_EQ(record.LeaseObtained(), 200);
  EXPECT_EQ(record.GetDescription(), "Test adapter 2");
}

TEST(AdapterRecordTest, NullEntryChangesNothing) {
  FakeAdapterSource source;
  AdapterRecord record;
  AdapterInfo entry = MakeAdapter(1, "127.0.0.1", "255.0.0.0", "127.0.0.254");
  entry.Description = "kept";
  record.FillFromAdapterInfo(&entry, source);
  EXPECT_EQ(record.FillFromAdapterInfo(nullptr, source), 0);
  EXPECT_EQ(record.GetDescription(), "kept");
  EXPECT_EQ(record.IpAddressCount(), 1u);
}

TEST(AdapterRecordTest, ResetRecordGivesEmptyTexts) {
  FakeAdapterSource source;
  source.dns[1] = {{"127.0.0.53", ""}};
  AdapterInfo entry = MakeAdapter(1, "127.0.0.1", "255.0.0.0", "127.0.0.254", 1, "127.0.0.67");
  AdapterRecord record;
  record.FillFromAdapterInfo(&entry, source);
  record.Reset();
  EXPECT_EQ(record.GetIpMask(0), "");
  EXPECT_EQ(record.GetGateway(5), "");
  EXPECT_EQ(record.GetGateway(0), "");
  EXPECT_EQ(record.IpAddressCount() + record.GatewayCount() + record.DnsServerCount(), 0u);
  EXPECT_EQ(record.Index(), 0u);
  EXPECT_EQ(record.IsDhcpEnabled(), 0u);
  EXPECT_EQ(record.GetDescription(), "");
}

}  // namespace
}  // namespace pelliton
