#include "platform/linux/linux_adapter_source.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/if_addr.h>
#include <linux/if_arp.h>
#include <linux/rtnetlink.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/adapter_record.h"
#include "platform/linux/dhclient_leases.h"
#include "platform/linux/dhcp_lease_files.h"
#include "platform/linux/dhcpcd_lease.h"
#include "platform/linux/link_dns.h"
#include "platform/linux/net_device_info.h"
#include "platform/linux/networkd_lease_files.h"
#include "support/net_namespace.h"
#include "support/temp_dir.h"

namespace pelliton {
namespace {

using testing::CanMakeNamespaces;
using testing::NetNamespace;
using testing::TempDir;

// --- lease files -------------------------------------------------------------------------

constexpr const char* kDhclientLeases = R"(lease {
  interface "eth0";
  fixed-address 10.0.0.5;
  option dhcp-lease-time 600;
  option dhcp-server-identifier 10.0.0.1;
  expire 1 2024/01/01 00:10:00;
}
lease {
  interface "wlan0";
  fixed-address 10.9.0.5;
  option dhcp-server-identifier 10.9.0.1;
  expire 1 2030/01/01 00:00:00;
}
lease {
  interface "eth0";
  fixed-address 10.0.0.7;   # renewed with another server
  option subnet-mask 255.255.255.0;
  option domain-name-servers 10.0.0.53, 10.0.0.54;
  option dhcp-lease-time 3600;
  option dhcp-server-identifier 10.0.0.2;
  option domain-name "semi;colon { brace }";
  renew 2 2024/01/02 00:30:00;
  expire epoch 1704157200; # Tue Jan  2 01:00:00 2024
}
)";

TEST(DhclientLeases, TakesTheLastBlockOfTheInterface) {
  DhcpLease lease = ParseDhclientLeases(kDhclientLeases, "eth0");
  ASSERT_TRUE(lease.found);
  EXPECT_EQ(lease.address, "10.0.0.7");
  EXPECT_EQ(lease.server, "10.0.0.2");
  EXPECT_EQ(lease.expires, 1704157200);
  EXPECT_EQ(lease.obtained, 1704157200 - 3600);
  EXPECT_EQ(lease.dnsServers, (std::vector<std::string>{"10.0.0.53", "10.0.0.54"}));
}

TEST(DhclientLeases, ReadsUtcExpiryAndOtherInterfaces) {
  DhcpLease lease = ParseDhclientLeases(kDhclientLeases, "wlan0");
  ASSERT_TRUE(lease.found);
  EXPECT_EQ(lease.server, "10.9.0.1");
  EXPECT_EQ(lease.expires, 1893456000);  // 2030-01-01 00:00:00 UTC
  EXPECT_EQ(lease.obtained, 0);          // no lease time given
  EXPECT_FALSE(ParseDhclientLeases(kDhclientLeases, "eth1").found);
}

TEST(DhclientLeases, BlockWithoutInterfaceCountsForAny) {
  DhcpLease lease = ParseDhclientLeases(
      "lease {\n fixed-address 10.1.1.1;\n option dhcp-server-identifier 10.1.1.254;\n}\n", "x");
  EXPECT_TRUE(lease.found);
  EXPECT_EQ(lease.server, "10.1.1.254");
}

