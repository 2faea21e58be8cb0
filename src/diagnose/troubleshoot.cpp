// Placeholder until this command is built: it names its window and completes.
#include "worker/probe_engine.h"

namespace pelliton {

void ProbeEngine::RunTroubleshoot(WorkerCommand, const std::string&, MessageTarget* window) {
  targetWindow = window;
  PostDone(window);
}

}  // namespace pelliton
