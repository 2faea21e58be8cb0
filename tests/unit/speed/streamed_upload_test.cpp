// The upload test against loopback sites: one that takes the streamed bodies and gives its
// receipts, ones that speak only the old form, and hostile answers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <string>

#include "concurrent_site.h"
#include "protocol/speed_protocol.h"
#include "speed_fixture.h"
#include "support/loopback.h"
#include "support/loopback_http_server.h"

namespace pelliton::testing {
namespace {

using Steady = std::chrono::steady_clock;

// Runs the whole upload test against a loopback site whose answer to each POST is swapped per
// test. The site first hands out its own addresses through the discovery reply, then answers
// latency requests, streamed POSTs and filler GETs, counting the last two. Run drives the engine
// and returns the pieces it wrote to the target, and the fake opener holds the result pages it
// opened. The tests cover good receipts, refusals that lead to the rough filler probe, and answers
// that must end in a single failure line.
std::string Reply(const std::string& status, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         body;
}

uint64_t NowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Steady::now().time_since_epoch())
      .count();
}

// Reads the body and writes the receipt as the service does.
std::string Receipt(SiteConnection& c, uint64_t* received) {
  speed_protocol::UploadReceipt r;
  const uint64_t step = r.step;
  bool ok = c.ReadChunked([&](size_t n) {
    const uint64_t now = NowMicros();
    // A total of 0 marks the first piece, whose arrival time becomes the start of the measurement.
    if (r.received == 0) r.first = now;
    // Marks for every step instant passed since the last piece.
    while (r.received > 0 && (r.first / step + r.marks.size() + 1) * step <= now)
      r.marks.push_back(r.received);
    // Added after the marks, so each mark holds the total before this piece. With a step of 100, a
    // first piece at 250 and the next at 430, the instants 300 and 400 both get the old total.
    r.received += n;
    r.last = now;
  });
  // The caller's count is left untouched here, which is why callers start it at 0.
  if (!ok) return "";
  while (r.marks.size() < r.last / step - r.first / step) r.marks.push_back(r.received);
  *received = r.received;
  return speed_protocol::UploadReplyBody(r);
}

class Upload : public SpeedFixture {
 protected:
  Upload() : site([this](SiteConnection& c) { Serve(c); }) {
    fake.settings.speedHost = site.HostPort();
  }

  void Serve(SiteConnection& c) {
    std::string head;
    while (c.ReadHead(&head, 3000)) {
      const std::string target = RequestTarget(head);
      if (target == "/kestrune/testsites.php") {
        const std::string h = "http://" + site.HostPort();
        // The download address comes before the bar and the upload address after it.
        c.Send(Reply("200 OK", h + "/kestrune/dl.php?r=|" + h + "/kestrune/ul.php?r="));
      } else if (target.rfind("/kestrune/latency.php", 0) == 0) {
        c.Send(Reply("200 OK", "OK\n"));
      } else if (head.rfind("POST /kestrune/ul.php?r=", 0) == 0) {
        ++posts;
        answer(c);
        // The connection is given up after a POST, because an answer may leave the body unread and
        // those bytes would then be taken for the next request's head.
        return;
      } else if (head.rfind("GET /kestrune/ul.php?r=", 0) == 0) {
        ++fillerGets;
        c.Send(Reply("200 OK", "OK\n"));
      } else {
        c.Send(Reply("404 Not Found", "Not Found\n"));
      }
    }
  }

  // Runs the upload test; its pieces, and how long it took.
  std::vector<std::string> Run(int64_t* tookMs = nullptr) {
    const auto start = Steady::now();
    ::testing::internal::CaptureStdout();
    Engine().Speed().RunUploadTest(CMD_UPLOAD_TEST, "", &target);
    ::testing::internal::GetCapturedStdout();
    if (tookMs != nullptr) {
      *tookMs =
          std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start).count();
    }
    return target.Pieces();
  }

  std::function<void(SiteConnection&)> answer = [](SiteConnection& c) {
    uint64_t received = 0;
    const std::string receipt = Receipt(c, &received);
    c.Send(Reply("200 OK", receipt));
  };
  std::atomic<int> posts{0};
  std::atomic<int> fillerGets{0};
  // Declared last so that `answer` and the counters exist before the site can call Serve, and are
  // destroyed after it.
  ConcurrentSite site;
};