// Option 114, the network's captive-portal API address, from each DHCP client's own form: a
// named option or the bytes of one dhclient has no name for, networkd's key, dhcpcd's raw
// option, NetworkManager's option name.
TEST(CaptivePortalOption, EachLeaseFormCarriesIt) {
  const std::string uri = "http://10.0.0.1:8908/api";
  auto dhclient = [](const std::string& option) {
    return ParseDhclientLeases("lease {\n fixed-address 10.0.0.5;\n option " + option + ";\n}\n",
                               "eth0")
        .captivePortal;
  };
  EXPECT_EQ(dhclient("default-url \"" + uri + "\""), uri);
  EXPECT_EQ(dhclient("captive-portal \"" + uri + "\""), uri);
  EXPECT_EQ(dhclient("unknown-114 \"" + uri + "\""), uri);
  EXPECT_EQ(dhclient("unknown-114 68:74:74:70:3a:2f:2f:78"), "http://x");
  EXPECT_EQ(dhclient("unknown-114 68:74:7"), "68:74:7");  // not bytes: kept as written
  EXPECT_EQ(dhclient("domain-name \"" + uri + "\""), "");
  EXPECT_EQ(ParseNetworkdLease("ADDRESS=10.2.0.9\nCAPTIVE_PORTAL=" + uri + "\n", 1).captivePortal,
            uri);
  std::vector<uint8_t> options = {114, static_cast<uint8_t>(uri.size())};
  options.insert(options.end(), uri.begin(), uri.end());
  options.push_back(255);
  std::vector<uint8_t> packet(240 + options.size(), 0);
  packet[236] = 99, packet[237] = 130, packet[238] = 83, packet[239] = 99;
  std::copy(options.begin(), options.end(), packet.begin() + 240);
  EXPECT_EQ(ParseDhcpcdLease(packet, 1).captivePortal, uri);
  EXPECT_EQ(LeaseFromNetworkManagerOptions({{"captive_portal", uri}}).captivePortal, uri);
}

TEST(NetworkdFiles, LeaseLinkStateAndNetworkFile) {
  DhcpLease lease = ParseNetworkdLease(
      "# This is private data. Do not parse.\nADDRESS=10.2.0.9\nNETMASK=255.255.255.0\n"
      "SERVER_ADDRESS=10.2.0.1\nLIFETIME=7200\nDNS=10.2.0.53 10.2.0.54\n",
      1700000000);
  ASSERT_TRUE(lease.found);
  EXPECT_EQ(lease.server, "10.2.0.1");
  EXPECT_EQ(lease.obtained, 1700000000);
  EXPECT_EQ(lease.expires, 1700007200);
  EXPECT_EQ(lease.dnsServers.size(), 2u);
  // A file that changed shape is no lease.
  EXPECT_FALSE(ParseNetworkdLease("ADDRESS=garbage\nSERVER_ADDRESS=10.2.0.1\n", 1).found);

  NetworkdLinkState state = ParseNetworkdLinkState(
      "ADMIN_STATE=configured\nNETWORK_FILE=/etc/systemd/network/e.network\n"
      "DNS=10.2.0.53 fe80::1 10.2.0.54\nDHCP_LEASE=/run/systemd/netif/leases/3\n");
  EXPECT_EQ(state.leaseFile, "/run/systemd/netif/leases/3");
  EXPECT_EQ(state.networkFile, "/etc/systemd/network/e.network");
  EXPECT_EQ(state.dnsServers, (std::vector<std::string>{"10.2.0.53", "10.2.0.54"}));

  EXPECT_TRUE(NetworkFileWantsDhcp4("[Match]\nName=e*\n[Network]\nDHCP=yes\n"));
  EXPECT_TRUE(NetworkFileWantsDhcp4("[Network]\nDHCP = ipv4\n"));
  EXPECT_FALSE(NetworkFileWantsDhcp4("[Network]\nDHCP=ipv6\n"));
  EXPECT_FALSE(NetworkFileWantsDhcp4("[Match]\nDHCP=yes\n[Network]\nAddress=10.0.0.1/24\n"));
}

std::vector<uint8_t> DhcpAck(const std::vector<uint8_t>& options) {
  std::vector<uint8_t> p(240 + options.size(), 0);
  p[0] = 2;                                     // BOOTREPLY
  p[16] = 10, p[17] = 3, p[18] = 0, p[19] = 8;  // yiaddr
  p[236] = 99, p[237] = 130, p[238] = 83, p[239] = 99;
  std::copy(options.begin(), options.end(), p.begin() + 240);
  return p;
}

