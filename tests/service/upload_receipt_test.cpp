// The streamed upload's receipt and the latency address against the real server on loopback:
// what came and when, cut by the upload's time and size, the connection kept or closed after.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "http_test_client.h"
#include "result_page.h"
#include "support/loopback.h"
#include "test_server.h"

namespace pelliton::speedd::testing {
namespace {

using namespace std::chrono_literals;

constexpr char kUploadHead[] =
    "POST /kestrune/upload.php?r=7 HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n";

std::string Chunk(size_t n) {
  std::ostringstream size;
  size << std::hex << n;
  return size.str() + "\r\n" + std::string(n, 'u') + "\r\n";
}

struct Receipt {
  std::uint64_t received = 0, first = 0, last = 0, step = 0;
  std::vector<std::uint64_t> marks;
};

// The five lines, read without the client's parser: the test spells the form out itself.
bool Read(const std::string& body, Receipt* r) {
  std::istringstream in(body);
  std::string line;
  std::uint64_t* fields[] = {&r->received, &r->first, &r->last, &r->step};
  const char* keys[] = {"received=", "first=", "last=", "step="};
  for (int i = 0; i < 4; ++i) {
    if (!std::getline(in, line) || line.rfind(keys[i], 0) != 0) return false;
    *fields[i] = std::stoull(line.substr(std::string(keys[i]).size()));
  }
  if (!std::getline(in, line) || line.rfind("marks=", 0) != 0) return false;
  std::istringstream marks(line.substr(6));
  for (std::string item; std::getline(marks, item, ',');) r->marks.push_back(std::stoull(item));
  return body.back() == '\n' && r->marks.size() == r->last / r->step - r->first / r->step;
}

TEST(Latency, AnsweredAtOnceOnAConnectionKeptOpen) {
  REQUIRE_LOOPBACK();
  TestServer server;
  ASSERT_TRUE(server.Started()) << server.Error();
  Connection c(server.Port());
  ASSERT_TRUE(c.Valid());
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(c.Send("GET /kestrune/latency.php?r=" + std::to_string(i) +
                       " HTTP/1.1\r\nHost: h\r\n\r\n"));
    const auto reply = c.ReadResponse(2s);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, "OK\n");
    EXPECT_FALSE(reply->closed);
  }
}

TEST(UploadReceipt, StatesWhatCameAndWhenOnTheServicesClock) {
  REQUIRE_LOOPBACK();
  TestServer server;
  ASSERT_TRUE(server.Started()) << server.Error();
  Connection c(server.Port());
  ASSERT_TRUE(c.Send(kUploadHead));
  // 1000 bytes, a quarter second, 3000 more, a quarter second, 5000 more.
  ASSERT_TRUE(c.Send(Chunk(1000)));
  std::this_thread::sleep_for(250ms);
  ASSERT_TRUE(c.Send(Chunk(3000)));
  std::this_thread::sleep_for(250ms);
  ASSERT_TRUE(c.Send(Chunk(5000) + "0\r\n\r\n"));
  const auto reply = c.ReadResponse(3s);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->Header("content-type").rfind("text/plain", 0), 0u);
  Receipt r;
  ASSERT_TRUE(Read(reply->body, &r)) << reply->body;
  EXPECT_EQ(r.received, 9000u);
  EXPECT_EQ(r.step, 100000u);
  EXPECT_GE(r.last - r.first, 450000u);
  EXPECT_LT(r.last - r.first, 1000000u);
  ASSERT_GE(r.marks.size(), 4u);
  EXPECT_EQ(r.marks.front(), 1000u);  // by the first mark only the first chunk had come
  EXPECT_EQ(r.marks.back(), 4000u);   // the last came after the last mark
  // A whole body: the connection serves the next request.
  EXPECT_FALSE(reply->closed);
  ASSERT_TRUE(c.Send("GET /kestrune/latency.php?r=1 HTTP/1.1\r\nHost: h\r\n\r\n"));
  const auto next = c.ReadResponse(2s);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 200);
}

