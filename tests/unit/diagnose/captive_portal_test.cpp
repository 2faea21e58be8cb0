// The captive-portal check: how replies are read and judged, and whole troubleshooting runs on
// networks with and without a portal. A network that lets requests through (or a check that
// gets no answer) leaves every text as it was; a portal ends the run with its own verdict.
#include "diagnose/captive_portal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/step_ids.h"
#include "healthy_head.h"
#include "protocol/verdict_ids.h"
#include "support/fake_ping.h"
#include "support/fake_platform.h"
#include "support/recording_target.h"
#include "worker/probe_engine.h"

namespace pelliton {
namespace {

using testing::FakePlatform;
using testing::RecordingTarget;
using testing::ServerScript;
using testing::TempDir;
using Read = ServerScript::Read;

TEST(PortalReplies, HeadStatusLocationAndLength) {
  const std::string raw =
      "HTTP/1.1 302 Found\r\nlocation:  http://portal.test/login?x=1 \r\nContent-Length: 5\r\n"
      "\r\nhello";
  const ReplyHead redirect = ParseReplyHead(raw);
  EXPECT_EQ(redirect.status, 302);
  EXPECT_EQ(redirect.location, "http://portal.test/login?x=1");
  EXPECT_TRUE(redirect.hasContentLength);
  EXPECT_EQ(redirect.contentLength, 5u);
  EXPECT_EQ(redirect.bodyStart, raw.size() - 5);
  EXPECT_EQ(ParseReplyHead("HTTP/1.0 204 No Content\n\n").status, 204);
  EXPECT_EQ(ParseReplyHead("HTTP/1.0 204 No Content\r\n").bodyStart, 0u) << "head not complete";
  EXPECT_EQ(ParseReplyHead("SSH-2.0-OpenSSH_9.2\r\n\r\n").status, 0);
  EXPECT_EQ(ParseReplyHead("HTTP/1.0 2x4 Odd\r\n\r\n").status, 0);
  EXPECT_FALSE(ParseReplyHead("HTTP/1.0 200 OK\r\nContent-Length: -1\r\n\r\n").hasContentLength);
}

TEST(PortalReplies, HttpAddresses) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    uint16_t port;
    const char* path;
  };
  const Case cases[] = {
      {"http://check.test/generate_204", true, "check.test", 80, "/generate_204"},
      {"HTTP://check.test:8080", true, "check.test", 8080, "/"},
      {"http://check.test?x=1#frag", true, "check.test", 80, "/?x=1"},
      {"http://[::1]:81/a", true, "::1", 81, "/a"},
      {"http://10.0.0.1:8908/api", true, "10.0.0.1", 8908, "/api"},
      {"https://check.test/", false, "", 0, ""},
      {"http://user@check.test/", false, "", 0, ""},
      {"http://check.test:0/", false, "", 0, ""},
      {"http://check test/", false, "", 0, ""},
      {"http:///x", false, "", 0, ""},
      {"check.test", false, "", 0, ""},
  };
  for (const Case& c : cases) {
    HttpAddress a;
    ASSERT_EQ(ParseHttpAddress(c.text, &a), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(a.host, c.host) << c.text;
    EXPECT_EQ(a.port, c.port) << c.text;
    EXPECT_EQ(a.path, c.path) << c.text;
  }
}

ReplyHead Head(int status, const std::string& location = "") {
  ReplyHead head;
  head.status = status;
  head.location = location;
  return head;
}

TEST(PortalReplies, Judgements) {
  const std::string by = "http://10.0.0.9/";
  struct Case {
    PortalFinding got;
    PortalSign sign;
    const char* portal;
  };
  const Case cases[] = {
      {JudgeKnownAnswer(Head(204), by, "check.test"), PortalSign::NoPortal, ""},
      {JudgeKnownAnswer(Head(200), by, "check.test"), PortalSign::Portal, "http://10.0.0.9/"},
      {JudgeKnownAnswer(Head(511), by, "check.test"), PortalSign::Portal, "http://10.0.0.9/"},
      {JudgeKnownAnswer(Head(302, "http://portal.test/in"), by, "check.test"), PortalSign::Portal,
       "http://portal.test/in"},
      {JudgeKnownAnswer(Head(307, "/login"), by, "check.test"), PortalSign::Portal,
       "http://check.test/login"},
      {JudgeKnownAnswer(Head(301), by, "check.test"), PortalSign::Portal, "http://10.0.0.9/"},
      {JudgeKnownAnswer(Head(404), by, "check.test"), PortalSign::NoJudgement, ""},
      {JudgeKnownAnswer(Head(0), by, "check.test"), PortalSign::NoJudgement, ""},
      {JudgeTargetAnswer(Head(302, "http://portal.test/"), "site.test", by), PortalSign::Portal,
       "http://portal.test/"},
      {JudgeTargetAnswer(Head(302, "https://SITE.test/shop"), "site.test", by),
       PortalSign::NoJudgement, ""},
      {JudgeTargetAnswer(Head(302, "/elsewhere"), "site.test", by), PortalSign::NoJudgement, ""},
      {JudgeTargetAnswer(Head(511), "site.test", by), PortalSign::Portal, "http://10.0.0.9/"},
      {JudgeTargetAnswer(Head(200), "site.test", by), PortalSign::NoJudgement, ""},
      {JudgeApiAnswer(Head(200), R"({"captive": true, "user-portal-url": "https://p.test/"})",
                      "10.0.0.1:8908"),
       PortalSign::Portal, "https://p.test/"},
      {JudgeApiAnswer(Head(200), R"({"captive": true})", "10.0.0.1:8908"), PortalSign::Portal,
       "http://10.0.0.1:8908/"},
      {JudgeApiAnswer(Head(200), R"({"captive": false})", "a"), PortalSign::NoPortal, ""},
      {JudgeApiAnswer(Head(200), R"({"captive": "yes"})", "a"), PortalSign::NoJudgement, ""},
      {JudgeApiAnswer(Head(200), R"({"captive": tr)", "a"), PortalSign::NoJudgement, ""},
      {JudgeApiAnswer(Head(404), R"({"captive": true})", "a"), PortalSign::NoJudgement, ""},
      // Only a web page is named as the place to sign in; for another scheme, who answered.
      {JudgeKnownAnswer(Head(302, "javascript:alert(1)"), by, "check.test"), PortalSign::Portal,
       "http://10.0.0.9/"},
      {JudgeKnownAnswer(Head(302, "file:///etc/passwd"), by, "check.test"), PortalSign::Portal,
       "http://10.0.0.9/"},
      {JudgeKnownAnswer(Head(302, "HTTPS://portal.test/in"), by, "check.test"), PortalSign::Portal,
       "HTTPS://portal.test/in"},
      {JudgeTargetAnswer(Head(302, "file://portal.test/in"), "site.test", by), PortalSign::Portal,
       "http://10.0.0.9/"},
      {JudgeApiAnswer(Head(200), R"j({"captive": true, "user-portal-url": "javascript:alert(1)"})j",
                      "10.0.0.1:8908"),
       PortalSign::Portal, "http://10.0.0.1:8908/"},
      {JudgeApiAnswer(Head(200), R"({"captive": true, "user-portal-url": "data:text/html,hi"})",
                      "10.0.0.1:8908"),
       PortalSign::Portal, "http://10.0.0.1:8908/"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].got.sign, cases[i].sign) << i;
    EXPECT_EQ(cases[i].got.portal, cases[i].portal) << i;
  }
}

