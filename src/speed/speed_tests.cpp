// Placeholder until this command is built: it names its window and completes.
#include "worker/probe_engine.h"

namespace pelliton {

void ProbeEngine::RunDownloadTest(WorkerCommand, const std::string&, MessageTarget* window) {
  targetWindow = window;
  PostDone(window);
}

void ProbeEngine::RunUploadTest(WorkerCommand, const std::string&, MessageTarget* window) {
  targetWindow = window;
  PostDone(window);
}

}  // namespace pelliton
