// Moves the whole test program into a network namespace of its own before any test runs, and
// brings its loopback interface up. Only the calling thread changes namespace, so this runs
// while the program has no other thread of its own; threads made later inherit it.
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "support/diagnose_support.h"

namespace pelliton::testing {

namespace {

bool g_private = false;

bool BringLoopbackUp() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq ifr{};
  std::snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "lo");
  bool ok = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
  if (ok) {
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_RUNNING);
    ok = ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
  }
  ::close(fd);
  return ok;
}

class PrivateNetwork : public ::testing::Environment {
 public:
  void SetUp() override {
    if (::geteuid() != 0) return;
    if (::unshare(CLONE_NEWNET) != 0) return;
    g_private = BringLoopbackUp();
    // A namespace without a working loopback is no place for these tests: none of them may
    // then fall back to the machine's own network.
    if (!g_private) {
      std::fprintf(stderr, "private network namespace without loopback\n");
      std::abort();
    }
  }
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new PrivateNetwork);

}  // namespace

bool InPrivateNetwork() {
  return g_private;
}

}  // namespace pelliton::testing
