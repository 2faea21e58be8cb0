// Our ping tool against hosts in namespaces of the test's own: client -> router -> far host.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "support/net_namespace.h"

namespace pelliton {
namespace {

using testing::CanMakeNamespaces;
using testing::NetNamespace;

const std::string kTools = PELLITON_BUILD_TOOL_DIR;

// Client 10.213.21.2 -- 10.213.21.1 router 10.213.22.1 -- 10.213.22.2 far host.
struct Lab {
  NetNamespace client{"pltn-c"};
  NetNamespace router{"pltn-r"};
  NetNamespace far{"pltn-f"};

  bool Build() {
    if (!client.ok() || !router.ok() || !far.ok()) return false;
    return client.Ip({"link", "add", "c0", "type", "veth", "peer", "name", "r0", "netns",
                      router.name()}) &&
           router.Ip(
               {"link", "add", "r1", "type", "veth", "peer", "name", "f0", "netns", far.name()}) &&
           client.Ip({"addr", "add", "10.213.21.2/24", "dev", "c0"}) &&
           router.Ip({"addr", "add", "10.213.21.1/24", "dev", "r0"}) &&
           router.Ip({"addr", "add", "10.213.22.1/24", "dev", "r1"}) &&
           far.Ip({"addr", "add", "10.213.22.2/24", "dev", "f0"}) &&
           client.Ip({"link", "set", "c0", "up"}) && router.Ip({"link", "set", "r0", "up"}) &&
           router.Ip({"link", "set", "r1", "up"}) && far.Ip({"link", "set", "f0", "up"}) &&
           client.Ip({"route", "add", "default", "via", "10.213.21.1"}) &&
           far.Ip({"route", "add", "default", "via", "10.213.22.1"}) &&
           router.Exec({"sysctl", "-q", "-w", "net.ipv4.ip_forward=1"}) == 0 &&
           // Names are asked of the router, where nothing answers: no query leaves the lab.
           client.SetResolvConf("nameserver 10.213.21.1\noptions timeout:1 attempts:1\n");
  }
};

class PingToolTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!CanMakeNamespaces()) GTEST_SKIP() << "needs root and the ip tool";
    ASSERT_TRUE(std::filesystem::exists(kTools + "/ping")) << "build the tools first";
    lab = std::make_unique<Lab>();
    ASSERT_TRUE(lab->Build());
    // true: the datagram socket, allowed for every group; false: the raw socket fallback.
    const std::string range = GetParam() ? "0 2147483647" : "1 0";
    ASSERT_EQ(lab->client.Exec({"sysctl", "-q", "-w", "net.ipv4.ping_group_range=" + range}), 0);
  }
  std::string Ping(std::vector<std::string> args) {
    std::vector<std::string> argv = {kTools + "/ping"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    lab->client.Exec(argv, &out);
    return out;
  }
  std::unique_ptr<Lab> lab;
};

