#include "worker/probe_engine.h"

#include <cstring>

namespace pelliton {

ProbeEngine::ProbeEngine(Platform& p) : captureBuffer(CAPTURE_BUFFER_SIZE, '\0'), platform(p) {
  std::memset(textBuffer, 0, sizeof textBuffer);
  std::memset(downloadSite, 0, sizeof downloadSite);
  std::memset(uploadSite, 0, sizeof uploadSite);
}

ProbeEngine::~ProbeEngine() = default;

}  // namespace pelliton
