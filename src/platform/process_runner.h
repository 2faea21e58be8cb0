// Child processes with joined output, in place of the platform's pipes and process creation.
// The console runner drives these steps one by one, so that each keeps its own error text.
// Several children may run at once; each call concerns only the child or ends it is given.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace pelliton {

struct Settings;

// A started child, from its start until it has been reaped.
struct ChildProcess {
  pid_t pid = -1;                                  // -1: none (never started, or reaped)
  std::chrono::steady_clock::time_point deadline;  // when the tool time limit runs out
};

// How a reaped child ended.
struct ChildStatus {
  int exitCode = -1;    // its exit status when it exited; -1 when a signal ended it
  int signal = 0;       // the signal that ended it; 0 when it exited
  bool killed = false;  // we sent its group SIGKILL (time limit, unread output, a dropped run)
};

enum class StartResult {
  kStarted,
  kNotFound,  // one of our own console tools is not in the tool directory (ToolDir)
  kFailed,    // anything else: not executable, not on PATH, the spawn itself failed
};

enum class ChildReadResult {
  kData,      // *got > 0 bytes were read
  kEnd,       // every write end is closed: the output has ended
  kTimedOut,  // the child's deadline passed before anything more arrived
  kFailed,    // the read itself failed
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;

  // One anonymous pipe. Both ends are close-on-exec: a child receives only the ends that Start
  // maps onto its standard streams, whatever other threads spawn meanwhile.
  virtual bool CreatePipe(int* readEnd, int* writeEnd) = 0;
  // A close-on-exec copy of fd in *copy.
  virtual bool Duplicate(int fd, int* copy) = 0;
  virtual bool Close(int fd) = 0;

  // Splits commandLine into words at blanks and tabs (no shell: quotes, ';' and '$' are plain
  // characters), finds the first word in ResolveToolDir(settings), then on PATH, and starts
  // it with inputFd as its standard input and outputFd as its standard output and error, in a
  // process group of its own. Our own console tools (ping, ipconfig, route, arp) are taken
  // from the tool directory only, never from PATH, where the system's tools of those names
  // live. The deadline is now + settings.toolTimeoutMs, both read now, or now + shorterLimit
  // when that is given and shorter.
  virtual StartResult Start(const char* commandLine, int inputFd, int outputFd,
                            std::optional<std::chrono::milliseconds> shorterLimit,
                            ChildProcess* child) = 0;

  // The folder our own console tools are taken from, as Start finds it now.
  virtual std::string ToolDir() const = 0;

  // Waits for at most size bytes on fd, no later than child's deadline.
  virtual ChildReadResult Read(int fd, const ChildProcess& child, char* buffer, size_t size,
                               size_t* got) = 0;

  // Kills the child's process group now, so that its output ends; Finish still reaps it.
  // Safe while another thread waits in Read on the child's output.
  virtual void Kill(const ChildProcess& child) = 0;

  // Ends the child's life: kills its process group at once when kill is set, otherwise waits
  // for it up to its deadline and kills the group past that; then reaps it, sets pid to -1 and
  // tells how it ended.
  virtual ChildStatus Finish(ChildProcess* child, bool kill) = 0;
};

// posix_spawn; settings are read at each call, never copied.
std::unique_ptr<ProcessRunner> MakeLinuxProcessRunner(const Settings& settings);

}  // namespace pelliton
