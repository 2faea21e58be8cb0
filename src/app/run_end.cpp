#include "app/run_end.h"

#include <cerrno>
#include <cstdlib>

#include "platform/linux/child_processes.h"

namespace pelliton {

void EndRunNow(int status) {
  EndChildProcesses();
  std::fflush(stderr);
  std::_Exit(status);
}

void EndIfOutputClosed(std::FILE* out) {
  // SIGPIPE is ignored, so a reader that went away shows as EPIPE here.
  if (std::ferror(out) != 0 && errno == EPIPE) EndRunNow(kExitOutputClosed);
}

}  // namespace pelliton
