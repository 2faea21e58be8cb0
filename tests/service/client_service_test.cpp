// The engine's speed tests against the real pelliton-speedd, in-process on loopback: the
// test-site list, the round trips, the streams of the transfer, the result-page address handed
// to the browser and the page behind it. Both sides are spelled out here on purpose: they must
// agree with each other and with the wire form written below.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "http_test_client.h"
#include "protocol/speed_protocol.h"
#include "support/fake_platform.h"
#include "support/loopback.h"
#include "support/recording_target.h"
#include "test_server.h"
#include "worker/probe_engine.h"

namespace pelliton {
namespace {

using namespace std::chrono_literals;

std::string Fixed(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// What tells the two tests apart, as the user and the service see them.
struct SpeedKind {
  const char* name;
  void (SpeedTests::*run)(WorkerCommand, const std::string&, MessageTarget*);
  WorkerCommand command;
  const char* estimatePrefix;  // the estimate line up to its figure
  const char* transferPath;    // the test site's path and query, before the number
  const char* resultPath;      // the result page's path and query, before the figure
  const char* title;           // the result page's title up to its figure
};

const SpeedKind kKinds[] = {
    {"Download", &SpeedTests::RunDownloadTest, CMD_DOWNLOAD_TEST,
     "\r\nDownload speed was estimated at ",
     "/kestrune/download.php?r=", "/kestrune/download-result.php?kbps=", "<title>Download speed: "},
    {"Upload", &SpeedTests::RunUploadTest, CMD_UPLOAD_TEST, "\r\nUpload speed was estimated at ",
     "/kestrune/upload.php?r=", "/kestrune/upload-result.php?kbps=", "<title>Upload speed: "},
};

struct LoggedRequest {
  std::string method;
  std::string target;
  int status = 0;
  std::uint64_t bytes = 0;
};

// `stamp remote "METHOD target HTTP/1.1" status bytes seconds`, as the access log writes it.
std::optional<LoggedRequest> ParseAccessLine(const std::string& line) {
  const auto open = line.find('"');
  const auto close = open == std::string::npos ? open : line.find('"', open + 1);
  if (close == std::string::npos) return std::nullopt;
  std::istringstream request(line.substr(open + 1, close - open - 1));
  std::istringstream tail(line.substr(close + 1));
  LoggedRequest logged;
  std::string version;
  if (!(request >> logged.method >> logged.target >> version)) return std::nullopt;
  if (!(tail >> logged.status >> logged.bytes)) return std::nullopt;
  return logged;
}

void PrintTo(const SpeedKind& kind, std::ostream* out) {
  *out << kind.name;
}

class ClientAgainstService : public ::testing::TestWithParam<SpeedKind> {
 protected:
  static speedd::SpeeddOptions Options() {
    speedd::SpeeddOptions options = speedd::testing::TestOptions();
    options.durationSeconds = 0.2;  // a short download stream
    return options;
  }

  void SetUp() override {
    REQUIRE_LOOPBACK();
    ASSERT_TRUE(server.Started()) << server.Error();
    host = "127.0.0.1:" + std::to_string(server.Port());
    // Bound to one address, the service names itself in the list, as --public-host would.
    ASSERT_EQ(server.Get().PublicHost(), host);
    fake.settings.speedHost = host;
    engine.Context().SetTarget(&target);
  }

  std::vector<std::string> Pieces() { return target.Pieces(); }

  // The requests in the service's log whose target starts with prefix, once count are there.
  std::vector<LoggedRequest> Logged(const std::string& prefix, size_t count = 1) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    for (;;) {
      std::vector<LoggedRequest> matching;
      for (const auto& line : server.LogLines()) {
        const auto request = ParseAccessLine(line);
        if (request && request->target.rfind(prefix, 0) == 0) matching.push_back(*request);
      }
      if (matching.size() >= count || std::chrono::steady_clock::now() > deadline) return matching;
      std::this_thread::sleep_for(5ms);
    }
  }

  speedd::testing::TestServer server{Options()};
  testing::FakePlatform fake;
  testing::RecordingTarget target{/*wantsResults=*/true};
  ProbeEngine engine{fake.platform()};
  std::string host;
};

TEST_P(ClientAgainstService, MeasuresAndOpensThePageTheServiceServes) {
  const SpeedKind& kind = GetParam();
  (engine.Speed().*kind.run)(kind.command, "ignored.host", &target);
  ASSERT_TRUE(target.WaitForDone(1, 20s));

  // Discovery filled both sites from the service's list.
  EXPECT_STREQ(engine.Speed().DownloadSite(),
               ("http://" + host + "/kestrune/download.php?r=").c_str());
  EXPECT_STREQ(engine.Speed().UploadSite(), ("http://" + host + "/kestrune/upload.php?r=").c_str());
  const auto list = Logged("/kestrune/testsites.php");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].target, "/kestrune/testsites.php");
  EXPECT_EQ(list[0].status, 200);

