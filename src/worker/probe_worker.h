// The worker thread, its two events, the one-deep pending-command slot and the engine.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "core/report_channel.h"
#include "core/run_context.h"
#include "core/worker_command.h"
#include "platform/event.h"
#include "platform/platform.h"
#include "worker/probe_engine.h"

namespace pelliton {

class ProbeWorker {
 public:
  // Runs one taken command. The default runs the engine operation that the code names and
  // ignores any other code; tests may pass their own to watch the loop alone.
  using CommandRunner =
      std::function<void(ProbeEngine&, WorkerCommand, const std::string&, MessageTarget*)>;

  // Constructs the engine and starts the worker thread at once.
  explicit ProbeWorker(Platform& platform, CommandRunner runner = {});
  ProbeWorker(Platform& platform, RunOptions options, CommandRunner runner = {});
  // Signals stop and joins: a running command finishes first; a pending one never runs.
  virtual ~ProbeWorker();
  ProbeWorker(const ProbeWorker&) = delete;
  ProbeWorker& operator=(const ProbeWorker&) = delete;

  // Fills the pending slot (host copied) and wakes the worker; returns at once. Calls made while
  // a command runs collapse: the last values are run once it has ended.
  void Submit(WorkerCommand command, const std::string& host, MessageTarget* window);

  // The engine operation for a code, as WorkerLoop runs it.
  static void RunEngineCommand(ProbeEngine& engine, WorkerCommand command, const std::string& host,
                               MessageTarget* window);

 private:
  unsigned WorkerLoop();

  uint32_t workerThreadId_ = 0;             // the worker thread's kernel id, written by the thread
  std::thread workerThread_;                // joined by the destructor
  Event stopEvent_;                         // manual reset: signalled, the thread ends
  Event commandEvent_;                      // auto reset: signalled, a command is pending
  ProbeEngine engine_;                      // every command runs on it
  std::string pendingHost_;                 // host text of the pending command
  MessageTarget* pendingWindow_ = nullptr;  // receives the pending command's reports
  WorkerCommand pendingCommand_ = CMD_TROUBLESHOOT;  // code of the pending command
  std::mutex pendingMutex_;  // Submit and the taking of the slot exclude each other
  CommandRunner runner_;     // how a taken command is run
};

}  // namespace pelliton
