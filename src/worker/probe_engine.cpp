#include "worker/probe_engine.h"

namespace pelliton {

ProbeEngine::ProbeEngine(Platform& platform, RunOptions options)
    : context_(platform, options),
      network_(context_),
      troubleshooter_(context_, network_),
      speed_(context_) {}

ProbeEngine::~ProbeEngine() = default;

void ProbeEngine::RunTroubleshoot(WorkerCommand command, const std::string& host,
                                  MessageTarget* window) {
  troubleshooter_.RunTroubleshoot(command, host, window);
}

void ProbeEngine::RunShowConfig(WorkerCommand command, const std::string& host,
                                MessageTarget* window) {
  network_.RunShowConfig(command, host, window);
}

void ProbeEngine::RunDownloadTest(WorkerCommand command, const std::string& host,
                                  MessageTarget* window) {
  speed_.RunDownloadTest(command, host, window);
}

void ProbeEngine::RunUploadTest(WorkerCommand command, const std::string& host,
                                MessageTarget* window) {
  speed_.RunUploadTest(command, host, window);
}

}  // namespace pelliton
