// The HTTP GET probe against scripted peers: the request bytes, the receive phase's ends and
// the failure lines. The Linux connector's own behaviour on real sockets is tested with it.
#include "diagnose/http_get_probe.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "diagnose/probe_connection.h"
#include "support/engine_fixture.h"
#include "support/fake_connector.h"

namespace pelliton {
namespace {

using testing::EngineTest;
using testing::FakePeer;
using testing::ServerScript;
using Read = ServerScript::Read;
using After = ServerScript::After;

constexpr uint16_t kPort = 8080;

class HttpGetProbe : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    fake.resolver.names["web.test"] = {{127, 0, 0, 1}};
    fake.settings.receiveTimeoutMs = 300;
    // A status left from an earlier request, which no outcome may keep.
    std::snprintf(result, sizeof result, "HTTP/1.1 200 OK stale");
  }

  void Peer(FakePeer peer) { fake.connector.Script("127.0.0.1", kPort, {std::move(peer)}); }

  int32_t Probe(const char* urlHost = nullptr) {
    ::testing::internal::CaptureStderr();
    int32_t r = engine.Diagnosis().ProbeHttpGet("web.test", kPort, "index.html", urlHost, result);
    errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(fake.connector.OpenConnections(), 0) << "the socket is closed on every path";
    return r;
  }

  std::vector<std::string> Sent() { return fake.connector.Sent("127.0.0.1", kPort); }

  char result[HTTP_RESULT_SIZE];
  std::string errors;
};

TEST_F(HttpGetProbe, RequestBytesWithoutUrlHost) {
  Peer(ServerScript{Read::UntilBlankLine, "HTTP/1.0 404 Not Found\r\n\r\n"});
  ASSERT_EQ(Probe(), 1);
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(Sent()[0],
            "GET http://web.test/index.html HTTP/1.0\r\n"
            "Accept-Language: en-us\r\n"
            "Proxy-Connection: Keep-Alive\r\n"
            "Host:web.test\r\n"
            "\r\n");
  EXPECT_STREQ(result, "HTTP/1.0 404 Not Found\r\n\r\n");
  EXPECT_FALSE(HttpStatusIs200(result));
  EXPECT_EQ(errors, "");
}

TEST_F(HttpGetProbe, RequestBytesWithUrlHostStillConnectToConnectHost) {
  Peer(ServerScript{Read::UntilBlankLine, "HTTP/1.0 200 OK\r\n\r\n"});
  ASSERT_EQ(Probe("target.test"), 1);
  EXPECT_EQ(fake.connector.Attempts(), std::vector<std::string>{"127.0.0.1:8080"});
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(Sent()[0],
            "GET http://target.test/index.html HTTP/1.0\r\n"
            "Accept-Language: en-us\r\n"
            "Proxy-Connection: Keep-Alive\r\n"
            "Host:target.test\r\n"
            "\r\n");
  EXPECT_TRUE(HttpStatusIs200(result));
}

TEST_F(HttpGetProbe, CloseWithoutDataReturnsOneWithTheResultCleared) {
  Peer(ServerScript{Read::UntilBlankLine, "", After::Close});
  EXPECT_EQ(Probe(), 1);
  EXPECT_STREQ(result, "");
  EXPECT_FALSE(HttpStatusIs200(result));
  EXPECT_EQ(errors, "");
}

TEST_F(HttpGetProbe, FirstChunkShorterThanTwelveNeverCountsAs200) {
  Peer(ServerScript{Read::UntilBlankLine, "HTTP/1.1 20"});
  EXPECT_EQ(Probe(), 1);
  EXPECT_STREQ(result, "HTTP/1.1 20");
  EXPECT_FALSE(HttpStatusIs200(result));

  Peer(ServerScript{Read::UntilBlankLine, "HTTP/1.0 200"});
  EXPECT_EQ(Probe(), 1);
  EXPECT_TRUE(HttpStatusIs200(result));
}

TEST_F(HttpGetProbe, OnlyTheFirstChunkReachesTheResult) {
  // A status line split over two arrivals reaches the caller only in part.
  FakePeer peer;
  peer.chunks = {"HTTP/1.0 2", "00 OK\r\n\r\n"};
  Peer(peer);
  EXPECT_EQ(Probe(), 1);
  EXPECT_STREQ(result, "HTTP/1.0 2");
  EXPECT_FALSE(HttpStatusIs200(result));
}

