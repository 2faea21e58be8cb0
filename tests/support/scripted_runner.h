// A process runner whose child is scripted: its pipes are real (the engine closes what it
// holds), the child is not. Start starts nothing and Read hands out the scripted output in
// pieces of a chosen size, then the end. For the fuzz targets, which run the console runner's
// reading and parsing on any output without a process per input.
#pragma once

#include <string>

#include "platform/process_runner.h"

namespace pelliton::testing {

class ScriptedRunner final : public ProcessRunner {
 public:
  bool CreatePipe(int* readEnd, int* writeEnd) override;
  bool Duplicate(int fd, int* copy) override;
  bool Close(int fd) override;
  StartResult Start(const char* commandLine, int inputFd, int outputFd,
                    ChildProcess* child) override;
  std::string ToolDir() const override { return "/scripted-tools"; }
  ChildReadResult Read(int fd, const ChildProcess& child, char* buffer, size_t size,
                       size_t* got) override;
  void Finish(ChildProcess* child, bool kill) override;

  // Sets the next run's output, read in pieces of at most chunkLimit bytes (0: 1), and forgets
  // the last command line.
  void Script(std::string text, size_t chunkLimit);

  std::string commandLine;  // what the last Start was asked to run
  int openFds = 0;          // pipe ends created and not yet closed

 private:
  std::string output_;
  size_t chunkLimit_ = 1;
  size_t served_ = 0;
};

}  // namespace pelliton::testing
