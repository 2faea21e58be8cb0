// The engine's speed tests against the real pelliton-speedd, in-process on loopback: the
// test-site list, the timed transfer, the result-page address handed to the browser and the
// page behind it. Both sides are spelled out here on purpose: they must agree with each other
// and with the wire form written below.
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
#include "support/fake_platform.h"
#include "support/loopback.h"
#include "support/recording_target.h"
#include "test_server.h"
#include "worker/probe_engine.h"
#include "worker/verbose.h"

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
  void (ProbeEngine::*run)(WorkerCommand, const std::string&, MessageTarget*);
  WorkerCommand command;
  const char* estimatePrefix;  // the estimate line up to its figure
  const char* transferPath;    // the test site's path and query, before the number
  const char* resultPath;      // the result page's path and query, before the figure
  const char* title;           // the result page's title up to its figure
};

const SpeedKind kKinds[] = {
    {"Download", &ProbeEngine::RunDownloadTest, CMD_DOWNLOAD_TEST,
     "\r\nDownload speed was estimated at ",
     "/kestrune/download.php?r=", "/kestrune/download-result.php?kbps=", "<title>Download speed: "},
    {"Upload", &ProbeEngine::RunUploadTest, CMD_UPLOAD_TEST, "\r\nUpload speed was estimated at ",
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
    g_verbose = 0;
    ASSERT_TRUE(server.Started()) << server.Error();
    host = "127.0.0.1:" + std::to_string(server.Port());
    // Bound to one address, the service names itself in the list, as --public-host would.
    ASSERT_EQ(server.Get().PublicHost(), host);
    fake.settings.speedHost = host;
    fake.clock.micros = {1, 1000001};  // every transfer takes one second
    engine.targetWindow = &target;
  }

  std::vector<std::string> Pieces() {
    std::vector<std::string> pieces;
    for (const auto& m : target.Messages())
      if (m.message == WM_PROBE_TEXT) pieces.push_back(m.text);
    return pieces;
  }

  // The one request in the service's log whose target starts with prefix, once it is there.
  std::optional<LoggedRequest> Logged(const std::string& prefix) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    for (;;) {
      std::vector<LoggedRequest> matching;
      for (const auto& line : server.LogLines()) {
        const auto request = ParseAccessLine(line);
        if (request && request->target.rfind(prefix, 0) == 0) matching.push_back(*request);
      }
      if (matching.size() == 1) return matching[0];
      if (matching.size() > 1 || std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(5ms);
    }
  }

  speedd::testing::TestServer server{Options()};
  testing::FakePlatform fake;
  testing::RecordingTarget target;
  ProbeEngine engine{fake.platform()};
  std::string host;
};

TEST_P(ClientAgainstService, MeasuresAndOpensThePageTheServiceServes) {
  const SpeedKind& kind = GetParam();
  (engine.*kind.run)(kind.command, "ignored.host", &target);
  ASSERT_TRUE(target.WaitForDone(1, 10s));

  // Discovery filled both sites from the service's list.
  EXPECT_STREQ(engine.downloadSite, ("http://" + host + "/kestrune/download.php?r=").c_str());
  EXPECT_STREQ(engine.uploadSite, ("http://" + host + "/kestrune/upload.php?r=").c_str());
  const auto list = Logged("/kestrune/testsites.php");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->target, "/kestrune/testsites.php");
  EXPECT_EQ(list->status, 200);

  // The transfer went to the site the list named, with a number appended, and was answered.
  const auto transfer = Logged(kind.transferPath);
  ASSERT_TRUE(transfer);
  EXPECT_EQ(transfer->method, "GET");
  EXPECT_EQ(transfer->status, 200);
  const std::string number = transfer->target.substr(std::string(kind.transferPath).size());
  EXPECT_FALSE(number.empty());
  EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << transfer->target;

  // One estimate, with the figure the clock and the bytes give.
  const auto pieces = Pieces();
  ASSERT_EQ(pieces.size(), 1u);
  const std::string prefix = kind.estimatePrefix;
  const std::string suffix = " kbps.\r\n";
  ASSERT_EQ(pieces[0].rfind(prefix, 0), 0u) << pieces[0];
  ASSERT_GT(pieces[0].size(), prefix.size() + suffix.size());
  ASSERT_EQ(pieces[0].substr(pieces[0].size() - suffix.size()), suffix) << pieces[0];
  const std::string figure =
      pieces[0].substr(prefix.size(), pieces[0].size() - prefix.size() - suffix.size());
  if (kind.command == CMD_DOWNLOAD_TEST) {
    EXPECT_GT(transfer->bytes, 0u);
    EXPECT_EQ(figure, Fixed("%f", static_cast<double>(transfer->bytes) * 8 / 1000));
  } else {
    EXPECT_EQ(figure, "128.000000");  // the 16000-byte filler line in one second
  }

  // The browser gets the service's result page for that figure.
  const std::string origin = "http://" + host;
  const std::string address = origin + kind.resultPath + figure;
  const auto opened = fake.opener.Opened();
  ASSERT_EQ(opened, std::vector<std::string>{address});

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
}

INSTANTIATE_TEST_SUITE_P(SpeedTests, ClientAgainstService, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pelliton
