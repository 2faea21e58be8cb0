// The Download and Upload tests end to end against a loopback service, with a recording opener.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <variant>
#include <vector>

#include "core/result_event.h"
#include "core/step_ids.h"
#include "protocol/speed_protocol.h"
#include "speed_fixture.h"
#include "support/loopback.h"
#include "support/loopback_http_server.h"
#include "support/recording_target.h"

namespace pelliton::testing {
namespace {

// Records each address with the number of completions the window had seen by then.
class OrderedOpener final : public UrlOpener {
 public:
  explicit OrderedOpener(RecordingTarget& target) : target_(target) {}
  // The completion count is read at the moment of the call, so a page opened before the window got
  // its completion is stored with a lower count than one opened after it.
  void Open(const std::string& url) override { opened.push_back({url, target_.DoneCount()}); }
  struct Call {
    std::string url;
    int doneBefore;
  };
  std::vector<Call> opened;

 private:
  // Completions are counted on this one window; a run that reports to another window leaves the
  // count as it was.
  RecordingTarget& target_;
};

class SpeedTests : public SpeedFixture {
 protected:
  SpeedTests()
      : service([this](const std::string& head) { return Serve(head); }),
        opener(target),
        platform{fake.settings, fake.adapters,  *fake.processes, fake.resolver,
                 fake.proxy,    *fake.http,     opener,          fake.clock,
                 fake.random,   fake.connector, fake.dnsServers, fake.tls},
        engine(platform) {
    fake.settings.speedHost = service.HostPort();
  }

  ServedReply Serve(const std::string& head) {
    const std::string target = RequestTarget(head);
    // A site of the old form: a streamed upload is not for it.
    if (head.rfind("POST ", 0) == 0) return WholeReply("no\n", "405 Method Not Allowed");
    if (target == "/kestrune/testsites.php") {
      if (!listPage.empty()) return WholeReply(listPage, listStatus);
      return WholeReply("http://" + service.HostPort() + "/kestrune/dl.php?n=|http://" +
                        service.HostPort() + "/kestrune/ul.php?n=");
    }
    if (target.rfind("/kestrune/dl.php", 0) == 0) return WholeReply(downloadBody, downloadStatus);
    if (target.rfind("/kestrune/latency.php", 0) == 0) return WholeReply("OK\n");
    return WholeReply("ok");
  }

  // The targets asked for, the latency probes' left out (or only theirs).
  std::vector<std::string> Targets(bool probes = false) {
    std::vector<std::string> targets;
    for (const auto& head : service.Requests()) {
      const std::string target = RequestTarget(head);
      // Comparing the two truth values makes one condition serve both uses: with probes false, a
      // latency target gives true == false and is dropped, while a download target gives false ==
      // false and is kept.
      if ((target.rfind("/kestrune/latency.php", 0) == 0) == probes) targets.push_back(target);
    }
    return targets;
  }

  // The test's number, drawn again from the seed the run took.
  int number() {
    // Reseeding makes the next draw the first of its sequence, so calling this repeatedly gives
    // the same value. It holds only while the engine seeds once per run and takes its number from
    // the first draw. Before any run the seed is 0.
    std::srand(fake.random.seeds.empty() ? 0 : fake.random.seeds.back());
    return std::rand() % 32768;
  }

