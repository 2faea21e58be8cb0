/*
 * Plays a process runner without processes: Start files a run under an invented pid, Read copies
 * out the next part of its text, Kill marks it, and Finish removes it and reports its status. The
 * pid in the caller's ChildProcess links these calls. One mutex guards the runs and their scripts,
 * while the pipe calls work on real descriptors and keep a count of them.
 */
#include "support/scripted_runner.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>

namespace pelliton::testing {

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

StartResult ScriptedRunner::Start(const char* line, int, int,
                                  std::optional<std::chrono::milliseconds>, ChildProcess* child) {
  std::lock_guard lock(mutex_);
  commandLine = line;
  auto script = scripts_.find(line);
  child->pid = nextPid_++;
  // A script for this exact line is copied and serves any number of runs; otherwise the output set
  // by Script is used up by this one.
  if (script != scripts_.end()) {
    running_[child->pid] = Run{script->second};
  } else {
    running_[child->pid] = Run{std::move(next_)};
    next_ = Output();  // later runs print nothing
  }
  mostRunning_ = std::max(mostRunning_, static_cast<int>(running_.size()));
  return StartResult::kStarted;
}

ChildReadResult ScriptedRunner::Read(int, const ChildProcess& child, char* buffer, size_t size,
                                     size_t* got) {
  std::lock_guard lock(mutex_);
  *got = 0;
  auto run = running_.find(child.pid);
  if (run == running_.end()) return ChildReadResult::kFailed;
  Run& r = run->second;
  if (r.killed || r.served >= r.script.text.size()) return ChildReadResult::kEnd;
  // Ten bytes of text with a chunk limit of 4 and a large buffer come out as 4, 4 and 2 bytes,
  // then kEnd.
  const size_t n = std::min({r.script.text.size() - r.served, size, r.script.chunkLimit});
  std::memcpy(buffer, r.script.text.data() + r.served, n);
  r.served += n;
  *got = n;
  return ChildReadResult::kData;
}

void ScriptedRunner::Kill(const ChildProcess& child) {
  std::lock_guard lock(mutex_);
  auto run = running_.find(child.pid);
  if (run != running_.end()) run->second.killed = true;
}

ChildStatus ScriptedRunner::Finish(ChildProcess* child, bool kill) {
  std::lock_guard lock(mutex_);
  ChildStatus status;
  auto run = running_.find(child->pid);
  // Cleared whether or not the run is found, so a second Finish on this child returns a default
  // status.
  child->pid = -1;
  if (run == running_.end()) return status;
  status.killed = kill || run->second.killed;
  if (status.killed) {
    status.signal = SIGKILL;
  } else {
    status.exitCode = run->second.script.exitCode;
  }
  running_.erase(run);
  return status;
}

void ScriptedRunner::Script(std::string text, size_t chunkLimit) {
  std::lock_guard lock(mutex_);
  // A limit of 0 would make Read report data of no length without ever reaching the end, so it
  // becomes 1.
  next_ = Output{std::move(text), chunkLimit == 0 ? 1 : chunkLimit, 0};
  commandLine.clear();
}

void ScriptedRunner::ScriptFor(const std::string& line, std::string text, size_t chunkLimit,
                               int exitCode) {
  std::lock_guard lock(mutex_);
  scripts_[line] = Output{std::move(text), chunkLimit == 0 ? 1 : chunkLimit, exitCode};
}

int ScriptedRunner::MostRunning() {
  std::lock_guard lock(mutex_);
  return mostRunning_;
}

}  // namespace pelliton::testing
