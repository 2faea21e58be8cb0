/*
 * Polls the child without blocking, pausing a millisecond between tries so the deadline is
 * noticed, and after a kill waits for it to be reaped.
 */
#include "support/reap_child.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pelliton::testing {

bool ReapChildBy(pid_t pid, std::chrono::steady_clock::time_point deadline, int* status) {
  while (::waitpid(pid, status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, status, 0);
      return false;
    }
    ::usleep(1000);
  }
  return true;
}

}  // namespace pelliton::testing