// A sign-in address past 300 bytes is cut there, or before a UTF-8 character that the cut
// would split, and "..." added; whatever the judgement that names it.
TEST(PortalReplies, ALongAddressIsCutBetweenCharacters) {
  const std::string by = "http://10.0.0.9/";
  const std::string start = "http://portal.test/";
  for (const std::string character : {"a", "\u00e9", "\u65e5", "\U0001F600"}) {
    for (size_t lead = 0; lead < 4; ++lead) {
      // The first character begins lead + 1 bytes before the cut at 300 bytes.
      std::string address = start + std::string(300 - start.size() - lead - 1, 'x');
      while (address.size() < 400) address += character;
      const PortalFinding findings[] = {
          JudgeKnownAnswer(Head(302, address), by, "check.test"),
          JudgeTargetAnswer(Head(302, address), "site.test", by),
          JudgeApiAnswer(Head(200), R"({"captive": true, "user-portal-url": ")" + address + "\"}",
                         "10.0.0.1:8908")};
      for (const PortalFinding& f : findings) {
        ASSERT_GE(f.portal.size(), 4u);
        ASSERT_EQ(f.portal.substr(f.portal.size() - 3), "...");
        const std::string shown = f.portal.substr(0, f.portal.size() - 3);
        EXPECT_LE(shown.size(), 300u);
        EXPECT_GT(shown.size(), 300u - character.size());
        EXPECT_EQ(address.compare(0, shown.size(), shown), 0);
        // What follows the cut begins a character.
        EXPECT_NE(static_cast<unsigned char>(address[shown.size()]) & 0xC0, 0x80)
            << character.size() << "-byte characters from " << lead << " bytes before the cut";
      }
    }
  }
}

