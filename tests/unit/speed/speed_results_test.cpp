// The speed tests' result events against a loopback service: the site discovery as a step, the
// transfer's outcome, and the figure with its bytes, span, method, test site and result page,
// all before the completion.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "core/step_ids.h"
#include "protocol/speed_protocol.h"
#include "speed_fixture.h"
#include "support/loopback.h"
#include "support/loopback_http_server.h"

namespace pelliton::testing {
namespace {

class SpeedResults : public SpeedFixture {
 protected:
  SpeedResults() : service([this](const std::string& head) { return Serve(head); }) {
    fake.settings.speedHost = service.HostPort();
  }

  ServedReply Serve(const std::string& head) {
    const std::string target = RequestTarget(head);
    // A site of the old form: a streamed upload is not for it.
    if (head.rfind("POST ", 0) == 0) return WholeReply("no\n", "405 Method Not Allowed");
    if (target == "/kestrune/testsites.php") return WholeReply(DownloadSite() + "|" + UploadSite());
    if (target.rfind("/kestrune/dl.php", 0) == 0) return WholeReply(downloadBody);
    if (target.rfind("/kestrune/latency.php", 0) == 0) {
      return latencyAnswered ? WholeReply("OK\n") : WholeReply("Not Found\n", "404 Not Found");
    }
    return WholeReply("ok");
  }

  std::string DownloadSite() const {
    return "http://" + service.HostPort() + "/kestrune/dl.php?n=";
  }
  std::string UploadSite() const { return "http://" + service.HostPort() + "/kestrune/ul.php?n="; }

  // Runs one test and returns its events, checking that they all come before the completion.
  std::vector<ResultEvent> Run(void (SpeedTests::*test)(WorkerCommand, const std::string&,
                                                        MessageTarget*),
                               WorkerCommand command) {
    RecordingTarget window(/*wantsResults=*/true);
    (Engine().Speed().*test)(command, "", &window);
    const auto items = window.Items();
    EXPECT_TRUE(std::holds_alternative<Completion>(items.back()));
    EXPECT_EQ(window.DoneCount(), 1);
    return window.Results();
  }

  std::string downloadBody = std::string(250000, 'd');  // 2,000,000 bits
  bool latencyAnswered = true;  // false: a service without the latency address
  LoopbackHttpServer service;
};

TEST_F(SpeedResults, DownloadDiscoversTheSitesThenGivesTheFigureItsPageAndMethod) {
  REQUIRE_LOOPBACK();
  const auto events = Run(&SpeedTests::RunDownloadTest, CMD_DOWNLOAD_TEST);
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0], ResultEvent::Began(step_id::TEST_SITES));
  EXPECT_EQ(events[1],
            ResultEvent::Ended(step_id::TEST_SITES, true,
                               {{"download-site", DownloadSite()}, {"upload-site", UploadSite()}}));
  EXPECT_EQ(events[2], ResultEvent::Began(step_id::DOWNLOAD));
  EXPECT_EQ(events[3].kind, ResultKind::StepOutcome);
  EXPECT_EQ(events[3].outcome, Outcome::Passed);
  ASSERT_NE(events[3].Find("address"), nullptr);
  EXPECT_EQ(events[3].Find("address")->rfind(DownloadSite(), 0), 0u) << "site, then the number";

  const ResultEvent& figure = events[4];
  EXPECT_EQ(figure.kind, ResultKind::SpeedFigure);
  EXPECT_EQ(figure.step, step_id::DOWNLOAD);
  // The figure is the bytes and span it reports, whichever part of the streams they are.
  EXPECT_GT(figure.speed.bytes, 0);
  EXPECT_LE(figure.speed.bytes, 250000 * speed_protocol::kDownloadStreams);
  EXPECT_GT(figure.speed.seconds, 0.0);
  EXPECT_NEAR(figure.speed.kbps, figure.speed.bytes * 8 / figure.speed.seconds / 1000,
              figure.speed.kbps * 1e-6);
  EXPECT_EQ(figure.speed.method, speed_method::DOWNLOAD_STREAM);
  EXPECT_EQ(figure.speed.testSite, DownloadSite());
  char page[128];
  std::snprintf(page, sizeof page, "/kestrune/download-result.php?kbps=%f", figure.speed.kbps);
  EXPECT_EQ(figure.speed.resultPage.rfind("http://" + service.HostPort() + page + "&idle-ms=", 0),
            0u)
      << figure.speed.resultPage;
  EXPECT_EQ(fake.opener.Opened(), std::vector<std::string>{figure.speed.resultPage});
}

