#include "fuzz_engine.h"

namespace pelliton::fuzz {

FuzzEngine::FuzzEngine() : linux_(MakeLinuxPlatform(DefaultSettings())) {
  Platform& real = linux_->platform();
  platform_.reset(new Platform{real.settings, real.adapters, runner, real.resolver, real.proxy,
                               real.http, real.urlOpener, real.clock, real.random, real.connector,
                               real.dnsServers, real.tls});
  engine_ = std::make_unique<ProbeEngine>(*platform_);
  engine_->Context().SetTarget(&target);
}

FuzzEngine::~FuzzEngine() = default;

FuzzEngine& SharedEngine() {
  static FuzzEngine* engine = new FuzzEngine;
  return *engine;
}

}  // namespace pelliton::fuzz
