#include "diagnose/http_get_probe.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/diagnose_support.h"
#include "support/engine_fixture.h"

namespace pelliton {
namespace {

using testing::EngineTest;
using testing::LoopbackServer;
using testing::ServerScript;
using Read = ServerScript::Read;
using After = ServerScript::After;

class HttpGetProbe : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    fake.resolver.names["web.test"] = {{127, 0, 0, 1}};
    fake.settings.receiveTimeoutMs = 300;
    // A status left from an earlier request, which no outcome may keep.
    std::snprintf(result, sizeof result, "HTTP/1.1 200 OK stale");
  }

  int32_t Probe(uint16_t port, const char* urlHost = nullptr) {
    ::testing::internal::CaptureStderr();
    int32_t r = engine.ProbeHttpGet("web.test", port, "index.html", urlHost, result);
    errors = ::testing::internal::GetCapturedStderr();
    return r;
  }

  char result[HTTP_RESULT_SIZE];
  std::string errors;
};

TEST_F(HttpGetProbe, RequestBytesWithoutUrlHost) {
  LoopbackServer server("127.0.0.1", 0, {Read::UntilBlankLine, "HTTP/1.0 404 Not Found\r\n\r\n"});
  ASSERT_EQ(Probe(server.port()), 1);
  ASSERT_EQ(server.Received().size(), 1u);
  EXPECT_EQ(server.Received()[0],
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
  LoopbackServer server("127.0.0.1", 0, {Read::UntilBlankLine, "HTTP/1.0 200 OK\r\n\r\n"});
  ASSERT_EQ(Probe(server.port(), "target.test"), 1);
  ASSERT_EQ(server.Received().size(), 1u);
  EXPECT_EQ(server.Received()[0],
            "GET http://target.test/index.html HTTP/1.0\r\n"
            "Accept-Language: en-us\r\n"
            "Proxy-Connection: Keep-Alive\r\n"
            "Host:target.test\r\n"
            "\r\n");
  EXPECT_TRUE(HttpStatusIs200(result));
}

TEST_F(HttpGetProbe, CloseWithoutDataReturnsOneWithTheResultCleared) {
  LoopbackServer server("127.0.0.1", 0, {Read::UntilBlankLine, "", After::Close});
  EXPECT_EQ(Probe(server.port()), 1);
  EXPECT_STREQ(result, "");
  EXPECT_FALSE(HttpStatusIs200(result));
}

TEST_F(HttpGetProbe, FirstChunkShorterThanTwelveNeverCountsAs200) {
  {
    LoopbackServer server("127.0.0.1", 0, {Read::UntilBlankLine, "HTTP/1.1 20"});
    EXPECT_EQ(Probe(server.port()), 1);
    EXPECT_STREQ(result, "HTTP/1.1 20");
    EXPECT_FALSE(HttpStatusIs200(result));
  }
  {
    LoopbackServer server("127.0.0.1", 0, {Read::UntilBlankLine, "HTTP/1.0 200"});
    EXPECT_EQ(Probe(server.port()), 1);
    EXPECT_TRUE(HttpStatusIs200(result));
  }
}

TEST_F(HttpGetProbe, ChunkTextStopsAtNul) {
  LoopbackServer server("127.0.0.1", 0,
                        {Read::UntilBlankLine, std::string("HTTP/1.0 200 OK\0hidden", 22)});
  EXPECT_EQ(Probe(server.port()), 1);
  EXPECT_STREQ(result, "HTTP/1.0 200 OK");
}

TEST_F(HttpGetProbe, LongReplyVerboseReportsEveryChunkAndKeepsTheFirst70) {
  std::string reply = "HTTP/1.0 200 OK\r\n\r\n";
  while (reply.size() < 3000) reply += "0123456789abcdefghijklmnopqrstuvwxyz";
  LoopbackServer server("127.0.0.1", 0, {Read::UntilBlankLine, reply});
  g_verbose = 1;
  ASSERT_EQ(Probe(server.port()), 1);
  EXPECT_EQ(std::string(result), reply.substr(0, 70));

  std::vector<std::string> pieces = Pieces();
  ASSERT_GE(pieces.size(), 2u);
  EXPECT_EQ(pieces[0], "Connecting to web.test:" + std::to_string(server.port()) + "...\r\n");
  EXPECT_EQ(pieces[1], "Probe: Sending this request to web.test:" + std::to_string(server.port()) +
                           "...\r\n" + server.Received()[0] + "\r\n");
  // Then, per chunk, the count line and the chunk's first 70 characters.
  ASSERT_EQ(pieces.size() % 2, 0u);
  size_t chunks = (pieces.size() - 2) / 2;
  EXPECT_GE(chunks, 3u);
  long total = 0;
  size_t offset = 0;
  for (size_t c = 0; c < chunks; ++c) {
    const std::string& count = pieces[2 + 2 * c];
    long n = 0;
    ASSERT_EQ(std::sscanf(count.c_str(), "\nRecvComplete(): %ld bytes received\r\n", &n), 1)
        << count;
    EXPECT_EQ(count, "\nRecvComplete(): " + std::to_string(n) + " bytes received\r\n");
    EXPECT_LE(n, 1024);
    EXPECT_EQ(pieces[3 + 2 * c], reply.substr(offset, n < 70 ? n : 70) + "\r\n");
    offset += static_cast<size_t>(n);
    total += n;
  }
  EXPECT_EQ(total, static_cast<long>(reply.size()));
}

TEST_F(HttpGetProbe, ResetAfterTheFirstChunkReturnsOneWithIt) {
  LoopbackServer server("127.0.0.1", 0,
                        {Read::UntilBlankLine, "HTTP/1.0 200 OK\r\n\r\nbody", After::Reset});
  EXPECT_EQ(Probe(server.port()), 1);
  EXPECT_STREQ(result, "HTTP/1.0 200 OK\r\n\r\nbody");
  EXPECT_EQ(errors, "\nRecvComplete() error: 104");
}

TEST_F(HttpGetProbe, ResetBeforeAnyReplyIsNoAnswer) {
  LoopbackServer server("127.0.0.1", 0, {Read::UntilBlankLine, "", After::Reset});
  EXPECT_EQ(Probe(server.port()), 0);
  EXPECT_EQ(errors, "\nWSARecv() 104\n");
  EXPECT_STREQ(result, "");
}

TEST_F(HttpGetProbe, RefusedConnection) {
  const uint16_t port = testing::UnusedPort("127.0.0.1");
  EXPECT_EQ(Probe(port), 0);
  EXPECT_EQ(errors, "\nconnect() 111\n");
  EXPECT_STREQ(result, "");
  EXPECT_TRUE(Pieces().empty());
}

TEST_F(HttpGetProbe, UnresolvableNamePrintsTheSocketLine) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(engine.ProbeHttpGet("nowhere.test", 80, "index.html", nullptr, result), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "\nsocket() 2\n");
  EXPECT_EQ(fake.resolver.asked, std::vector<std::string>{"nowhere.test"});
}

