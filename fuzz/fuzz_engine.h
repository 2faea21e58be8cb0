// A ProbeEngine for the fuzz targets that drive engine operations: the Linux platform's
// services, except that no console tool is ever started (its output is scripted from the fuzz
// input) and report pieces are collected instead of shown.
#pragma once

#include <memory>

#include "platform/linux/linux_platform.h"
#include "support/recording_target.h"
#include "support/scripted_runner.h"
#include "worker/probe_engine.h"

namespace pelliton::fuzz {

class FuzzEngine {
 public:
  FuzzEngine();
  ~FuzzEngine();
  ProbeEngine& engine() { return *engine_; }

  testing::ScriptedRunner runner;
  testing::RecordingTarget target;  // text pieces and completions, no result events

 private:
  std::unique_ptr<LinuxPlatform> linux_;
  std::unique_ptr<Platform> platform_;
  std::unique_ptr<ProbeEngine> engine_;
};

// One engine per process, built on first use and kept: it holds a 1 MiB capture buffer.
FuzzEngine& SharedEngine();

}  // namespace pelliton::fuzz
