// The Download and Upload speed tests: find the test site, take the idle round trip to it, time
// the transfer while taking the round trip under its load, report the estimate and the round
// trips, complete, then hand the service's result page to the browser.
#include "speed/speed_tests.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/outside_text.h"
#include "core/step_ids.h"
#include "platform/clock.h"
#include "platform/random_source.h"
#include "platform/url_opener.h"
#include "protocol/speed_protocol.h"
#include "speed/address_split.h"
#include "speed/latency_probe.h"
#include "speed/load_watch.h"
#include "speed/responsiveness.h"
#include "speed/sender_state.h"
#include "speed/speed_limit.h"
#include "speed/test_site.h"

namespace pelliton {

namespace {

constexpr size_t kAddressSize = 1024;

double Millis(const LatencyFigure& figure) {
  return static_cast<double>(figure.micros) / 1000.0;
}

// The line after the estimate: both round trips, or what could not be measured.
std::string LatencyLine(const LatencyFigure& idle, const LatencyFigure& loaded) {
  char line[160];
  if (idle.refused) {
    return "Latency could not be measured: the test site does not answer latency probes.\r\n";
  }
  if (idle.micros < 0) {
    return "Latency could not be measured: the test site did not answer the latency probes.\r\n";
  }
  if (loaded.micros < 0) {
    std::snprintf(line, sizeof line,
                  "Latency: %.1f ms idle; under load it could not be measured.\r\n", Millis(idle));
  } else {
    std::snprintf(line, sizeof line, "Latency: %.1f ms idle, %.1f ms under load.\r\n", Millis(idle),
                  Millis(loaded));
  }
  return line;
}

// "&key=12.3" for a measured round trip.
void AppendMillis(std::string* query, const char* key, const LatencyFigure& figure) {
  if (figure.micros < 0) return;
  char value[64];
  std::snprintf(value, sizeof value, "&%s=%.1f", key, Millis(figure));
  query->append(value);
}

SpeedResponsiveness ResponsivenessFigure(const Responsiveness& r) {
  return {r.idleMedianMs,
          r.idleP90Ms,
          r.loadedMedianMs,
          r.loadedP90Ms,
          r.increaseMs,
          r.rpm,
          ConfidenceName(r.confidence),
          r.grade,
          LoadedSourceName(r.source),
          QueuePlaceName(r.queue)};
}

SpeedLimitFigure LimitFigure(const SpeedLimit& l) {
  return {LimitCauseName(l.cause), l.busyShare, l.rwndLimitedShare, l.sndbufLimitedShare,
          l.retransmitShare,       l.linkShare, l.windowBytes,      l.windowKbps};
}

// The mean change between successive round trips, in ms; 0 for fewer than two.
double JitterMs(const std::vector<int64_t>& trips) {
  if (trips.size() < 2) return 0.0;
  double sum = 0;
  for (size_t i = 1; i < trips.size(); ++i)
    sum += static_cast<double>(trips[i] > trips[i - 1] ? trips[i] - trips[i - 1]
                                                       : trips[i - 1] - trips[i]);
  return sum / static_cast<double>(trips.size() - 1) / 1000.0;
}

// In place of the estimate when who answered with an error page instead of what the test
// asked for, which is then neither a measure of the line nor a list of sites. A proxy that wants
// credentials says 407.
std::string AnsweredWithStatusLine(const char* test, const char* who, int status,
                                   const char* what) {
  std::string line = std::string("\r\n") + test + " speed test failed: " + who +
                     " answered with status " + std::to_string(status) + " instead of " + what;
  if (status == 407) line += ": the proxy asks for credentials that were not given or not taken";
  return line + ".\r\n";
}

// In place of the estimate when the site's address asks for another scheme than http://: the
// client would only send it plain HTTP on that scheme's port, so it is not contacted.
std::string OtherSchemeLine(const char* test, const char* site) {
  return std::string("\r\n") + test + " speed test failed: the test site's address begins with " +
         ShownOutsideText(AddressPrefix(site)) + "; only http:// addresses are tested.\r\n";
}

// In place of the estimate when the service gave no list at all: where it was looked for, and
// the setting that says where it is.
std::string UnreachableServiceLine(const char* test, const std::string& speedHost) {
  return std::string("\r\n") + test + " speed test failed: the speed-test service at " +
         ShownOutsideText(HostWithPort(speedHost, 80)) +
         " could not be reached; the SpeedHost setting says where it runs.\r\n";
}

}  // namespace

// What tells one test from the other.
struct SpeedTests::Kind {
  const char* name;            // "Download" or "Upload", as the failure lines begin
  char* site;                  // the engine's site field for this test
  int32_t fillSize;            // 0: download; else the upload's filler size
  const char* estimateFormat;  // the estimate line, with %f for the speed
  const char* failureLine;     // in place of the estimate when the site took no transfer
  const char* resultFormat;    // the result page's path and query, with %f
};

void SpeedTests::Run(MessageTarget* window, const Kind& kind, RunOutcome* outcome) {
  context_.SetTarget(window);
  const std::string speedHost = context_.platform().settings.speedHost;

  // An answer other than 200 to the list: its status, which then takes the place of the
  // "could not be reached" line.
  int listStatus = 0;
  if (kind.site[0] == '\0') {
    context_.ReportResult(ResultEvent::Began(step_id::TEST_SITES));
    const int status = DiscoverTestSites(speedHost.c_str(), speed_protocol::kTestSitesPath);
    if (status != 200) listStatus = status;
    Findings found = {{"download-site", downloadSite_}, {"upload-site", uploadSite_}};
    if (listStatus != 0) found.push_back({"status", std::to_string(listStatus)});
    context_.ReportResult(ResultEvent::Ended(step_id::TEST_SITES, kind.site[0] != '\0', found));
  }

  context_.platform().random.Seed(static_cast<unsigned>(context_.platform().clock.NowSeconds()));
  const int number = context_.platform().random.Next();
  char address[kAddressSize];
  std::snprintf(address, sizeof address, "%s%d", kind.site, number);
  // The site comes from the service's list: outside text.
  if (context_.Verbose()) context_.Report(ShownOutsideText(address));

  const bool upload = kind.fillSize != 0;
  const char* step = upload ? step_id::UPLOAD : step_id::DOWNLOAD;
  context_.ReportResult(ResultEvent::Began(step));
  const std::string requested = address;  // the transfer splits the text in place
  const bool plainHttp = IsPlainHttpAddress(kind.site);

  // The round trip to the site's server (and the gateway's), idle before the transfer and
  // under its load.
  std::unique_ptr<LoadWatch> watch;
  std::string siteServer;
  LatencyFigure idle;
  LatencyFigure loaded;
  {
    std::string site = requested;
    char* serverName = nullptr;
    char* objectName = nullptr;
    if (plainHttp && SplitAddress(site.data(), &serverName, &objectName)) {
      siteServer = serverName;
      watch = std::make_unique<LoadWatch>(context_.platform(), network_, siteServer, number);
      idle = watch->MeasureIdle();
      watch->Start();
    }
  }
  bool made = false;
  bool rough = false;  // the upload's figure is only the filler-header probe
  std::string failure = kind.failureLine;
  if (listStatus != 0) {
    failure = AnsweredWithStatusLine(kind.name, "the speed-test service", listStatus,
                                     "the test-site list");
  } else if (kind.site[0] == '\0') {
    failure = UnreachableServiceLine(kind.name, speedHost);
  }
  TransferMeasure measure;
  double speed = 0.0;
  const int64_t roundTrip = std::max<int64_t>(idle.micros, 0);
  if (!plainHttp) {
    failure = OtherSchemeLine(kind.name, kind.site);
  } else if (!upload) {
    speed = MeasureDownload(address, roundTrip, &made, &measure);
    if (!made && measure.refusedStatus != 0) {
      failure =
          AnsweredWithStatusLine(kind.name, "the test site", measure.refusedStatus, "the download");
    }
  } else {
    UploadOutcome outcome;
    speed = MeasureUpload(address, roundTrip, &outcome, &measure);
    made = outcome.kind == UploadOutcome::Kind::Measured;
    if (outcome.kind == UploadOutcome::Kind::NoAnswer) {
      failure = "\r\nUpload speed test failed: the test site did not answer the upload.\r\n";
    } else if (outcome.kind == UploadOutcome::Kind::NotAMeasurement) {
      failure =
          "\r\nUpload speed test failed: the test site's answer to the upload was not a "
          "measurement (" +
          outcome.why + ").\r\n";
    } else if (outcome.kind == UploadOutcome::Kind::Refused) {
      rough = true;
    }
  }
  if (watch) {
    watch->Stop();
    loaded = watch->loaded();
  }
  // Refused at once, the streamed upload put no load on the link to speak of.
  if (rough) loaded = {};
  if (rough) {
    // A site that speaks only the old form: its filler-header probe, said to be only that.
    std::vector<char> probe(requested.begin(), requested.end());
    probe.push_back('\0');
    speed = TimedTransfer(probe.data(), kind.fillSize, &made, &measure);
  }
  std::optional<Responsiveness> responsiveness;
  std::optional<SpeedLimit> limit;
  if (made && !rough && watch) {
    // The sender's own view of the loaded connections over the settled span.
    std::vector<SenderSample> senderSamples = measure.senderSamples;
    const bool senderKnown =
        upload ? !senderSamples.empty()
               : FetchSenderSamples(context_.platform(), siteServer, number, &senderSamples);
    std::optional<SenderState> sender;
    if (senderKnown) {
      sender = SummarizeSender(senderSamples, measure.settledOffsetMicros,
                               measure.settledOffsetMicros + measure.elapsedMicros);
    }
    responsiveness = AssessResponsiveness(
        watch->Samples(measure, senderKnown ? LoadedSenderRoundTrips(senderSamples, measure)
                                            : std::vector<int64_t>()));
    LimitInputs in;
    in.download = !upload;
    in.measuredKbps = speed;
    in.idleRttMs = responsiveness ? responsiveness->idleMedianMs : Millis(idle);
    in.sender = sender;
    if (const auto link = watch->linkMbps()) in.linkMbps = *link;
    in.wifiExpectedMbps = watch->wifiExpectedMbps();
    in.responsiveness = responsiveness;
    // With neither the sender's state nor the round trips there is nothing to judge from.
    if (sender || responsiveness) limit = JudgeLimit(in);
  }
  if (made) {
    char line[SPEED_LINE_SIZE];
    std::snprintf(line, sizeof line, kind.estimateFormat, speed);
    context_.Report(line);
    if (rough) {
      context_.Report(
          "This figure is only a rough probe: the test site does not take a streamed upload.\r\n");
    }
    context_.Report(LatencyLine(idle, loaded));
    if (responsiveness) context_.Report(ResponsivenessLines(*responsiveness));
    if (limit) context_.Report(LimitLine(*limit));
  } else {
    context_.Report(failure);
  }
  char path[512];
  std::snprintf(path, sizeof path, kind.resultFormat, speed);
  std::string query = path;
  AppendMillis(&query, speed_protocol::kIdleLatencyQueryKey, idle);
  AppendMillis(&query, speed_protocol::kLoadedLatencyQueryKey, loaded);
  if (rough) {
    query.append("&").append(speed_protocol::kRoughProbeQueryKey).append("=");
    query.append(speed_protocol::kRoughProbeQueryValue);
  }
  if (responsiveness) {
    query.append("&").append(speed_protocol::kGradeQueryKey).append("=");
    query.append(speed_protocol::QueryEscaped(responsiveness->grade));
  }
  if (!siteServer.empty() && !rough) {
    query.append("&").append(speed_protocol::kSiteQueryKey).append("=");
    query.append(speed_protocol::QueryEscaped(siteServer));
  }
  const std::string resultPage = speed_protocol::ServiceAddress(speedHost, query);
  // With no site from the list there is no address: the random number alone names nothing.
  Findings findings;
  if (kind.site[0] != '\0') findings.push_back({"address", requested});
  // Why a download that was answered made no figure, for scripts.
  if (!made && measure.refusedStatus != 0)
    findings.push_back({"status", std::to_string(measure.refusedStatus)});
  context_.ReportResult(ResultEvent::Ended(step, made, findings));
  if (made) {
    const double seconds = measure.elapsedMicros > 0 ? measure.elapsedMicros / 1e6 : 0.0;
    SpeedFigure figure{speed,
                       measure.bytes,
                       seconds,
                       !upload ? speed_method::DOWNLOAD_STREAM
                       : rough ? speed_method::UPLOAD_HEADER
                               : speed_method::UPLOAD_STREAM,
                       kind.site,
                       resultPage};
    if (idle.micros >= 0) figure.latencyMs = Millis(idle);
    if (loaded.micros >= 0) figure.loadedLatencyMs = Millis(loaded);
    if (responsiveness) figure.responsiveness = ResponsivenessFigure(*responsiveness);
    if (limit) figure.limit = LimitFigure(*limit);
    if (idle.micros >= 0) {
      figure.jitterMs = JitterMs(idle.trips);
      const int probes = idle.count + idle.lost + loaded.count + loaded.lost;
      figure.probeLoss = probes > 0 ? static_cast<double>(idle.lost + loaded.lost) / probes : 0.0;
    }
    context_.ReportResult(ResultEvent::Figure(step, figure));
    if (outcome != nullptr) outcome->figure = figure;
  }
  if (outcome != nullptr) {
    outcome->made = made;
    outcome->resultPage = resultPage;
  }

  // A site that took no transfer is asked for again next time: behind a load balancer the list
  // hands out another instance, where keeping a site that went down would fail every test.
  if (!made) kind.site[0] = '\0';
  // The combined test completes once, after both.
  if (outcome != nullptr) return;
  // Completion first: the window is free again while the browser starts.
  RunContext::PostDone(window);
  if (!made) return;
  context_.platform().urlOpener.Open(resultPage);
}

SpeedTests::Kind SpeedTests::DownloadKind() {
  return {"Download",
          downloadSite_,
          0,
          "\r\nDownload speed was estimated at %f kbps.\r\n",
          "\r\nDownload speed test failed: the speed-test service could not be reached.\r\n",
          speed_protocol::kDownloadResultFormat};
}

SpeedTests::Kind SpeedTests::UploadKind() {
  return {"Upload",
          uploadSite_,
          UPLOAD_FILL_SIZE,
          "\r\nUpload speed was estimated at %f kbps.\r\n",
          "\r\nUpload speed test failed: the speed-test service could not be reached.\r\n",
          speed_protocol::kUploadResultFormat};
}

void SpeedTests::RunDownloadTest(WorkerCommand, const std::string&, MessageTarget* window) {
  Run(window, DownloadKind());
}

void SpeedTests::RunUploadTest(WorkerCommand, const std::string&, MessageTarget* window) {
  Run(window, UploadKind());
}

void SpeedTests::RunSpeedTest(WorkerCommand, const std::string&, MessageTarget* window) {
  RunOutcome download;
  RunOutcome upload;
  Run(window, DownloadKind(), &download);
  Run(window, UploadKind(), &upload);
  context_.Report(SpeedSummaryLine(download.made ? &download.figure : nullptr,
                                   upload.made ? &upload.figure : nullptr));
  RunContext::PostDone(window);
  // One page for the run: the download's, which names the site and the grade.
  if (download.made) context_.platform().urlOpener.Open(download.resultPage);
}

std::string SpeedSummaryLine(const SpeedFigure* download, const SpeedFigure* upload) {
  const auto mbits = [](const SpeedFigure* f) {
    if (f == nullptr) return std::string("not measured");
    char text[64];
    std::snprintf(text, sizeof text, "%.2f Mbit/s", f->kbps / 1000.0);
    return std::string(text);
  };
  std::string line = "\r\nSummary: download " + mbits(download) + ", upload " + mbits(upload);
  const SpeedFigure* probed = download != nullptr && download->latencyMs ? download
                              : upload != nullptr && upload->latencyMs   ? upload
                                                                         : nullptr;
  if (probed != nullptr) {
    char text[160];
    std::snprintf(text, sizeof text, "; idle latency %.1f ms, jitter %.1f ms, probe loss %.0f %%",
                  *probed->latencyMs, probed->jitterMs.value_or(0.0),
                  probed->probeLoss.value_or(0.0) * 100.0);
    line += text;
  }
  return line + ".\r\n";
}

}  // namespace pelliton