DhcpLease DhcpcdLeaseFrom(const std::vector<uint8_t>& packet) {
  return ParseDhcpcdLease(packet, 1000);
}

TEST(DhcpcdLease, ReadsServerLeaseTimeAndDns) {
  DhcpLease lease = DhcpcdLeaseFrom(DhcpAck({53,   1,    5, 0, 54, 4, 10, 3,  0,  1, 51, 4,  0,  0,
                                             0x0E, 0x10, 6, 8, 10, 3, 0,  53, 10, 3, 0,  54, 255}));
  ASSERT_TRUE(lease.found);
  EXPECT_EQ(lease.address, "10.3.0.8");
  EXPECT_EQ(lease.server, "10.3.0.1");
  EXPECT_EQ(lease.obtained, 1000);
  EXPECT_EQ(lease.expires, 1000 + 3600);
  EXPECT_EQ(lease.dnsServers, (std::vector<std::string>{"10.3.0.53", "10.3.0.54"}));
}

TEST(DhcpcdLease, RefusesWhatIsNoDhcpPacketAndStopsAtACutOption) {
  std::vector<uint8_t> bad = DhcpAck({});
  bad[236] = 0;
  EXPECT_FALSE(DhcpcdLeaseFrom(bad).found);
  EXPECT_FALSE(DhcpcdLeaseFrom(std::vector<uint8_t>(100, 0)).found);
  DhcpLease cut = DhcpcdLeaseFrom(DhcpAck({54, 4, 10, 3, 0, 1, 6, 40, 10, 3}));
  EXPECT_TRUE(cut.found);
  EXPECT_EQ(cut.server, "10.3.0.1");
  EXPECT_TRUE(cut.dnsServers.empty());
}

class DhcpFilesTest : public ::testing::Test {
 protected:
  DhcpFilesTest() {
    namespace fs = std::filesystem;
    for (const char* d : {"dhcp", "nm", "networkd/links", "networkd/leases", "dhcpcd", "proc"}) {
      fs::create_directories(fs::path(root.path()) / d);
    }
    where.dhclientDirs = {root.path() + "/dhcp", root.path() + "/nm"};
    where.networkdDir = root.path() + "/networkd";
    where.dhcpcdDirs = {root.path() + "/dhcpcd"};
    where.procDir = root.path() + "/proc";
  }
  void SetMtime(const std::string& name, int64_t when) {
    utimbuf times{static_cast<time_t>(when), static_cast<time_t>(when)};
    ::utime((root.path() + "/" + name).c_str(), &times);
  }
  TempDir root;
  DhcpFileLocations where;
};

TEST_F(DhcpFilesTest, NetworkdComesFirstAndNamesDnsAndDhcpWish) {
  root.WriteFile("e.network", "[Network]\nDHCP=yes\n");
  root.WriteFile("networkd/links/7", "NETWORK_FILE=" + root.path() +
                                         "/e.network\nDNS=10.7.0.53\nDHCP_LEASE=" + root.path() +
                                         "/networkd/leases/7\n");
  root.WriteFile("networkd/leases/7", "ADDRESS=10.7.0.2\nSERVER_ADDRESS=10.7.0.1\nLIFETIME=60\n");
  SetMtime("networkd/leases/7", 1600000000);
  root.WriteFile("dhcp/dhclient.e7.leases", "lease { fixed-address 10.7.0.3; }");
  DhcpFileFacts facts = ReadDhcpFiles(where, "e7", 7);
  EXPECT_EQ(facts.lease.server, "10.7.0.1");
  EXPECT_EQ(facts.lease.obtained, 1600000000);
  EXPECT_EQ(facts.lease.expires, 1600000060);
  EXPECT_TRUE(facts.dhcpWanted);
  EXPECT_EQ(facts.networkdDns, std::vector<std::string>{"10.7.0.53"});
}

