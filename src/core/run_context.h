// What every command of the engine runs with: the platform, the report channel to the front-end
// of the command that runs, the verbose switch and the console-line switch. One per engine,
// handed by reference to each subsystem.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/report_channel.h"
#include "core/result_event.h"
#include "platform/platform.h"

namespace pelliton {

// How a front-end starts the engine.
struct RunOptions {
  // The verbose switch at start; the two troubleshooting keywords switch it later.
  bool verbose = false;
  // The probes' own lines for a console ("connect() 111", "Error in Send HTTP Request"), written
  // beside the report to standard error or output. A front-end on a terminal turns them off, so
  // that only the report reaches its user.
  bool consoleLines = true;
};

class RunContext {
 public:
  explicit RunContext(Platform& platform, RunOptions options = {});
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  Platform& platform() const { return platform_; }

  // The front-end that receives the running command's reports; null drops them.
  void SetTarget(MessageTarget* target) { target_ = target; }
  MessageTarget* Target() const { return target_; }
  // Posts text up to its NUL to the target as a TextPiece.
  void Report(const char* text) const;
  void Report(const std::string& text) const { Report(text.c_str()); }
  // Posts a copy of the event, only when the target wants results.
  void ReportResult(const ResultEvent& event) const;
  // Posts Progress, only when the target wants progress; a negative figure as 0.
  void ReportProgress(int64_t elapsedMillis, int64_t bitsPerSecond) const;
  bool WantsResults() const { return target_ != nullptr && target_->WantsResults(); }
  // Posts the Completion (wParam 0, lParam as given) to window.
  static void PostDone(MessageTarget* window, intptr_t lParam = 0);

  // Read on the worker thread and by the probes it starts; written only between them.
  bool Verbose() const { return verbose_; }
  void SetVerbose(bool on) { verbose_ = on; }

  bool ConsoleLinesOn() const { return consoleLines_.load(); }
  void SetConsoleLines(bool on) { consoleLines_.store(on); }
  // printf-style; writes and flushes stream only while console lines are on. Any thread.
  void ConsoleLine(std::FILE* stream, const char* format, ...) const
      __attribute__((format(printf, 3, 4)));

 private:
  Platform& platform_;
  MessageTarget* target_ = nullptr;
  bool verbose_;
  std::atomic<bool> consoleLines_;
};

}  // namespace pelliton