// What a proxy in front sends (nginx by default): the body with a length, far above the body
// limit of other requests.
TEST(UploadReceipt, ABodyWithALengthAboveTheBodyLimitIsTakenWhole) {
  REQUIRE_LOOPBACK();
  TestServer server;
  ASSERT_TRUE(server.Started()) << server.Error();
  constexpr std::size_t kLength = 1 << 20;
  ASSERT_GT(kLength, TestOptions().bodyLimit);
  Connection c(server.Port());
  ASSERT_TRUE(c.Send("POST /kestrune/upload.php?r=8 HTTP/1.1\r\nHost: h\r\nContent-Length: " +
                     std::to_string(kLength) + "\r\n\r\n"));
  ASSERT_TRUE(c.Send(std::string(kLength, 'u')));
  const auto reply = c.ReadResponse(5s);
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->status, 200) << reply->body;
  Receipt r;
  ASSERT_TRUE(Read(reply->body, &r)) << reply->body;
  EXPECT_EQ(r.received, kLength);
  // The whole body came: the connection serves the next request.
  EXPECT_FALSE(reply->closed);
  ASSERT_TRUE(c.Send("GET /kestrune/latency.php?r=1 HTTP/1.1\r\nHost: h\r\n\r\n"));
  const auto next = c.ReadResponse(2s);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 200);
}

TEST(UploadReceipt, ABodyPastItsTimeOrSizeIsAnsweredWithWhatCameAndTheConnectionCloses) {
  REQUIRE_LOOPBACK();
  SpeeddOptions options = TestOptions();
  options.uploadTimeSeconds = 0.3;
  options.uploadLimit = 200000;
  TestServer server(options);
  ASSERT_TRUE(server.Started()) << server.Error();
  struct Case {
    const char* name;
    size_t chunk;
    int pauseMs;
  };
  // 1000 bytes every 10 ms runs into the time; 50000 bytes every 10 ms into the size.
  for (const Case& k : {Case{"time", 1000, 10}, Case{"size", 50000, 10}}) {
    Connection c(server.Port());
    ASSERT_TRUE(c.Send(kUploadHead));
    std::uint64_t sent = 0;
    std::optional<HttpResponse> reply;
    for (int i = 0; i < 200; ++i) {
      if (!c.Send(Chunk(k.chunk))) break;
      sent += k.chunk;
      std::this_thread::sleep_for(std::chrono::milliseconds(k.pauseMs));
      reply = c.ReadResponse(1ms);
      if (reply) break;
    }
    if (!reply) reply = c.ReadResponse(2s);
    ASSERT_TRUE(reply) << k.name;
    EXPECT_EQ(reply->status, 200) << k.name;
    Receipt r;
    ASSERT_TRUE(Read(reply->body, &r)) << k.name << ": " << reply->body;
    EXPECT_GT(r.received, 0u) << k.name;
    EXPECT_LE(r.received, sent) << k.name;
    EXPECT_LE(r.received, options.uploadLimit) << k.name;
    // Taken for the time at most (the time case), or up to the cap (the size case).
    EXPECT_LT(r.last - r.first, 450000u) << k.name;
    if (k.chunk == 50000) {
      EXPECT_GT(r.received, options.uploadLimit - k.chunk) << k.name;
    }
    EXPECT_TRUE(reply->closed || c.WaitForClose(3s)) << k.name;
  }
}

// The body's time is a total: a client that falls silent (or sends a byte now and then) is
// answered when it is up, not when the next byte comes or the request time-out strikes.
TEST(UploadReceipt, ABodyThatFallsSilentIsAnsweredWhenItsTimeIsUp) {
  REQUIRE_LOOPBACK();
  SpeeddOptions options = TestOptions();
  options.uploadTimeSeconds = 0.5;
  options.requestTimeoutSeconds = 10;  // a read could wait this long for the next byte
  TestServer server(options);
  ASSERT_TRUE(server.Started()) << server.Error();
  Connection c(server.Port());
  ASSERT_TRUE(c.Send(std::string(kUploadHead) + Chunk(1000)));
  // Far less than the request time-out, far more than the body's time.
  const auto reply = c.ReadResponse(5s);
  ASSERT_TRUE(reply) << "no receipt before the next byte";
  EXPECT_EQ(reply->status, 200);
  Receipt r;
  ASSERT_TRUE(Read(reply->body, &r)) << reply->body;
  EXPECT_EQ(r.received, 1000u);
  // Cut short: the rest of the body would be read as a request.
  EXPECT_TRUE(reply->closed || c.WaitForClose(3s));
}

