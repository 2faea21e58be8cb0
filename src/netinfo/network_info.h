// What the engine knows of the local network and how it asks: the console tools it runs (their
// last output and which of them was missing), the adapter table, the ping probes and the
// configuration report. The troubleshooter and the speed tests read it; it reads neither.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/adapter_record.h"
#include "core/result_event.h"
#include "core/run_context.h"
#include "core/worker_command.h"
#include "netinfo/tool_run.h"

namespace pelliton {

// What a series of echo requests came to, as the ping tool's summary gives it.
struct EchoFigures {
  bool measured = false;  // the series ran and its summary was read
  int sent = 0;
  int received = 0;
  int minimumMs = 0;  // the round trips of the replies; 0 without any
  int averageMs = 0;
};

// The line's loss and round trip: the gateway, and beyond it an address on the Internet. An
// empty host was not measured.
struct LineFigures {
  std::string gateway;
  EchoFigures toGateway;
  std::string beyond;
  EchoFigures toBeyond;
};

// The echo series that measures a line: enough requests to keep the loss share's error small,
// sent at a pace that does not wait for lost ones.
inline constexpr int kLineEchoes = 100;
inline constexpr int kLineEchoGapMs = 2;
// Each request's wait: three idle round trips, at least 300 ms and at most 1 s. The gateway
// answers in a few ms when it answers at all: 300 ms. Beyond it a few requests with the whole
// second measure the idle round trip first, so that a slow line's is seen.
inline constexpr int kLineEchoWaitMs = 1000;
inline constexpr int kLeastEchoWaitMs = 300;
inline constexpr int kGatewayEchoWaitMs = kLeastEchoWaitMs;
inline constexpr int kIdleEchoes = 3;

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

  // --- line quality (ping_probes.cpp) ---
  // The gateway of the first adapter that has one, as PingDefaultGateway finds it; empty when
  // none has.
  std::string DefaultGateway() const;
  // Starts an echo series to host (count requests kLineEchoGapMs apart, each waiting up to
  // waitMs). It reports nothing, so it may be started on another thread while the run goes on.
  ToolRun StartEchoSeries(const std::string& host, int waitMs = kLineEchoWaitMs,
                          int count = kLineEchoes) const;
  // Collects a series; not measured when it never ran or printed no summary.
  static EchoFigures ReadEchoSeries(ToolRun&& run);
  static EchoFigures ParseEchoSummary(const std::string& output);
  // The figures of the last run that measured the line, for the checks that weigh round trips.
  void KeepLineFigures(LineFigures figures) { line_ = std::move(figures); }
  const LineFigures& Line() const { return line_; }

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
  LineFigures line_;
  int32_t statsCounter_ = 0;  // adapter dumps since start
  char dumpText_[kDumpTextSize] = {};
};

}  // namespace pelliton
