// The worker thread, its two events, the one-deep queue of pending commands and the engine.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/report_channel.h"
#include "core/run_context.h"
#include "core/worker_command.h"
#include "platform/event.h"
#include "platform/platform.h"
#include "worker/probe_engine.h"

namespace pelliton {

// One command as it travels from the dialog to the engine: its code, its host text (the worker's
// own copy) and the window that receives its reports.
struct WorkerRequest {
  WorkerCommand command = CMD_TROUBLESHOOT;
  std::string host;
  MessageTarget* window = nullptr;
};

class ProbeWorker {
 public:
  // Runs one taken command. The default runs the engine operation that the code names and
  // ignores any other code; tests may pass their own to watch the loop alone.
  using CommandRunner = std::function<void(ProbeEngine&, const WorkerRequest&)>;

  // Constructs the engine and starts the worker thread at once.
  explicit ProbeWorker(Platform& platform, CommandRunner runner = {});
  ProbeWorker(Platform& platform, RunOptions options, CommandRunner runner = {});
  // Signals stop and joins: a running command finishes first; a pending one never runs.
  virtual ~ProbeWorker();
  ProbeWorker(const ProbeWorker&) = delete;
  ProbeWorker& operator=(const ProbeWorker&) = delete;

  // Queues the request (host copied) and wakes the worker; returns at once. The queue is one
  // deep: requests made while a command runs collapse, and the last one runs once it has ended.
  void Submit(WorkerRequest request);

  // The command table: the subsystem operation that a request's code names, as WorkerLoop runs it.
  static void RunEngineCommand(ProbeEngine& engine, const WorkerRequest& request);

 private:
  unsigned WorkerLoop();
  std::optional<WorkerRequest> TakePending();
  // The test's runner when one was given, else the command table.
  void Run(const WorkerRequest& request);

  uint32_t workerThreadId_ = 0;           // the worker thread's kernel id, written by the thread
  std::thread workerThread_;              // joined by the destructor
  Event stopEvent_;                       // manual reset: signalled, the thread ends
  Event commandEvent_;                    // auto reset: signalled, a command is pending
  ProbeEngine engine_;                    // every command runs on it
  std::optional<WorkerRequest> pending_;  // the one-deep queue: the request still to run
  std::mutex pendingMutex_;               // Submit and TakePending exclude each other
  CommandRunner runner_;                  // a test's own runner; empty: the command table
};

}  // namespace pelliton