TEST_F(HttpGetProbe, ChunkTextStopsAtNul) {
  Peer(ServerScript{Read::UntilBlankLine, std::string("HTTP/1.0 200 OK\0hidden", 22)});
  EXPECT_EQ(Probe(), 1);
  EXPECT_STREQ(result, "HTTP/1.0 200 OK");
}

TEST_F(HttpGetProbe, LongReplyVerboseReportsEveryChunkAndKeepsTheFirst70) {
  // Arrivals of 2000, 5 and 1500 bytes: each receive takes at most 1024 of what has arrived.
  std::string head = "HTTP/1.0 200 OK\r\n\r\n";
  std::string body;
  while (head.size() + body.size() < 2000) body += "0123456789abcdefghijklmnopqrstuvwxyz";
  const std::string first = (head + body).substr(0, 2000);
  const std::string second = "fives";
  const std::string third(1500, 't');
  FakePeer peer;
  peer.chunks = {first, second, third};
  Peer(peer);
  engine.Context().SetVerbose(true);
  ASSERT_EQ(Probe(), 1);
  EXPECT_EQ(std::string(result), first.substr(0, 70));

  auto count = [](int n) {
    return "\nRecvComplete(): " + std::to_string(n) + " bytes received\r\n";
  };
  const std::vector<std::string> expected = {
      "Connecting to web.test:8080...\r\n",
      "Probe: Sending this request to web.test:8080...\r\n" + Sent()[0] + "\r\n",
      count(1024),
      first.substr(0, 70) + "\r\n",
      count(976),
      first.substr(1024, 70) + "\r\n",
      count(5),
      "fives\r\n",
      count(1024),
      std::string(70, 't') + "\r\n",
      count(476),
      std::string(70, 't') + "\r\n"};
  EXPECT_EQ(Pieces(), expected);
}

TEST_F(HttpGetProbe, ResetAfterTheFirstChunkReturnsOneWithIt) {
  Peer(ServerScript{Read::UntilBlankLine, "HTTP/1.0 200 OK\r\n\r\nbody", After::Reset});
  EXPECT_EQ(Probe(), 1);
  EXPECT_STREQ(result, "HTTP/1.0 200 OK\r\n\r\nbody");
  EXPECT_EQ(errors, "\nRecvComplete() error: 104");
}

TEST_F(HttpGetProbe, ResetBeforeAnyReplyIsNoAnswer) {
  Peer(ServerScript{Read::UntilBlankLine, "", After::Reset});
  EXPECT_EQ(Probe(), 0);
  EXPECT_EQ(errors, "\nWSARecv() 104\n");
  EXPECT_STREQ(result, "");
}

TEST_F(HttpGetProbe, FailedWaitBeforeAnyReplyIsNoAnswer) {
  FakePeer peer;
  peer.waitError = ENOMEM;
  Peer(peer);
  EXPECT_EQ(Probe(), 0);
  EXPECT_EQ(errors, "\nWSARecv() 12\n");
  EXPECT_STREQ(result, "");
}

TEST_F(HttpGetProbe, FailedWaitAfterTheFirstChunkIsTheRepostLine) {
  FakePeer peer;
  peer.chunks = {"HTTP/1.0 200 OK\r\n\r\n"};
  peer.waitError = ENOMEM;
  Peer(peer);
  EXPECT_EQ(Probe(), 1);
  EXPECT_EQ(errors, "\nRePost with WSARecv() 12\n");
  EXPECT_TRUE(HttpStatusIs200(result));
}

TEST_F(HttpGetProbe, RefusedConnection) {
  EXPECT_EQ(Probe(), 0);
  EXPECT_EQ(errors, "\nconnect() 111\n");
  EXPECT_STREQ(result, "");
  EXPECT_TRUE(Pieces().empty());
}

TEST_F(HttpGetProbe, UnansweredConnect) {
  Peer(FakePeer::Unanswered());
  EXPECT_EQ(Probe(), 0);
  EXPECT_EQ(errors, "\nconnect() 110\n");
  EXPECT_STREQ(result, "");
}

TEST_F(HttpGetProbe, UnresolvableNamePrintsTheSocketLine) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(engine.Diagnosis().ProbeHttpGet("nowhere.test", 80, "index.html", nullptr, result), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "\nsocket() 2\n");
  EXPECT_EQ(fake.resolver.asked, std::vector<std::string>{"nowhere.test"});
  EXPECT_TRUE(fake.connector.Attempts().empty());
}

