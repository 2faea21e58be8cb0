// The Download and Upload speed tests and the state they keep between runs: the test sites
// the service named, found once and used by every later test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/result_event.h"
#include "core/run_context.h"
#include "core/worker_command.h"
#include "protocol/speed_protocol.h"

namespace pelliton {

struct TestSite;    // speed/test_site.h
class NetworkInfo;  // netinfo/network_info.h

// A site address longer than this is cut at this size less one.
inline constexpr size_t SITE_TEXT_SIZE = 300;
// A verbose line of the tests is cut at this size less one.
inline constexpr size_t SPEED_LINE_SIZE = 4096;
inline constexpr int32_t UPLOAD_FILL_SIZE = 16000;

// What one timed transfer measured.
struct TransferMeasure {
  int64_t bytes = 0;          // counted body bytes (plus the filler header's size)
  int64_t elapsedMicros = 0;  // the span as the speed used it (0 counted as 1); -1: no reading
  // A download that no stream measured because the site (or a proxy) answered this status
  // instead of the body; 0 otherwise.
  int refusedStatus = 0;
  // How long after the transfer's first byte its settled span began.
  int64_t settledOffsetMicros = 0;
  // The upload's own TCP state, sampled on each stream (its number the connection, its time
  // since the stream began); the download's comes from the service afterwards.
  std::vector<speed_protocol::SenderSample> senderSamples;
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

// The combined test's last line: both figures in Mbit/s with two decimals, and the latency
// probes' idle round trip, jitter and loss when they were measured.
std::string SpeedSummaryLine(const SpeedFigure* download, const SpeedFigure* upload);

class SpeedTests {
 public:
  // network (may be null) gives the gateway whose round trip is taken beside the site's.
  explicit SpeedTests(RunContext& context, NetworkInfo* network = nullptr)
      : context_(context), network_(network) {}
  SpeedTests(const SpeedTests&) = delete;
  SpeedTests& operator=(const SpeedTests&) = delete;

  // The two commands (speed_tests.cpp).
  void RunDownloadTest(WorkerCommand command, const std::string& host, MessageTarget* window);
  void RunUploadTest(WorkerCommand command, const std::string& host, MessageTarget* window);
  // Both, one after the other, then a summary line and one completion.
  void RunSpeedTest(WorkerCommand command, const std::string& host, MessageTarget* window);

  // The test sites found so far; empty until a list was read.
  const char* DownloadSite() const { return downloadSite_; }
  const char* UploadSite() const { return uploadSite_; }
  // Sites known without the list (empty: asked for next time); a longer text is cut at
  // SITE_TEXT_SIZE - 1 (test_sites.cpp).
  void SetTestSites(const std::string& download, const std::string& upload);

  // The list's status: 200 when its body filled the site fields, 0 without an answer (the
  // download field is then empty); any other status leaves both fields as they were
  // (test_sites.cpp).
  int DiscoverTestSites(const char* serverName, const char* objectName);
  // Splits a test-site address (false when it has no server part); verbose mode reports the
  // parts, and after the transfer its totals (test_site.cpp).
  bool OpenTestSite(char* address, TestSite* site);
  void ReportTransferTotals(const TestSite& site, int64_t bytes, int64_t micros, double kbps);
  // Speed in kbit/s. *made (may be null) tells whether a transfer was made at all; *measure
  // (may be null) receives the bytes and the span the speed was computed from
  // (timed_transfer.cpp).
  double TimedTransfer(char* address, int32_t fillSize, bool* made,
                       TransferMeasure* measure = nullptr);
  // The download test's transfer: speed_protocol::kDownloadStreams streams of address at once,
  // the speed from the part after the rate settled (slices of at least roundTripMicros).
  // *measure receives that part's bytes and span (parallel_download.cpp).
  double MeasureDownload(char* address, int64_t roundTripMicros, bool* made,
                         TransferMeasure* measure);
  // The upload test's transfer: speed_protocol::kUploadStreams streamed POST bodies to address
  // at once, the speed from the service's receipts after the rate settled. 0 unless *outcome
  // says Measured (streamed_upload.cpp).
  double MeasureUpload(char* address, int64_t roundTripMicros, UploadOutcome* outcome,
                       TransferMeasure* measure);

 private:
  struct Kind;
  // What one test of the combined run came to.
  struct RunOutcome {
    bool made = false;
    SpeedFigure figure;
    std::string resultPage;
  };
  Kind DownloadKind();
  Kind UploadKind();
  // outcome null: a test of its own, which completes and opens its page; else part of the
  // combined run, which does both once.
  void Run(MessageTarget* window, const Kind& kind, RunOutcome* outcome = nullptr);

  RunContext& context_;
  NetworkInfo* network_;
  char downloadSite_[SITE_TEXT_SIZE] = {};
  char uploadSite_[SITE_TEXT_SIZE] = {};
};

}  // namespace pelliton