// --- whole runs ---

constexpr const char* CHECK_IP = "10.0.0.9";
constexpr const char* API_IP = "10.0.0.1";
constexpr uint16_t API_PORT = 8908;
constexpr uint16_t PROXY_PORT = 3128;

ServerScript Reply(const std::string& text) {
  return {Read::UntilBlankLine, text};
}
const ServerScript k200 = Reply("HTTP/1.0 200 OK\r\n\r\n<html>Welcome</html>");
const ServerScript k204 = Reply("HTTP/1.1 204 No Content\r\n\r\n");

const std::vector<std::string>& kHead = kHealthyHead;
const std::vector<std::string> kSiteAnswers = {
    "Probing web host site.test... passed.\r\n\r\n",
    "Found: The website http://site.test is responding.  \r\n\r\nThe Web application may have "
    "experienced some difficulties. \r\nPlease try to click the refresh button. \r\nContact the "
    "web site admin if the problem persists",
    "\r\nProbing SMTP Server... ",
    "failed.\r\nFound: SMTP server is down.\r\n",
    "\r\nProbing POP Server... ",
    "failed.\r\nFound: POP server is down.\r\n",
    "\r\nProbing Telnet Server... ",
    "failed.\r\nFound: Telnet server is down.\r\n"};
const std::vector<std::string> kProxyHead = {
    "Probing proxy configuration... ", "successful. \r\nHTTP proxy is enabled! \r\n",
    "HTTP proxy is proxy.test:3128! \r\n", "HTTP Proxy configuration is proxy.test : 3128\r\n",
    "\r\nProbing host through proxy... "};

