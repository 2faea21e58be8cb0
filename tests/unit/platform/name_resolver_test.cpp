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
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/socket_cast.h"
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
  if (::bind(dns, SockaddrOf(&a), sizeof a) != 0) return 13;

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

// A DNS server on 127.0.0.1:53 of a few names, answering by the query's first label: "a" has
// an A record, "v6" an AAAA record, "nx" does not exist, "fail" gets SERVFAIL, "refused"
// REFUSED, "silent" no answer at all.
void ServeStubDns(int fd) {
  for (;;) {
    uint8_t q[512];
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    const ssize_t n = ::recvfrom(fd, q, sizeof q, 0, SockaddrOf(&peer), &peerLength);
    if (n < 17) return;
    size_t at = 12;
    std::string first;
    while (at < static_cast<size_t>(n) && q[at] != 0) {
      if (first.empty()) first.assign(q + at + 1, q + at + 1 + q[at]);
      at += q[at] + 1u;
    }
    at += 1;
    if (at + 4 > static_cast<size_t>(n)) continue;
    const int type = (q[at] << 8) | q[at + 1];
    at += 4;  // the question ends after its type and class
    uint8_t rcode = 0;
    std::string data;  // the one answer's address, if any
    if (first == "silent") continue;
    if (first == "nx") rcode = 3;
    if (first == "fail") rcode = 2;
    if (first == "refused") rcode = 5;
    if (first == "a" && type == 1) data = std::string("\x0a\x01\x02\x03", 4);
    if (first == "v6" && type == 28) data = std::string("\xfd", 1) + std::string(14, '\0') + "\x05";
    std::string reply(q, q + at);
    reply[2] = static_cast<char>(0x81);  // a response, recursion desired
    reply[3] = static_cast<char>(0x80 | rcode);
    reply[6] = 0;
    reply[7] = data.empty() ? 0 : 1;
    reply.replace(8, 4, std::string(4, '\0'));
    if (!data.empty()) {
      reply += std::string("\xc0\x0c", 2);  // the question's name
      reply += {0, static_cast<char>(type), 0, 1, 0, 0, 0, 60, 0, static_cast<char>(data.size())};
      reply += data;
    }
    ::sendto(fd, reply.data(), reply.size(), 0, SockaddrOf(&peer), peerLength);
  }
}

// Binds resolv.conf from dir over the system's in a mount namespace of the child's own, and
// the stub's socket: -1 when that cannot be done.
int StubDnsSocket(const std::string& dir) {
  if (::unshare(CLONE_NEWNS) != 0) return -1;
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return -1;
  const std::string conf = dir + "/resolv.conf";
  if (::mount(conf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) return -1;
  int dns = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(53);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(dns, SockaddrOf(&a), sizeof a) != 0) return -1;
  return dns;
}

struct LookupCase {
  const char* name;
  IpAddress::Family family;
  LookupOutcome outcome;
  std::vector<std::string> addresses;
  int error;
};

// Each case's mismatch on stderr; the exit status counts them.
int LookupOutcomesChild(const std::string& dir) {
  const int dns = StubDnsSocket(dir);
  if (dns < 0) return 100;
  std::thread(ServeStubDns, dns).detach();
  using F = IpAddress::Family;
  using O = LookupOutcome;
  const LookupCase cases[] = {
      {"a.test", F::Ipv4, O::Found, {"10.1.2.3"}, 0},
      {"a.test", F::Ipv6, O::NoSuchName, {}, ENOENT},  // NODATA: no AAAA record
      {"v6.test", F::Ipv4, O::NoSuchName, {}, ENOENT},
      {"v6.test", F::Ipv6, O::Found, {"fd00::5"}, 0},
      {"nx.test", F::Ipv4, O::NoSuchName, {}, ENOENT},  // NXDOMAIN
      {"nx.test", F::Ipv6, O::NoSuchName, {}, ENOENT},
      {"fail.test", F::Ipv4, O::NoAnswer, {}, EAGAIN},     // SERVFAIL
      {"refused.test", F::Ipv4, O::NoAnswer, {}, EAGAIN},  // REFUSED
      {"silent.test", F::Ipv4, O::NoAnswer, {}, ETIMEDOUT},
      {"silent.test", F::Ipv6, O::NoAnswer, {}, ETIMEDOUT},
  };
  Settings settings;
  settings.lookupTimeoutMs = 500;
  auto resolver = MakeLinuxNameResolver(settings);
  int wrong = 0;
  for (const LookupCase& c : cases) {
    const LookupResult got = resolver->Lookup(c.name, c.family);
    std::vector<std::string> addresses;
    for (const IpAddress& a : got.addresses) addresses.push_back(FormatIpAddress(a));
    const int error = got.outcome == LookupOutcome::Found ? 0 : got.error;
    if (got.outcome != c.outcome || addresses != c.addresses || error != c.error) {
      std::fprintf(stderr, "%s (IPv%c): outcome %d, %zu addresses, error %d\n", c.name,
                   c.family == F::Ipv4 ? '4' : '6', static_cast<int>(got.outcome), addresses.size(),
                   error);
      ++wrong;
    }
  }
  return wrong;
}

// What the sequence's advice rests on: a name the server says does not exist, or has no address
// of the family, is told apart from a server that fails, refuses or stays silent.
TEST(LinuxNameResolver, NoSuchNameIsToldApartFromNoAnswer) {
  REQUIRE_PRIVATE_NETWORK();
  if (ThreadCount() > 1) GTEST_SKIP() << "needs a single-threaded process to fork";
  testing::TempDir dir;
  dir.WriteFile("resolv.conf", "nameserver 127.0.0.1\noptions timeout:5 attempts:1\n");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(LookupOutcomesChild(dir.path()));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "cases that came out wrong (listed above)";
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
