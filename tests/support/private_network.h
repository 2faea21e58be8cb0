// A network namespace of the test program's own, for tests that need fixed ports such as 80
// and 25 to be theirs and nothing to leave the machine.
#pragma once

namespace pelliton::testing {

// True when this test program runs in a network namespace of its own: it moves there at
// start-up when it runs as root and calls this function anywhere.
bool InPrivateNetwork();

#define REQUIRE_PRIVATE_NETWORK()                                   \
  do {                                                              \
    if (!::pelliton::testing::InPrivateNetwork())                   \
      GTEST_SKIP() << "needs root for a private network namespace"; \
  } while (0)

}  // namespace pelliton::testing
