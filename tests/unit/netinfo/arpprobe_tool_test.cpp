// Our address probe: what it refuses (any user), that it says nothing without its capability,
// and (root, in namespaces of the test's own) what it finds on a link where another device
// holds the address or none does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/net_namespace.h"

namespace pelliton {
namespace {

using testing::CanMakeNamespaces;
using testing::NetNamespace;
using testing::RunArgv;

const std::string kTool = std::string(PELLITON_BUILD_TOOL_DIR) + "/arpprobe";
constexpr const char* kSummary = "Probes: Sent = ";

// The tool as an ordinary user runs it: root gives every right up first (nobody, no
// capabilities), so the packet socket cannot be had.
int RunUnprivileged(std::vector<std::string> args, std::string* out) {
  std::vector<std::string> argv;
  if (geteuid() == 0) {
    argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--inh-caps=-all", "--"};
  }
  argv.push_back(kTool);
  argv.insert(argv.end(), args.begin(), args.end());
  return RunArgv(argv, out);
}

class ArpProbeRefusals : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(std::filesystem::exists(kTool)) << "build the tools first"; }
};

TEST_F(ArpProbeRefusals, MoreThanThreeProbesAreRefused) {
  for (const char* count : {"4", "0", "1000"}) {
    std::string out;
    EXPECT_EQ(RunUnprivileged({"-n", count, "lo", "127.0.0.1"}, &out), 2);
    EXPECT_NE(out.find("Bad value for option -n, valid range is from 1 to 3.\r\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find(kSummary), std::string::npos) << out;
  }
}

TEST_F(ArpProbeRefusals, AnAddressNotOnTheInterfaceIsRefused) {
  std::string out;
  EXPECT_EQ(RunUnprivileged({"lo", "127.0.0.9"}, &out), 2);
  EXPECT_NE(out.find("ARPPROBE: 127.0.0.9 is not an address of lo; only its own addresses are "
                     "probed.\r\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find(kSummary), std::string::npos) << out;
}

TEST_F(ArpProbeRefusals, AnInterfaceThatIsNotThereIsRefused) {
  std::string out;
  EXPECT_EQ(RunUnprivileged({"nosuch0", "127.0.0.1"}, &out), 2);
  EXPECT_NE(out.find("ARPPROBE: there is no interface nosuch0.\r\n"), std::string::npos) << out;
}

TEST_F(ArpProbeRefusals, WithoutItsCapabilityItSaysSoAndProbesNothing) {
  std::string out;
  EXPECT_EQ(RunUnprivileged({"lo", "127.0.0.1"}, &out), 2);
  EXPECT_NE(out.find("ARPPROBE: no packet socket allowed (the tool needs cap_net_raw).\r\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find(kSummary), std::string::npos) << out;
}

// Root only: a link between two namespaces of the test's own, the far end holding `farAddress`.
class ArpProbeLink : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CanMakeNamespaces()) GTEST_SKIP() << "needs root and the ip tool";
    ASSERT_TRUE(std::filesystem::exists(kTool)) << "build the tools first";
    ASSERT_TRUE(near.ok() && far.ok());
    ASSERT_TRUE(
        near.Ip({"link", "add", "p0", "type", "veth", "peer", "name", "p1", "netns", far.name()}) &&
        far.Ip({"link", "set", "p1", "address", kFarMac}) &&
        near.Ip({"addr", "add", "10.213.30.2/24", "dev", "p0"}) &&
        near.Ip({"link", "set", "p0", "up"}) && far.Ip({"link", "set", "p1", "up"}));
  }
  std::string Probe(std::vector<std::string> args, int* status) {
    std::vector<std::string> argv = {kTool};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    *status = near.Exec(argv, &out);
    return out;
  }
  static constexpr const char* kFarMac = "02:13:30:00:00:66";
  NetNamespace near{"pltn-an"};
  NetNamespace far{"pltn-af"};
};

TEST_F(ArpProbeLink, AnotherDeviceHoldingTheAddressAnswers) {
  ASSERT_TRUE(far.Ip({"addr", "add", "10.213.30.2/24", "dev", "p1"}));
  int status = 0;
  const std::string out = Probe({"-n", "2", "-w", "600", "p0", "10.213.30.2"}, &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("Reply from 10.213.30.2 at 02-13-30-00-00-66: another device uses this "
                     "address.\r\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Probes: Sent = 2, Conflicts = 1\r\n"), std::string::npos) << out;
}

TEST_F(ArpProbeLink, NoOtherHolderAndTheProbesTeachNobodyOurAddress) {
  ASSERT_TRUE(far.Ip({"addr", "add", "10.213.30.3/24", "dev", "p1"}));
  int status = 0;
  const std::string out = Probe({"-w", "600", "p0", "10.213.30.2"}, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Probes: Sent = 3, Conflicts = 0\r\n"), std::string::npos) << out;
  // Sent from 0.0.0.0: the far side's neighbour table learned no address of ours.
  std::string neighbours;
  far.Exec({"ip", "-4", "neigh", "show", "dev", "p1"}, &neighbours);
  EXPECT_EQ(neighbours.find("10.213.30.2"), std::string::npos) << neighbours;
}

TEST_F(ArpProbeLink, OtherSendersOnTheLinkAreHeard) {
  ASSERT_TRUE(far.Ip({"addr", "add", "192.168.213.7/24", "dev", "p1"}));
  int status = 0;
  std::string out;
  // The far device asks for an address while the probe listens: its request is heard.
  const std::vector<std::string> argv = {kTool, "-w", "1500", "p0", "10.213.30.2"};
  std::thread probe([&] { status = near.Exec(argv, &out); });
  usleep(300 * 1000);
  far.Exec({"ping", "-c", "1", "-W", "1", "192.168.213.9"});
  probe.join();
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Heard 192.168.213.7 at 02-13-30-00-00-66.\r\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace pelliton