TEST_F(SpeedResults, AnOldFormSitesUploadCountsTheFillerHeaderAndSkipsDiscoveryOnceKnown) {
  REQUIRE_LOOPBACK();
  Run(&SpeedTests::RunDownloadTest, CMD_DOWNLOAD_TEST);
  // The one latency probe that finds no latency address takes two readings, then the upload
  // half a second.
  latencyAnswered = false;
  fake.clock.SetMicros({7, 9, 2000001, 2500001});
  const auto events = Run(&SpeedTests::RunUploadTest, CMD_UPLOAD_TEST);
  ASSERT_EQ(events.size(), 3u) << "no discovery step the second time";
  EXPECT_EQ(events[0], ResultEvent::Began(step_id::UPLOAD));
  EXPECT_EQ(events[1].step, step_id::UPLOAD);
  EXPECT_EQ(events[1].outcome, Outcome::Passed);
  const SpeedFigure& figure = events[2].speed;
  EXPECT_EQ(figure.bytes, UPLOAD_FILL_SIZE) << "the reply body is not counted";
  EXPECT_DOUBLE_EQ(figure.seconds, 0.5);
  EXPECT_DOUBLE_EQ(figure.kbps, 256.0);  // 128,000 bits in half a second
  EXPECT_EQ(figure.method, speed_method::UPLOAD_HEADER);
  EXPECT_EQ(figure.testSite, UploadSite());
  EXPECT_EQ(figure.resultPage, "http://" + service.HostPort() +
                                   "/kestrune/upload-result.php?kbps=256.000000&probe=rough");
}

TEST_F(SpeedResults, AnUnreachableServiceGivesFailedStepsAndNoFigure) {
  fake.settings.speedHost = "127.0.0.1:9";
  ::testing::internal::CaptureStdout();  // the client's "Error in Send HTTP Request"
  const auto events = Run(&SpeedTests::RunUploadTest, CMD_UPLOAD_TEST);
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0], ResultEvent::Began(step_id::TEST_SITES));
  EXPECT_EQ(events[1].step, step_id::TEST_SITES);
  EXPECT_EQ(events[1].outcome, Outcome::Failed);
  EXPECT_EQ(events[2], ResultEvent::Began(step_id::UPLOAD));
  EXPECT_EQ(events[3].step, step_id::UPLOAD);
  EXPECT_EQ(events[3].outcome, Outcome::Failed);
  EXPECT_EQ(events[3].Find("address"), nullptr) << "no site from the list, so no address";
  EXPECT_TRUE(fake.opener.Opened().empty());
}

TEST_F(SpeedResults, ASpanWithoutAReadingGivesZeroSecondsNotANegativeOne) {
  REQUIRE_LOOPBACK();
  latencyAnswered = false;
  fake.clock.micros = {0, 0, 0, 5};  // the latency probe's two, then no start reading
  const auto events = Run(&SpeedTests::RunDownloadTest, CMD_DOWNLOAD_TEST);
  ASSERT_FALSE(events.empty());
  const ResultEvent& figure = events.back();
  ASSERT_EQ(figure.kind, ResultKind::SpeedFigure);
  EXPECT_EQ(figure.speed.seconds, 0.0);
  EXPECT_EQ(figure.speed.kbps, 0.0);
  // All that the streams received, however far they got.
  EXPECT_GE(figure.speed.bytes, 250000);
  EXPECT_LE(figure.speed.bytes, 250000 * speed_protocol::kDownloadStreams);
}

}  // namespace
}  // namespace pelliton::testing
