// The object on which every command runs, on the worker thread only. Its fields are the
// engine's state; each operation is defined in the folder of the subsystem that owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "worker/adapter_record.h"
#include "worker/report_channel.h"
#include "worker/result_event.h"
#include "worker/worker_command.h"

namespace pelliton {

struct HttpGetExtras;  // diagnose/http_get_probe.h
struct TestSite;       // speed/test_site.h

class ToolRun;            // netinfo/tool_run.h
enum class OutputReader;  // netinfo/tool_run.h

inline constexpr size_t TEXT_BUFFER_SIZE = 4096;
inline constexpr size_t SITE_TEXT_SIZE = 300;
// The console output kept: up to 1 MiB of text, room for the line that says how much was left
// out, and the terminator.
inline constexpr size_t CAPTURE_TEXT_LIMIT = 1024 * 1024;
inline constexpr size_t CAPTURE_BUFFER_SIZE = CAPTURE_TEXT_LIMIT + 128;
inline constexpr int32_t UPLOAD_FILL_SIZE = 16000;

// What one timed transfer measured.
struct TransferMeasure {
  int64_t bytes = 0;          // counted body bytes (plus the filler header's size)
  int64_t elapsedMicros = 0;  // the span as the speed used it (0 counted as 1); -1: no reading
  // A download that no stream measured because the site (or a proxy) answered this status
  // instead of the body; 0 otherwise.
  int refusedStatus = 0;
};

// What a streamed upload came to.
struct UploadOutcome {
  enum class Kind {
    Measured,         // every stream's receipt added up
    Refused,          // the site answered status (404, 405, 411, 413, 501): no streamed body
    Unreachable,      // no stream got a connection
    NoAnswer,         // a stream's answer never came within its limits
    NotAMeasurement,  // an answer that is no receipt of what was sent: why
  };
  Kind kind = Kind::Measured;
  int status = 0;
  std::string why;
};

class ProbeEngine {
 public:
  explicit ProbeEngine(Platform& platform);
  virtual ~ProbeEngine();
  ProbeEngine(const ProbeEngine&) = delete;
  ProbeEngine& operator=(const ProbeEngine&) = delete;

  // --- report channel (worker/report.cpp) ---
  // Posts text up to its NUL to targetWindow as a TextPiece.
  void Report(const char* text);
  void Report(const std::string& text) { Report(text.c_str()); }
  // Posts a copy of the event to targetWindow, only when it wants results.
  void ReportResult(const ResultEvent& event);
  // Posts Progress to targetWindow, only when it wants progress; a negative figure as 0.
  void ReportProgress(int64_t elapsedMillis, int64_t bitsPerSecond);
  // Posts the Completion (wParam 0, lParam as given) to window.
  static void PostDone(MessageTarget* window, intptr_t lParam = 0);

  // --- command operations: (command code, host text, window) ---
  void RunTroubleshoot(WorkerCommand command, const std::string& host,
                       MessageTarget* window);  // diagnose/troubleshoot.cpp
  void RunShowConfig(WorkerCommand command, const std::string& host,
                     MessageTarget* window);  // netinfo/config_report.cpp
  void RunDownloadTest(WorkerCommand command, const std::string& host,
                       MessageTarget* window);  // speed/speed_tests.cpp
  void RunUploadTest(WorkerCommand command, const std::string& host,
                     MessageTarget* window);  // speed/speed_tests.cpp

  // --- local network inspection (netinfo/) ---
  // Runs one tool to its end: 1 with its output in captureBuffer, 0 with the failing step's
  // text at the start of textBuffer (captureBuffer keeps the last output). Either way
  // missingTool and missingToolDir say which of our own tools was missing from where.
  int32_t RunConsoleCommand(const char* commandLine);  // console_runner.cpp
  // The same for a run started earlier: collects it and keeps what it came to as above.
  int32_t TakeConsoleRun(ToolRun&& run);  // console_runner.cpp
  // "the console tool NAME was not found in DIR" for missingTool (shown as outside text).
  std::string MissingToolText() const;  // console_runner.cpp
  int32_t PingHost(const char* host);   // ping_probes.cpp
  // PingHost in two halves, so that several pings can run at once: StartPing reports the
  // probe (verbose) and starts the ping of host, its output read by reader (kOwnThread for
  // pings that overlap); PingAnswered collects that run and judges its loss summary as
  // PingHost does, leaving the engine's fields alone (0 when it never ran).
  ToolRun StartPing(const char* host, OutputReader reader);  // ping_probes.cpp
  static int32_t PingAnswered(ToolRun&& run);                // ping_probes.cpp
  // found (may be null) receives what a probe looked at: the gateway, the second hop.
  int32_t PingDefaultGateway(Findings* found = nullptr);  // ping_probes.cpp
  int32_t ProbeSecondHop(Findings* found = nullptr);      // ping_probes.cpp
  int32_t DumpAdapters();                                 // config_report.cpp

