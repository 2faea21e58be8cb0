// The object on which every command runs, on the worker thread only: the run context and one
// object per subsystem, each owning its state. The commands go to the subsystem that owns them.
#pragma once

#include <string>

#include "core/report_channel.h"
#include "core/run_context.h"
#include "core/worker_command.h"
#include "diagnose/troubleshooter.h"
#include "netinfo/network_info.h"
#include "platform/platform.h"
#include "speed/speed_tests.h"

namespace pelliton {

class ProbeEngine {
 public:
  explicit ProbeEngine(Platform& platform, RunOptions options = {});
  virtual ~ProbeEngine();
  ProbeEngine(const ProbeEngine&) = delete;
  ProbeEngine& operator=(const ProbeEngine&) = delete;

  // The parts: each command is an operation of the subsystem that owns it.
  RunContext& Context() { return context_; }
  NetworkInfo& Network() { return network_; }
  Troubleshooter& Diagnosis() { return troubleshooter_; }
  SpeedTests& Speed() { return speed_; }

 private:
  RunContext context_;
  NetworkInfo network_;
  Troubleshooter troubleshooter_;
  SpeedTests speed_;
};

}  // namespace pelliton
