// What comes beside a direct answer from the target: the status of that answer (a page the
// server does not give, a fault of the server itself, a network's sign-in demand) and the
// configured proxy, asked at the same time. Whole troubleshooting runs on the fake platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/step_ids.h"
#include "diagnose/proxy_exceptions.h"
#include "healthy_head.h"
#include "protocol/verdict_ids.h"
#include "support/fake_ping.h"
#include "support/fake_platform.h"
#include "support/recording_target.h"
#include "worker/probe_engine.h"

namespace pelliton {
namespace {

using testing::FakePeer;
using testing::FakePlatform;
using testing::RecordingTarget;
using testing::ServerScript;
using testing::TempDir;
using Pieces = std::vector<std::string>;

constexpr const char* TARGET_IP = "127.0.0.2";
constexpr const char* PROXY_IP = "127.0.0.4";
constexpr const char* CHECK_IP = "10.0.0.9";
constexpr uint16_t PROXY_PORT = 3128;

FakePeer Reply(const std::string& status) {
  return ServerScript{ServerScript::Read::UntilBlankLine, "HTTP/1.1 " + status + "\r\n\r\n"};
}

const std::string kProbed = "Probing web host site.test... passed.\r\n";
const std::string kResponding =
    "Found: The website http://site.test is responding.  \r\n\r\nThe Web application may have "
    "experienced some difficulties. \r\nPlease try to click the refresh button. \r\nContact the "
    "web site admin if the problem persists";
const Pieces kNoMail = {
    "\r\nProbing SMTP Server... ",   "failed.\r\nFound: SMTP server is down.\r\n",
    "\r\nProbing POP Server... ",    "failed.\r\nFound: POP server is down.\r\n",
    "\r\nProbing Telnet Server... ", "failed.\r\nFound: Telnet server is down.\r\n"};

Pieces operator+(Pieces a, const Pieces& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string PageLine(const std::string& status) {
  return "The web server answered " + status +
         " to the request for http://site.test/index.html.\r\n";
}

std::string ServerError(const std::string& status) {
  return "Found: The web server of http://site.test has a problem: it answered " + status +
         ".\r\n\r\nThis computer and the network work: the site's own server answered with an "
         "error, to the page asked for and to its home page. \r\nTry again later; if the "
         "problem persists, tell the web site's admin.";
}

std::string BrokenProxy(const std::string& headline) {
  return "Found: The proxy " + headline +
         "\r\n\r\nThe website http://site.test answers directly, but browsers and programs that "
         "use this proxy setting fail to reach it. \r\nIf this network needs no proxy, remove "
         "the setting; otherwise ask your proxy admin to fix the proxy.";
}

// A machine whose own part is sound, the target at TARGET_IP, a known-answer check at CHECK_IP
// that finds no portal unless a run says otherwise, and no mail services.
struct Machine {
  Machine() {
    testing::WriteFakePing(tools, testing::PING_ANSWERED, testing::PING_ANSWERED,
                           testing::HOP_ANSWERED);
    fake.settings.toolDir = tools.path();
    fake.settings.receiveTimeoutMs = 500;
    fake.settings.portalCheckUrl = "http://check.test/generate_204";
    fake.adapters.chain = {
        testing::MakeAdapter(1, "10.0.0.5", "255.255.255.0", "10.0.0.1", 1, "10.0.0.1")};
    fake.adapters.dns[1] = {{"10.0.0.1", ""}};
    fake.resolver.names = {{"site.test", {{127, 0, 0, 2}}},
                           {"check.test", {{10, 0, 0, 9}}},
                           {"proxy.test", {{127, 0, 0, 4}}}};
    fake.connector.Script(CHECK_IP, 80, {Reply("204 No Content")});
  }

  void EnvironmentProxy(const std::string& server, const std::string& exceptions = "") {
    fake.proxy.config.kind = UserProxyConfig::Kind::Manual;
    fake.proxy.config.serverText = server;
    fake.proxy.config.origin = "environment";
    fake.proxy.config.variable = "http_proxy";
    fake.proxy.config.noProxy = exceptions;
  }

  // The run's pieces; decided gets the deciding verdict.
  Pieces Run(std::string* decided = nullptr) {
    ProbeEngine engine(fake.platform());
    RecordingTarget target(/*wantsResults=*/true);
    ::testing::internal::CaptureStderr();
    engine.Diagnosis().RunTroubleshoot(CMD_TROUBLESHOOT, "site.test", &target);
    ::testing::internal::GetCapturedStderr();
    results = target.Results();
    for (const ResultEvent& e : results) {
      if (e.kind == ResultKind::Verdict && e.decides && decided != nullptr) *decided = e.verdict;
    }
    EXPECT_EQ(fake.connector.OpenConnections(), 0);
    return target.Pieces();
  }

  // Connects to ip:port, taken or not.
  size_t Requests(const std::string& ip, uint16_t port) {
    const auto attempts = fake.connector.Attempts();
    return static_cast<size_t>(
        std::count(attempts.begin(), attempts.end(), ip + ":" + std::to_string(port)));
  }

  // The outcome event of a step; null when the step reported none.
  const ResultEvent* Outcome(const char* step) const {
    for (const ResultEvent& e : results) {
      if (e.kind == ResultKind::StepOutcome && e.step == step) return &e;
    }
    return nullptr;
  }

  FakePlatform fake;
  TempDir tools;
  std::vector<ResultEvent> results;
};

// --- the direct answer's status ---

struct StatusRow {
  const char* name;
  std::vector<FakePeer> site;  // the index.html request, then the home page's
  std::string line;            // the line after the probe's result, or none
  std::string verdict;         // the deciding verdict's piece
  const char* decided;
  size_t requests;  // to the target's web port
};

void PrintTo(const StatusRow& row, std::ostream* os) {
  *os << row.name;
}

class DirectStatus : public ::testing::TestWithParam<StatusRow> {};

TEST_P(DirectStatus, LineAndVerdict) {
  const StatusRow& row = GetParam();
  Machine m;
  m.fake.connector.Script(TARGET_IP, 80, row.site);
  std::string decided;
  const Pieces pieces = m.Run(&decided);
  const Pieces expected = kHealthyHead + Pieces{kProbed + row.line + "\r\n", row.verdict} + kNoMail;
  EXPECT_EQ(pieces, expected);
  EXPECT_EQ(decided, row.decided);
  EXPECT_EQ(m.Requests(TARGET_IP, 80), row.requests);
  const auto sent = m.fake.connector.Sent(TARGET_IP, 80);
  if (row.requests == 2 && sent.size() == 2) {
    EXPECT_EQ(sent[1].rfind("GET http://site.test/ HTTP/1.0\r\n", 0), 0u)
        << "the second request asks for the home page";
  }
}

std::vector<StatusRow> StatusRows() {
  return {
      {"Ok", {Reply("200 OK")}, "", kResponding, verdict_id::SITE_RESPONDING, 1},
      {"Redirect",
       {Reply("301 Moved Permanently")},
       "",
       kResponding,
       verdict_id::SITE_RESPONDING,
       1},
      {"NoStatusLine",
       {ServerScript{ServerScript::Read::UntilBlankLine, "hello\r\n"}},
       "",
       kResponding,
       verdict_id::SITE_RESPONDING,
       1},
      {"NotFound",
       {Reply("404 Not Found")},
       PageLine("404 Not Found"),
       kResponding,
       verdict_id::SITE_RESPONDING,
       1},
      {"Forbidden",
       {Reply("403 Forbidden")},
       PageLine("403 Forbidden"),
       kResponding,
       verdict_id::SITE_RESPONDING,
       1},
      // The server's own reason text is not shown; a code without a standard one stands alone.
      {"UnknownClientError",
       {Reply("499 Whatever You Like")},
       PageLine("499"),
       kResponding,
       verdict_id::SITE_RESPONDING,
       1},
      {"ServiceUnavailableTwice",
       {Reply("503 Busy"), Reply("503 Busy")},
       "",
       ServerError("503 Service Unavailable"),
       verdict_id::SERVER_ERROR,
       2},
      {"InternalErrorThenBadGateway",
       {Reply("500 Oops"), Reply("502 Bad Gateway")},
       "",
       ServerError("500 Internal Server Error"),
       verdict_id::SERVER_ERROR,
       2},
      {"InternalErrorButHomePageWorks",
       {Reply("500 Oops"), Reply("200 OK")},
       PageLine("500 Internal Server Error"),
       kResponding,
       verdict_id::SITE_RESPONDING,
       2},
      {"InternalErrorAndHomePageSilent",
       {Reply("500 Oops"), FakePeer::Refused()},
       PageLine("500 Internal Server Error"),
       kResponding,
       verdict_id::SITE_RESPONDING,
       2},
      {"InternalErrorThenNotFound",
       {Reply("500 Oops"), Reply("404 Not Found")},
       PageLine("500 Internal Server Error"),
       kResponding,
       verdict_id::SITE_RESPONDING,
       2},
      // The network's demand to sign in: the portal check found none, so the site responds;
      // never a server error, and no line.
      {"NetworkAuthenticationRequired",
       {Reply("511 Network Authentication Required")},
       "",
       kResponding,
       verdict_id::SITE_RESPONDING,
       1},
  };
}

INSTANTIATE_TEST_SUITE_P(Statuses, DirectStatus, ::testing::ValuesIn(StatusRows()),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the portal check is the target's own answer (the built-in check, on this machine), a
// 511 is the sign-in verdict, even when the home page says 511 too.
TEST(DirectStatusSignIn, A511IsThePortalsNeverAServerError) {
  Machine m;
  m.fake.settings.portalCheckUrl.clear();
  m.fake.connector.Script(TARGET_IP, 80, {Reply("511 Network Authentication Required")});
  std::string decided;
  const Pieces pieces = m.Run(&decided);
  EXPECT_EQ(decided, verdict_id::SIGN_IN_REQUIRED);
  ASSERT_GT(pieces.size(), kHealthyHead.size());
  EXPECT_EQ(pieces[kHealthyHead.size()], kProbed + "\r\n");
  EXPECT_EQ(m.Requests(TARGET_IP, 80), 1u);
}

// The home page's status goes to the result events beside index.html's.
TEST(DirectStatusFindings, HomePageStatusIsAFinding) {
  Machine m;
  m.fake.connector.Script(TARGET_IP, 80, {Reply("503 Busy"), Reply("200 OK")});
  m.Run();
  const ResultEvent* direct = m.Outcome(step_id::DIRECT_REQUEST);
  ASSERT_NE(direct, nullptr);
  ASSERT_NE(direct->Find("http-status"), nullptr);
  EXPECT_EQ(*direct->Find("http-status"), "503");
  ASSERT_NE(direct->Find("home-http-status"), nullptr);
  EXPECT_EQ(*direct->Find("home-http-status"), "200");
}

// --- the proxy's exceptions ---

TEST(ProxyExceptions, Forms) {
  struct Case {
    const char* exceptions;
    const char* host;
    uint16_t port;
    bool excepted;
  };
  const Case cases[] = {
      {"", "www.example.com", 80, false},
      {"*", "www.example.com", 80, true},
      {"localhost, *", "site.test", 8080, true},
      // a name and every name under it, in each spelling
      {"example.com", "example.com", 80, true},
      {"example.com", "www.example.com", 80, true},
      {"example.com", "www.badexample.com", 80, false},
      {"example.com", "example.com.evil.test", 80, false},
      {".example.com", "www.example.com", 80, true},
      {".example.com", "example.com", 80, true},
      {"*.example.com", "a.b.example.com", 80, true},
      {"EXAMPLE.com", "Www.Example.COM.", 80, true},
      {"example.com.", "www.example.com", 80, true},
      // lists: commas, blanks, empty entries
      {"localhost,,  .lan ,other.test", "printer.lan", 80, true},
      {"localhost .lan", "printer.lan", 80, true},
      {"localhost,.lan", "site.test", 80, false},
      // a port narrows the entry to it
      {"example.com:8080", "example.com", 8080, true},
      {"example.com:8080", "example.com", 80, false},
      {"[fd00::1]:80", "fd00::1", 80, true},
      {"[fd00::1]:80", "fd00::1", 81, false},
      {"example.com:http", "example.com", 80, false},
      // address blocks, for a host given as an address
      {"10.0.0.0/8", "10.250.3.80", 80, true},
      {"10.0.0.0/8", "11.0.0.1", 80, false},
      {"10.250.3.0/25", "10.250.3.127", 80, true},
      {"10.250.3.0/25", "10.250.3.128", 80, false},
      {"127.0.0.1", "127.0.0.1", 80, true},
      {"0.0.0.0/0", "192.0.2.1", 80, true},
      {"fd00::/16", "fd00:250:3::82", 80, true},
      {"fd00::/16", "fe80::1", 80, false},
      {"::1", "::1", 80, true},
      {"10.0.0.0/8", "fd00::1", 80, false},
      {"10.0.0.0/33", "10.0.0.1", 80, false},
      // a block names addresses only, never a name that looks like one
      {"10.0.0.0/8", "10.example.com", 80, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProxyExceptsHost(c.exceptions, c.host, c.port), c.excepted)
        << "\"" << c.exceptions << "\" " << c.host << ":" << c.port;
  }
}

// --- the proxy beside a working direct path ---

struct ProxyRow {
  const char* name;
  const char* server;           // http_proxy
  std::vector<FakePeer> proxy;  // what the proxy does with each connection
  std::vector<FakePeer> site;   // the target's web server
  Pieces after;                 // the pieces after the head
  const char* decided;
  bool proxyPassed;
};

void PrintTo(const ProxyRow& row, std::ostream* os) {
  *os << row.name;
}

class ProxyBesideDirect : public ::testing::TestWithParam<ProxyRow> {};

TEST_P(ProxyBesideDirect, VerdictAndStep) {
  const ProxyRow& row = GetParam();
  Machine m;
  m.EnvironmentProxy(row.server);
  m.fake.connector.Script(PROXY_IP, PROXY_PORT, row.proxy);
  m.fake.connector.Script(TARGET_IP, 80, row.site);
  std::string decided;
  EXPECT_EQ(m.Run(&decided), kHealthyHead + row.after + kNoMail);
  EXPECT_EQ(decided, row.decided);
  const ResultEvent* step = m.Outcome(step_id::PROXY_BESIDE);
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(step->outcome, row.proxyPassed ? Outcome::Passed : Outcome::Failed);
  ASSERT_NE(step->Find("proxy-source"), nullptr);
  EXPECT_EQ(*step->Find("proxy-source"), "the environment variable http_proxy");
}

std::vector<ProxyRow> ProxyRows() {
  const std::string server = "proxy.test:3128";
  return {
      // A proxy that forwards adds nothing to the report.
      {"Forwards",
       "proxy.test:3128",
       {Reply("200 OK")},
       {Reply("200 OK")},
       {kProbed + "\r\n", kResponding},
       verdict_id::SITE_RESPONDING,
       true},
      // The site's own 404 through a working proxy is no fault of the proxy's.
      {"ForwardsTheSitesNotFound",
       "proxy.test:3128",
       {Reply("404 Not Found")},
       {Reply("404 Not Found")},
       {kProbed + PageLine("404 Not Found") + "\r\n", kResponding},
       verdict_id::SITE_RESPONDING,
       true},
      {"NothingListens",
       "proxy.test:3128",
       {},
       {Reply("200 OK")},
       {kProbed + "\r\n",
        BrokenProxy(server + " set in the environment variable http_proxy does not answer.")},
       verdict_id::PROXY_NOT_ANSWERING,
       false},
      {"ConnectUnanswered",
       "proxy.test:3128",
       {FakePeer::Unanswered()},
       {Reply("200 OK")},
       {kProbed + "\r\n",
        BrokenProxy(server + " set in the environment variable http_proxy does not answer.")},
       verdict_id::PROXY_NOT_ANSWERING,
       false},
      {"BadGateway",
       "proxy.test:3128",
       {Reply("502 Bad Gateway")},
       {Reply("200 OK")},
       {kProbed + "\r\n",
        BrokenProxy(server +
                    " set in the environment variable http_proxy does not pass requests on: it "
                    "answered 502 Bad Gateway.")},
       verdict_id::PROXY_NOT_FORWARDING,
       false},
      {"NotHttp",
       "proxy.test:3128",
       {ServerScript{ServerScript::Read::UntilBlankLine, "SSH-2.0-OpenSSH_9.2\r\n"}},
       {Reply("200 OK")},
       {kProbed + "\r\n",
        BrokenProxy(server +
                    " set in the environment variable http_proxy does not pass requests on: it "
                    "answered without an HTTP status.")},
       verdict_id::PROXY_NOT_FORWARDING,
       false},
      // A broken proxy outranks the site's own server error, and the password is never shown.
      {"BrokenProxyBeforeServerError",
       "http://alice:s3cret@proxy.test:3128/",
       {FakePeer::Refused()},
       {Reply("503 Busy"), Reply("503 Busy")},
       // the 503 is named by the verdict that did not decide: no line
       {kProbed + "\r\n", BrokenProxy("http://alice:***@proxy.test:3128/ set in the environment "
                                      "variable http_proxy does not answer.")},
       verdict_id::PROXY_NOT_ANSWERING,
       false},
      // A 407 is the proxy-authentication verdict, as through the proxy.
      {"WantsCredentials",
       "proxy.test:3128",
       {Reply("407 Proxy Authentication Required")},
       {Reply("200 OK")},
       {kProbed,
        "\r\nFound: The proxy at proxy.test:3128 requires authentication.\r\n\r\nNo user name and "
        "password are configured for it. \r\nEnter the ones your proxy admin gave you in the "
        "proxy settings \r\n(or as http://user:password@host:port/ in http_proxy) and try "
        "again."},
       verdict_id::PROXY_AUTH_REQUIRED,
       false},
      {"RefusesCredentials",
       "http://alice:wrong@proxy.test:3128/",
       {Reply("407 Proxy Authentication Required")},
       {Reply("200 OK")},
       {kProbed,
        "\r\nFound: The proxy at proxy.test:3128 refused the user name and password "
        "configured.\r\n\r\nCheck the user name and password in the proxy settings and try "
        "again. \r\nIf they are right, ask your proxy admin whether your account may use the "
        "proxy."},
       verdict_id::PROXY_AUTH_REFUSED,
       false},
  };
}

INSTANTIATE_TEST_SUITE_P(Proxies, ProxyBesideDirect, ::testing::ValuesIn(ProxyRows()),
                         [](const auto& info) { return std::string(info.param.name); });

// A target among the proxy's exceptions is never asked through it, and a desktop's setting is
// named as the desktop's.
TEST(ProxyBesideDirectSetting, ExceptionsAndSources) {
  {
    Machine m;
    m.EnvironmentProxy("proxy.test:3128", "localhost,.test");
    m.fake.connector.Script(TARGET_IP, 80, {Reply("200 OK")});
    std::string decided;
    m.Run(&decided);
    EXPECT_EQ(decided, verdict_id::SITE_RESPONDING);
    const auto attempts = m.fake.connector.Attempts();
    EXPECT_EQ(std::count(attempts.begin(), attempts.end(), "127.0.0.4:3128"), 0);
    EXPECT_EQ(m.Outcome(step_id::PROXY_BESIDE), nullptr);
  }
  for (const auto& [origin, shown] : {std::pair{"gnome", "GNOME's network proxy settings"},
                                      std::pair{"kde", "KDE's proxy settings (kioslaverc)"}}) {
    Machine m;
    m.EnvironmentProxy("proxy.test:3128");
    m.fake.proxy.config.origin = origin;
    m.fake.proxy.config.variable.clear();
    m.fake.connector.Script(TARGET_IP, 80, {Reply("200 OK")});
    const Pieces pieces = m.Run();
    ASSERT_GT(pieces.size(), kHealthyHead.size() + 1);
    EXPECT_EQ(pieces[kHealthyHead.size() + 1],
              BrokenProxy(std::string("proxy.test:3128 set in ") + shown + " does not answer."));
  }
}

// The request through the proxy starts before the direct one has ended: the direct connect is
// held until the proxy's connect has come (or a generous limit ran out).
TEST(ProxyBesideDirectTiming, StartsWhileTheDirectRequestRuns) {
  Machine m;
  m.EnvironmentProxy("proxy.test:3128");
  m.fake.connector.Script(PROXY_IP, PROXY_PORT, {Reply("200 OK")});
  m.fake.connector.Script(TARGET_IP, 80, {Reply("200 OK")});
  std::mutex mutex;
  std::condition_variable changed;
  bool proxyConnected = false;
  std::optional<bool> proxyBeforeDirect;
  m.fake.connector.onConnect = [&](const SocketAddress& to) {
    std::unique_lock<std::mutex> lock(mutex);
    if (to.port == PROXY_PORT) {
      proxyConnected = true;
      changed.notify_all();
    } else if (to.port == 80 && FormatIpAddress(to.ip) == TARGET_IP && !proxyBeforeDirect) {
      proxyBeforeDirect =
          changed.wait_for(lock, std::chrono::seconds(5), [&] { return proxyConnected; });
    }
  };
  std::string decided;
  m.Run(&decided);
  ASSERT_TRUE(proxyBeforeDirect.has_value());
  EXPECT_TRUE(*proxyBeforeDirect) << "the proxy was asked only after the direct request";
  EXPECT_EQ(decided, verdict_id::SITE_RESPONDING);
}

// Where the direct request fails, the request made beside it is the one through the proxy:
// the proxy is asked once for the target. One a limit of its own ended is asked again with
// the usual limits.
TEST(ProxyBesideDirectFallback, OneRequestUnlessItsOwnLimitEndedIt) {
  for (const bool limitEnded : {false, true}) {
    Machine m;
    m.EnvironmentProxy("proxy.test:3128");
    std::vector<FakePeer> proxy;
    if (limitEnded) proxy.push_back(FakePeer::Unanswered());
    proxy.push_back(Reply("200 OK"));
    proxy.push_back(Reply("204 No Content"));  // the portal check, through the proxy
    m.fake.connector.Script(PROXY_IP, PROXY_PORT, proxy);
    m.fake.connector.Script(TARGET_IP, 80, {FakePeer::Refused()});
    std::string decided;
    m.Run(&decided);
    EXPECT_EQ(decided, verdict_id::VIA_PROXY_OK) << limitEnded;
    const auto attempts = m.fake.connector.Attempts();
    // the target, asked once or twice, then the portal check
    EXPECT_EQ(std::count(attempts.begin(), attempts.end(), "127.0.0.4:3128"), limitEnded ? 3 : 2);
    const auto sent = m.fake.connector.Sent(PROXY_IP, PROXY_PORT);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].rfind("GET http://site.test/index.html HTTP/1.0\r\n", 0), 0u);
  }
}

// Where the direct request fails, the request made beside it stands in for the one the
// sequence makes through the proxy: the transcript, verbose lines and all, is the one of a run
// whose target the exceptions keep from the early request (which asks the proxy only then).
TEST(ProxyBesideDirectFallback, SameTranscriptAsTheRequestMadeAfterwards) {
  const std::vector<std::pair<const char*, std::vector<FakePeer>>> proxies = {
      {"Forwards", {Reply("200 OK")}},
      {"Refused", {}},
      {"Resets",
       {ServerScript{ServerScript::Read::UntilBlankLine, "", ServerScript::After::Reset}}},
      {"WantsCredentials", {Reply("407 Proxy Authentication Required")}},
      {"SiteError", {Reply("403 Forbidden")}},
  };
  for (const auto& [name, peers] : proxies) {
    for (const bool verbose : {false, true}) {
      Pieces transcripts[2];
      size_t proxyRequests[2] = {};
      for (const bool beside : {true, false}) {
        Machine m;
        m.EnvironmentProxy("proxy.test:3128", beside ? "" : "site.test");
        m.fake.connector.Script(PROXY_IP, PROXY_PORT, peers);
        m.fake.connector.Script(TARGET_IP, 80, {FakePeer::Refused()});
        ProbeEngine engine(m.fake.platform());
        engine.Context().SetVerbose(verbose);
        RecordingTarget target;
        ::testing::internal::CaptureStderr();
        engine.Diagnosis().RunTroubleshoot(CMD_TROUBLESHOOT, "site.test", &target);
        ::testing::internal::GetCapturedStderr();
        transcripts[beside ? 0 : 1] = target.Pieces();
        proxyRequests[beside ? 0 : 1] = m.Requests(PROXY_IP, PROXY_PORT);
      }
      EXPECT_EQ(transcripts[0], transcripts[1]) << name << (verbose ? " verbose" : "");
      EXPECT_EQ(proxyRequests[0], proxyRequests[1]) << name << (verbose ? " verbose" : "");
    }
  }
}

}  // namespace
}  // namespace pelliton
