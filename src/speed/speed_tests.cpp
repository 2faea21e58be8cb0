// The Download and Upload speed tests: find the test site, time the transfer against it, report
// the estimate, complete, then hand the service's result page to the browser.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/random_source.h"
#include "platform/speed_protocol.h"
#include "platform/url_opener.h"
#include "worker/outside_text.h"
#include "worker/probe_engine.h"
#include "worker/step_ids.h"
#include "worker/verbose.h"

namespace pelliton {

namespace {

constexpr size_t kAddressSize = 1024;

// What tells one test from the other.
struct SpeedTestKind {
  char* site;                  // the engine's site field for this test
  int32_t fillSize;            // 0: download; else the upload's filler size
  const char* estimateFormat;  // the estimate line, with %f for the speed
  const char* failureLine;     // in place of the estimate when no transfer was made
  const char* resultFormat;    // the result page's path and query, with %f
};

void RunSpeedTest(ProbeEngine& engine, MessageTarget* window, const SpeedTestKind& kind) {
  engine.targetWindow = window;
  std::memset(engine.textBuffer, 0, sizeof engine.textBuffer);
  const std::string speedHost = engine.platform.settings.speedHost;

  if (kind.site[0] == '\0') {
    engine.ReportResult(ResultEvent::Began(step_id::TEST_SITES));
    engine.DiscoverTestSites(speedHost.c_str(), speed_protocol::kTestSitesPath);
    engine.ReportResult(ResultEvent::Ended(
        step_id::TEST_SITES, kind.site[0] != '\0',
        {{"download-site", engine.downloadSite}, {"upload-site", engine.uploadSite}}));
  }

  engine.platform.random.Seed(static_cast<unsigned>(engine.platform.clock.NowSeconds()));
  const int number = engine.platform.random.Next();
  char address[kAddressSize];
  std::snprintf(address, sizeof address, "%s%d", kind.site, number);
  // The site comes from the service's list: outside text.
  if (g_verbose) engine.Report(ShownOutsideText(address));

  const bool upload = kind.fillSize != 0;
  const char* step = upload ? step_id::UPLOAD : step_id::DOWNLOAD;
  engine.ReportResult(ResultEvent::Began(step));
  const std::string requested = address;  // the transfer splits the text in place
  bool made = false;
  TransferMeasure measure;
  const double speed = upload ? engine.TimedTransfer(address, kind.fillSize, &made, &measure)
                              : engine.MeasureDownload(address, 0, &made, &measure);
  if (made) {
    std::snprintf(engine.textBuffer, sizeof engine.textBuffer, kind.estimateFormat, speed);
    engine.Report(engine.textBuffer);
  } else {
    engine.Report(kind.failureLine);
  }
  char path[512];
  std::snprintf(path, sizeof path, kind.resultFormat, speed);
  const std::string resultPage = speed_protocol::ServiceAddress(speedHost, path);
  engine.ReportResult(ResultEvent::Ended(step, made, {{"address", requested}}));
  if (made) {
    const double seconds = measure.elapsedMicros > 0 ? measure.elapsedMicros / 1e6 : 0.0;
    engine.ReportResult(ResultEvent::Figure(
        step, {speed, measure.bytes, seconds,
               upload ? speed_method::UPLOAD_HEADER : speed_method::DOWNLOAD_STREAM, kind.site,
               resultPage}));
  }

  // Completion first: the window is free again while the browser starts.
  ProbeEngine::PostDone(window);
  if (!made) return;
  engine.platform.urlOpener.Open(resultPage);
}

}  // namespace

void ProbeEngine::RunDownloadTest(WorkerCommand, const std::string&, MessageTarget* window) {
  RunSpeedTest(*this, window,
               {downloadSite, 0, "\r\nDownload speed was estimated at %f kbps.\r\n",
                "\r\nDownload speed test failed: the speed-test service could not be reached.\r\n",
                speed_protocol::kDownloadResultFormat});
}

void ProbeEngine::RunUploadTest(WorkerCommand, const std::string&, MessageTarget* window) {
  RunSpeedTest(*this, window,
               {uploadSite, UPLOAD_FILL_SIZE, "\r\nUpload speed was estimated at %f kbps.\r\n",
                "\r\nUpload speed test failed: the speed-test service could not be reached.\r\n",
                speed_protocol::kUploadResultFormat});
}

}  // namespace pelliton