  std::string downloadBody = std::string(125, 'd');  // 1000 bits
  std::string downloadStatus = "200 OK";
  // When set, the list is answered with this page and status instead.
  std::string listPage;
  std::string listStatus;
  LoopbackHttpServer service;
  OrderedOpener opener;
  Platform platform;
  ProbeEngine engine;
};

TEST_F(SpeedTests, DownloadReportsTheEstimateCompletesThenOpensTheResultPage) {
  REQUIRE_LOOPBACK();
  engine.Speed().RunDownloadTest(CMD_DOWNLOAD_TEST, "ignored.host", &target);

  const auto items = target.Items();
  ASSERT_GE(items.size(), 3u);
  ASSERT_TRUE(std::holds_alternative<TextPiece>(items[0]));
  const std::string first = testing::PieceOf(items[0]);
  const std::string second = testing::PieceOf(items[1]);
  std::smatch estimate;
  ASSERT_TRUE(std::regex_match(
      first, estimate,
      std::regex("\r\nDownload speed was estimated at ([0-9]+\\.[0-9]{6}) kbps\\.\r\n")))
      << first;
  EXPECT_GT(std::stod(estimate[1]), 0.0);
  // The round trips follow the estimate, and the result page takes them beside the speed.
  std::smatch latency;
  ASSERT_TRUE(std::regex_match(second, latency,
                               std::regex("Latency: ([0-9]+\\.[0-9]) ms idle(, ([0-9]+\\.[0-9]) ms "
                                          "under load|; under load it could not be measured)"
                                          "\\.\r\n")))
      << second;
  // With round trips under load come the responsiveness and what limited the figure; a body
  // this short may end before a probe under load did, and then neither can be told.
  const bool loaded = latency[3].matched;
  ASSERT_EQ(items.size(), loaded ? 5u : 3u);
  std::string gradeQuery;
  if (loaded) {
    const std::string third = testing::PieceOf(items[2]);
    std::smatch grade;
    ASSERT_TRUE(std::regex_search(third, grade,
                                  std::regex("^Responsiveness under load: .*, grade ([A-F+]+): ")))
        << third;
    gradeQuery = "&grade=" + speed_protocol::QueryEscaped(grade[1].str());
    EXPECT_EQ(testing::PieceOf(items[3]).rfind("Limited by: ", 0), 0u)
        << testing::PieceOf(items[3]);
  }
  EXPECT_TRUE(std::holds_alternative<Completion>(items.back()));
  ASSERT_EQ(opener.opened.size(), 1u);
  EXPECT_EQ(opener.opened[0].url,
            "http://" + service.HostPort() + "/kestrune/download-result.php?kbps=" +
                estimate[1].str() + "&idle-ms=" + latency[1].str() +
                (latency[3].matched ? "&loaded-ms=" + latency[3].str() : "") + gradeQuery +
                "&site=" + speed_protocol::QueryEscaped(service.HostPort()));
  EXPECT_EQ(opener.opened[0].doneBefore, 1);
  const auto probes = Targets(true);
  ASSERT_GE(probes.size(), 5u) << "one to connect, four timed";
  for (const auto& probe : probes)
    EXPECT_EQ(probe, "/kestrune/latency.php?r=" + std::to_string(number()));

  ASSERT_EQ(fake.random.seeds, std::vector<unsigned>{static_cast<unsigned>(fake.clock.seconds)});
  auto targets = Targets();
  // After the streams the download asks the site for its sender's samples, with the number.
  ASSERT_GE(targets.size(), 3u);
  EXPECT_EQ(targets.back(), "/kestrune/sender-samples.php?r=" + std::to_string(number()));
  targets.pop_back();
  EXPECT_LE(targets.size(), 1u + speed_protocol::kDownloadStreams);
  EXPECT_EQ(targets[0], "/kestrune/testsites.php");
  EXPECT_EQ(targets[1], "/kestrune/dl.php?n=" + std::to_string(number()));
  EXPECT_GE(number(), 0);
  EXPECT_LE(number(), 32767);
  for (size_t i = 2; i < targets.size(); ++i) EXPECT_EQ(targets[i], targets[1]) << "one number";
}

TEST_F(SpeedTests, UploadAfterDownloadUsesTheSiteAlreadyKnownAndTheSameSecondDrawsTheSameNumber) {
  REQUIRE_LOOPBACK();
  downloadBody.clear();  // a speed of 0 still gives an estimate and a result page
  engine.Speed().RunDownloadTest(CMD_DOWNLOAD_TEST, "", &target);
  engine.Speed().RunUploadTest(CMD_UPLOAD_TEST, "", &target);
  engine.Speed().RunUploadTest(CMD_UPLOAD_TEST, "", &target);

  auto targets = Targets();
  ASSERT_GE(targets.size(), 4u);
  EXPECT_EQ(targets[0], "/kestrune/testsites.php");
  const std::string number = targets[1].substr(targets[1].find('=') + 1);
  std::vector<std::string> uploads;
  std::vector<std::string> heads;
  for (const auto& head : service.Requests()) {
    const std::string t = RequestTarget(head);
    if (head.rfind("POST ", 0) == 0) continue;  // the streamed upload the site refuses
    if (t.rfind("/kestrune/ul.php", 0) == 0) {
      uploads.push_back(t);
      heads.push_back(head);
    } else if (t != targets[0] && t.rfind("/kestrune/latency.php", 0) != 0 &&
               t.rfind("/kestrune/sender-samples.php", 0) != 0) {
      EXPECT_EQ(t, "/kestrune/dl.php?n=" + number);
    }
  }
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[0], "/kestrune/ul.php?n=" + number);
  EXPECT_EQ(uploads[1], uploads[0]);
  EXPECT_NE(heads[0].find("\r\nx-fill-16: "), std::string::npos);