TEST_F(HttpGetProbe, NoSocketPrintsTheSocketLineBeforeAnyVerboseLine) {
  Peer(ServerScript{Read::UntilBlankLine, "HTTP/1.0 200 OK\r\n\r\n"});
  fake.connector.FailOpen(EMFILE);
  engine.Context().SetVerbose(true);
  EXPECT_EQ(Probe(), 0);
  EXPECT_EQ(errors, "\nsocket() 24\n");
  EXPECT_TRUE(Pieces().empty());
  EXPECT_TRUE(fake.connector.Attempts().empty());
}

TEST_F(HttpGetProbe, FailedSendIsTheSendLine) {
  FakePeer peer;
  peer.sendError = EPIPE;
  Peer(peer);
  EXPECT_EQ(Probe(), 0);
  EXPECT_EQ(errors, "\nsend() 32\n");
  EXPECT_STREQ(result, "");
}

TEST_F(HttpGetProbe, SilentPeerIsNoAnswerAtTheReceiveLimit) {
  Peer(ServerScript{Read::UntilBlankLine, "", After::Hold});
  EXPECT_EQ(Probe(), 0);
  EXPECT_EQ(errors, "\nWSARecv() 110\n");
  EXPECT_STREQ(result, "");
}

TEST_F(HttpGetProbe, PeerThatAnswersAndHoldsOpenEndsAtTheLimitWithOne) {
  Peer(ServerScript{Read::UntilBlankLine, "HTTP/1.0 200 OK\r\n\r\n", After::Hold});
  EXPECT_EQ(Probe(), 1);
  EXPECT_TRUE(HttpStatusIs200(result));
  EXPECT_EQ(errors, "");
}

// A peer that keeps sending ends the probe at its read cap or its total limit, and the probe
// is judged on what came by then, as a reply that ended there.
TEST_F(HttpGetProbe, PeerThatKeepsSendingEndsAtTheCapOrTheTotalLimitJudgedOnWhatCame) {
  fake.settings.receiveTimeoutMs = 3000;  // longer than any pause: only the total limit ends
  fake.settings.probeTimeoutMs = 5500;
  const std::string status = "HTTP/1.0 200 OK\r\n\r\n";
  std::string page = status;
  page.resize(RECEIVE_CHUNK_SIZE, 'b');
  std::vector<std::string> bytes;
  for (char c : status) bytes.emplace_back(1, c);
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    int pauseMs;
    size_t receives;  // chunk lines reported
    size_t received;  // bytes in all
    std::string result;
  };
  const Case cases[] = {
      // 8 MiB on offer, 64 KiB read.
      {"endless body",
       {page},
       0,
       kReplyReadCap / RECEIVE_CHUNK_SIZE,
       kReplyReadCap,
       page.substr(0, HTTP_RESULT_TEXT_MAX)},
      // Arrivals at 0, 1, ... 5 s; the one at 6 s would come after the 5.5 s limit.
      {"whole reply every second", {status}, 1000, 6, 6 * status.size(), status},
      {"one byte per second", bytes, 1000, 6, 6, "H"},
  };
  for (const auto& c : cases) {
    FakePeer peer;
    peer.chunks = c.chunks;
    peer.repeat = 8192;
    peer.pauseMs = c.pauseMs;
    peer.after = After::Hold;
    Peer(peer);
    target.Clear();
    engine.Context().SetVerbose(true);
    EXPECT_EQ(Probe(), 1) << c.name;
    EXPECT_EQ(std::string(result), c.result) << c.name;
    EXPECT_EQ(errors, "") << c.name;
    size_t receives = 0;
    size_t received = 0;
    for (const std::string& piece : Pieces()) {
      long n = 0;
      if (std::sscanf(piece.c_str(), "\nRecvComplete(): %ld bytes received", &n) != 1) continue;
      ++receives;
      received += static_cast<size_t>(n);
    }
    EXPECT_EQ(receives, c.receives) << c.name;
    EXPECT_EQ(received, c.received) << c.name;
  }
}

