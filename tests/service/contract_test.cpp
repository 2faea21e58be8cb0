// The service's wire contract, against the real server on a loopback port: what the speed
// tests, the result pages and the expert link rely on.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

#include "download_stream.h"
#include "http_test_client.h"
#include "support/loopback.h"
#include "test_server.h"

namespace pelliton::speedd::testing {
namespace {

using namespace std::chrono_literals;

std::string SiteList(const std::string& host) {
  return "http://" + host + "/kestrune/download.php?r=|http://" + host + "/kestrune/upload.php?r=";
}

TEST(ServiceContract, TestSiteListNamesThisInstanceWithItsPort) {
  REQUIRE_LOOPBACK();
  TestServer server;
  ASSERT_TRUE(server.Started()) << server.Error();
  const auto reply = Fetch(server.Port(), GetRequest("/kestrune/testsites.php"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  // Exactly the two addresses and the bar: no line end, nothing after.
  EXPECT_EQ(reply->body, SiteList("127.0.0.1:" + std::to_string(server.Port())));
}

TEST(ServiceContract, TestSiteListUsesPublicHostVerbatim) {
  REQUIRE_LOOPBACK();
  SpeeddOptions options = TestOptions();
  options.publicHost = "speed.example.net:8081";
  TestServer server(options);
  ASSERT_TRUE(server.Started()) << server.Error();
  const auto reply = Fetch(server.Port(), GetRequest("/kestrune/testsites.php?x=1"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, SiteList("speed.example.net:8081"));
}

TEST(ServiceContract, TestSiteListHandsOutSitesInTurn) {
  REQUIRE_LOOPBACK();
  SpeeddOptions options = TestOptions();
  options.sites = {"a.example.net", "b.example.net:8080", "c.example.net"};
  TestServer server(options);
  ASSERT_TRUE(server.Started()) << server.Error();
  std::vector<std::string> bodies;
  for (int i = 0; i < 6; ++i) {
    const auto reply = Fetch(server.Port(), GetRequest("/kestrune/testsites.php"));
    ASSERT_TRUE(reply);
    bodies.push_back(reply->body);
  }
  EXPECT_EQ(bodies[0], SiteList("a.example.net"));
  EXPECT_EQ(bodies[1], SiteList("b.example.net:8080"));
  EXPECT_EQ(bodies[2], SiteList("c.example.net"));
  EXPECT_EQ(bodies[3], bodies[0]);
  EXPECT_EQ(bodies[4], bodies[1]);
  EXPECT_EQ(bodies[5], bodies[2]);
}

TEST(ServiceContract, WildcardListenWithoutPublicHostNamesTheRequestsHost) {
  REQUIRE_LOOPBACK();
  SpeeddOptions options = TestOptions();
  options.listen = "0.0.0.0:0";
  TestServer server(options);
  ASSERT_TRUE(server.Started()) << server.Error();
  const auto named = Fetch(server.Port(),
                           "GET /kestrune/testsites.php HTTP/1.1\r\nHost: speed.lan:8080\r\n"
                           "Connection: close\r\n\r\n");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->body, SiteList("speed.lan:8080"));
  // A Host that is no plain host[:port] is never copied into the list.
  const auto hostile = Fetch(server.Port(),
                             "GET /kestrune/testsites.php HTTP/1.1\r\nHost: x/y|<b>\r\n"
                             "Connection: close\r\n\r\n");
  ASSERT_TRUE(hostile);
  EXPECT_EQ(hostile->body, SiteList("0.0.0.0:" + std::to_string(server.Port())));
}

TEST(ServiceContract, SizedDownloadHasLengthTypeAndRandomBytes) {
  REQUIRE_LOOPBACK();
  SpeeddOptions options = TestOptions();
  options.sizeBytes = 3'000'000;
  TestServer server(options);
  ASSERT_TRUE(server.Started()) << server.Error();
  const auto reply = Fetch(server.Port(), GetRequest("/kestrune/download.php?r=12345"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->Header("content-type"), "application/octet-stream");
  EXPECT_EQ(reply->Header("content-length"), "3000000");
  EXPECT_EQ(reply->bodyLength, 3'000'000u);
  EXPECT_EQ(reply->Header("cache-control"), "no-store, no-transform");
  // Incompressible: every byte value shows up in the first 64 KiB, and no 4 KiB block
  // repeats the one before it.
  std::set<unsigned char> values(reply->body.begin(), reply->body.begin() + 65536);
  EXPECT_EQ(values.size(), 256u);
  for (std::size_t at = 4096; at + 4096 <= 65536; at += 4096)
    EXPECT_NE(reply->body.compare(at, 4096, reply->body, at - 4096, 4096), 0);
}

TEST(ServiceContract, TimedDownloadEndsAfterItsDurationByClosing) {
  REQUIRE_LOOPBACK();
  for (const std::int64_t notsentLowat : {std::int64_t{-1}, std::int64_t{0}}) {
    SCOPED_TRACE(notsentLowat < 0 ? "unsent backlog adapted" : "unsent backlog left alone");
    SpeeddOptions options = TestOptions();
    options.durationSeconds = 0.4;
    options.notsentLowat = notsentLowat;
    TestServer server(options);
    ASSERT_TRUE(server.Started()) << server.Error();
    const auto start = std::chrono::steady_clock::now();
    const auto reply = Fetch(server.Port(), GetRequest("/kestrune/download.php?r=7"), 20s);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->Header("content-type"), "application/octet-stream");
    EXPECT_EQ(reply->Header("content-length"), "");  // the end of the connection ends the body
    EXPECT_TRUE(reply->closed);
    ASSERT_GT(reply->bodyLength, 0u);
    // The stream hands the kernel nothing after its deadline, and with the backlog adapted it
    // stops once what the kernel holds would reach the client by then at the rate measured so
    // far, but never more than its share of the duration early. A client that drains that
    // faster sees the end early by as much; with the backlog left alone it never does.
    const double early = notsentLowat < 0 ? kMaxEarlyEndShare * options.durationSeconds : 0.0;
    EXPECT_GE(took.count() + early, options.durationSeconds)
        << reply->bodyLength << " bytes in " << took.count() << " s";
  }
}

TEST(ServiceContract, UploadWithSixteenThousandByteHeaderLineIsAnsweredAtOnce) {
  REQUIRE_LOOPBACK();
  TestServer server;
  ASSERT_TRUE(server.Started()) << server.Error();
  // The client's filler line: 15999 characters with its CR LF.
  const std::string filler = "x-fill-16: " + std::string(15986, '-') + "\r\n";
  ASSERT_EQ(filler.size(), 15999u);
  const auto reply = Fetch(server.Port(), GetRequest("/kestrune/upload.php?r=31337", filler));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_FALSE(reply->body.empty());  // the client waits for the first body bytes
  EXPECT_LT(reply->body.size(), 100u);
}

TEST(ServiceContract, ResultPagesShowKbitAndMbit) {
  REQUIRE_LOOPBACK();
  TestServer server;
  ASSERT_TRUE(server.Started()) << server.Error();
  struct Case {
    const char* target;
    const char* title;
    const char* kbit;
    const char* mbit;
  };
  const Case cases[] = {
      {"/kestrune/download-result.php?kbps=0.000000", "Download speed", "0.00 kbit/s",
       "0.00 Mbit/s"},
      {"/kestrune/upload-result.php?kbps=12345.678901", "Upload speed", "12345.68 kbit/s",
       "12.35 Mbit/s"},
      {"/kestrune/download-result.php?kbps=12345.678901", "Download speed", "12345.68 kbit/s",
       "12.35 Mbit/s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto reply = Fetch(server.Port(), GetRequest(c.target));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->Header("content-type"), "text/html; charset=utf-8");
    EXPECT_NE(reply->body.find(c.title), std::string::npos);
    EXPECT_NE(reply->body.find(c.kbit), std::string::npos);
    EXPECT_NE(reply->body.find(c.mbit), std::string::npos);
    EXPECT_NE(reply->body.find("<svg"), std::string::npos);
    EXPECT_EQ(reply->body.find("<script"), std::string::npos);
    EXPECT_NE(reply->Header("content-security-policy").find("default-src 'none'"),
              std::string::npos);
  }
}

TEST(ServiceContract, ResultPagesRefuseValuesThatAreNotNonNegativeNumbers) {
  REQUIRE_LOOPBACK();
  TestServer server;
  ASSERT_TRUE(server.Started()) << server.Error();
  const char* queries[] = {
      "kbps=<script>", "kbps=%3Cscript%3E", "kbps=-1",     "kbps=",  "kbps", "",
      "kbps=1e5",      "kbps=nan",          "kbps=12.3.4", "kbps=%", "x=5"};
  for (const char* query : queries) {
    for (const char* page : {"/kestrune/download-result.php?", "/kestrune/upload-result.php?"}) {
      SCOPED_TRACE(std::string(page) + query);
      const auto reply = Fetch(server.Port(), GetRequest(std::string(page) + query));
      ASSERT_TRUE(reply);
      EXPECT_EQ(reply->status, 400);
      EXPECT_EQ(reply->body.find("script"), std::string::npos);
    }
  }
}

TEST(ServiceContract, NothingFromTheRequestIsReflected) {
  REQUIRE_LOOPBACK();
  TestServer server;
  ASSERT_TRUE(server.Started()) << server.Error();
  const auto reply =
      Fetch(server.Port(), GetRequest("/kestrune/download-result.php?kbps=5&x=%3Cscript%3Ealert(1)",
                                      "Referer: <script>\r\n"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body.find("<script"), std::string::npos);
  EXPECT_EQ(reply->body.find("alert"), std::string::npos);
}

TEST(ServiceContract, ExpertPageExplainsEveryVerdict) {
  REQUIRE_LOOPBACK();
  TestServer server;
  ASSERT_TRUE(server.Started()) << server.Error();
  const auto reply = Fetch(server.Port(), GetRequest("/kestrune/expert.php"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->Header("content-type"), "text/html; charset=utf-8");
  // The start of every verdict the troubleshooter writes (HTML-escaped where needed).
  const char* verdicts[] = {
      "Found: Error in getting adapters info",
      "Found: It appears no Network Devices are present or enabled.",
      "Found: None of the network interfaces are connected.",
      "Found: PC networking stack is not responding.",
      "Found: Default Gateway is not configured.",
      "Found: The website http://... is responding.",
      "Found: Error retrieving the proxy info!",
      "Found: HTTP Proxy configuration is invalid.",
      "Found: The website http://... is responding through proxy.",
      "Found: The website http://... is not responding correctly through proxy.",
      "Found: DNS Servers are not configured.",
      "Found: SocketException caught in DNS query!",
      "Found: Default gateway is not responding.",
      "Found: Your local connection to the Internet is not working.",
      "Found: DNS name of ... does not exist!",
      "Found: The  proxy is not working correctly.",
      "Found: The website ... is not responding. The network may be experience problems.",
      "Found: The website ... is responding.  If you experience",
      "Found: The website ... is not responding.  The proxy or the web server may be down.",
      "Found: The website http://... is not responding.  The Web application",
      "Found: SMTP server is up and running.",
      "Found: SMTP server is down.",
      "Found: POP server is up and running.",
      "Found: POP server is down.",
      "Found: This network requires you to sign in before it lets you reach the Internet.",
      "Found: The proxy at ... requires authentication.",
      "Found: The proxy at ... refused the user name and password configured.",
  };
  for (const char* verdict : verdicts)
    EXPECT_NE(reply->body.find(verdict), std::string::npos) << verdict;
}

TEST(ServiceContract, StatusCodesForUnknownPathsMethodsAndBadRequests) {
  REQUIRE_LOOPBACK();
  TestServer server;
  ASSERT_TRUE(server.Started()) << server.Error();
  struct Case {
    std::string request;
    int status;
  };
  const Case cases[] = {
      {GetRequest("/"), 404},
      {GetRequest("/kestrune/nothing.php"), 404},
      {GetRequest("/kestrune/testsites.php/"), 404},
      {"POST /kestrune/testsites.php HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n"
       "Connection: close\r\n\r\nabc",
       405},
      {"DELETE /kestrune/expert.php HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n", 405},
      {"BREW /kestrune/upload.php HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n", 405},
      {"GET /kestrune/testsites.php HTTP/1.1\r\nHost: h\r\n" + std::string(40 * 1024, 'x') +
           ": y\r\n\r\n",
       431},
      {"GET /kestrune/testsites.php\r\n\r\n", 400},
      {"GET kestrune/testsites.php HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n", 400},
      {"GET /kestrune/testsites.php HTTP/1.1\r\nBad Header\r\n\r\n", 400},
      {"GET /kestrune/testsites.php HTTP/1.1\r\nContent-Length: x\r\n\r\n", 400},
      {"GET /kestrune/testsites.php HTTP/2.0\r\nHost: h\r\n\r\n", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.substr(0, 60));
    const auto reply = Fetch(server.Port(), c.request);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
    if (c.status == 405) {
      // The upload address also takes the streamed upload's POST.
      const bool upload = c.request.find("/kestrune/upload.php") != std::string::npos;
      EXPECT_EQ(reply->Header("allow"), upload ? "GET, HEAD, POST" : "GET, HEAD");
    }
  }
}

// The captive-portal check's endpoint: 204, no body and no length, never cached; directly and
// in the absolute form a proxy passes on.
TEST(ServiceContract, PortalCheckAnswers204WithNothingElse) {
  REQUIRE_LOOPBACK();
  TestServer server;
  ASSERT_TRUE(server.Started()) << server.Error();
  for (const std::string target :
       {"/kestrune/generate_204", "http://speed.test/kestrune/generate_204"}) {
    Connection connection(server.Port());
    ASSERT_TRUE(connection.Send("GET " + target + " HTTP/1.0\r\nHost: speed.test\r\n\r\n"));
    const auto reply = connection.ReadResponse(10s);
    ASSERT_TRUE(reply) << target;
    EXPECT_EQ(reply->statusLine.substr(0, 12), "HTTP/1.0 204") << target;
    EXPECT_EQ(reply->body, "") << target;
    EXPECT_EQ(reply->Header("content-length"), "") << target;
    EXPECT_EQ(reply->Header("cache-control"), "no-store, no-transform") << target;
    EXPECT_TRUE(connection.WaitForClose(5s)) << target;
  }
  // HTTP/1.1 keeps the connection: the next request on it is answered too.
  Connection connection(server.Port());
  ASSERT_TRUE(
      connection.Send("GET /kestrune/generate_204 HTTP/1.1\r\nHost: s\r\n\r\n"
                      "GET /kestrune/generate_204 HTTP/1.1\r\nHost: s\r\n\r\n"));
  for (int i = 0; i < 2; ++i) {
    const auto reply = connection.ReadResponse(10s, /*headOnly=*/true);  // a 204 has no body
    ASSERT_TRUE(reply) << i;
    EXPECT_EQ(reply->statusLine.substr(0, 12), "HTTP/1.1 204") << i;
  }
}

TEST(ServiceContract, AbsoluteFormTargetAsSentToProxies) {
  REQUIRE_LOOPBACK();
  TestServer server;
  ASSERT_TRUE(server.Started()) << server.Error();
  const auto reply = Fetch(server.Port(), GetRequest("http://127.0.0.1:1/kestrune/upload.php?r=9"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
}

TEST(ServiceContract, Http10RequestIsAnsweredAndClosed) {
  REQUIRE_LOOPBACK();
  TestServer server;
  ASSERT_TRUE(server.Started()) << server.Error();
  Connection connection(server.Port());
  ASSERT_TRUE(connection.Send("GET /kestrune/testsites.php HTTP/1.0\r\n\r\n"));
  const auto reply = connection.ReadResponse(10s);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->statusLine.substr(0, 12), "HTTP/1.0 200");
  EXPECT_EQ(reply->body, SiteList("127.0.0.1:" + std::to_string(server.Port())));
  EXPECT_TRUE(connection.WaitForClose(5s));
}

TEST(ServiceContract, Http10TimedDownloadEndsByClosing) {
  REQUIRE_LOOPBACK();
  TestServer server;
  ASSERT_TRUE(server.Started()) << server.Error();
  Connection connection(server.Port());
  ASSERT_TRUE(connection.Send("GET /kestrune/download.php?r=1 HTTP/1.0\r\n\r\n"));
  const auto reply = connection.ReadResponse(20s, false, 0);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_GT(reply->bodyLength, 0u);
  EXPECT_TRUE(reply->closed);
}

TEST(ServiceContract, KeepAliveServesSeveralAndPipelinedRequests) {
  REQUIRE_LOOPBACK();
  SpeeddOptions options = TestOptions();
  options.sizeBytes = 100'000;
  TestServer server(options);
  ASSERT_TRUE(server.Started()) << server.Error();
  Connection connection(server.Port());
  const std::string keep = "Host: h\r\n\r\n";
  // Three requests in one write, then a fourth once they are answered.
  ASSERT_TRUE(connection.Send("GET /kestrune/testsites.php HTTP/1.1\r\n" + keep +
                              "GET /kestrune/download.php?r=1 HTTP/1.1\r\n" + keep +
                              "HEAD /kestrune/expert.php HTTP/1.1\r\n" + keep));
  const auto first = connection.ReadResponse(10s);
  const auto second = connection.ReadResponse(10s);
  const auto third = connection.ReadResponse(10s, true);
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(first->status, 200);
  EXPECT_FALSE(first->closed);
  EXPECT_EQ(second->bodyLength, 100'000u);
  EXPECT_EQ(third->status, 200);
  EXPECT_NE(third->Header("content-length"), "0");
  ASSERT_TRUE(connection.Send("GET /kestrune/upload.php?r=2 HTTP/1.1\r\n" + keep));
  const auto fourth = connection.ReadResponse(10s);
  ASSERT_TRUE(fourth);
  EXPECT_EQ(fourth->status, 200);
  EXPECT_EQ(fourth->body, "OK\n");
}

TEST(ServiceContract, Http10KeepAliveIsHonoured) {
  REQUIRE_LOOPBACK();
  TestServer server;
  ASSERT_TRUE(server.Started()) << server.Error();
  Connection connection(server.Port());
  const std::string request =
      "GET /kestrune/upload.php?r=1 HTTP/1.0\r\nConnection: keep-alive\r\n\r\n";
  ASSERT_TRUE(connection.Send(request));
  const auto first = connection.ReadResponse(10s);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Header("connection"), "keep-alive");
  ASSERT_TRUE(connection.Send(request));
  const auto second = connection.ReadResponse(10s);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 200);
}

TEST(ServiceContract, AccessLogLineIsWrittenWithControlBytesEscaped) {
  REQUIRE_LOOPBACK();
  TestServer server;
  ASSERT_TRUE(server.Started()) << server.Error();
  const auto reply = Fetch(server.Port(), GetRequest("/kestrune/upload.php?r=1%0a\"\xe9"));
  ASSERT_TRUE(reply);
  const auto lines = server.WaitForLogLines(1, 5s);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"GET /kestrune/upload.php?r=1%0a\\x22\\xe9 HTTP/1.1\" 200 3 "),
            std::string::npos)
      << lines[0];
}

}  // namespace
}  // namespace pelliton::speedd::testing