  const std::string transcript = target.Transcript();
  EXPECT_EQ(transcript.rfind("\r\nDownload speed was estimated at 0.000000 kbps.\r\n", 0), 0u);
  ASSERT_EQ(opener.opened.size(), 3u);
  EXPECT_EQ(opener.opened[0].url.rfind(
                "http://" + service.HostPort() + "/kestrune/download-result.php?kbps=0.000000&", 0),
            0u);
  EXPECT_EQ(opener.opened[1].url.rfind(
                "http://" + service.HostPort() + "/kestrune/upload-result.php?kbps=", 0),
            0u);
  EXPECT_EQ(opener.opened[2].doneBefore, 3);
}

// The list hands out a site that is down, then one that works: the failed test forgets the
// site it was given, so the next asks the list again and measures; a test that measured keeps
// its site.
TEST_F(SpeedTests, ASiteThatTookNoTransferIsAskedForAgain) {
  REQUIRE_LOOPBACK();
  int lists = 0;
  LoopbackHttpServer turns([&](const std::string& head) {
    const std::string target = RequestTarget(head);
    if (target == "/kestrune/testsites.php") {
      const std::string live = "http://" + service.HostPort();
      return ++lists == 1
                 ? WholeReply("http://127.0.0.1:9/kestrune/dl.php?n=|" + live +
                              "/kestrune/ul.php?n=")
                 : WholeReply(live + "/kestrune/dl.php?n=|" + live + "/kestrune/ul.php?n=");
    }
    return WholeReply("not here", "404 Not Found");
  });
  fake.settings.speedHost = turns.HostPort();
  ::testing::internal::CaptureStdout();
  engine.Speed().RunDownloadTest(CMD_DOWNLOAD_TEST, "", &target);
  engine.Speed().RunDownloadTest(CMD_DOWNLOAD_TEST, "", &target);
  engine.Speed().RunDownloadTest(CMD_DOWNLOAD_TEST, "", &target);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(lists, 2);
  const std::string transcript = target.Transcript();
  const size_t failed = transcript.find("Download speed test failed");
  const size_t measured = transcript.find("Download speed was estimated at ");
  ASSERT_NE(failed, std::string::npos) << transcript;
  ASSERT_NE(measured, std::string::npos) << transcript;
  EXPECT_LT(failed, measured);
  EXPECT_NE(transcript.find("Download speed was estimated at ", measured + 1), std::string::npos);
  ASSERT_EQ(opener.opened.size(), 2u);
}

// An error page in place of the download is no measure of the line: no figure, no result page,
// and the line says what the site answered.
TEST_F(SpeedTests, ADownloadAnsweredWithAnErrorStatusGivesNoFigure) {
  REQUIRE_LOOPBACK();
  struct Case {
    const char* status;
    const char* line;
  };
  const Case cases[] = {
      {"404 Not Found",
       "\r\nDownload speed test failed: the test site answered with status 404 instead of the "
       "download.\r\n"},
      {"407 Proxy Authentication Required",
       "\r\nDownload speed test failed: the test site answered with status 407 instead of the "
       "download: the proxy asks for credentials that were not given or not taken.\r\n"},
  };
  downloadBody = std::string(20000, 'e');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    RecordingTarget results(true);
    downloadStatus = c.status;
    engine.Speed().RunDownloadTest(CMD_DOWNLOAD_TEST, "", &results);
    ASSERT_EQ(results.Pieces(), std::vector<std::string>{c.line});
    EXPECT_EQ(results.DoneCount(), 1);
    // The step's outcome says what the site answered, for scripts.
    int outcomes = 0;
    for (const ResultEvent& e : results.Results()) {
      if (e.kind != ResultKind::StepOutcome || e.step != step_id::DOWNLOAD) continue;
      ++outcomes;
      EXPECT_EQ(e.outcome, Outcome::Failed);
      const std::string* status = e.Find("status");
      ASSERT_NE(status, nullptr);
      EXPECT_EQ(*status, std::string(c.status).substr(0, 3));
    }
    EXPECT_EQ(outcomes, 1);
  }
  EXPECT_TRUE(opener.opened.empty());
  // Verbose mode says so for each stream, and the error page's body is not echoed.
  target.Clear();
  engine.Context().SetVerbose(true);
  engine.Speed().RunDownloadTest(CMD_DOWNLOAD_TEST, "", &target);
  const std::string transcript = target.Transcript();
  for (int i = 1; i <= 4; ++i) {
    EXPECT_NE(transcript.find("Stream " + std::to_string(i) + ": answered 407, not counted\r\n"),
              std::string::npos)
        << transcript;
  }
  EXPECT_EQ(transcript.find("eeee"), std::string::npos);
}

