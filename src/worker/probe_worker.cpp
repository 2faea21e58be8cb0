#include "worker/probe_worker.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace pelliton {

ProbeWorker::ProbeWorker(Platform& platform, CommandRunner runner)
    : ProbeWorker(platform, RunOptions{}, std::move(runner)) {}

ProbeWorker::ProbeWorker(Platform& platform, RunOptions options, CommandRunner runner)
    : stopEvent(/*manualReset=*/true, false),
      commandEvent(/*manualReset=*/false, false),
      engine(platform, options),
      runner_(runner ? std::move(runner) : CommandRunner(&ProbeWorker::RunEngineCommand)) {
  std::atomic<bool> started{false};
  workerThread = std::thread([this, &started] {
    workerThreadId = static_cast<uint32_t>(::syscall(SYS_gettid));
    started.store(true, std::memory_order_release);
    started.notify_one();
    WorkerLoop();
  });
  // The id is written by the thread start; wait for it so that it is set once we return.
  started.wait(false, std::memory_order_acquire);
}

ProbeWorker::~ProbeWorker() {
  stopEvent.Set();
  if (workerThread.joinable()) workerThread.join();
}

void ProbeWorker::Submit(WorkerCommand command, const std::string& host, MessageTarget* window) {
  {
    std::lock_guard lock(pendingMutex);
    pendingCommand = command;
    pendingHost = host;
    pendingWindow = window;
  }
  commandEvent.Set();
}

void ProbeWorker::RunEngineCommand(ProbeEngine& engine, WorkerCommand command,
                                   const std::string& host, MessageTarget* window) {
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
    int which = WaitForEither(stopEvent, commandEvent);
    if (which == 0) return 0;
    if (which != 1) continue;
    WorkerCommand command;
    std::string host;
    MessageTarget* window;
    {
      std::lock_guard lock(pendingMutex);
      command = pendingCommand;
      host = pendingHost;  // the running command's own copy
      window = pendingWindow;
    }
    runner_(engine, command, host, window);
  }
}

}  // namespace pelliton