  // The transfer's streams went to the site the list named, one number appended, and were
  // answered: GETs of the download, streamed POSTs to the upload address.
  const bool download = kind.command == CMD_DOWNLOAD_TEST;
  const size_t streams = static_cast<size_t>(download ? speed_protocol::kDownloadStreams
                                                      : speed_protocol::kUploadStreams);
  const auto transfers = Logged(kind.transferPath, streams);
  ASSERT_EQ(transfers.size(), streams);
  const std::string number = transfers[0].target.substr(std::string(kind.transferPath).size());
  EXPECT_FALSE(number.empty());
  EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << transfers[0].target;
  std::uint64_t bytes = 0;
  for (const auto& transfer : transfers) {
    EXPECT_EQ(transfer.method, download ? "GET" : "POST");
    EXPECT_EQ(transfer.status, 200);
    EXPECT_EQ(transfer.target, transfers[0].target);
    bytes += transfer.bytes;
  }
  // The round trips went to the latency address of the same site, with the same number.
  const auto probes = Logged(speed_protocol::kLatencyPath, 5);
  ASSERT_GE(probes.size(), 5u);
  for (const auto& probe : probes) {
    EXPECT_EQ(probe.target, std::string(speed_protocol::kLatencyPath) + "?r=" + number);
    EXPECT_EQ(probe.status, 200);
  }

  // The estimate, the round trips, the responsiveness and what limited the figure.
  const auto pieces = Pieces();
  ASSERT_EQ(pieces.size(), 4u);
  const std::string prefix = kind.estimatePrefix;
  const std::string suffix = " kbps.\r\n";
  ASSERT_EQ(pieces[0].rfind(prefix, 0), 0u) << pieces[0];
  ASSERT_GT(pieces[0].size(), prefix.size() + suffix.size());
  ASSERT_EQ(pieces[0].substr(pieces[0].size() - suffix.size()), suffix) << pieces[0];
  const std::string figure =
      pieces[0].substr(prefix.size(), pieces[0].size() - prefix.size() - suffix.size());
  EXPECT_EQ(pieces[1].rfind("Latency: ", 0), 0u) << pieces[1];
  // The loaded round trips are the sender's own: the service's for the download, handed over
  // at its sample address once for the test's number; this computer's for the upload.
  EXPECT_EQ(pieces[2].rfind("Responsiveness under load: ", 0), 0u) << pieces[2];
  EXPECT_EQ(pieces[2].find("latency probes' alone"), std::string::npos) << pieces[2];
  EXPECT_EQ(pieces[3].rfind("Limited by: ", 0), 0u) << pieces[3];
  const auto samples = Logged(speed_protocol::kSenderSamplesPath, download ? 1 : 0);
  if (download) {
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].target, std::string(speed_protocol::kSenderSamplesPath) + "?r=" + number);
    EXPECT_EQ(samples[0].status, 200);
  } else {
    EXPECT_TRUE(samples.empty());
  }
  const auto results = target.Results();
  ASSERT_FALSE(results.empty());
  const SpeedFigure& measured = results.back().speed;
  EXPECT_EQ(results.back().kind, ResultKind::SpeedFigure);
  ASSERT_TRUE(measured.responsiveness);
  EXPECT_EQ(measured.responsiveness->source, "sender_tcp_info");
  EXPECT_EQ(figure, Fixed("%f", measured.kbps));
  EXPECT_GT(measured.bytes, 0);
  if (download) {
    EXPECT_LE(static_cast<std::uint64_t>(measured.bytes), bytes) << "more than the service sent";
  }

  // The browser gets the service's result page for that figure.
  const std::string origin = "http://" + host;
  const std::string address = origin + kind.resultPath + figure + "&idle-ms=";
  const auto opened = fake.opener.Opened();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].rfind(address, 0), 0u) << opened[0];

  const auto page = speedd::testing::Fetch(
      server.Port(), speedd::testing::GetRequest(opened[0].substr(origin.size())));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->Header("content-type").rfind("text/html", 0), 0u) << page->Header("content-type");
  const double kbps = std::strtod(figure.c_str(), nullptr);
  EXPECT_NE(page->body.find(kind.title + Fixed("%.2f", kbps / 1000) + " Mbit/s - Pelliton</title>"),
            std::string::npos)
      << page->body;
  EXPECT_NE(page->body.find("<p class=\"kbit\">" + Fixed("%.2f", kbps) + " kbit/s</p>"),
            std::string::npos)
      << page->body;
  EXPECT_NE(page->body.find("Round trip: "), std::string::npos) << page->body;
}

INSTANTIATE_TEST_SUITE_P(SpeedTests, ClientAgainstService, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pelliton