// Credentials the desktop keeps beside the proxy server go with every request to the proxy.
TEST_F(SpeedTests, TheDesktopsProxyCredentialsAreSentToTheProxy) {
  REQUIRE_LOOPBACK();
  // "ann:p:w@1": a password with the characters a URL would have to escape.
  const std::string expected = "\r\nProxy-Authorization: Basic YW5uOnA6d0Ax\r\n";
  LoopbackHttpServer proxy([&](const std::string& head) {
    if (head.find(expected) == std::string::npos)
      return WholeReply("credentials, please", "407 Proxy Authentication Required");
    // The proxy answers for the service, whose address each request names in full.
    const std::string absolute = RequestTarget(head);
    const size_t path = absolute.find('/', absolute.find("//") + 2);
    std::string relative = head;
    relative.replace(relative.find(absolute), absolute.size(), absolute.substr(path));
    return Serve(relative);
  });
  fake.proxy.config.kind = UserProxyConfig::Kind::Manual;
  fake.proxy.config.serverText = proxy.HostPort();
  fake.proxy.config.user = "ann";
  fake.proxy.config.password = "p:w@1";
  engine.Speed().RunDownloadTest(CMD_DOWNLOAD_TEST, "", &target);
  EXPECT_EQ(target.Transcript().rfind("\r\nDownload speed was estimated at ", 0), 0u)
      << target.Transcript();
  ASSERT_GE(proxy.Requests().size(), 2u);
  for (const auto& head : proxy.Requests()) EXPECT_NE(head.find(expected), std::string::npos);
  EXPECT_TRUE(service.Requests().empty());
}