TEST_F(DhcpFilesTest, DhclientFilesOfNetworkManagerAndTheSharedDatabase) {
  root.WriteFile("nm/dhclient-1234-abcd-e8.lease",
                 "lease { interface \"e8\"; option dhcp-server-identifier 10.8.0.1; }");
  EXPECT_EQ(ReadDhcpFiles(where, "e8", 8).lease.server, "10.8.0.1");
  // The shared database counts only for an interface it names.
  root.WriteFile("dhcp/dhclient.leases",
                 "lease { interface \"e9\"; option dhcp-server-identifier 10.9.0.1; }");
  EXPECT_EQ(ReadDhcpFiles(where, "e9", 9).lease.server, "10.9.0.1");
  EXPECT_FALSE(ReadDhcpFiles(where, "e10", 10).lease.found);
}

TEST_F(DhcpFilesTest, DhcpcdLeaseWithItsFileTimeAndARunningClient) {
  std::vector<uint8_t> ack = DhcpAck({54, 4, 10, 4, 0, 1, 51, 4, 0, 0, 0, 100, 255});
  root.WriteFile("dhcpcd/e4.lease", std::string(ack.begin(), ack.end()));
  SetMtime("dhcpcd/e4.lease", 1650000000);
  std::filesystem::create_directories(root.path() + "/proc/4242");
  root.WriteFile("proc/4242/cmdline", std::string("/sbin/dhcpcd\0-4\0e4\0", 19));
  DhcpFileFacts facts = ReadDhcpFiles(where, "e4", 4);
  EXPECT_EQ(facts.lease.server, "10.4.0.1");
  EXPECT_EQ(facts.lease.expires, 1650000100);
  EXPECT_TRUE(facts.clientRunning);
  EXPECT_FALSE(ReadDhcpFiles(where, "e5", 5).clientRunning);
}

TEST(ResolvConf, IPv4NameserversInOrder) {
  EXPECT_EQ(ParseResolvConfNameservers("# x\nsearch lan\nnameserver 10.0.0.53\nnameserver "
                                       "fe80::1\n nameserver\t10.0.0.54 # second\noptions a\n"),
            (std::vector<std::string>{"10.0.0.53", "10.0.0.54"}));
}

// --- what the entries hold ---------------------------------------------------------------

NetAddress V4(const char* text, uint8_t prefix, bool dynamic = false, uint32_t valid = 0) {
  NetAddress a;
  a.family = AF_INET;
  in_addr raw;
  inet_pton(AF_INET, text, &raw);
  a.bytes.resize(sizeof raw);
  std::memcpy(a.bytes.data(), &raw, sizeof raw);
  a.prefixLength = prefix;
  a.flags = dynamic ? 0 : IFA_F_PERMANENT;
  a.validLifetime = dynamic ? valid : 0xFFFFFFFF;
  return a;
}

AdapterFacts Facts(std::vector<NetAddress> ipv4, std::vector<std::string> gateways = {}) {
  AdapterFacts f;
  f.link.index = 3;
  f.link.name = "e3";
  f.link.arpType = ARPHRD_ETHER;
  f.link.hardwareAddress = {0x02, 0xab, 0, 0, 0, 0x0f};
  f.device.description = "Test NIC";
  f.device.hardware = true;
  f.ipv4 = std::move(ipv4);
  f.gateways = std::move(gateways);
  f.now = 1'700'000'000;
  return f;
}

TEST(ShapeAdapterEntry, NoAddressAndNoGatewayGetTheirPlaceholders) {
  AdapterInfo e = ShapeAdapterEntry(Facts({}));
  ASSERT_EQ(e.IpAddressList.size(), 1u);
  EXPECT_EQ(e.IpAddressList[0].IpAddress, "0.0.0.0");
  EXPECT_EQ(e.IpAddressList[0].IpMask, "0.0.0.0");
  EXPECT_FALSE(e.CurrentIpAddress.has_value());
  ASSERT_EQ(e.GatewayList.size(), 1u);
  EXPECT_EQ(e.GatewayList[0].IpAddress, "");
  EXPECT_EQ(e.DhcpEnabled, 0u);
  EXPECT_EQ(e.DhcpServer.IpAddress, "");
  EXPECT_EQ(e.Type, 6u);
  EXPECT_EQ(e.PhysicalAddress, "02-AB-00-00-00-0F");
}