TEST_F(HttpGetProbe, OpensWithTheConnectLimitTheTotalLimitAndTheCap) {
  fake.settings.connectTimeoutMs = 1234;
  fake.settings.probeTimeoutMs = 4321;
  Peer(ServerScript{Read::UntilBlankLine, "HTTP/1.0 200 OK\r\n\r\n"});
  ASSERT_EQ(Probe(), 1);
  const std::vector<ConnectOptions> opened = fake.connector.OpenedWith();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].connectLimitMs, 1234);
  EXPECT_EQ(opened[0].totalLimitMs, std::optional<int>(4321));
  EXPECT_EQ(opened[0].readCap, std::optional<size_t>(kReplyReadCap));
}

TEST_F(HttpGetProbe, VerboseOffPostsNothing) {
  Peer(ServerScript{Read::UntilBlankLine, "HTTP/1.0 200 OK\r\n\r\n"});
  EXPECT_EQ(Probe(), 1);
  EXPECT_TRUE(target.Items().empty());
}

TEST_F(HttpGetProbe, LineBreakInTheUrlHostIsNeverSent) {
  Peer(ServerScript{Read::UntilClose, "HTTP/1.0 200 OK\r\n\r\n"});
  EXPECT_EQ(Probe("a.test\r\nX-Injected: 1"), 0);
  EXPECT_EQ(errors, "\nsend() 22\n");
  EXPECT_EQ(Sent(), std::vector<std::string>{""});
}

TEST_F(HttpGetProbe, VeryLongUrlHostIsSentWhole) {
  const std::string host(5000, 'h');
  Peer(ServerScript{Read::UntilBlankLine, "HTTP/1.0 200 OK\r\n\r\n"});
  engine.Context().SetVerbose(true);
  EXPECT_EQ(Probe(host.c_str()), 1);
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(Sent()[0], BuildHttpGetRequest("web.test", "index.html", host.c_str()));
  EXPECT_NE(Sent()[0].find("Host:" + host + "\r\n"), std::string::npos);
}

// The reply is read to its end by its framing, and a reply that stops short of it is noted as
// stalled: the head came, then nothing for the stall limit while its length was still due.
TEST_F(HttpGetProbe, ReadsToTheReplysEndAndNotesWhereItStalled) {
  fake.settings.receiveTimeoutMs = 3000;  // longer than the stall limit (1 s on loopback)
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n";
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    int pauseMs;  // before each chunk after the first
    ServerScript::After after;
    int32_t answered;
    size_t bytes;
    bool complete;
    bool stalled;
  };
  const Case cases[] = {
      // All in by its length: the probe ends there, though the peer holds on.
      {"length", {head + "0123456789"}, 0, After::Hold, 1, head.size() + 10, true, false},
      {"chunked",
       {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n01234\r\n", "0\r\n\r\n"},
       0,
       After::Hold,
       1,
       62,
       true,
       false},
      // The body is due and does not come within the stall limit.
      {"stalled body", {head, "0123456789"}, 1500, After::Hold, 1, head.size(), false, true},
      // No framing: a quiet shorter than the receive limit is no stall; the close ends it.
      {"close", {"HTTP/1.0 200 OK\r\n\r\n", "body"}, 1500, After::Close, 1, 23, false, false},
      // Nothing at all: no answer, and stalled where it began.
      {"silent", {}, 0, After::Hold, 0, 0, false, true},
  };
  for (const Case& c : cases) {
    FakePeer peer;
    peer.chunks = c.chunks;
    peer.pauseMs = c.pauseMs;
    peer.after = c.after;
    Peer(peer);
    ReplyWatch watch;
    HttpGetExtras extras;
    extras.watch = &watch;
    ::testing::internal::CaptureStderr();
    const int32_t answered =
        engine.Diagnosis().ProbeHttpGet("web.test", kPort, "index.html", nullptr, result, &extras);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(answered, c.answered) << c.name;
    EXPECT_TRUE(watch.connected) << c.name;
    EXPECT_EQ(watch.bytes, c.bytes) << c.name;
    EXPECT_EQ(watch.complete, c.complete) << c.name;
    EXPECT_EQ(watch.stalled, c.stalled) << c.name;
    EXPECT_EQ(watch.stallLimitMs, 1000) << c.name;
  }
  // No connection: nothing was watched.
  Peer(FakePeer::Refused());
  ReplyWatch watch;
  HttpGetExtras extras;
  extras.watch = &watch;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(
      engine.Diagnosis().ProbeHttpGet("web.test", kPort, "index.html", nullptr, result, &extras),
      0);
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(watch.connected);
  EXPECT_FALSE(watch.stalled);
}

}  // namespace
}  // namespace pelliton