// An error page in place of the test-site list names no site: the test says what the service
// (or a proxy in front of it) answered, and asks nothing of a host the page happens to name.
TEST_F(SpeedTests, AListAnsweredWithAnErrorStatusGivesTheStatusLineAndContactsNoSite) {
  REQUIRE_LOOPBACK();
  struct Case {
    void (pelliton::SpeedTests::*run)(WorkerCommand, const std::string&, MessageTarget*);
    WorkerCommand command;
    const char* status;
    std::string page;
    const char* line;
  };
  const std::string addresses = "http://" + service.HostPort() + "/kestrune/dl.php?n=|http://" +
                                service.HostPort() + "/kestrune/ul.php?n=";
  const std::string doctype =
      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n<title>404 Not Found</title>";
  const Case cases[] = {
      {&pelliton::SpeedTests::RunDownloadTest, CMD_DOWNLOAD_TEST,
       "407 Proxy Authentication Required", addresses,
       "\r\nDownload speed test failed: the speed-test service answered with status 407 instead "
       "of the test-site list: the proxy asks for credentials that were not given or not "
       "taken.\r\n"},
      {&pelliton::SpeedTests::RunUploadTest, CMD_UPLOAD_TEST, "407 Proxy Authentication Required",
       addresses,
       "\r\nUpload speed test failed: the speed-test service answered with status 407 instead "
       "of the test-site list: the proxy asks for credentials that were not given or not "
       "taken.\r\n"},
      {&pelliton::SpeedTests::RunDownloadTest, CMD_DOWNLOAD_TEST, "404 Not Found", doctype,
       "\r\nDownload speed test failed: the speed-test service answered with status 404 instead "
       "of the test-site list.\r\n"},
      {&pelliton::SpeedTests::RunUploadTest, CMD_UPLOAD_TEST, "503 Service Unavailable", addresses,
       "\r\nUpload speed test failed: the speed-test service answered with status 503 instead "
       "of the test-site list.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    listPage = c.page;
    listStatus = c.status;
    RecordingTarget results(true);
    const size_t asked = service.Requests().size();
    (engine.Speed().*c.run)(c.command, "", &results);
    ASSERT_EQ(results.Pieces(), std::vector<std::string>{c.line});
    EXPECT_EQ(results.DoneCount(), 1);
    // Only the list was asked for.
    const auto requests = service.Requests();
    ASSERT_EQ(requests.size(), asked + 1);
    EXPECT_EQ(RequestTarget(requests.back()), "/kestrune/testsites.php");
    // The discovery step failed and says with what, for scripts.
    const auto events = results.Results();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[1].step, step_id::TEST_SITES);
    EXPECT_EQ(events[1].outcome, Outcome::Failed);
    ASSERT_NE(events[1].Find("status"), nullptr);
    EXPECT_EQ(*events[1].Find("status"), std::string(c.status).substr(0, 3));
  }
  EXPECT_STREQ(engine.Speed().DownloadSite(), "");
  EXPECT_STREQ(engine.Speed().UploadSite(), "");
  EXPECT_TRUE(opener.opened.empty());
}

// Behind a proxy that wants credentials for every request, the first answer is its 407 to the
// list, and the line says so.
TEST_F(SpeedTests, AProxyThatWantsCredentialsForEveryRequestIsNamedAtTheList) {
  REQUIRE_LOOPBACK();
  LoopbackHttpServer proxy([](const std::string&) {
    return WholeReply("<html><body>Proxy credentials, please: http://proxy.test/</body></html>",
                      "407 Proxy Authentication Required");
  });
  fake.proxy.config.kind = UserProxyConfig::Kind::Manual;
  fake.proxy.config.serverText = proxy.HostPort();
  engine.Speed().RunDownloadTest(CMD_DOWNLOAD_TEST, "", &target);
  EXPECT_EQ(target.Pieces(),
            std::vector<std::string>{
                "\r\nDownload speed test failed: the speed-test service answered with status 407 "
                "instead of the test-site list: the proxy asks for credentials that were not given "
                "or not taken.\r\n"});
  ASSERT_EQ(proxy.Requests().size(), 1u);
  EXPECT_NE(RequestTarget(proxy.Requests()[0]).find("/kestrune/testsites.php"), std::string::npos);
  EXPECT_TRUE(service.Requests().empty());
}

