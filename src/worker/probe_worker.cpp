#include "worker/probe_worker.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <utility>

#include "diagnose/troubleshooter.h"
#include "netinfo/network_info.h"
#include "speed/speed_tests.h"

namespace pelliton {

ProbeWorker::ProbeWorker(Platform& platform, CommandRunner runner)
    : ProbeWorker(platform, RunOptions{}, std::move(runner)) {}

ProbeWorker::ProbeWorker(Platform& platform, RunOptions options, CommandRunner runner)
    : stopEvent_(/*manualReset=*/true, false),
      commandEvent_(/*manualReset=*/false, false),
      engine_(platform, options),
      runner_(std::move(runner)) {
  std::atomic<bool> started{false};
  workerThread_ = std::thread([this, &started] {
    workerThreadId_ = static_cast<uint32_t>(::syscall(SYS_gettid));
    started.store(true, std::memory_order_release);
    started.notify_one();
    WorkerLoop();
  });
  // The id is written by the thread start; wait for it so that it is set once we return.
  started.wait(false, std::memory_order_acquire);
}

ProbeWorker::~ProbeWorker() {
  stopEvent_.Set();
  if (workerThread_.joinable()) workerThread_.join();
}

void ProbeWorker::Submit(WorkerRequest request) {
  {
    std::lock_guard lock(pendingMutex_);
    pending_ = std::move(request);
  }
  commandEvent_.Set();
}

void ProbeWorker::RunEngineCommand(ProbeEngine& engine, const WorkerRequest& request) {
  switch (request.command) {
    case CMD_TROUBLESHOOT:
      engine.Diagnosis().RunTroubleshoot(request.command, request.host, request.window);
      break;
    case CMD_UPLOAD_TEST:
      engine.Speed().RunUploadTest(request.command, request.host, request.window);
      break;
    case CMD_DOWNLOAD_TEST:
      engine.Speed().RunDownloadTest(request.command, request.host, request.window);
      break;
    case CMD_SPEED_TEST:
      engine.Speed().RunSpeedTest(request.command, request.host, request.window);
      break;
    case CMD_SHOW_CONFIG:
      engine.Network().RunShowConfig(request.command, request.host, request.window);
      break;
    default:
      // A code that names no operation runs nothing and posts nothing.
      break;
  }
}

void ProbeWorker::Run(const WorkerRequest& request) {
  if (runner_) {
    runner_(engine_, request);
  } else {
    RunEngineCommand(engine_, request);
  }
}

std::optional<WorkerRequest> ProbeWorker::TakePending() {
  std::lock_guard lock(pendingMutex_);
  return std::exchange(pending_, std::nullopt);
}

unsigned ProbeWorker::WorkerLoop() {
  for (;;) {
    int which = WaitForEither(stopEvent_, commandEvent_);
    if (which == 0) return 0;
    if (which != 1) continue;
    // The running command works on its own copy; a request made meanwhile waits in the queue.
    if (std::optional<WorkerRequest> request = TakePending()) Run(*request);
  }
}

}  // namespace pelliton