TEST_F(HttpGetProbe, SilentPeerIsNoAnswerAtTheReceiveLimit) {
  LoopbackServer server("127.0.0.1", 0, {Read::UntilBlankLine, "", After::Hold});
  EXPECT_EQ(Probe(server.port()), 0);
  EXPECT_EQ(errors, "\nWSARecv() 110\n");
  EXPECT_STREQ(result, "");
}

TEST_F(HttpGetProbe, PeerThatAnswersAndHoldsOpenEndsAtTheLimitWithOne) {
  LoopbackServer server("127.0.0.1", 0,
                        {Read::UntilBlankLine, "HTTP/1.0 200 OK\r\n\r\n", After::Hold});
  EXPECT_EQ(Probe(server.port()), 1);
  EXPECT_TRUE(HttpStatusIs200(result));
  EXPECT_EQ(errors, "");
}

TEST_F(HttpGetProbe, VerboseOffPostsNothing) {
  LoopbackServer server("127.0.0.1", 0, {Read::UntilBlankLine, "HTTP/1.0 200 OK\r\n\r\n"});
  EXPECT_EQ(Probe(server.port()), 1);
  EXPECT_TRUE(target.Messages().empty());
}

TEST_F(HttpGetProbe, LineBreakInTheUrlHostIsNeverSent) {
  LoopbackServer server("127.0.0.1", 0, {Read::UntilClose, "HTTP/1.0 200 OK\r\n\r\n"});
  EXPECT_EQ(Probe(server.port(), "a.test\r\nX-Injected: 1"), 0);
  EXPECT_EQ(errors, "\nsend() 22\n");
  ASSERT_TRUE(server.WaitReceived(1));
  EXPECT_EQ(server.Received()[0], "");
}

TEST_F(HttpGetProbe, VeryLongUrlHostIsSentWhole) {
  const std::string host(5000, 'h');
  LoopbackServer server("127.0.0.1", 0, {Read::UntilBlankLine, "HTTP/1.0 200 OK\r\n\r\n"});
  g_verbose = 1;
  EXPECT_EQ(Probe(server.port(), host.c_str()), 1);
  ASSERT_EQ(server.Received().size(), 1u);
  EXPECT_EQ(server.Received()[0], BuildHttpGetRequest("web.test", "index.html", host.c_str()));
  EXPECT_NE(server.Received()[0].find("Host:" + host + "\r\n"), std::string::npos);
}

}  // namespace
}  // namespace pelliton
