// What the engine knows of the local network and how it asks: the console tools it runs (their
// last output and which of them was missing), the adapter table, the ping probes and the
// configuration report. The troubleshooter and the speed tests read it; it reads neither.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/adapter_record.h"
#include "core/result_event.h"
#include "core/run_context.h"
#include "core/worker_command.h"
#include "netinfo/tool_run.h"

namespace pelliton {

// The room of the adapter dump's text: a block that does not fit whole is left out.
inline constexpr size_t kDumpTextSize = 4096;

class NetworkInfo {
 public:
  explicit NetworkInfo(RunContext& context);
  NetworkInfo(const NetworkInfo&) = delete;
  NetworkInfo& operator=(const NetworkInfo&) = delete;

  // A new command begins: the adapter dump starts from an empty text again.
  void BeginCommand();

  // --- console tools (console_runner.cpp) ---
  // Runs one tool to its end: 1 with its output kept (Output), 0 when it could not start.
  // Either way MissingTool and MissingToolDir say which of our own tools was missing from where.
  int32_t RunConsoleCommand(const char* commandLine);
  // The same for a run started earlier: collects it and keeps what it came to as above.
  int32_t TakeConsoleRun(ToolRun&& run);
  // The last output kept, NUL-terminated; empty until a tool ran.
  const char* Output() const { return output_.c_str(); }
  // Forgets the last output, so that a summary nothing ran for is not weighed.
  void ForgetOutput() { output_.clear(); }
  // The console tool the last run could not find, and the folder it was looked for in; both
  // empty when it was found, or failed for another reason.
  const std::string& MissingTool() const { return missingTool_; }
  const std::string& MissingToolDir() const { return missingToolDir_; }
  // "the console tool NAME was not found in DIR" for MissingTool (shown as outside text).
  std::string MissingToolText() const;

  // --- adapters (adapter_table.cpp) ---
  // Reads the adapters from the platform (ReadAdapterTable); false, with the table empty, when
  // there are more than five.
  bool ReadAdapters();
  // Takes adapters read elsewhere; false (nothing taken) for more than five.
  bool SetAdapters(std::vector<AdapterRecord> records);
  int32_t AdapterCount() const { return static_cast<int32_t>(adapters_.size()); }
  // Slot 0 .. AdapterCount() - 1.
  const AdapterRecord& Adapter(int32_t slot) const { return adapters_[slot]; }

  // --- ping probes (ping_probes.cpp) ---
  int32_t PingHost(const char* host);
  // PingHost in two halves, so that several pings can run at once: StartPing reports the
  // probe (verbose) and starts the ping of host, its output read by reader (kOwnThread for
  // pings that overlap); PingAnswered collects that run and judges its loss summary as
  // PingHost does, keeping nothing of it (0 when it never ran).
  ToolRun StartPing(const char* host, OutputReader reader);
  static int32_t PingAnswered(ToolRun&& run);
  // found (may be null) receives what a probe looked at: the gateway, the second hop.
  int32_t PingDefaultGateway(Findings* found = nullptr);
  int32_t ProbeSecondHop(Findings* found = nullptr);

  // --- configuration report (config_report.cpp) ---
  void RunShowConfig(WorkerCommand command, const std::string& host, MessageTarget* window);
  // The compact dump of every adapter, reported block by block in verbose mode. Each dump
  // counts; the blocks go after those of earlier dumps of the same command.
  int32_t DumpAdapters();
  // What the dumps of this command wrote so far.
  const char* DumpText() const { return dumpText_; }
  int32_t DumpCount() const { return statsCounter_; }

 private:
  RunContext& context_;
  std::string output_;  // at most kCaptureBufferSize - 1 bytes (ToolResult::output)
  std::string missingTool_;
  std::string missingToolDir_;
  std::vector<AdapterRecord> adapters_;  // at most kAdapterTableSlots
  int32_t statsCounter_ = 0;             // adapter dumps since start
  char dumpText_[kDumpTextSize] = {};
};

}  // namespace pelliton
