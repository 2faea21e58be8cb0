// An engine on the fake platform whose reports a RecordingTarget collects.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_platform.h"
#include "support/recording_target.h"
#include "worker/probe_engine.h"

namespace pelliton::testing {

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { engine.Context().SetTarget(&target); }

  // The text pieces posted so far, in order.
  std::vector<std::string> Pieces() { return target.Pieces(); }

  FakePlatform fake;
  ProbeEngine engine{fake.platform()};
  RecordingTarget target;
};

}  // namespace pelliton::testing
