// The loopback interface. Tests that talk to servers on 127.0.0.1 need a working loopback, which a
// network namespace without one (unshare -n run as an ordinary user: lo is down) does not have.
// They check it once per program and skip with a message instead of failing.
#pragma once

namespace pelliton::testing {

// Whether a socket can be bound to 127.0.0.1 and reached there; found out on the first call.
// As root, in a network namespace other than the machine's whose lo is down, it first brings
// lo up.
bool LoopbackAvailable();

// Sets lo up in the calling thread's network namespace (root only); true when it is up.
bool BringLoopbackUp();

#define REQUIRE_LOOPBACK()                                                               \
  do {                                                                                   \
    if (!::pelliton::testing::LoopbackAvailable())                                       \
      GTEST_SKIP() << "needs loopback: no socket can reach 127.0.0.1 in this namespace"; \
  } while (0)

}  // namespace pelliton::testing
