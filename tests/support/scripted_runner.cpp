/*
 * Plays a child process from memory: Script loads the output, Start notes the command line, and
 * Read deals the output out until served_ reaches its end. Descriptor calls are real, and openFds
 * changes only when they succeed.
 */
#include "support/scripted_runner.h"

#include <fcntl.h>
#include <unistd.h>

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

StartResult ScriptedRunner::Start(const char* line, int, int, ChildProcess* child) {
  commandLine = line;
  child->pid = -1;  // nothing to reap
  return StartResult::kStarted;
}

ChildReadResult ScriptedRunner::Read(int, const ChildProcess&, char* buffer, size_t size,
                                     size_t* got) {
  *got = 0;
  if (served_ >= output_.size()) return ChildReadResult::kEnd;
  size_t n = output_.size() - served_;
  if (n > size) n = size;
  // Ten bytes with a chunk limit of 4 and a buffer of 8 arrive as 4, 4 and 2, then the end.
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
  // A limit of 0 would never advance served_, so Read would never reach the end.
  chunkLimit_ = chunkLimit == 0 ? 1 : chunkLimit;
  served_ = 0;
  commandLine.clear();
}

}  // namespace pelliton::testing
