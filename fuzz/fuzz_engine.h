// A ProbeEngine for the fuzz targets that drive engine operations: the Linux platform's
// services, except that no console tool is ever started (its output is scripted from the fuzz
// input) and report pieces are collected instead of shown.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/linux/linux_platform.h"
#include "platform/message_target.h"
#include "platform/process_runner.h"
#include "worker/probe_engine.h"

namespace pelliton::fuzz {

// Pipes are real (the engine closes what it holds), the child is not: Start starts nothing and
// Read hands out `output` in pieces of at most `chunkLimit` bytes, then the end.
class ScriptedRunner final : public ProcessRunner {
 public:
  bool CreatePipe(int* readEnd, int* writeEnd) override;
  bool Duplicate(int fd, int* copy) override;
  bool Close(int fd) override;
  bool Start(const char* commandLine, int inputFd, int outputFd, ChildProcess* child) override;
  ChildReadResult Read(int fd, const ChildProcess& child, char* buffer, size_t size,
                       size_t* got) override;
  void Finish(ChildProcess* child, bool kill) override;

  // Sets the next run's output and forgets the last command line.
  void Script(std::string text, size_t chunkLimit);

  std::string commandLine;  // what the last Start was asked to run
  int openFds = 0;          // pipe ends created and not yet closed

 private:
  std::string output_;
  size_t chunkLimit_ = 1;
  size_t served_ = 0;
};

// Keeps every WM_PROBE_TEXT piece as a string and frees its copy.
class CollectingTarget final : public MessageTarget {
 public:
  bool Post(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  std::vector<std::string> pieces;
};

class FuzzEngine {
 public:
  FuzzEngine();
  ~FuzzEngine();
  ProbeEngine& engine() { return *engine_; }

  ScriptedRunner runner;
  CollectingTarget target;

 private:
  std::unique_ptr<LinuxPlatform> linux_;
  std::unique_ptr<Platform> platform_;
  std::unique_ptr<ProbeEngine> engine_;
};

// One engine per process, built on first use and kept: it holds a 1 MiB capture buffer.
FuzzEngine& SharedEngine();

}  // namespace pelliton::fuzz