  // --- connectivity troubleshooting (diagnose/) ---
  // found (may be null) receives the adapter that decided the check and what it holds.
  int32_t CheckConnectedAdapter(Findings* found = nullptr);   // local_checks.cpp
  int32_t CheckDhcp(Findings* found = nullptr);               // local_checks.cpp
  int32_t CheckGatewayConfigured(Findings* found = nullptr);  // local_checks.cpp
  int32_t CheckDnsConfigured(Findings* found = nullptr);      // local_checks.cpp
  // result: at least HTTP_RESULT_SIZE (80) bytes; receives the first <= 70 reply characters.
  // extras (may be null): a proxy's credentials to send, a place for the reply's head.
  int32_t ProbeHttpGet(const char* connectHost, uint16_t port, const char* path,
                       const char* urlHost, char* result,
                       const HttpGetExtras* extras = nullptr);  // http_get_probe.cpp
  int32_t ProbeTcpService(const char* host, uint16_t port);     // tcp_service_probe.cpp

  // --- speed test (speed/) ---
  // The list's status: 200 when its body filled the site fields, 0 without an answer (the
  // download field is then empty); any other status leaves both fields as they were.
  int DiscoverTestSites(const char* serverName, const char* objectName);  // test_sites.cpp
  // Splits a test-site address (false when it has no server part); verbose mode reports the
  // parts, and after the transfer its totals.
  bool OpenTestSite(char* address, TestSite* site);  // test_site.cpp
  void ReportTransferTotals(const TestSite& site, int64_t bytes, int64_t micros,
                            double kbps);  // test_site.cpp
  // Speed in kbit/s. *made (may be null) tells whether a transfer was made at all; *measure
  // (may be null) receives the bytes and the span the speed was computed from.
  double TimedTransfer(char* address, int32_t fillSize, bool* made,
                       TransferMeasure* measure = nullptr);  // timed_transfer.cpp
  // The download test's transfer: speed_protocol::kDownloadStreams streams of address at once,
  // the speed from the part after the rate settled (slices of at least roundTripMicros).
  // *measure receives that part's bytes and span.
  double MeasureDownload(char* address, int64_t roundTripMicros, bool* made,
                         TransferMeasure* measure);  // parallel_download.cpp
  // The upload test's transfer: speed_protocol::kUploadStreams streamed POST bodies to address
  // at once, the speed from the service's receipts after the rate settled. 0 unless *outcome
  // says Measured.
  double MeasureUpload(char* address, int64_t roundTripMicros, UploadOutcome* outcome,
                       TransferMeasure* measure);  // streamed_upload.cpp

  // --- fields, in the design's order ---
  std::vector<char> captureBuffer;        // last console tool's output, NUL-terminated
  char textBuffer[TEXT_BUFFER_SIZE];      // shared work buffer
  char downloadSite[SITE_TEXT_SIZE];      // download test-site address; empty at start
  char uploadSite[SITE_TEXT_SIZE];        // upload test-site address; empty at start
  AdapterTable adapters;                  // five adapter slots
  int32_t adapterCount = 0;               // valid leading slots of adapters
  int32_t statsCounter = 0;               // adapter dumps since start
  MessageTarget* targetWindow = nullptr;  // receives reports and completions
  // The console tool the last RunConsoleCommand could not find, and the folder it was looked
  // for in; both empty when it was found, or failed for another reason.
  std::string missingTool;
  std::string missingToolDir;

  Platform& platform;  // the services this engine runs on
};

}  // namespace pelliton