TEST(ShapeAdapterEntry, AddressesMasksAndGatewaysInOrder) {
  AdapterInfo e = ShapeAdapterEntry(
      Facts({V4("10.5.0.2", 24), V4("10.6.0.2", 16)}, {"10.5.0.1", "10.5.0.254"}));
  ASSERT_EQ(e.IpAddressList.size(), 2u);
  EXPECT_EQ(e.IpAddressList[1].IpAddress, "10.6.0.2");
  EXPECT_EQ(e.IpAddressList[1].IpMask, "255.255.0.0");
  EXPECT_EQ(e.CurrentIpAddress->IpAddress, "10.5.0.2");
  EXPECT_EQ(e.GatewayList[0].IpAddress, "10.5.0.1");
  EXPECT_EQ(e.GatewayList[1].IpAddress, "10.5.0.254");
}

NetAddress V6(const char* text, uint8_t prefix) {
  NetAddress a;
  a.family = AF_INET6;
  in6_addr raw;
  inet_pton(AF_INET6, text, &raw);
  a.bytes.resize(sizeof raw);
  std::memcpy(a.bytes.data(), &raw, sizeof raw);
  a.prefixLength = prefix;
  return a;
}

TEST(ShapeAdapterEntry, Ipv6AddressesInOrderWithTheLinkLocalOnesMarked) {
  AdapterFacts f = Facts({V4("10.5.0.2", 24)});
  f.ipv6 = {V6("2001:db8:1::20", 64), V6("fe80::5054:ff:fe4e:2107", 64), V6("febf::1", 10),
            V6("fec0::1", 10), V6("fd00::7", 48)};
  f.device.speedMbps = 1000;
  AdapterInfo e = ShapeAdapterEntry(f);
  ASSERT_EQ(e.Ipv6Addresses.size(), 5u);
  const std::vector<std::pair<std::string, bool>> expected = {{"2001:db8:1::20", false},
                                                              {"fe80::5054:ff:fe4e:2107", true},
                                                              // fe80::/10 ends at febf.
                                                              {"febf::1", true},
                                                              {"fec0::1", false},
                                                              {"fd00::7", false}};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(e.Ipv6Addresses[i].address, expected[i].first);
    EXPECT_EQ(e.Ipv6Addresses[i].linkLocal, expected[i].second) << expected[i].first;
  }
  EXPECT_EQ(e.Ipv6Addresses[4].prefixLength, 48);
  EXPECT_EQ(e.LinkSpeedMbps, 1000);
  // The IPv4 side is as it was: the IPv6 addresses are no IPv4 nodes.
  ASSERT_EQ(e.IpAddressList.size(), 1u);
  EXPECT_EQ(e.IpAddressList[0].IpAddress, "10.5.0.2");
}

// The speed file as drivers write it: a number of Mbit/s, -1 or nothing when unknown.
TEST(NetDeviceInfo, LinkSpeedOnlyWhereTheDriverKnowsIt) {
  struct Case {
    const char* name;
    std::optional<std::string> speed;  // none: no speed file
    int64_t expected;
  };
  const Case cases[] = {{"gigabit", "1000\n", 1000}, {"veth", "10000\n", 10000},
                        {"unknown", "-1\n", 0},      {"zero", "0\n", 0},
                        {"garbled", "fast\n", 0},    {"trailing", "100 Mb\n", 0},
                        {"none", std::nullopt, 0}};
  TempDir root;
  for (const auto& c : cases) {
    std::filesystem::create_directories(std::filesystem::path(root.path()) / c.name);
    if (c.speed) root.WriteFile(std::string(c.name) + "/speed", *c.speed);
    EXPECT_EQ(ReadNetDeviceInfo(root.path(), c.name, "").speedMbps, c.expected) << c.name;
  }
}