TEST(UploadReceipt, TheFillerGetIsStillAnsweredAndPostIsAllowedThere) {
  REQUIRE_LOOPBACK();
  TestServer server;
  ASSERT_TRUE(server.Started()) << server.Error();
  const auto filler = Fetch(server.Port(),
                            "GET /kestrune/upload.php?r=3 HTTP/1.1\r\nHost: h\r\n"
                            "x-fill-16: " +
                                std::string(15986, '-') + "\r\nConnection: close\r\n\r\n");
  ASSERT_TRUE(filler);
  EXPECT_EQ(filler->status, 200);
  EXPECT_EQ(filler->body, "OK\n");
  const auto brew = Fetch(
      server.Port(), "BREW /kestrune/upload.php HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
  ASSERT_TRUE(brew);
  EXPECT_EQ(brew->status, 405);
  EXPECT_EQ(brew->Header("allow"), "GET, HEAD, POST");
}

TEST(ResultPageDetails, RoundTripsShowAndARoughProbeMakesNoClaim) {
  ResultDetails details;
  details.idleMs = 12.34;
  details.loadedMs = 87.0;
  const std::string page = ResultPage(ResultKind::kDownload, 20000, details);
  EXPECT_NE(page.find("Round trip: 12.3 ms idle, 87.0 ms under load"), std::string::npos);
  const std::string measured = ResultPage(ResultKind::kUpload, 300000);
  EXPECT_NE(measured.find("A fast upload: enough for"), std::string::npos);
  ResultDetails rough;
  rough.roughProbe = true;
  const std::string probe = ResultPage(ResultKind::kUpload, 300000, rough);
  EXPECT_EQ(probe.find("enough for"), std::string::npos);
  EXPECT_NE(probe.find("only a rough probe"), std::string::npos);
  EXPECT_EQ(probe.find("Round trip"), std::string::npos);
}

TEST(ResultPageDetails, TheQueryKeysAreReadStrictly) {
  REQUIRE_LOOPBACK();
  TestServer server;
  ASSERT_TRUE(server.Started()) << server.Error();
  const struct {
    const char* target;
    int status;
    const char* shows;
  } cases[] = {
      {"/kestrune/download-result.php?kbps=1000.000000&idle-ms=50.4&loaded-ms=87.2", 200,
       "Round trip: 50.4 ms idle, 87.2 ms under load"},
      {"/kestrune/upload-result.php?kbps=1000.000000&idle-ms=50.4&probe=rough", 200,
       "only a rough probe"},
      {"/kestrune/download-result.php?kbps=1000.000000&idle-ms=-1", 400, ""},
      {"/kestrune/download-result.php?kbps=1000.000000&loaded-ms=x", 400, ""},
      {"/kestrune/upload-result.php?kbps=1000.000000&probe=fine", 400, ""},
      // The grade and the test site the client names, shown; others refused.
      {"/kestrune/download-result.php?kbps=1000.000000&grade=A%2B&site=10.0.0.2:8080", 200,
       "Responsiveness under load: <b>A+</b>"},
      {"/kestrune/download-result.php?kbps=1000.000000&grade=C&site=speed.example.net", 200,
       " against the test site speed.example.net."},
      {"/kestrune/download-result.php?kbps=1000.000000&grade=E", 400, ""},
      {"/kestrune/download-result.php?kbps=1000.000000&grade=", 400, ""},
      {"/kestrune/upload-result.php?kbps=1000.000000&site=%3Cb%3E", 400, ""},
      {"/kestrune/upload-result.php?kbps=1000.000000&site=host:99999", 400, ""},
  };
  for (const auto& c : cases) {
    const auto reply = Fetch(server.Port(), GetRequest(c.target));
    ASSERT_TRUE(reply) << c.target;
    EXPECT_EQ(reply->status, c.status) << c.target;
    if (c.status == 200) {
      EXPECT_NE(reply->body.find(c.shows), std::string::npos) << c.target;
    }
  }
}

}  // namespace
}  // namespace pelliton::speedd::testing