// A listed site of another scheme than http:// is not contacted, not even for the round trip:
// the line says what its address begins with, and the next test asks for the list again.
TEST_F(SpeedTests, ASiteOfAnotherSchemeIsRefusedWithALineAndNotContacted) {
  REQUIRE_LOOPBACK();
  struct Case {
    void (pelliton::SpeedTests::*run)(WorkerCommand, const std::string&, MessageTarget*);
    WorkerCommand command;
    const char* scheme;
    const char* line;
  };
  const Case cases[] = {
      {&pelliton::SpeedTests::RunDownloadTest, CMD_DOWNLOAD_TEST, "gopher://",
       "\r\nDownload speed test failed: the test site's address begins with gopher://; only "
       "http:// addresses are tested.\r\n"},
      {&pelliton::SpeedTests::RunUploadTest, CMD_UPLOAD_TEST, "ftp://",
       "\r\nUpload speed test failed: the test site's address begins with ftp://; only http:// "
       "addresses are tested.\r\n"},
      {&pelliton::SpeedTests::RunDownloadTest, CMD_DOWNLOAD_TEST, "https://",
       "\r\nDownload speed test failed: the test site's address begins with https://; only "
       "http:// addresses are tested.\r\n"},
      // What the address holds is outside text.
      {&pelliton::SpeedTests::RunUploadTest, CMD_UPLOAD_TEST, "x\x1b[2J:/",
       "\r\nUpload speed test failed: the test site's address begins with x\\x1B[2J:/; only "
       "http:// addresses are tested.\r\n"},
  };
  listStatus = "200 OK";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scheme);
    const std::string h = service.HostPort();
    listPage = c.scheme + h + "/kestrune/dl.php?n=|" + c.scheme + h + "/kestrune/ul.php?n=";
    target.Clear();
    engine.Speed().SetTestSites("", "");  // each case asks for the list
    const size_t asked = Targets().size();
    ::testing::internal::CaptureStdout();
    (engine.Speed().*c.run)(c.command, "", &target);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(target.Pieces(), std::vector<std::string>{c.line});
    const auto targets = Targets();
    EXPECT_EQ(std::vector<std::string>(targets.begin() + asked, targets.end()),
              std::vector<std::string>{"/kestrune/testsites.php"})
        << "the list only";
    EXPECT_STREQ(c.command == CMD_DOWNLOAD_TEST ? engine.Speed().DownloadSite()
                                                : engine.Speed().UploadSite(),
                 "")
        << "asked for again next time";
  }
  EXPECT_TRUE(Targets(/*probes=*/true).empty());
  EXPECT_TRUE(opener.opened.empty());
}

TEST_F(SpeedTests, UnreachableServiceGivesTheFailureLineAndNoResultPage) {
  struct Case {
    void (pelliton::SpeedTests::*run)(WorkerCommand, const std::string&, MessageTarget*);
    WorkerCommand command;
    const char* line;
  };
  const Case cases[] = {
      {&pelliton::SpeedTests::RunDownloadTest, CMD_DOWNLOAD_TEST,
       "\r\nDownload speed test failed: the speed-test service at 127.0.0.1:9 could not be "
       "reached; the SpeedHost setting says where it runs.\r\n"},
      {&pelliton::SpeedTests::RunUploadTest, CMD_UPLOAD_TEST,
       "\r\nUpload speed test failed: the speed-test service at 127.0.0.1:9 could not be "
       "reached; the SpeedHost setting says where it runs.\r\n"},
  };
  fake.settings.speedHost = "127.0.0.1:9";
  for (const auto& c : cases) {
    target.Clear();
    ::testing::internal::CaptureStdout();
    (engine.Speed().*c.run)(c.command, "", &target);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error in Send HTTP Request\n");
    auto items = target.Items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(testing::PieceOf(items[0]), c.line);
    EXPECT_TRUE(std::holds_alternative<Completion>(items[1]));
  }
  EXPECT_TRUE(opener.opened.empty());
  EXPECT_TRUE(service.Requests().empty());
}

