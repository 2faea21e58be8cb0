#include "platform/name_resolver.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/settings.h"
#include "support/private_network.h"
#include "support/temp_dir.h"

namespace pelliton {
namespace {

TEST(LinuxNameResolver, HostsFileAndNumericNames) {
  Settings settings;
  auto resolver = MakeLinuxNameResolver(settings);
  std::vector<Ipv4Address> found;
  int error = 0;
  ASSERT_TRUE(resolver->ResolveIpv4("localhost", &found, &error));
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found[0], (Ipv4Address{127, 0, 0, 1}));
  ASSERT_TRUE(resolver->ResolveIpv4("127.0.0.5", &found, &error));
  EXPECT_EQ(found, (std::vector<Ipv4Address>{{127, 0, 0, 5}}));
}

TEST(LinuxNameResolver, UnknownNameFails) {
  REQUIRE_PRIVATE_NETWORK();  // a DNS query cannot leave this namespace
  Settings settings;
  settings.lookupTimeoutMs = 2000;
  auto resolver = MakeLinuxNameResolver(settings);
  std::vector<Ipv4Address> found;
  int error = 0;
  EXPECT_FALSE(resolver->ResolveIpv4("nowhere.invalid", &found, &error));
  EXPECT_NE(error, 0);
  EXPECT_FALSE(resolver->ResolveIpv4(std::string("local\0host", 10), &found, &error));
  EXPECT_EQ(error, ENOENT);
}

int ThreadCount() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
  }
  return n;
}

// In a child with its own mount namespace, resolv.conf names a DNS server on loopback that
// takes the query and never answers: the lookup must give up at its own limit.
int SilentDnsChild(const std::string& dir) {
  if (::unshare(CLONE_NEWNS) != 0) return 10;
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 11;
  const std::string conf = dir + "/resolv.conf";
  if (::mount(conf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) return 12;
  int dns = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(53);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(dns, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 13;

  Settings settings;
  settings.lookupTimeoutMs = 300;
  auto resolver = MakeLinuxNameResolver(settings);
  std::vector<Ipv4Address> found;
  int error = 0;
  if (resolver->ResolveIpv4("slow.test", &found, &error)) return 14;
  if (error != ETIMEDOUT) return 15;
  char query[512];
  if (::recv(dns, query, sizeof query, MSG_DONTWAIT) <= 0) return 16;  // it did ask
  return 0;
}

TEST(LinuxNameResolver, SilentDnsServerEndsAtTheLookupLimit) {
  REQUIRE_PRIVATE_NETWORK();
  if (ThreadCount() > 1) GTEST_SKIP() << "needs a single-threaded process to fork";
  testing::TempDir dir;
  dir.WriteFile("resolv.conf", "nameserver 127.0.0.1\noptions timeout:10 attempts:3\n");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(SilentDnsChild(dir.path()));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace pelliton