struct DhcpCase {
  const char* name;
  std::vector<NetAddress> ipv4;
  bool leaseFound;
  const char* leaseAddress;
  int64_t leaseExpires;
  bool wanted;
  bool running;
  uint32_t enabled;
  const char* server;
};

class DhcpShapeTest : public ::testing::TestWithParam<DhcpCase> {};

TEST_P(DhcpShapeTest, ServerText) {
  const DhcpCase& c = GetParam();
  AdapterFacts f = Facts(c.ipv4);
  f.files.lease.found = c.leaseFound;
  f.files.lease.address = c.leaseAddress;
  f.files.lease.server = c.leaseFound ? "10.5.0.1" : "";
  f.files.lease.expires = c.leaseExpires;
  f.files.dhcpWanted = c.wanted;
  f.files.clientRunning = c.running;
  AdapterInfo e = ShapeAdapterEntry(f);
  EXPECT_EQ(e.DhcpEnabled, c.enabled);
  EXPECT_EQ(e.DhcpServer.IpAddress, c.server);
}

constexpr int64_t kLater = 1'700'000'600;
constexpr int64_t kEarlier = 1'600'000'000;

INSTANTIATE_TEST_SUITE_P(
    Cases, DhcpShapeTest,
    ::testing::Values(
        DhcpCase{"LeaseOnTheAddress",
                 {V4("10.5.0.2", 24, true, 600)},
                 true,
                 "10.5.0.2",
                 kLater,
                 true,
                 false,
                 1,
                 "10.5.0.1"},
        DhcpCase{"DynamicAddressWithoutLeaseData",
                 {V4("10.5.0.2", 24, true, 600)},
                 false,
                 "",
                 0,
                 false,
                 false,
                 1,
                 ""},
        DhcpCase{
            "StaticAddressNothingElse", {V4("10.5.0.2", 24)}, false, "", 0, false, false, 0, ""},
        DhcpCase{"StaticAddressAndAStaleLease",
                 {V4("10.5.0.2", 24)},
                 true,
                 "10.5.0.9",
                 kEarlier,
                 true,
                 false,
                 0,
                 ""},
        DhcpCase{"NoAddressDhcpWanted", {}, false, "", 0, true, false, 1, "255.255.255.255"},
        DhcpCase{"NoAddressClientRunning", {}, false, "", 0, false, true, 1, "255.255.255.255"},
        DhcpCase{"LinkLocalOnlyAfterALease",
                 {V4("169.254.7.7", 16)},
                 true,
                 "10.5.0.2",
                 kEarlier,
                 true,
                 false,
                 1,
                 "255.255.255.255"},
        DhcpCase{"NoAddressNoDhcp", {}, false, "", 0, false, false, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShapeAdapterEntry, DynamicAddressExpiresAfterItsLifetime) {
  AdapterInfo e = ShapeAdapterEntry(Facts({V4("10.5.0.2", 24, true, 600)}));
  EXPECT_EQ(e.LeaseExpires, 1'700'000'600);
}

TEST(ShapeAdapterEntry, NetworkManagerLeaseWins) {
  AdapterFacts f = Facts({V4("10.5.0.2", 24, true, 600)});
  f.networkManager.managed = true;
  f.networkManager.dhcpActive = true;
  f.networkManager.lease = LeaseFromNetworkManagerOptions({{"dhcp_server_identifier", "10.5.0.3"},
                                                           {"expiry", "1700003600"},
                                                           {"dhcp_lease_time", "3600"}});
  AdapterInfo e = ShapeAdapterEntry(f);
  EXPECT_EQ(e.DhcpServer.IpAddress, "10.5.0.3");
  EXPECT_EQ(e.LeaseObtained, 1'700'000'000);
  EXPECT_EQ(e.LeaseExpires, 1'700'003'600);
}

TEST(CountsAsAdapter, WhichInterfacesCount) {
  NetDeviceInfo lo;
  lo.loopback = true;
  EXPECT_FALSE(CountsAsAdapter(lo, true));
  NetDeviceInfo nic;
  nic.hardware = true;
  EXPECT_TRUE(CountsAsAdapter(nic, false));
  NetDeviceInfo wifi;
  wifi.wireless = true;
  EXPECT_TRUE(CountsAsAdapter(wifi, false));
  NetDeviceInfo veth;  // virtual: only with an address
  EXPECT_FALSE(CountsAsAdapter(veth, false));
  EXPECT_TRUE(CountsAsAdapter(veth, true));
  NetDeviceInfo port;
  port.hardware = true;
  port.bridgePort = true;
  EXPECT_FALSE(CountsAsAdapter(port, false));
}

TEST(DefaultGateways, MainTableDefaultsOfTheInterfaceByMetric) {
  auto route = [](uint32_t table, uint8_t prefix, uint32_t metric,
                  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> hops) {
    NetRoute r;
    r.family = AF_INET;
    r.table = table;
    r.prefixLength = prefix;
    r.metric = metric;
    r.type = RTN_UNICAST;
    for (auto& [index, gw] : hops) r.nextHops.push_back({index, gw});
    return r;
  };
  std::vector<NetRoute> routes = {
      route(RT_TABLE_MAIN, 0, 600, {{3, {10, 0, 0, 2}}}),
      route(RT_TABLE_MAIN, 0, 100, {{4, {10, 9, 9, 9}}, {3, {10, 0, 0, 1}}}),  // multipath
      route(RT_TABLE_MAIN, 24, 0, {{3, {10, 0, 0, 7}}}),                       // not default
      route(100, 0, 0, {{3, {10, 0, 0, 8}}}),                                  // other table
      route(RT_TABLE_MAIN, 0, 50, {{3, {}}}),                                  // no gateway
  };
  EXPECT_EQ(DefaultGateways(routes, 3), (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
  EXPECT_EQ(DefaultGateways(routes, 4), std::vector<std::string>{"10.9.9.9"});
  EXPECT_TRUE(DefaultGateways(routes, 5).empty());
}

// --- the kernel's view, in a namespace of the test's own ---------------------------------

TEST(LinuxAdapterSourceNamespace, ReadsNameAddressMaskGatewayAndDns) {
  if (!CanMakeNamespaces()) GTEST_SKIP() << "needs root and the ip tool";
  NetNamespace ns("pltn-src");
  ASSERT_TRUE(ns.ok());
  ASSERT_TRUE(ns.Ip({"link", "add", "pa0", "type", "veth", "peer", "name", "pa1"}));
  ASSERT_TRUE(ns.Ip({"addr", "add", "10.213.7.2/24", "dev", "pa0"}));
  ASSERT_TRUE(ns.Ip({"addr", "add", "2001:db8:7::2/64", "dev", "pa0", "nodad"}));
  ASSERT_TRUE(ns.Ip({"link", "set", "pa0", "up"}));
  ASSERT_TRUE(ns.Ip({"link", "set", "pa1", "up"}));
  ASSERT_TRUE(ns.Ip({"route", "add", "default", "via", "10.213.7.1", "dev", "pa0"}));
  TempDir files;
  files.WriteFile("resolv.conf", "nameserver 10.213.7.53\nnameserver 10.213.7.54\n");

  LinuxAdapterSourceOptions options;
  options.resolvConf = files.path() + "/resolv.conf";
  options.useSystemBus = false;
  options.dhcpFiles.dhclientDirs = {files.path()};
  options.dhcpFiles.networkdDir = files.path() + "/none";
  options.dhcpFiles.dhcpcdDirs = {};
  options.dhcpFiles.procDir = files.path();
  auto source = MakeLinuxAdapterSource(options);

  std::optional<std::vector<AdapterRecord>> table;
  std::vector<AdapterInfo> chain;
  ns.RunInside([&] {
    table = ReadAdapterTable(*source);
    source->GetAdaptersInfo(&chain);
  });
  ASSERT_TRUE(table.has_value());
  // The loopback and the peer without an address are no adapters.
  ASSERT_EQ(table->size(), 1u);
  const AdapterRecord& r = (*table)[0];
  EXPECT_EQ(r.Name(), "pa0");
  EXPECT_EQ(r.GetIpAddress(0), "10.213.7.2");
  EXPECT_EQ(r.GetIpMask(0), "255.255.255.0");
  EXPECT_EQ(r.GetGateway(0), "10.213.7.1");
  EXPECT_EQ(r.DnsServerCount(), 2u);
  EXPECT_EQ(r.GetDnsServer(0), "10.213.7.53");
  EXPECT_EQ(r.IsDhcpEnabled(), 0u);
  EXPECT_EQ(r.GetDhcpServer(), "");
  EXPECT_EQ(r.GetDescription(), "veth pa0");
  ASSERT_EQ(chain.size(), 1u);
  EXPECT_EQ(chain[0].PhysicalAddress.size(), 17u);
  // The IPv6 address as it was added (the kernel's own link-local one may stand beside it).
  // The link speed comes from sysfs, which this thread's namespace switch does not remount:
  // the console tools' test reads it inside the namespace.
  bool global = false;
  for (const auto& a : chain[0].Ipv6Addresses) {
    global |= a.address == "2001:db8:7::2" && a.prefixLength == 64 && !a.linkLocal;
  }
  EXPECT_TRUE(global);

  // The peer counts once it has an address; without a default route its gateway is the
  // one empty node.
  ASSERT_TRUE(ns.Ip({"addr", "add", "10.213.8.2/24", "dev", "pa1"}));
  std::optional<std::vector<AdapterRecord>> again;
  ns.RunInside([&] { again = ReadAdapterTable(*source); });
  ASSERT_TRUE(again.has_value());
  ASSERT_EQ(again->size(), 2u);
  const AdapterRecord& peer = (*again)[0].Name() == "pa1" ? (*again)[0] : (*again)[1];
  EXPECT_EQ(peer.Name(), "pa1");
  EXPECT_EQ(peer.GatewayCount(), 1u);
  EXPECT_EQ(peer.GetGateway(0), "");
}

}  // namespace
}  // namespace pelliton

namespace pelliton {
namespace {

// What sysfs says of a link's speed: a wired device's negotiated rate, or nothing.
TEST(LinkSpeed, OnlyADevicesPositiveWholeNumberCounts) {
  testing::TempDir root;
  const struct {
    const char* name;
    const char* file;  // null: no speed file
    std::optional<int> mbps;
  } cases[] = {
      {"eth0", "1000\n", 1000},         {"eth1", "100", 100},
      {"wlan0", nullptr, std::nullopt}, {"eth2", "0\n", std::nullopt},
      {"eth3", "fast\n", std::nullopt}, {"eth4", "99999999999\n", std::nullopt},
      {"eth5", "-1\n", std::nullopt},
  };
  for (const auto& c : cases) {
    std::filesystem::create_directories(root.path() + "/" + c.name + "/device");
    if (c.file != nullptr) {
      ASSERT_TRUE(root.WriteFile(std::string(c.name) + "/speed", c.file));
    }
    EXPECT_EQ(ReadLinkSpeedMbps(root.path(), c.name), c.mbps) << c.name;
  }
  // A virtual link's own figure is no link speed: veth states 10000 whatever it carries.
  std::filesystem::create_directories(root.path() + "/veth0");
  ASSERT_TRUE(root.WriteFile("veth0/speed", "10000\n"));
  EXPECT_EQ(ReadLinkSpeedMbps(root.path(), "veth0"), std::nullopt);
}

}  // namespace
}  // namespace pelliton
