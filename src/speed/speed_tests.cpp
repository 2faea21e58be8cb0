// The Download and Upload speed tests: find the test site, time one transfer against it, report
// the estimate, complete, then hand the service's result page to the browser.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/random_source.h"
#include "platform/speed_protocol.h"
#include "platform/url_opener.h"
#include "worker/probe_engine.h"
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

  if (kind.site[0] == '\0')
    engine.DiscoverTestSites(speedHost.c_str(), speed_protocol::kTestSitesPath);

  engine.platform.random.Seed(static_cast<unsigned>(engine.platform.clock.NowSeconds()));
  const int number = engine.platform.random.Next();
  char address[kAddressSize];
  std::snprintf(address, sizeof address, "%s%d", kind.site, number);
  if (g_verbose) engine.Report(address);

  bool made = false;
  const double speed = engine.TimedTransfer(address, kind.fillSize, &made);
  if (made) {
    std::snprintf(engine.textBuffer, sizeof engine.textBuffer, kind.estimateFormat, speed);
    engine.Report(engine.textBuffer);
  } else {
    engine.Report(kind.failureLine);
  }

  // Completion first: the window is free again while the browser starts.
  ProbeEngine::PostDone(window);
  if (!made) return;
  char path[512];
  std::snprintf(path, sizeof path, kind.resultFormat, speed);
  engine.platform.urlOpener.Open(speed_protocol::ServiceAddress(speedHost, path));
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
