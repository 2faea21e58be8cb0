// The HTTP client on libcurl, against loopback servers of the test's own.
#include "platform/http_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/http_request_text.h"
#include "platform/linux/socket_cast.h"
#include "support/endless_reply.h"
#include "support/fake_platform.h"
#include "support/loopback.h"
#include "support/loopback_http_server.h"

namespace pelliton::testing {
namespace {

// A connection and one GET request on it.
struct Exchange {
  Exchange(HttpClient& http, const std::string& server, const std::string& object)
      : connection(http.Connect(server.c_str(), "")),
        request(connection ? connection->OpenRequest(object.c_str(), false) : nullptr) {}
  // Reads the body to its end in reads of at most `step` bytes.
  std::string ReadAll(uint32_t step = 1 << 20) {
    std::string body;
    std::vector<char> buffer(step);
    for (;;) {
      uint32_t count = 0;
      request->DataAvailable(&count);
      if (count == 0) return body;
      uint32_t read = 0;
      EXPECT_TRUE(request->Read(buffer.data(), std::min(count, step), &read));
      body.append(buffer.data(), read);
    }
  }
  // Reads the body to its end without keeping it (an endless body at loopback speed brings a
  // gigabyte a second): how many bytes came and whether each was `only`.
  struct Drained {
    std::uint64_t bytes = 0;
    bool onlyExpected = true;
  };
  Drained Drain(char only, uint32_t step = 1 << 20) {
    Drained drained;
    std::vector<char> buffer(step);
    for (;;) {
      uint32_t count = 0;
      request->DataAvailable(&count);
      if (count == 0) return drained;
      uint32_t read = 0;
      EXPECT_TRUE(request->Read(buffer.data(), std::min(count, step), &read));
      drained.bytes += read;
      drained.onlyExpected =
          drained.onlyExpected &&
          std::all_of(buffer.data(), buffer.data() + read, [only](char c) { return c == only; });
    }
  }
  std::unique_ptr<HttpClient::Connection> connection;
  std::unique_ptr<HttpClient::Request> request;
};

// A loopback port with nothing listening on it.
uint16_t ClosedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, SockaddrOf(&addr), sizeof addr);
  ::getsockname(fd, SockaddrOf(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

TEST(HttpClient, ReadsALargeBodyWholeThroughASlowReaderAndSendsTheEmptyAgent) {
  REQUIRE_LOOPBACK();
  std::string body(3 * 1024 * 1024 + 7, '\0');
  for (size_t i = 0; i < body.size(); ++i)
    body[i] = static_cast<char>('a' + (i * 7 + i / 4093) % 26);
  LoopbackHttpServer server([&](const std::string&) { return WholeReply(body); });
  FakePlatform fake;
  Exchange x(*fake.http, server.HostPort(), "kestrune/x.php?a=1");
  ASSERT_TRUE(x.request->Send());
  EXPECT_EQ(x.ReadAll(1000), body);

  ASSERT_EQ(server.Requests().size(), 1u);
  const std::string head = server.Requests()[0];
  EXPECT_EQ(head.substr(0, head.find("\r\n")), "GET /kestrune/x.php?a=1 HTTP/1.1");
  EXPECT_EQ(HeaderValue(head, "Host"), server.HostPort());
  EXPECT_EQ(HeaderValue(head, "User-Agent"), "");
}

TEST(HttpClient, ServerNamesGivePortAndHost) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    int port;
  };
  const Case cases[] = {
      {"speed.test", true, "speed.test", 80},
      {"127.0.0.1:8080", true, "127.0.0.1", 8080},
      {"[::1]:81", true, "::1", 81},
      {"[::1]", true, "::1", 80},
      {"", false, "", 0},
      {":80", false, "", 0},
      {"host:0", false, "", 0},
      {"host:65536", false, "", 0},
      {"host:", false, "", 0},
      {"host:8x", false, "", 0},
      {"user@host", false, "", 0},
      {"host/path", false, "", 0},
      {"ho st", false, "", 0},
      {"host?q", false, "", 0},
  };
  for (const auto& c : cases) {
    ServerName parsed;
    ASSERT_EQ(ParseServerName(c.text, &parsed), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(parsed.host, c.host) << c.text;
    EXPECT_EQ(parsed.port, c.port) << c.text;
  }
}

TEST(HttpClient, ObjectNameReachesTheServerWholeAndCannotEndTheRequestLine) {
  REQUIRE_LOOPBACK();
  LoopbackHttpServer server([](const std::string&) { return WholeReply("ok"); });
  FakePlatform fake;
  const std::pair<std::string, std::string> cases[] = {
      {"/kestrune/testsites.php", "/kestrune/testsites.php"},
      {"a/../b?x=1&y=2", "/a/../b?x=1&y=2"},
      {"a b\r\nX-Evil: 1#frag", "/a%20b%0D%0AX-Evil:%201%23frag"},
  };
  for (const auto& [object, target] : cases) {
    Exchange x(*fake.http, server.HostPort(), object);
    ASSERT_TRUE(x.request->Send()) << object;
    EXPECT_EQ(x.ReadAll(), "ok");
  }
  auto heads = server.Requests();
  ASSERT_EQ(heads.size(), 3u);
  for (size_t i = 0; i < heads.size(); ++i) {
    EXPECT_EQ(RequestTarget(heads[i]), cases[i].second);
    EXPECT_EQ(HeaderValue(heads[i], "X-Evil"), "<absent>");
  }
}

TEST(HttpClient, HeaderLinesGoOutIntactAndReplaceTheirNamesakes) {
  REQUIRE_LOOPBACK();
  LoopbackHttpServer server([](const std::string&) { return WholeReply("ok"); });
  FakePlatform fake;
  Exchange x(*fake.http, server.HostPort(), "up");
  const std::string filler = "x-fill-16: " + std::string(15986, '-') + "\r\n";
  ASSERT_EQ(filler.size(), 15999u);
  EXPECT_TRUE(x.request->AddHeaders("X-Twice: first\r\n", 16));
  EXPECT_TRUE(x.request->AddHeaders(filler.c_str(), filler.size() + 1));
  EXPECT_TRUE(x.request->AddHeaders("x-twice: second\r\n", 17));
  for (const char* bad :
       {"no colon here\r\n", ": no name\r\n", "Bad Name: v\r\n", "X-Ctl: a\x01\r\n"}) {
    EXPECT_FALSE(x.request->AddHeaders(bad, std::strlen(bad))) << bad;
  }
  ASSERT_TRUE(x.request->Send());
  EXPECT_FALSE(x.request->AddHeaders("X-Late: 1\r\n", 11));
  x.ReadAll();

  const std::string head = server.Requests().at(0);
  EXPECT_NE(head.find("\r\n" + filler), std::string::npos);
  EXPECT_EQ(head.find("first"), std::string::npos);
  EXPECT_EQ(HeaderValue(head, "X-Twice"), "second");
  EXPECT_EQ(HeaderValue(head, "X-Late"), "<absent>");
  EXPECT_EQ(head.find("Bad Name"), std::string::npos);
}

TEST(HttpClient, NeverFollowsARedirectAndSkipsInterimReplies) {
  REQUIRE_LOOPBACK();
  LoopbackHttpServer server([](const std::string& head) {
    if (RequestTarget(head) == "/moved") {
      return ServedReply{{ReplyHead(5, "302 Found", "Location: /elsewhere\r\n") + "moved"}};
    }
    return ServedReply{{"HTTP/1.1 100 Continue\r\n\r\n", ReplyHead(5) + "final"}, 20};
  });
  FakePlatform fake;
  {
    Exchange x(*fake.http, server.HostPort(), "moved");
    ASSERT_TRUE(x.request->Send());
    EXPECT_EQ(x.ReadAll(), "moved");
  }
  {
    Exchange x(*fake.http, server.HostPort(), "interim");
    ASSERT_TRUE(x.request->Send());
    EXPECT_EQ(x.ReadAll(), "final");
  }
  EXPECT_EQ(server.Requests().size(), 2u);
}

TEST(HttpClient, FailuresShowAsAFailedSendAndAnEndedBody) {
  FakePlatform fake;
  HttpClient& http = *fake.http;
  {
    Exchange refused(http, "127.0.0.1:" + std::to_string(ClosedPort()), "x");
    ASSERT_NE(refused.request, nullptr);
    EXPECT_FALSE(refused.request->Send());
    uint32_t count = 7;
    EXPECT_FALSE(refused.request->DataAvailable(&count));
    EXPECT_EQ(count, 0u);
    uint32_t read = 3;
    char byte;
    EXPECT_FALSE(refused.request->Read(&byte, 1, &read));
    EXPECT_EQ(read, 0u);
    EXPECT_FALSE(refused.request->Send()) << "a request is sent once";
  }
  for (const char* bad : {"", ":80", "host:0", "host/path"}) {
    EXPECT_EQ(http.Connect(bad, ""), nullptr) << bad;
  }
  EXPECT_EQ(http.Connect(nullptr, ""), nullptr);
  // A GET cannot be begun as a POST, nor a POST sent as a GET.
  auto connection = http.Connect("127.0.0.1:1", "");
  ASSERT_NE(connection, nullptr);
  EXPECT_FALSE(connection->OpenRequest("x", false)->Begin());
  EXPECT_FALSE(connection->OpenRequest("x", true)->Send());
}

TEST(HttpClient, QuietServerEndsTheWaitAfterTheReceiveLimitReadAtCallTime) {
  REQUIRE_LOOPBACK();
  // Headers that never end, then a body that stops half way.
  LoopbackHttpServer server([](const std::string& head) {
    if (RequestTarget(head) == "/no-headers") {
      return ServedReply{{"HTTP/1.1 200 OK\r\n", ""}, 0, 1, 10000};
    }
    return ServedReply{{ReplyHead(100) + "abc", "rest"}, 0, 1, 10000};
  });
  FakePlatform fake;
  // Set after the client was made: it reads them when sending.
  fake.settings.connectTimeoutMs = 300;
  fake.settings.receiveTimeoutMs = 300;
  {
    Exchange x(*fake.http, server.HostPort(), "no-headers");
    EXPECT_FALSE(x.request->Send());
  }
  {
    Exchange x(*fake.http, server.HostPort(), "stalls");
    ASSERT_TRUE(x.request->Send());
    EXPECT_EQ(x.ReadAll(), "abc");
  }
  EXPECT_EQ(server.ClosedDuringHold(2), (std::vector<bool>{true, true}));
}

TEST(HttpClient, BodyCapKeepsTheBodysStartAndEndsItThereWithOrWithoutALength) {
  REQUIRE_LOOPBACK();
  std::string body(5000, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  LoopbackHttpServer server([&](const std::string& head) {
    if (RequestTarget(head) == "/open-ended") return ServedReply{{kOpenEndedHead, body}};
    return WholeReply(body);
  });
  FakePlatform fake;
  struct Case {
    const char* object;
    uint64_t cap;
    size_t kept;
  };
  const Case cases[] = {
      {"with-length", 1234, 1234}, {"open-ended", 1234, 1234},  {"with-length", 1, 1},
      {"open-ended", 5000, 5000},  {"with-length", 9000, 5000},
  };
  for (const auto& c : cases) {
    Exchange x(*fake.http, server.HostPort(), c.object);
    HttpRequestLimits limits;
    limits.bodyCap = c.cap;
    ASSERT_TRUE(x.request->SetLimits(limits));
    ASSERT_TRUE(x.request->Send()) << c.object << " " << c.cap;
    EXPECT_EQ(x.ReadAll(100), body.substr(0, c.kept)) << c.object << " " << c.cap;
    EXPECT_FALSE(x.request->SetLimits(limits)) << "only before the send";
  }
}

// A peer that keeps sending, quickly or slowly, or never ends its headers: the request ends at
// its total limit (plus a second for a loaded machine) with what came by then, long before the
// peer's own 30 s are up.
TEST(HttpClient, TotalLimitEndsAReplyThatNeverEnds) {
  REQUIRE_LOOPBACK();
  FakePlatform fake;
  fake.settings.connectTimeoutMs = 1000;
  fake.settings.receiveTimeoutMs = 2000;  // longer than any pause: only the total limit ends
  constexpr int kLimitMs = 700;
  struct Case {
    const char* name;
    EndlessReply reply;
    bool sent;  // the headers came
  };
  const Case cases[] = {
      {"endless body", {kOpenEndedHead, std::string(64 * 1024, 'x')}, true},
      {"one byte every 100 ms", {kOpenEndedHead, "x", 100}, true},
      {"headers that never end", {"HTTP/1.1 200 OK\r\n", "X-More: yes\r\n", 100}, false},
  };
  for (const auto& c : cases) {
    LoopbackServer server(Endless(c.reply));
    ASSERT_TRUE(server.listening());
    const auto start = std::chrono::steady_clock::now();
    Exchange::Drained body;
    {
      Exchange x(*fake.http, server.HostPort(), "x");
      HttpRequestLimits limits;
      limits.totalLimitMs = kLimitMs;
      ASSERT_TRUE(x.request->SetLimits(limits));
      EXPECT_EQ(x.request->Send(), c.sent) << c.name;
      body = x.Drain('x');
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    EXPECT_LT(took.count(), kLimitMs + 1000) << c.name;
    EXPECT_TRUE(body.onlyExpected) << c.name;
    if (c.sent) {
      EXPECT_GT(body.bytes, 0u) << c.name;
    }
  }
}

// The proxy of these tests answers requests itself, so what reaches it is plain to see.
class HttpClientProxy : public ::testing::Test {
 protected:
  HttpClientProxy()
      : origin([](const std::string&) { return WholeReply("origin"); }),
        proxy([](const std::string&) { return WholeReply("proxy"); }) {}
  std::string Fetch(FakePlatform& fake) {
    Exchange x(*fake.http, origin.HostPort(), "kestrune/y.php?n=1");
    if (!x.request->Send()) return "<not sent>";
    return x.ReadAll();
  }
  LoopbackHttpServer origin;
  LoopbackHttpServer proxy;
};

TEST_F(HttpClientProxy, ManualProxyGetsTheRequestInAbsoluteForm) {
  REQUIRE_LOOPBACK();
  for (const std::string& text :
       {proxy.HostPort(), "http://" + proxy.HostPort() + "/", " " + proxy.HostPort() + " "}) {
    FakePlatform fake;
    fake.proxy.config.kind = UserProxyConfig::Kind::Manual;
    fake.proxy.config.serverText = text;
    EXPECT_EQ(Fetch(fake), "proxy") << text;
  }
  ASSERT_EQ(proxy.Requests().size(), 3u);
  EXPECT_EQ(RequestTarget(proxy.Requests()[0]),
            "http://" + origin.HostPort() + "/kestrune/y.php?n=1");
  EXPECT_TRUE(origin.Requests().empty());
}

TEST_F(HttpClientProxy, ExclusionsAndOtherKindsGoDirectWhateverTheEnvironmentSays) {
  REQUIRE_LOOPBACK();
  ::setenv("http_proxy", ("http://" + proxy.HostPort()).c_str(), 1);
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");
  for (auto kind : {UserProxyConfig::Kind::NotFound, UserProxyConfig::Kind::Disabled,
                    UserProxyConfig::Kind::ManualNoHost, UserProxyConfig::Kind::Manual}) {
    FakePlatform fake;
    fake.proxy.config.kind = kind;
    if (kind == UserProxyConfig::Kind::Manual) {
      fake.proxy.config.serverText = proxy.HostPort();
      fake.proxy.config.noProxy = "example.invalid,127.0.0.1";
    }
    EXPECT_EQ(Fetch(fake), "origin") << static_cast<int>(kind);
  }
  ::unsetenv("http_proxy");
  EXPECT_TRUE(proxy.Requests().empty());
  EXPECT_EQ(origin.Requests().size(), 4u);
}

}  // namespace
}  // namespace pelliton::testing
