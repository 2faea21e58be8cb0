// Child processes with joined output, in place of the platform's pipes and process creation.
// (Contract to be completed by the console runner's author.)
#pragma once

#include <memory>

namespace pelliton {

struct Settings;

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
};

// posix_spawn; tools looked up in ResolveToolDir(settings) first, then PATH.
std::unique_ptr<ProcessRunner> MakeLinuxProcessRunner(const Settings& settings);

}  // namespace pelliton
