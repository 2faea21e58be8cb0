// Moves the whole test program into a network namespace of its own before any test runs, and
// brings its loopback interface up. Only the calling thread changes namespace, so this runs
// while the program has no other thread of its own; threads made later inherit it.
#include "support/private_network.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "support/loopback.h"

namespace pelliton::testing {

namespace {

bool g_private = false;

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
