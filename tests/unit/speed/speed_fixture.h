// A fresh engine over FakePlatform for each speed-test case, with a recording window as its
// target; verbose mode is off in each new engine.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "support/fake_platform.h"
#include "support/recording_target.h"
#include "worker/probe_engine.h"

namespace pelliton::testing {

class SpeedFixture : public ::testing::Test {
 protected:
  ProbeEngine& Engine() {
    if (!engine_) {
      engine_ = std::make_unique<ProbeEngine>(fake.platform());
      engine_->Context().SetTarget(&target);
    }
    return *engine_;
  }

  // An address the engine may write into, as TimedTransfer expects.
  static std::unique_ptr<char[]> Writable(const std::string& text) {
    auto copy = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    return copy;
  }

  FakePlatform fake;
  RecordingTarget target;

 private:
  std::unique_ptr<ProbeEngine> engine_;
};

}  // namespace pelliton::testing