TEST_F(Upload, StreamedBodiesGiveTheFigureFromTheSitesReceipts) {
  REQUIRE_LOOPBACK();
  std::atomic<uint64_t> receivedAll{0};
  answer = [&](SiteConnection& c) {
    uint64_t received = 0;
    const std::string receipt = Receipt(c, &received);
    receivedAll += received;
    c.Send(Reply("200 OK", receipt));
  };
  int64_t tookMs = 0;
  const auto pieces = Run(&tookMs);
  // The estimate, the round trips, the responsiveness and what limited the figure.
  ASSERT_EQ(pieces.size(), 4u) << (pieces.empty() ? "" : pieces[0]);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      pieces[0], m,
      std::regex("\r\nUpload speed was estimated at ([0-9]+\\.[0-9]{6}) kbps\\.\r\n")));
  EXPECT_EQ(posts.load(), speed_protocol::kUploadStreams);
  EXPECT_EQ(fillerGets.load(), 0);
  // What the site received over about four seconds, not what was handed to the kernel.
  const double kbps = std::stod(m[1]);
  const double received = receivedAll * 8.0 / 1000.0 / (speed_protocol::kUploadStreamMs / 1000.0);
  // The figure counts a settled span of at least half the transfer, so it lies within a factor
  // of two of the whole transfer's average (a busy machine can move the span's rate that far).
  EXPECT_GT(kbps, received * 0.5);
  EXPECT_LE(kbps, received * 2.0);
  EXPECT_LT(tookMs, speed_protocol::kUploadStreamMs + 3000);
  EXPECT_TRUE(std::regex_match(pieces[1], std::regex("Latency: .*\r\n")));
  // The upload's sender is this computer: its own TCP state gives the loaded round trips.
  EXPECT_EQ(pieces[2].rfind("Responsiveness under load: ", 0), 0u) << pieces[2];
  EXPECT_EQ(pieces[2].find("latency probes' alone"), std::string::npos) << pieces[2];
  EXPECT_EQ(pieces[3].rfind("Limited by: ", 0), 0u) << pieces[3];
  const auto opened = fake.opener.Opened();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].rfind("http://" + site.HostPort() +
                                "/kestrune/upload-result.php?kbps=" + m[1].str() + "&idle-ms=",
                            0),
            0u)
      << opened[0];
  EXPECT_EQ(opened[0].find("probe="), std::string::npos);
}

TEST_F(Upload, ASiteOfTheOldFormGetsTheFillerProbeAndTheFigureIsSaidToBeRough) {
  REQUIRE_LOOPBACK();
  for (const char* status : {"404 Not Found", "405 Method Not Allowed", "411 Length Required",
                             "413 Payload Too Large", "501 Not Implemented"}) {
    target.Clear();
    fillerGets = 0;
    // Replies without reading the body, so the engine has to notice the refusal while it is still
    // sending.
    answer = [&](SiteConnection& c) { c.Send(Reply(status, "no\n")); };
    int64_t tookMs = 0;
    const auto pieces = Run(&tookMs);
    ASSERT_EQ(pieces.size(), 3u) << status;
    EXPECT_TRUE(std::regex_match(
        pieces[0], std::regex("\r\nUpload speed was estimated at [0-9]+\\.[0-9]{6} kbps\\.\r\n")))
        << status;
    EXPECT_EQ(pieces[1],
              "This figure is only a rough probe: the test site does not take a streamed "
              "upload.\r\n")
        << status;
    EXPECT_EQ(fillerGets.load(), 1) << status;
    // Shorter than the planned streaming time of about four seconds, so a refusal must cut the
    // streams short.
    EXPECT_LT(tookMs, 2000) << status;
  }
  const auto opened = fake.opener.Opened();
  // The opener is not cleared between rounds, so it holds one page for each of the five statuses.
  ASSERT_EQ(opened.size(), 5u);
  for (const auto& page : opened) EXPECT_NE(page.find("&probe=rough"), std::string::npos) << page;
}

