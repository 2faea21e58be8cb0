#include "worker/probe_engine.h"

namespace pelliton {

ProbeEngine::ProbeEngine(Platform& platform, RunOptions options)
    : context_(platform, options),
      network_(context_),
      troubleshooter_(context_, network_),
      speed_(context_, &network_) {}

ProbeEngine::~ProbeEngine() = default;

}  // namespace pelliton
