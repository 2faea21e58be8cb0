/*
 * Checks that WaitForEither returns 0 or 1 for whichever event of the pair is signalled, favours
 * the first, and resets an auto-reset event only when it reports that one.
 */
#include "platform/event.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace pelliton {
namespace {

TEST(Event, WaitPrefersTheFirstOfThePair) {
  Event stop(true, false), command(false, false);
  command.Set();
  stop.Set();
  EXPECT_EQ(WaitForEither(stop, command), 0);
  // The manual-reset event stays signalled; the auto-reset one was not consumed.
  EXPECT_TRUE(stop.IsSet());
  EXPECT_TRUE(command.IsSet());
}

TEST(Event, AutoResetIsConsumedByTheWaitThatReportsIt) {
  Event stop(true, false), command(false, false);
  command.Set();
  EXPECT_EQ(WaitForEither(stop, command), 1);
  EXPECT_FALSE(command.IsSet());
}

// The setter's 50 ms delay lets the wait begin before command is set.
TEST(Event, WaitBlocksUntilASignalFromAnotherThread) {
  Event stop(true, false), command(false, false);
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    command.Set();
  });
  EXPECT_EQ(WaitForEither(stop, command), 1);
  setter.join();
}

}  // namespace
}  // namespace pelliton
