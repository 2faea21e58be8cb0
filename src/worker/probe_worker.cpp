#include "worker/probe_worker.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace pelliton {

ProbeWorker::ProbeWorker(Platform& platform, CommandRunner runner)
    : ProbeWorker(platform, RunOptions{}, std::move(runner)) {}

ProbeWorker::ProbeWorker(Platform& platform, RunOptions options, CommandRunner runner)
    : stopEvent_(/*manualReset=*/true, false),
      commandEvent_(/*manualReset=*/false, false),
      engine_(platform, options),
      runner_(runner ? std::move(runner) : CommandRunner(&ProbeWorker::RunEngineCommand)) {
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

void ProbeWorker::Submit(WorkerCommand command, const std::string& host, MessageTarget* window) {
  {
    std::lock_guard lock(pendingMutex_);
    pendingCommand_ = command;
    pendingHost_ = host;
    pendingWindow_ = window;
  }
  commandEvent_.Set();
}

void ProbeWorker::RunEngineCommand(ProbeEngine& engine, WorkerCommand command,
                                   const std::string& host, MessageTarget* window) {
  // The command table: which engine operation each code runs.
  switch (command) {
    case CMD_TROUBLESHOOT:
      engine.RunTroubleshoot(command, host, window);
      break;
    case CMD_UPLOAD_TEST:
      engine.RunUploadTest(command, host, window);
      break;
    case CMD_DOWNLOAD_TEST:
      engine.RunDownloadTest(command, host, window);
      break;
    case CMD_SHOW_CONFIG:
      engine.RunShowConfig(command, host, window);
      break;
    default:
      // A code that names no operation runs nothing and posts nothing.
      break;
  }
}

unsigned ProbeWorker::WorkerLoop() {
  for (;;) {
    int which = WaitForEither(stopEvent_, commandEvent_);
    if (which == 0) return 0;
    if (which != 1) continue;
    WorkerCommand command;
    std::string host;
    MessageTarget* window;
    {
      std::lock_guard lock(pendingMutex_);
      command = pendingCommand_;
      host = pendingHost_;  // the running command's own copy
      window = pendingWindow_;
    }
    runner_(engine_, command, host, window);
  }
}

}  // namespace pelliton
