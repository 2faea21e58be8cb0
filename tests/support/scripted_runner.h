// A process runner whose children are scripted: their pipes are real (the engine closes what
// it holds), the children are not. Start starts nothing and Read hands out the output scripted
// for it in pieces of a chosen size, then the end. For the fuzz targets, which
// run the console runner's reading and parsing on any output without a process per input, and
// for tests of runs that overlap. Reads may come from the runs' reader threads.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/process_runner.h"

namespace pelliton::testing {

class ScriptedRunner final : public ProcessRunner {
 public:
  bool CreatePipe(int* readEnd, int* writeEnd) override;
  bool Duplicate(int fd, int* copy) override;
  bool Close(int fd) override;
  StartResult Start(const char* commandLine, int inputFd, int outputFd,
                    std::optional<std::chrono::milliseconds> shorterLimit,
                    ChildProcess* child) override;
  std::string ToolDir() const override { return "/scripted-tools"; }
  ChildReadResult Read(int fd, const ChildProcess& child, char* buffer, size_t size,
                       size_t* got) override;
  void Kill(const ChildProcess& child) override;
  ChildStatus Finish(ChildProcess* child, bool kill) override;

  // Sets the next run's output, read in pieces of at most chunkLimit bytes (0: 1), and forgets
  // the last command line. Runs with no script of their own print nothing.
  void Script(std::string text, size_t chunkLimit);
  // The output and exit status of every later run of exactly this command line.
  void ScriptFor(const std::string& commandLine, std::string text, size_t chunkLimit, int exitCode);

  // The most runs that were started and not yet finished at one time.
  int MostRunning();

  std::string commandLine;  // what the last Start was asked to run
  int openFds = 0;          // pipe ends created and not yet closed

 private:
  struct Output {
    std::string text;
    size_t chunkLimit = 1;
    int exitCode = 0;
  };
  struct Run {
    Output script;
    size_t served = 0;
    bool killed = false;
  };

  std::mutex mutex_;
  Output next_;
  std::map<std::string, Output> scripts_;
  std::map<pid_t, Run> running_;  // by the made-up pid Start gave the child
  pid_t nextPid_ = 1 << 30;       // past any real pid, should one reach the system
  int mostRunning_ = 0;
};

}  // namespace pelliton::testing