// A receipt with as many marks as the form allows (a step of 1 ms over 10 s) is a measurement:
// the client reads all of it, however long it is beside the other replies.
TEST_F(Upload, AReceiptWithTheMostMarksIsAMeasurement) {
  REQUIRE_LOOPBACK();
  answer = [&](SiteConnection& c) {
    uint64_t received = 0;
    Receipt(c, &received);
    speed_protocol::UploadReceipt r;
    r.received = received;
    r.step = speed_protocol::kUploadMinStepMicros;
    r.first = 1000000000000;  // every stream on one clock
    r.last = r.first + speed_protocol::kUploadMaxMarks * r.step;
    for (size_t i = 1; i <= speed_protocol::kUploadMaxMarks; ++i)
      r.marks.push_back(received * i / speed_protocol::kUploadMaxMarks);
    // At least 20,000 bytes: a digit and a comma for each mark.
    c.Send(Reply("200 OK", speed_protocol::UploadReplyBody(r)));
  };
  const auto pieces = Run();
  ASSERT_FALSE(pieces.empty());
  EXPECT_TRUE(std::regex_match(
      pieces[0], std::regex("\r\nUpload speed was estimated at [0-9]+\\.[0-9]{6} kbps\\.\r\n")))
      << pieces[0];
  EXPECT_EQ(fake.opener.Opened().size(), 1u);
}

TEST_F(Upload, HostileAnswersEndWithinTheLimitsWithAFailureLineAndNoFigure) {
  REQUIRE_LOOPBACK();
  // Keeps the stall case short, and enters the time bound checked below.
  fake.settings.receiveTimeoutMs = 700;
  const struct {
    const char* name;
    std::function<void(SiteConnection&)> answer;
    const char* line;
  } cases[] = {
      {"an endless body",
       [](SiteConnection& c) {
         uint64_t received = 0;
         Receipt(c, &received);
         // Without a Content-Length the body ends only when the connection closes, so the engine
         // must set its own cap.
         c.Send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nreceived=1\n");
         // Up to 3000000 bytes over at least 6 s, ending early once a send fails because the
         // client has gone.
         for (int i = 0; i < 3000 && c.Send(std::string(1000, '1')) && c.Pause(2); ++i) {
         }
       },
       "\r\nUpload speed test failed: the test site's answer to the upload was not a measurement "
       "(a reply far too long).\r\n"},
      {"a count that is not a number",
       [](SiteConnection& c) {
         uint64_t received = 0;
         std::string receipt = Receipt(c, &received);
         // Spoils the first character after the first equals sign. On an empty receipt find gives
         // npos, which wraps to position 0, and the reply is just "x".
         receipt.replace(receipt.find('=') + 1, 1, "x");
         c.Send(Reply("200 OK", receipt));
       },
       "\r\nUpload speed test failed: the test site's answer to the upload was not a measurement "
       "(a count that is not a number).\r\n"},
      {"a count larger than what was sent",
       [](SiteConnection& c) {
         uint64_t received = 0;
         Receipt(c, &received);
         speed_protocol::UploadReceipt r;
         // The added constant keeps the claim far too large even if the body could not be read and
         // `received` stayed 0.
         r.received = received * 100 + 1000000000;
         c.Send(Reply("200 OK", speed_protocol::UploadReplyBody(r)));
       },
       "\r\nUpload speed test failed: the test site's answer to the upload was not a measurement "
       "(a count larger than what was sent).\r\n"},
      {"a stall",
       [](SiteConnection& c) {
         uint64_t received = 0;
         Receipt(c, &received);
         // The body has been taken in full, so only the wait for the reply can end this case.
         c.Pause(20000);
       },
       "\r\nUpload speed test failed: the test site did not answer the upload.\r\n"},
  };
  for (const auto& c : cases) {
    target.Clear();
    answer = c.answer;
    int64_t tookMs = 0;
    const auto pieces = Run(&tookMs);
    // The failure line stands alone: neither a figure nor a latency line may follow it.
    ASSERT_EQ(pieces.size(), 1u) << c.name;
    EXPECT_EQ(pieces[0], c.line) << c.name;
    // The body's planned time, then at most one connect and one idle limit for the answer; the
    // slack covers the discovery and the idle round trips before it on a busy machine, and is
    // still far below the stall's 20 s.
    EXPECT_LT(tookMs, speed_protocol::kUploadStreamMs + fake.settings.connectTimeoutMs +
                          fake.settings.receiveTimeoutMs + 2500)
        << c.name;
  }
  // Checked once after the loop, as no failed case may open a result page.
  EXPECT_TRUE(fake.opener.Opened().empty());
}

}  // namespace
}  // namespace pelliton::testing
