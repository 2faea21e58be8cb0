// Whether a DHCP client process serves an interface of this network namespace.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/dhcp_lease_files.h"
#include "support/net_namespace.h"
#include "support/temp_dir.h"

namespace pelliton {
namespace {

namespace fs = std::filesystem;
using testing::CanMakeNamespaces;
using testing::NetNamespace;
using testing::TempDir;

// --- a /proc of fixtures: namespaces told apart by file identity -------------------------

struct ProcessCase {
  const char* name;
  const char* nsNet;   // "ours", "other" or "" (not readable, as for another user's process)
  const char* netDev;  // the same, for the namespace's own net/dev file
  bool counts;
};

void PrintTo(const ProcessCase& c, std::ostream* os) {
  *os << c.name;
}

// A /proc folder of our own namespace ("thread-self") and the processes a test adds.
class FakeProcTest : public ::testing::Test {
 protected:
  FakeProcTest() {
    for (const char* d : {"proc/thread-self/ns", "proc/thread-self/net", "files"}) {
      fs::create_directories(fs::path(root.path()) / d);
    }
    root.WriteFile("proc/thread-self/ns/net", "");
    root.WriteFile("proc/thread-self/net/dev", "");
    root.WriteFile("files/other-ns", "");
    root.WriteFile("files/other-dev", "");
    where.dhclientDirs = {};
    where.networkdDir = root.path() + "/none";
    where.dhcpcdDirs = {};
    where.procDir = root.path() + "/proc";
  }
  // A process of pid running dhclient for eth1, in the namespaces the case names.
  void AddClient(int pid, const ProcessCase& c) {
    const fs::path dir = fs::path(where.procDir) / std::to_string(pid);
    fs::create_directories(dir / "ns");
    fs::create_directories(dir / "net");
    static constexpr char kCmdline[] = "/sbin/dhclient\0-4\0-v\0eth1";
    root.WriteFile("proc/" + std::to_string(pid) + "/cmdline",
                   std::string(kCmdline, sizeof kCmdline));
    Link(c.nsNet, "proc/thread-self/ns/net", "files/other-ns", dir / "ns" / "net");
    Link(c.netDev, "proc/thread-self/net/dev", "files/other-dev", dir / "net" / "dev");
  }
  // systemd-networkd, with only the ns/net it is told.
  void AddNetworkd(int pid, const char* ns) {
    const std::string dir = "proc/" + std::to_string(pid);
    fs::create_directories(fs::path(root.path()) / dir / "ns");
    static constexpr char kCmdline[] = "/lib/systemd/systemd-networkd";
    root.WriteFile(dir + "/cmdline", std::string(kCmdline, sizeof kCmdline));
    Link(ns, "proc/thread-self/ns/net", "files/other-ns", fs::path(root.path()) / dir / "ns/net");
  }
  void Link(const std::string& which, const char* ours, const char* other, const fs::path& to) {
    if (which.empty()) return;
    fs::create_hard_link(fs::path(root.path()) / (which == "ours" ? ours : other), to);
  }
  TempDir root;
  DhcpFileLocations where;
};

class ClientProcessTest : public FakeProcTest, public ::testing::WithParamInterface<ProcessCase> {};

TEST_P(ClientProcessTest, CountsOnlyClientsOfThisNamespace) {
  AddClient(4242, GetParam());
  EXPECT_EQ(ReadDhcpFiles(where, "eth1", 3).clientRunning, GetParam().counts);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClientProcessTest,
    ::testing::Values(ProcessCase{"SameNamespace", "ours", "ours", true},
                      ProcessCase{"OtherNamespace", "other", "other", false},
                      // ns/net decides where it can be read.
                      ProcessCase{"NamespaceLinkDecides", "other", "ours", false},
                      ProcessCase{"OtherUserSameNamespace", "", "ours", true},
                      ProcessCase{"OtherUserOtherNamespace", "", "other", false},
                      ProcessCase{"NothingToTell", "", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FakeProcTest, OneClientOfThisNamespaceAmongOthersIsEnough) {
  AddClient(100, {"", "other", "other", false});
  AddClient(200, {"", "ours", "ours", true});
  AddClient(300, {"", "other", "other", false});
  EXPECT_TRUE(ReadDhcpFiles(where, "eth1", 3).clientRunning);
  EXPECT_FALSE(ReadDhcpFiles(where, "eth2", 4).clientRunning);
}

// networkd's files are keyed by interface index: another namespace's describe another link.
struct NetworkdCase {
  const char* name;
  const char* networkdIn;  // "ours", "other", "both" or "" (none seen)
  bool filesRead;
};

void PrintTo(const NetworkdCase& c, std::ostream* os) {
  *os << c.name;
}

class NetworkdNamespaceTest : public FakeProcTest,
                              public ::testing::WithParamInterface<NetworkdCase> {};

TEST_P(NetworkdNamespaceTest, FilesOfANetworkdElsewhereAreNotOurs) {
  fs::create_directories(fs::path(where.networkdDir) / "links");
  fs::create_directories(fs::path(where.networkdDir) / "leases");
  root.WriteFile("none/links/7", "DNS=10.7.0.53\n");
  root.WriteFile("none/leases/7", "ADDRESS=10.7.0.2\nSERVER_ADDRESS=10.7.0.1\n");
  const std::string in = GetParam().networkdIn;
  if (in == "ours" || in == "both") AddNetworkd(500, "ours");
  if (in == "other" || in == "both") AddNetworkd(501, "other");
  DhcpFileFacts facts = ReadDhcpFiles(where, "eth1", 7);
  EXPECT_EQ(facts.lease.found, GetParam().filesRead);
  EXPECT_EQ(facts.networkdDns.size(), GetParam().filesRead ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, NetworkdNamespaceTest,
                         ::testing::Values(NetworkdCase{"OursRuns", "ours", true},
                                           NetworkdCase{"OnlyElsewhere", "other", false},
                                           NetworkdCase{"HereAndElsewhere", "both", true},
                                           NetworkdCase{"NoneSeen", "", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the real /proc ----------------------------------------------------------------------

// A process that looks like "dhclient <word>" (sleep under that name), run through argv until
// the test ends.
class FakeClient {
 public:
  FakeClient(std::vector<std::string> argv, const std::string& word) {
    pid_ = ::fork();
    if (pid_ == 0) {
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    // Started once its command line is the client's (after "ip netns exec" has run it).
    for (int i = 0; i < 200 && pid_ > 0; ++i) {
      std::ifstream in("/proc/" + std::to_string(pid_) + "/cmdline", std::ios::binary);
      std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (cmdline.find("dhclient" + std::string(1, '\0') + word) != std::string::npos) {
        started_ = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~FakeClient() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  FakeClient(const FakeClient&) = delete;
  FakeClient& operator=(const FakeClient&) = delete;
  bool started() const { return started_; }

 private:
  pid_t pid_ = -1;
  bool started_ = false;
};

TEST(ClientProcessNamespace, ClientOfAnotherNamespaceDoesNotServeOurs) {
  if (!CanMakeNamespaces()) GTEST_SKIP() << "needs root and the ip tool";
  NetNamespace ns("pltn-dhc");
  ASSERT_TRUE(ns.ok());
  TempDir bin;
  fs::create_symlink("/bin/sleep", fs::path(bin.path()) / "dhclient");
  const std::string client = bin.path() + "/dhclient";
  // The "interface" is sleep's time: unique to this run, and it keeps the process alive.
  const std::string word = "3600." + std::to_string(::getpid());
  DhcpFileLocations where;
  where.dhclientDirs = {};
  where.networkdDir = bin.path() + "/none";
  where.dhcpcdDirs = {};

  {
    FakeClient elsewhere({"ip", "netns", "exec", ns.name(), client, word}, word);
    ASSERT_TRUE(elsewhere.started());
    EXPECT_FALSE(ReadDhcpFiles(where, word, 2).clientRunning);
    // A thread that has entered that namespace sees the client as its own.
    bool inside = false;
    ns.RunInside([&] { inside = ReadDhcpFiles(where, word, 2).clientRunning; });
    EXPECT_TRUE(inside);
  }
  FakeClient here({client, word}, word);
  ASSERT_TRUE(here.started());
  EXPECT_TRUE(ReadDhcpFiles(where, word, 2).clientRunning);
}

}  // namespace
}  // namespace pelliton