TEST_F(SpeedTests, VerboseShowsDiscoveryThenTheAddressWithoutALineEnd) {
  REQUIRE_LOOPBACK();
  engine.Context().SetVerbose(true);
  engine.Speed().RunUploadTest(CMD_UPLOAD_TEST, "", &target);
  const std::string h = service.HostPort();
  const std::string sites = "DownlaodSite: http://" + h +
                            "/kestrune/dl.php?n=\r\nUploadSite: http://" + h +
                            "/kestrune/ul.php?n=\r\n";
  const std::string transcript = target.Transcript();
  ASSERT_EQ(transcript.rfind(sites + "http://" + h + "/kestrune/ul.php?n=", 0), 0u) << transcript;
  const size_t afterAddress = transcript.find("lpServerName: ");
  ASSERT_NE(afterAddress, std::string::npos);
  EXPECT_NE(transcript[afterAddress - 1], '\n');
  EXPECT_NE(transcript.find("header len 15999, 16000\n"), std::string::npos);
  EXPECT_NE(transcript.find("\r\nUpload speed was estimated at "), std::string::npos);
}

}  // namespace
}  // namespace pelliton::testing

namespace pelliton::testing {
namespace {

// The combined test: both estimates with their lines, then the summary, one completion and the
// download's page.
TEST_F(SpeedTests, TheCombinedTestRunsBothThenSummarizesAndCompletesOnce) {
  REQUIRE_LOOPBACK();
  engine.Speed().RunSpeedTest(CMD_SPEED_TEST, "", &target);
  const std::string transcript = target.Transcript();
  const size_t download = transcript.find("\r\nDownload speed was estimated at ");
  const size_t upload = transcript.find("\r\nUpload speed was estimated at ");
  const size_t summary = transcript.find("\r\nSummary: download ");
  ASSERT_NE(download, std::string::npos) << transcript;
  ASSERT_NE(upload, std::string::npos) << transcript;
  ASSERT_NE(summary, std::string::npos) << transcript;
  EXPECT_LT(download, upload);
  EXPECT_LT(upload, summary);
  EXPECT_TRUE(std::regex_search(
      transcript.substr(summary),
      std::regex("^\r\nSummary: download [0-9]+\\.[0-9]{2} Mbit/s, upload [0-9]+\\.[0-9]{2} "
                 "Mbit/s; idle latency [0-9]+\\.[0-9] ms, jitter [0-9]+\\.[0-9] ms, probe loss "
                 "[0-9]+ %\\.\r\n$")))
      << transcript.substr(summary);
  EXPECT_EQ(target.DoneCount(), 1);
  ASSERT_EQ(opener.opened.size(), 1u);
  EXPECT_EQ(opener.opened[0].url.rfind(
                "http://" + service.HostPort() + "/kestrune/download-result.php?kbps=", 0),
            0u);
  EXPECT_EQ(opener.opened[0].doneBefore, 1);
}

TEST(SpeedSummary, GivesBothFiguresInMbitsOrSaysWhichWasNotMeasured) {
  SpeedFigure down{95123.456, 1, 1.0, "m", "s", "r"};
  down.latencyMs = 20.14;
  down.jitterMs = 0.36;
  down.probeLoss = 0.25;
  SpeedFigure up{19870.0, 1, 1.0, "m", "s", "r"};
  EXPECT_EQ(SpeedSummaryLine(&down, &up),
            "\r\nSummary: download 95.12 Mbit/s, upload 19.87 Mbit/s; idle latency 20.1 ms, "
            "jitter 0.4 ms, probe loss 25 %.\r\n");
  EXPECT_EQ(SpeedSummaryLine(nullptr, &up),
            "\r\nSummary: download not measured, upload 19.87 Mbit/s.\r\n");
  EXPECT_EQ(SpeedSummaryLine(nullptr, nullptr),
            "\r\nSummary: download not measured, upload not measured.\r\n");
}

}  // namespace
}  // namespace pelliton::testing
