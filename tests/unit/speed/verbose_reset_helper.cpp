// Every test of this program starts and ends with the process-wide verbose flag clear, whether
// or not it uses the engine fixture.
#include <gtest/gtest.h>

#include "worker/verbose.h"

namespace pelliton::testing {
namespace {

class VerboseReset final : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { g_verbose = 0; }
  void OnTestEnd(const ::testing::TestInfo&) override { g_verbose = 0; }
};

// Registered before main() runs the tests; gtest owns the listener from then on.
const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new VerboseReset);
  return true;
}();

}  // namespace
}  // namespace pelliton::testing