std::vector<std::string> SignIn(const std::string& portal) {
  return {"\r\nProbing for a network sign-in page... ", "found.\r\n",
          "\r\nFound: This network requires you to sign in before it lets you reach the "
          "Internet.\r\n\r\nIts sign-in page is " +
              portal +
              " \r\nOpen that page in your web browser, sign in or accept the network's terms, "
              "and try again."};
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct PortalRun {
  const char* name;
  std::function<void(FakePlatform&)> network;
  std::vector<std::string> expected;
  const char* verdict;
  const char* how = "";  // the portal step's finding, when there is one
};

class PortalRuns : public ::testing::TestWithParam<PortalRun> {};

TEST_P(PortalRuns, TranscriptAndVerdict) {
  const PortalRun& run = GetParam();
  FakePlatform fake;
  TempDir tools;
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
  run.network(fake);

  ProbeEngine engine(fake.platform());
  RecordingTarget target(/*wantsResults=*/true);
  ::testing::internal::CaptureStderr();
  engine.Diagnosis().RunTroubleshoot(CMD_TROUBLESHOOT, "site.test", &target);
  EXPECT_EQ(::testing::internal::GetCapturedStderr().find("generate_204"), std::string::npos);
  EXPECT_EQ(target.Pieces(), run.expected);
  std::string decided;
  std::string how;
  for (const ResultEvent& e : target.Results()) {
    if (e.kind == ResultKind::Verdict && e.decides) decided = e.verdict;
    if (e.kind == ResultKind::StepOutcome && e.step == step_id::CAPTIVE_PORTAL)
      how = *e.Find("how");
  }
  EXPECT_EQ(decided, run.verdict);
  EXPECT_EQ(how, run.how);
  EXPECT_EQ(fake.connector.OpenConnections(), 0);
}

void SiteAndCheck(FakePlatform& fake, const ServerScript& site, const ServerScript& check) {
  fake.connector.Script("127.0.0.2", 80, std::vector<ServerScript>{site});
  fake.connector.Script(CHECK_IP, 80, std::vector<ServerScript>{check});
}

void Proxied(FakePlatform& fake, const std::vector<ServerScript>& proxy) {
  fake.proxy.config.kind = UserProxyConfig::Kind::Manual;
  fake.proxy.config.serverText = "proxy.test:3128";
  fake.connector.Script("127.0.0.4", PROXY_PORT, proxy);
}

void LeaseApi(FakePlatform& fake, const ServerScript& api) {
  fake.adapters.chain[0].CaptivePortal = "http://10.0.0.1:8908/api";
  fake.connector.Script(API_IP, API_PORT, std::vector<ServerScript>{api});
}

const ServerScript kRedirect =
    Reply("HTTP/1.1 302 Found\r\nLocation: http://portal.test/login?from=x\r\n\r\n");
const ServerScript k511 = Reply("HTTP/1.1 511 Network Authentication Required\r\n\r\n");

std::vector<PortalRun> Runs() {
  const char* kSite = verdict_id::SITE_RESPONDING;
  const char* kSignIn = verdict_id::SIGN_IN_REQUIRED;
  const auto siteThen = kHead + std::vector<std::string>{kSiteAnswers[0]};
  return {
      {"CheckAnswers204", [](FakePlatform& f) { SiteAndCheck(f, k200, k204); },
       kHead + kSiteAnswers, kSite},
      {"CheckAnswers200", [](FakePlatform& f) { SiteAndCheck(f, k200, k200); },
       siteThen + SignIn("http://10.0.0.9/"), kSignIn, "known-answer"},
      {"CheckRedirected", [](FakePlatform& f) { SiteAndCheck(f, k200, kRedirect); },
       siteThen + SignIn("http://portal.test/login?from=x"), kSignIn, "known-answer"},
      {"CheckAnswers511", [](FakePlatform& f) { SiteAndCheck(f, k200, k511); },
       siteThen + SignIn("http://10.0.0.9/"), kSignIn, "known-answer"},
      {"CheckAnswers404",
       [](FakePlatform& f) { SiteAndCheck(f, k200, Reply("HTTP/1.0 404 Not Found\r\n\r\n")); },
       kHead + kSiteAnswers, kSite},
      {"CheckRefused",
       [](FakePlatform& f) {
         f.connector.Script("127.0.0.2", 80, std::vector<ServerScript>{k200});
       },
       kHead + kSiteAnswers, kSite},
      {"CheckSilent",
       [](FakePlatform& f) {
         SiteAndCheck(f, k200, {Read::UntilBlankLine, "", ServerScript::After::Hold});
       },
       kHead + kSiteAnswers, kSite},
      {"CheckNotHttp",
       [](FakePlatform& f) {
         SiteAndCheck(f, k200, k200);
         f.settings.portalCheckUrl = "https://check.test/";
       },
       kHead + kSiteAnswers, kSite},
      // The check's host is this machine: the target's own answer is judged instead.
      {"LoopbackCheckTargetRedirectsAway",
       [](FakePlatform& f) {
         SiteAndCheck(f, kRedirect, k200);
         f.settings.portalCheckUrl = "http://localhost:8080/generate_204";
       },
       siteThen + SignIn("http://portal.test/login?from=x"), kSignIn, "target-answer"},
      {"LoopbackCheckTargetAnswers511",
       [](FakePlatform& f) {
         SiteAndCheck(f, k511, k200);
         f.settings.portalCheckUrl = "http://127.0.0.1:8080/generate_204";
       },
       siteThen + SignIn("http://site.test/"), kSignIn, "target-answer"},
      {"LoopbackCheckTargetRedirectsToItself",
       [](FakePlatform& f) {
         SiteAndCheck(f, Reply("HTTP/1.1 301 Moved\r\nLocation: https://site.test/\r\n\r\n"), k200);
         f.settings.portalCheckUrl = "";  // the service's endpoint on FakePlatform's 127.0.0.1:9
       },
       kHead + kSiteAnswers, kSite},
      {"LoopbackCheckTargetAnswers200",
       [](FakePlatform& f) {
         SiteAndCheck(f, k200, k200);
         f.resolver.names["check.test"] = {{127, 0, 0, 1}};
       },
       kHead + kSiteAnswers, kSite},
      // The lease's API is asked first and is believed either way.
      {"ApiSaysCaptive",
       [](FakePlatform& f) {
         SiteAndCheck(f, k200, k204);
         LeaseApi(f, Reply("HTTP/1.1 200 OK\r\nContent-Type: application/captive+json\r\n"
                           "Content-Length: 59\r\n\r\n"
                           R"({"captive": true, "user-portal-url": "https://p.test/in?a"})"));
       },
       siteThen + SignIn("https://p.test/in?a"), kSignIn, "api"},
      {"ApiSaysNotCaptive",
       [](FakePlatform& f) {
         SiteAndCheck(f, k200, k200);  // never asked
         LeaseApi(f, Reply("HTTP/1.1 200 OK\r\n\r\n{\"captive\": false}"));
       },
       kHead + kSiteAnswers, kSite},
      {"ApiUnansweredThenTheCheck",
       [](FakePlatform& f) {
         SiteAndCheck(f, k200, k200);
         f.adapters.chain[0].CaptivePortal = "http://10.0.0.1:8908/api";  // refused
       },
       siteThen + SignIn("http://10.0.0.9/"), kSignIn, "known-answer"},
      // Through the proxy the check goes the same way.
      {"ProxiedCheckRedirected",
       [](FakePlatform& f) {
         Proxied(f, {k200, kRedirect});
       },
       kHead + kProxyHead + std::vector<std::string>{"passed. \r\n"} +
           SignIn("http://portal.test/login?from=x"),
       kSignIn, "known-answer"},
      {"ProxiedCheck200NamesTheCheckHost",
       [](FakePlatform& f) {
         Proxied(f, {Reply("HTTP/1.0 403 Forbidden\r\n\r\n"), k200});
       },
       kHead + kProxyHead + std::vector<std::string>{"failed.\r\n"} + SignIn("http://check.test/"),
       kSignIn, "known-answer"},
      {"ProxiedCheck204",
       [](FakePlatform& f) {
         Proxied(f, {k200, k204});
       },
       kHead + kProxyHead +
           std::vector<std::string>{
               "passed. \r\n",
               "\r\nFound: The website http://site.test is responding through proxy.\r\n\r\nThe "
               "Web application may have experienced some difficulties temporarily.\r\nPlease "
               "try to click the refresh button.\r\nContact the web site admin if the problem "
               "persists"},
       verdict_id::VIA_PROXY_OK},
  };
}

INSTANTIATE_TEST_SUITE_P(Networks, PortalRuns, ::testing::ValuesIn(Runs()),
                         [](const auto& info) { return std::string(info.param.name); });

// A check that finds no portal adds nothing to a verbose report either: the same pieces as a
// run that makes no check at all.
TEST(PortalRequests, NothingShownWhenNothingFound) {
  auto verboseRun = [](const std::string& checkUrl, int* checkConnects) {
    FakePlatform fake;
    TempDir tools;
    testing::WriteFakePing(tools, testing::PING_ANSWERED, testing::PING_ANSWERED,
                           testing::HOP_ANSWERED);
    fake.settings.toolDir = tools.path();
    fake.settings.portalCheckUrl = checkUrl;
    fake.adapters.chain = {
        testing::MakeAdapter(1, "10.0.0.5", "255.255.255.0", "10.0.0.1", 1, "10.0.0.1")};
    fake.resolver.names = {{"site.test", {{127, 0, 0, 2}}}, {"check.test", {{10, 0, 0, 9}}}};
    SiteAndCheck(fake, k200, k204);
    ProbeEngine engine(fake.platform());
    engine.Context().SetVerbose(true);
    RecordingTarget target;
    engine.Diagnosis().RunTroubleshoot(CMD_TROUBLESHOOT, "site.test", &target);
    const auto attempts = fake.connector.Attempts();
    *checkConnects = static_cast<int>(std::count(attempts.begin(), attempts.end(), "10.0.0.9:80"));
    return target.Pieces();
  };
  int checked = 0;
  int unchecked = 0;
  const auto withCheck = verboseRun("http://check.test/generate_204", &checked);
  const auto withoutCheck = verboseRun("ftp://check.test/", &unchecked);
  EXPECT_EQ(checked, 1);
  EXPECT_EQ(unchecked, 0);
  EXPECT_EQ(withCheck, withoutCheck);
}

// The check through the proxy asks for the check's address and carries the credentials; the
// API is asked directly with the captive-portal media type.
TEST(PortalRequests, WhatIsSent) {
  FakePlatform fake;
  TempDir tools;
  testing::WriteFakePing(tools, testing::PING_ANSWERED, testing::PING_ANSWERED,
                         testing::HOP_ANSWERED);
  fake.settings.toolDir = tools.path();
  fake.settings.portalCheckUrl = "http://check.test:8080/generate_204?x";
  fake.adapters.chain = {
      testing::MakeAdapter(1, "10.0.0.5", "255.255.255.0", "10.0.0.1", 1, "10.0.0.1")};
  fake.adapters.chain[0].CaptivePortal = "http://10.0.0.1:8908/api";
  fake.resolver.names = {{"proxy.test", {{127, 0, 0, 4}}}};
  fake.proxy.config.kind = UserProxyConfig::Kind::Manual;
  fake.proxy.config.serverText = "http://alice:s3cret@proxy.test:3128/";
  fake.connector.Script("127.0.0.4", PROXY_PORT, std::vector<ServerScript>{k200, k204});
  fake.connector.Script(API_IP, API_PORT,
                        std::vector<ServerScript>{Reply("HTTP/1.1 404 Not Found\r\n\r\n")});
  ProbeEngine engine(fake.platform());
  RecordingTarget target;
  engine.Diagnosis().RunTroubleshoot(CMD_TROUBLESHOOT, "site.test", &target);
  EXPECT_EQ(fake.connector.Sent(API_IP, API_PORT),
            std::vector<std::string>{"GET /api HTTP/1.0\r\nHost: 10.0.0.1:8908\r\nAccept: "
                                     "application/captive+json\r\nConnection: close\r\n\r\n"});
  const auto sent = fake.connector.Sent("127.0.0.4", PROXY_PORT);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1],
            "GET http://check.test:8080/generate_204?x HTTP/1.0\r\nHost: check.test:8080\r\n"
            "Accept: */*\r\nConnection: close\r\nProxy-Authorization: Basic "
            "YWxpY2U6czNjcmV0\r\n\r\n");
}

}  // namespace
}  // namespace pelliton
