#include "worker/probe_engine.h"

#include <unistd.h>

#include <cstring>

namespace pelliton {

ProbeEngine::ProbeEngine(Platform& p) : captureBuffer(CAPTURE_BUFFER_SIZE, '\0'), platform(p) {
  std::memset(textBuffer, 0, sizeof textBuffer);
  std::memset(downloadSite, 0, sizeof downloadSite);
  std::memset(uploadSite, 0, sizeof uploadSite);
}

ProbeEngine::~ProbeEngine() {
  // The runner leaves its last pipe ends open between runs; they end with the engine.
  for (int fd : {childStdinRead, childStdinWriteDup, childStdoutReadDup}) {
    if (fd >= 0) ::close(fd);
  }
}

}  // namespace pelliton