TEST_P(PingToolTest, TtlOneTowardsTheFarHostIsExpiredAtTheRouter) {
  const std::string out = Ping({"-n", "2", "-i", "1", "-w", "500", "10.213.22.2"});
  EXPECT_NE(out.find("Reply from 10.213.21.1: TTL expired in transit.\r\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("(100% loss)"), std::string::npos) << out;
}

TEST_P(PingToolTest, TtlTwoReachesTheFarHost) {
  const std::string out = Ping({"-i", "2", "-n", "1", "10.213.22.2"});
  EXPECT_NE(out.find("Reply from 10.213.22.2: bytes=32 time="), std::string::npos) << out;
}

TEST_P(PingToolTest, LiveHostLosesNothingAndTheLossShareIsTheFirstPercentSign) {
  const std::string out = Ping({"10.213.22.2"});
  EXPECT_NE(out.find("Packets: Sent = 4, Received = 4, Lost = 0 (0% loss),\r\n"), std::string::npos)
      << out;
  EXPECT_EQ(out.find('%'), out.find("% loss"));
}

TEST_P(PingToolTest, DroppedPathLosesEverything) {
  ASSERT_TRUE(lab->router.Ip({"route", "add", "blackhole", "10.213.22.2/32"}));
  const std::string out = Ping({"-n", "2", "-w", "300", "10.213.22.2"});
  EXPECT_NE(out.find("Request timed out.\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Packets: Sent = 2, Received = 0, Lost = 2 (100% loss),"), std::string::npos)
      << out;
  EXPECT_EQ(out.find("Reply from"), std::string::npos) << out;
}

// A smaller link beyond the router (1200 bytes): with don't-fragment, a request that fits gets
// its reply, a larger one the router's notice; without the notice it vanishes. Without the flag
// the router fragments it and it passes.
TEST_P(PingToolTest, DontFragmentMeetsASmallerLink) {
  ASSERT_TRUE(lab->router.Ip({"link", "set", "r1", "mtu", "1200"}));
  ASSERT_TRUE(lab->far.Ip({"link", "set", "f0", "mtu", "1200"}));
  std::string out = Ping({"-n", "1", "-w", "500", "-l", "1172", "-f", "10.213.22.2"});
  EXPECT_NE(out.find("with 1172 bytes of data:"), std::string::npos) << out;
  EXPECT_NE(out.find("Reply from 10.213.22.2: bytes=1172 time="), std::string::npos) << out;
  out = Ping({"-n", "2", "-w", "500", "-l", "1173", "-f", "10.213.22.2"});
  EXPECT_EQ(out.find("Reply from"), std::string::npos) << out;
  // Each request tries the path afresh: the notice comes for the second too.
  size_t notices = 0;
  for (size_t at = out.find("Packet needs to be fragmented but DF set.\r\n");
       at != std::string::npos; at = out.find("Packet needs to be fragmented", at + 1)) {
    ++notices;
  }
  EXPECT_EQ(notices, 2u) << out;
  out = Ping({"-n", "1", "-w", "500", "-l", "1400", "10.213.22.2"});
  EXPECT_NE(out.find("Reply from 10.213.22.2: bytes=1400 time="), std::string::npos) << out;

  ASSERT_EQ(lab->router.Exec({"nft",
                              "add table ip quiet; add chain ip quiet out { type filter "
                              "hook output priority 0; }; add rule ip quiet out icmp type "
                              "destination-unreachable icmp code frag-needed drop"}),
            0);
  out = Ping({"-n", "1", "-w", "300", "-l", "1173", "-f", "10.213.22.2"});
  EXPECT_NE(out.find("Request timed out.\r\n"), std::string::npos) << out;
  // A size beyond this machine's own link is refused here, as the notice would refuse it.
  out = Ping({"-n", "1", "-w", "300", "-l", "1473", "-f", "10.213.22.2"});
  EXPECT_NE(out.find("Packet needs to be fragmented but DF set.\r\n"), std::string::npos) << out;
}

TEST_P(PingToolTest, UnknownNameCannotBeFound) {
  const std::string out = Ping({"no-such-host.invalid"});
  EXPECT_EQ(out,
            "Ping request could not find host no-such-host.invalid. Please check the name and try "
            "again.\r\n");
}

// The far host counts the echo requests that reach it, then drops those the rule names.
bool FarHostDrops(const NetNamespace& far, const std::string& rule) {
  return far.Exec({"nft",
                   "add table inet t; add counter inet t echoes; "
                   "add chain inet t in { type filter hook input priority 0; }; "
                   "add rule inet t in icmp type echo-request counter name echoes; "
                   "add rule inet t in icmp type echo-request " +
                       rule + " drop"}) == 0;
}

int EchoesAtFarHost(const NetNamespace& far) {
  std::string out;
  far.Exec({"nft", "list", "counter", "inet", "t", "echoes"}, &out);
  const size_t at = out.find("packets ");
  return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 8);
}

// -p: the next request goes out on time while the first still waits for its answer (an hour
// here): the far host sees all three long before that wait could end.
TEST_P(PingToolTest, PacedRequestsDoNotWaitForALostOne) {
  ASSERT_TRUE(FarHostDrops(lab->far, "icmp sequence 1"));
  const std::string log = "/tmp/pltn-paced-" + std::to_string(getpid());
  ASSERT_EQ(lab->client.Exec({"sh", "-c",
                              "\"$0\" -n 3 -p 10 -w 3600000 10.213.22.2 >\"$1\" 2>&1 & "
                              "echo $! >\"$1.pid\"",
                              kTools + "/ping", log}),
            0);
  int seen = 0;
  for (int i = 0; i < 100 && seen < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    seen = EchoesAtFarHost(lab->far);
  }
  testing::RunArgv({"sh", "-c", "kill $(cat \"$0.pid\"); rm -f \"$0\" \"$0.pid\"", log});
  EXPECT_EQ(seen, 3);
}

// Lines in the requests' order, each once it is settled, and the summary as without -p.
TEST_P(PingToolTest, PacedRequestsKeepTheirOrderAndTheSummary) {
  ASSERT_TRUE(FarHostDrops(lab->far, "numgen inc mod 2 == 0"));
  const std::string out = Ping({"-n", "6", "-p", "2", "-w", "400", "10.213.22.2"});
  std::string lines;
  for (size_t at = out.find("\r\n", out.find("data:")) + 2; at < out.size();) {
    const size_t end = out.find("\r\n", at);
    if (end == at) break;
    lines += out.compare(at, 10, "Reply from") == 0 ? 'R'
             : out.compare(at, 7, "Request") == 0   ? 'T'
                                                    : '?';
    at = end + 2;
  }
  EXPECT_EQ(lines, "TRTRTR") << out;
  EXPECT_NE(out.find("Packets: Sent = 6, Received = 3, Lost = 3 (50% loss),\r\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find('%'), out.find("% loss"));
}

TEST_P(PingToolTest, IntervalOutsideItsRangeIsRefused) {
  const std::string out = Ping({"-p", "0", "10.213.22.2"});
  EXPECT_EQ(out.rfind("Bad value for option -p, valid range is from 1 to 3600000.\r\n", 0), 0u)
      << out;
  EXPECT_NE(out.find("[-p interval]"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Sockets, PingToolTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Datagram" : "Raw"; });

// The configuration tools read the client's own tables.
TEST(ConfigToolsTest, ShowTheClientsAdapterRoutesAndNeighbours) {
  if (!CanMakeNamespaces()) GTEST_SKIP() << "needs root and the ip tool";
  ASSERT_TRUE(std::filesystem::exists(kTools + "/ipconfig")) << "build the tools first";
  Lab lab;
  ASSERT_TRUE(lab.Build());
  std::string out;
  ASSERT_EQ(lab.client.Exec({kTools + "/ipconfig", "/all"}, &out), 0);
  EXPECT_NE(out.find("adapter c0:\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" : 10.213.21.2\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("   Subnet Mask . . . . . . . . . . . : 255.255.255.0\r\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("   Default Gateway . . . . . . . . . : 10.213.21.1\r\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("   DNS Servers . . . . . . . . . . . : 10.213.21.1\r\n"), std::string::npos)
      << out;
  // After the IPv4 lines: the IPv6 addresses with their prefix, and the link's speed.
  ASSERT_EQ(lab.client.Exec({"ip", "addr", "add", "2001:db8:21::2/64", "dev", "c0", "nodad"}), 0);
  ASSERT_EQ(lab.client.Exec({kTools + "/ipconfig", "/all"}, &out), 0);
  const size_t mask = out.find("   Subnet Mask . . . . . . . . . . . : 255.255.255.0\r\n");
  const size_t v6 = out.find("   IPv6 Address. . . . . . . . . . . : 2001:db8:21::2/64\r\n");
  EXPECT_NE(v6, std::string::npos) << out;
  EXPECT_LT(mask, v6) << out;
  EXPECT_NE(out.find("   Link Speed. . . . . . . . . . . . : 10000 Mbit/s\r\n"), std::string::npos)
      << out;

  // A destination as wide as its column or wider: the gateway goes under the column.
  ASSERT_EQ(lab.client.Exec({"ip", "-6", "route", "add",
                             "2001:db8:1234:5678:9abc:def0:1234:5678/128", "dev", "c0"}),
            0);
  ASSERT_EQ(lab.client.Exec({"ip", "-6", "route", "add", "2001:db8::/32", "dev", "c0"}), 0);
  ASSERT_EQ(lab.client.Exec({kTools + "/route", "PRINT"}, &out), 0);
  EXPECT_NE(out.find("          0.0.0.0          0.0.0.0      10.213.21.1     10.213.21.2"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("IPv6 Route Table"), std::string::npos);
  EXPECT_NE(out.find(" 2001:db8:1234:5678:9abc:def0:1234:5678/128\r\n" + std::string(36, ' ') +
                     "On-link\r\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(" 2001:db8::/32            On-link\r\n"), std::string::npos) << out;

  lab.client.Exec({kTools + "/ping", "-n", "1", "10.213.21.1"});
  ASSERT_EQ(lab.client.Exec({kTools + "/arp", "-a"}, &out), 0);
  EXPECT_NE(out.find("Interface: 10.213.21.2 --- 0x"), std::string::npos) << out;
  EXPECT_NE(out.find("  10.213.21.1           "), std::string::npos) << out;
}

}  // namespace
}  // namespace pelliton

namespace pelliton {
namespace {

TEST(PingToolPrivileges, DropsEveryPrivilegeOnceTheSocketIsOpen) {
  if (!testing::CanMakeNamespaces()) GTEST_SKIP() << "needs root and the ip tool";
  // Started as root (which may open the raw socket), looked at while it waits for an answer
  // that never comes: the route sends its request into loopback, where no host takes it.
  std::string out;
  ASSERT_EQ(testing::RunArgv({"unshare", "-n", "sh", "-c",
                              "ip link set lo up; ip route add 192.0.2.0/24 dev lo; "
                              "\"$0\" -n 1 -w 2000 192.0.2.1 >/dev/null & sleep 0.3; "
                              "grep -E '^(Uid|CapEff|CapPrm|NoNewPrivs):' /proc/$!/status; wait",
                              kTools + "/ping"},
                             &out),
            0);
  EXPECT_NE(out.find("Uid:\t65534\t65534\t65534\t65534\n"), std::string::npos) << out;
  EXPECT_NE(out.find("CapPrm:\t0000000000000000\n"), std::string::npos) << out;
  EXPECT_NE(out.find("CapEff:\t0000000000000000\n"), std::string::npos) << out;
  EXPECT_NE(out.find("NoNewPrivs:\t1\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace pelliton
