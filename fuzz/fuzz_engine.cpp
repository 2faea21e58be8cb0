#include "fuzz_engine.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace pelliton::fuzz {

bool ScriptedRunner::CreatePipe(int* readEnd, int* writeEnd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  *readEnd = fds[0];
  *writeEnd = fds[1];
  openFds += 2;
  return true;
}

bool ScriptedRunner::Duplicate(int fd, int* copy) {
  *copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (*copy < 0) return false;
  ++openFds;
  return true;
}

bool ScriptedRunner::Close(int fd) {
  if (::close(fd) != 0) return false;
  --openFds;
  return true;
}

bool ScriptedRunner::Start(const char* line, int, int, ChildProcess* child) {
  commandLine = line;
  child->pid = -1;  // nothing to reap
  return true;
}

ChildReadResult ScriptedRunner::Read(int, const ChildProcess&, char* buffer, size_t size,
                                     size_t* got) {
  *got = 0;
  if (served_ >= output_.size()) return ChildReadResult::kEnd;
  size_t n = output_.size() - served_;
  if (n > size) n = size;
  if (n > chunkLimit_) n = chunkLimit_;
  std::memcpy(buffer, output_.data() + served_, n);
  served_ += n;
  *got = n;
  return ChildReadResult::kData;
}

void ScriptedRunner::Finish(ChildProcess* child, bool) {
  child->pid = -1;
}

void ScriptedRunner::Script(std::string text, size_t chunkLimit) {
  output_ = std::move(text);
  chunkLimit_ = chunkLimit == 0 ? 1 : chunkLimit;
  served_ = 0;
  commandLine.clear();
}

bool CollectingTarget::Post(uint32_t message, uintptr_t, intptr_t lParam) {
  if (message == WM_PROBE_TEXT) {
    pieces.emplace_back(reinterpret_cast<const char*>(lParam));
    FreeProbeText(lParam);
  }
  return true;
}

FuzzEngine::FuzzEngine() : linux_(MakeLinuxPlatform(DefaultSettings())) {
  Platform& real = linux_->platform();
  platform_.reset(new Platform{real.settings, real.adapters, runner, real.resolver, real.proxy,
                               real.http, real.urlOpener, real.clock, real.random, real.connector});
  engine_ = std::make_unique<ProbeEngine>(*platform_);
  engine_->targetWindow = &target;
}

FuzzEngine::~FuzzEngine() = default;

FuzzEngine& SharedEngine() {
  static FuzzEngine* engine = new FuzzEngine;
  return *engine;
}

}  // namespace pelliton::fuzz
