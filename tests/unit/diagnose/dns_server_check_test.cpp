// Each DNS server on its own: which servers are asked (resolved's upstream servers, never its
// stub), how long they are waited for, what a missing name's answer means (a rewrite, or the
// captive portal's), and what a run shows where the target answered and where it did not.
#include "diagnose/dns_server_check.h"

#include <gtest/gtest.h>

#include <set>

#include "core/step_ids.h"
#include "healthy_head.h"
#include "protocol/verdict_ids.h"
#include "support/fake_ping.h"
#include "support/fake_platform.h"
#include "support/recording_target.h"
#include "support/temp_dir.h"
#include "worker/probe_engine.h"

namespace pelliton {
namespace {

using testing::FakeDnsServers;
using testing::FakePlatform;
using testing::RecordingTarget;
using testing::ServerScript;
using testing::TempDir;

IpAddress Ip(const char* text) {
  IpAddress a;
  EXPECT_TRUE(ParseIpAddress(text, &a)) << text;
  return a;
}

std::vector<std::string> Texts(const std::vector<IpAddress>& addresses) {
  std::vector<std::string> texts;
  for (const IpAddress& a : addresses) texts.push_back(FormatIpAddress(a));
  return texts;
}

// --- the server list ---

TEST(DnsServerList, ResolvedUpstreamStubOrPlainResolvConf) {
  const std::string stub = "nameserver 127.0.0.53\noptions edns0 trust-ad\nsearch lan\n";
  struct Case {
    const char* name;
    std::optional<std::string> resolvConf;
    std::optional<std::string> upstream;
    std::vector<std::string> servers;
    const char* source;
    int timeout;
    bool configured;
  };
  const Case cases[] = {
      {"plain resolv.conf, in its order, with its time-out",
       "# a comment\nnameserver 10.0.0.2\nnameserver 10.0.0.1\noptions timeout:2 attempts:1\n",
       std::nullopt,
       {"10.0.0.2", "10.0.0.1"},
       "resolv.conf",
       2,
       true},
      {"plain resolv.conf beside a resolved that also runs: resolv.conf is what glibc asks",
       "nameserver 10.0.0.1\n",
       "nameserver 192.168.1.1\n",
       {"10.0.0.1"},
       "resolv.conf",
       5,
       false},
      {"resolved's stub: its upstream servers instead, IPv6 too",
       stub,
       "nameserver 192.168.1.1\nnameserver fd00::1\nsearch lan\n",
       {"192.168.1.1", "fd00::1"},
       "resolved",
       5,
       false},
      {"resolved's other stub address",
       "nameserver 127.0.0.54\n",
       "nameserver 192.168.1.1\n",
       {"192.168.1.1"},
       "resolved",
       5,
       false},
      {"the stub without its upstream file: nothing to ask", stub, std::nullopt, {}, "", 5, false},
      {"the stub listed in the upstream file is no server either",
       stub,
       "nameserver 127.0.0.53\nnameserver 10.0.0.7\n",
       {"10.0.0.7"},
       "resolved",
       5,
       false},
      {"no resolv.conf", std::nullopt, "nameserver 192.168.1.1\n", {}, "", 5, false},
      {"glibc asks three: the fourth is never reached",
       "nameserver 10.0.0.1\nnameserver 10.0.0.2\nnameserver 10.0.0.3\nnameserver 10.0.0.4\n",
       std::nullopt,
       {"10.0.0.1", "10.0.0.2", "10.0.0.3"},
       "resolv.conf",
       5,
       false},
      {"resolved's list is kept to eight",
       stub,
       "nameserver 10.0.0.1\nnameserver 10.0.0.2\nnameserver 10.0.0.3\nnameserver 10.0.0.4\n"
       "nameserver 10.0.0.5\nnameserver 10.0.0.6\nnameserver 10.0.0.7\nnameserver 10.0.0.8\n"
       "nameserver 10.0.0.9\n",
       {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5", "10.0.0.6", "10.0.0.7",
        "10.0.0.8"},
       "resolved",
       5,
       false},
      {"what is no address, a zone, a repeat and a commented line are passed over",
       "nameserver dns.example\nnameserver fe80::1%eth0\n#nameserver 10.0.0.9\n"
       "nameserver 10.0.0.1\nnameserver 10.0.0.1\n\tnameserver\t10.0.0.2 \n",
       std::nullopt,
       {"10.0.0.1", "10.0.0.2"},
       "resolv.conf",
       5,
       false},
      {"a time-out above glibc's cap",
       "nameserver 10.0.0.1\noptions rotate timeout:99\n",
       std::nullopt,
       {"10.0.0.1"},
       "resolv.conf",
       30,
       true},
      {"a time-out of 0 still waits a second",
       "nameserver 10.0.0.1\noptions timeout:0\n",
       std::nullopt,
       {"10.0.0.1"},
       "resolv.conf",
       1,
       true},
      {"the last time-out option counts",
       "nameserver 10.0.0.1\noptions timeout:3\noptions "
       "timeout:4\n",
       std::nullopt,
       {"10.0.0.1"},
       "resolv.conf",
       4,
       true},
      {"a time-out that is no number",
       "nameserver 10.0.0.1\noptions timeout:x timeout:\n",
       std::nullopt,
       {"10.0.0.1"},
       "resolv.conf",
       5,
       false},
  };
  for (const Case& c : cases) {
    const ResolverConfig config = ConfiguredDnsServers({c.resolvConf, c.upstream});
    EXPECT_EQ(Texts(config.servers), c.servers) << c.name;
    if (!c.servers.empty()) {
      EXPECT_EQ(config.source, c.source) << c.name;
    }
    EXPECT_EQ(config.timeoutSeconds, c.timeout) << c.name;
    EXPECT_EQ(config.timeoutConfigured, c.configured) << c.name;
  }
}

// --- how long the servers are waited for, and what a silent one costs a lookup ---

TEST(DnsServerWait, AtLeastASecondThreeRoundTripsOrTheConfiguredTimeOut) {
  constexpr int64_t ms = 1000;
  ResolverConfig unset;  // glibc's default 5 s is not waited for: it was not configured
  ResolverConfig two;
  two.timeoutSeconds = 2;
  two.timeoutConfigured = true;
  struct Case {
    int64_t quickest;
    const ResolverConfig& config;
    int64_t wait;
  };
  const Case cases[] = {
      {0, unset, 1000 * ms},            // no reply yet
      {2 * ms, unset, 1000 * ms},       // a near server
      {333 * ms, unset, 1000 * ms},     // three round trips just under the floor
      {500 * ms, unset, 1500 * ms},     // a slow line: three round trips
      {0, two, 2000 * ms},              // the resolver's own time-out, longer
      {900 * ms, two, 2700 * ms},       // three round trips, longer still
      {20'000 * ms, two, 30'000 * ms},  // never above 30 s
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DnsServerWaitMicros(c.quickest, c.config), c.wait) << c.quickest;
  }
}

TEST(DnsServerWait, WhatASilentServerCostsEachLookupByItsPlace) {
  ResolverConfig config;
  config.servers = {Ip("10.0.0.1"), Ip("10.0.0.2"), Ip("10.0.0.3")};
  EXPECT_EQ(LookupWaitSeconds(config, 0), 5);  // the whole time-out
  EXPECT_EQ(LookupWaitSeconds(config, 1), 3);  // 10 s shared by three
  EXPECT_EQ(LookupWaitSeconds(config, 2), 6);  // 20 s shared by three
  config.timeoutSeconds = 1;
  config.servers.pop_back();
  EXPECT_EQ(LookupWaitSeconds(config, 0), 1);
  EXPECT_EQ(LookupWaitSeconds(config, 1), 1);
}

// --- the missing name ---

TEST(MissingName, ARandomLabelUnderTheReferenceDomain) {
  FakePlatform fake;
  std::set<std::string> drawn;
  for (const char* reference : {"www.reference.test", "reference.test", "a.b.reference.test"}) {
    const std::string name = MissingNameUnder(reference, fake.random);
    const std::string label = name.substr(0, name.find('.'));
    EXPECT_EQ(label.size(), 18u) << name;
    EXPECT_EQ(label.find_first_not_of("0123456789abcdef", 3), std::string::npos) << name;
    drawn.insert(label);
  }
  EXPECT_EQ(MissingNameUnder("www.reference.test", fake.random).substr(18), ".reference.test");
  EXPECT_EQ(MissingNameUnder("reference.test", fake.random).substr(18), ".reference.test");
  EXPECT_EQ(MissingNameUnder("a.b.reference.test", fake.random).substr(18), ".b.reference.test");
  EXPECT_EQ(drawn.size(), 3u) << "each draw a name of its own";
}

TEST(MissingName, RewriteOrThePortalsAddress) {
  const IpAddress portal = Ip("10.0.0.9");
  struct Case {
    DnsReplyKind kind;
    std::vector<IpAddress> addresses;
    std::optional<IpAddress> portal;
    MissingNameReply judged;
  };
  const Case cases[] = {
      {DnsReplyKind::NoAddress, {}, std::nullopt, MissingNameReply::NoAddress},
      {DnsReplyKind::NoAddress, {}, portal, MissingNameReply::NoAddress},
      {DnsReplyKind::Failed, {}, std::nullopt, MissingNameReply::NoAddress},
      {DnsReplyKind::NoAnswer, {}, std::nullopt, MissingNameReply::NoAddress},
      {DnsReplyKind::Addresses, {Ip("10.0.0.66")}, std::nullopt, MissingNameReply::Rewritten},
      {DnsReplyKind::Addresses, {Ip("10.0.0.66")}, portal, MissingNameReply::Rewritten},
      {DnsReplyKind::Addresses, {portal}, portal, MissingNameReply::Portal},
      {DnsReplyKind::Addresses, {Ip("10.0.0.66"), portal}, portal, MissingNameReply::Portal},
      {DnsReplyKind::Addresses, {portal}, std::nullopt, MissingNameReply::Rewritten},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    DnsReply reply;
    reply.kind = cases[i].kind;
    reply.addresses = cases[i].addresses;
    EXPECT_EQ(JudgeMissingName(reply, cases[i].portal), cases[i].judged) << i;
  }
}

// --- the servers' replies judged ---

DnsReply Reply(DnsReplyKind kind, std::vector<IpAddress> addresses = {}, int64_t micros = 2000) {
  DnsReply r;
  r.kind = kind;
  r.addresses = std::move(addresses);
  r.micros = kind == DnsReplyKind::NoAnswer ? 0 : micros;
  return r;
}

TEST(DnsServerJudgement, SilentOnlyBesideAnAnsweringServer) {
  ResolverConfig config;
  config.servers = {Ip("10.0.0.1"), Ip("10.0.0.2"), Ip("10.0.0.3")};
  const DnsReply none = Reply(DnsReplyKind::NoAnswer);
  const DnsReply found = Reply(DnsReplyKind::Addresses, {Ip("127.0.0.3")});
  const DnsReply missing = Reply(DnsReplyKind::NoAddress);
  const DnsReply refused = Reply(DnsReplyKind::Failed);

  // The second of three is silent, the third refuses: only the silent one is named, with what
  // it costs a lookup in its place.
  DnsServerFinding f =
      JudgeDnsServers(config, "nx.test", {found, missing, none, none, refused, refused}, {});
  EXPECT_EQ(Texts(f.silent), std::vector<std::string>{"10.0.0.2"});
  EXPECT_EQ(f.lookupWaitSeconds, 3);
  EXPECT_FALSE(f.rewriting);

  // A reply to one of its two questions is no silence (a lost packet, not a dead server).
  f = JudgeDnsServers(config, "nx.test", {found, missing, none, missing, found, missing}, {});
  EXPECT_TRUE(f.silent.empty());

  // None answers: the lookups fail outright, which is not this check's verdict.
  f = JudgeDnsServers(config, "nx.test", {none, none, none, none, refused, refused}, {});
  EXPECT_TRUE(f.silent.empty());
}

TEST(DnsServerJudgement, RewritingServerAndThePortalsOwnAnswer) {
  ResolverConfig config;
  config.servers = {Ip("10.0.0.1"), Ip("10.0.0.2")};
  const DnsReply found = Reply(DnsReplyKind::Addresses, {Ip("127.0.0.3")});
  const DnsReply missing = Reply(DnsReplyKind::NoAddress);
  const DnsReply ad = Reply(DnsReplyKind::Addresses, {Ip("10.0.0.66")});

  DnsServerFinding f = JudgeDnsServers(config, "nx.test", {found, missing, found, ad}, {});
  ASSERT_TRUE(f.rewriting);
  EXPECT_EQ(FormatIpAddress(*f.rewriting), "10.0.0.2");
  EXPECT_EQ(FormatIpAddress(*f.rewrittenTo), "10.0.0.66");

  // The same answer where the portal has that address is the portal's.
  f = JudgeDnsServers(config, "nx.test", {found, missing, found, ad}, Ip("10.0.0.66"));
  EXPECT_FALSE(f.rewriting);
  bool named = false;
  for (const Finding& x : f.found) {
    if (x.key == "portal-answers") named = x.value == "10.0.0.2";
    EXPECT_NE(x.key, "rewriting");
  }
  EXPECT_TRUE(named);
}

// Which fault decides where the target answered: the mistyped name before a silent server, a
// silent server before a rewriting one.
TEST(DnsServerJudgement, WhichVerdictWhereTheTargetAnswered) {
  struct Case {
    bool silent;
    bool rewrites;
    std::optional<IpAddress> target;
    const char* verdict;  // null: none
  };
  const IpAddress ad = Ip("10.0.0.66");
  const Case cases[] = {
      {false, false, Ip("127.0.0.2"), nullptr},
      {true, false, Ip("127.0.0.2"), verdict_id::DNS_SERVER_SILENT},
      {false, true, Ip("127.0.0.2"), verdict_id::DNS_REWRITES_MISSING},
      {false, true, std::nullopt, verdict_id::DNS_REWRITES_MISSING},  // an address typed as such
      {false, true, ad, verdict_id::DNS_NAME_REWRITTEN},
      {true, true, ad, verdict_id::DNS_NAME_REWRITTEN},
      {true, true, Ip("127.0.0.2"), verdict_id::DNS_SERVER_SILENT},
      {true, false, ad, verdict_id::DNS_SERVER_SILENT},  // the same address, but no rewrite
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    DnsServerFinding finding;
    finding.missingName = "nx-0.test";
    if (c.silent) finding.silent = {Ip("10.0.0.1"), Ip("10.0.0.3")};
    finding.lookupWaitSeconds = 1;
    if (c.rewrites) {
      finding.rewriting = Ip("10.0.0.2");
      finding.rewrittenTo = ad;
      finding.rewrittenAll = {ad};
    }
    const std::optional<DnsServerVerdict> v =
        JudgeForAnsweringTarget(finding, "site.test", c.target);
    if (c.verdict == nullptr) {
      EXPECT_FALSE(v) << i;
      continue;
    }
    ASSERT_TRUE(v) << i;
    EXPECT_STREQ(v->row->id, c.verdict) << i;
    EXPECT_EQ(v->nameMissing, c.verdict == verdict_id::DNS_NAME_REWRITTEN) << i;
    if (c.verdict == verdict_id::DNS_SERVER_SILENT) {
      EXPECT_EQ(v->texts, (VerdictTexts{"DNS servers 10.0.0.1 and 10.0.0.3", "1 second"})) << i;
    }
  }
}

// --- the wait through the platform, and whole runs ---

const ServerScript kSite200{ServerScript::Read::UntilBlankLine, "HTTP/1.0 200 OK\r\n\r\n"};

class DnsServerRun : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::WriteFakePing(tools, testing::PING_ANSWERED, testing::PING_ANSWERED,
                           testing::HOP_ANSWERED);
    fake.settings.toolDir = tools.path();
    fake.settings.receiveTimeoutMs = 500;
    fake.adapters.chain = {
        testing::MakeAdapter(1, "10.0.0.5", "255.255.255.0", "10.0.0.1", 1, "10.0.0.1")};
    fake.adapters.dns[1] = {{"10.0.0.1", ""}};
    fake.resolver.names = {{"site.test", {{127, 0, 0, 2}}}, {"reference.test", {{127, 0, 0, 3}}}};
  }

  // The run's text, and the dns-servers step's outcome event (none when it did not run).
  std::vector<std::string> Run(std::optional<ResultEvent>* step = nullptr,
                               std::string* decided = nullptr) {
    ProbeEngine engine(fake.platform());
    RecordingTarget target(/*wantsResults=*/true);
    ::testing::internal::CaptureStderr();
    engine.Diagnosis().RunTroubleshoot(CMD_TROUBLESHOOT, "site.test", &target);
    ::testing::internal::GetCapturedStderr();
    for (const ResultEvent& e : target.Results()) {
      if (step && e.kind == ResultKind::StepOutcome && e.step == step_id::DNS_SERVERS) *step = e;
      if (decided && e.kind == ResultKind::Verdict && e.decides) *decided = e.verdict;
    }
    return target.Pieces();
  }

  FakeDnsServers::Server Knows() {
    return {.names = {{"reference.test", {"127.0.0.3"}}, {"site.test", {"127.0.0.2"}}}};
  }

  FakePlatform fake;
  TempDir tools;
};

// The wait follows the quickest reply: a server three times slower than the quickest is no
// longer silent once the quickest is slow enough to lengthen the wait past it.
TEST_F(DnsServerRun, ASlowServerIsSilentOnlyBeyondTheWait) {
  fake.dnsServers.files.resolvConf = FakeDnsServers::ResolvConf({"10.0.0.1", "10.0.0.2"});
  fake.connector.Script("127.0.0.2", 80, std::vector<ServerScript>{kSite200});
  for (const auto& [quickest, slow, silent] :
       {std::tuple{2'000, 1'500'000, true}, std::tuple{600'000, 1'500'000, false},
        std::tuple{2'000, 900'000, false}}) {
    FakeDnsServers::Server first = Knows();
    first.micros = slow;
    FakeDnsServers::Server second = Knows();
    second.micros = quickest;
    fake.dnsServers.servers = {{"10.0.0.1", first}, {"10.0.0.2", second}};
    std::optional<ResultEvent> step;
    std::string decided;
    Run(&step, &decided);
    ASSERT_TRUE(step) << slow;
    EXPECT_EQ(decided, silent ? verdict_id::DNS_SERVER_SILENT : verdict_id::SITE_RESPONDING)
        << quickest << " " << slow;
    EXPECT_EQ(step->Find("silent") != nullptr, silent) << quickest << " " << slow;
  }
  const std::vector<int64_t> waits = fake.dnsServers.Waits();
  EXPECT_EQ(waits, (std::vector<int64_t>{1'000'000, 1'800'000, 1'000'000}));
  // Each server is asked for the reference name and for one missing name, all in one batch.
  const std::vector<DnsQuestion> asked = fake.dnsServers.Asked();
  ASSERT_EQ(asked.size(), 12u);
  EXPECT_EQ(asked[0].name, "reference.test");
  EXPECT_EQ(asked[1].name.rfind("nx-", 0), 0u);
  EXPECT_EQ(asked[1].name, asked[3].name);
  EXPECT_EQ(FormatIpAddress(asked[2].server), "10.0.0.2");
}

// Beside a site whose server fails, the silent DNS server decides: it ranks first.
TEST_F(DnsServerRun, RanksBeforeTheSitesServerError) {
  fake.dnsServers.files.resolvConf = FakeDnsServers::ResolvConf({"10.0.0.1", "10.0.0.2"});
  fake.dnsServers.servers = {{"10.0.0.2", Knows()}};
  const ServerScript failing{ServerScript::Read::UntilBlankLine,
                             "HTTP/1.0 503 Service Unavailable\r\n\r\n"};
  fake.connector.Script("127.0.0.2", 80, std::vector<ServerScript>{failing, failing});
  std::string decided;
  Run(nullptr, &decided);
  EXPECT_EQ(decided, verdict_id::DNS_SERVER_SILENT);
  fake.dnsServers.files = {};
  fake.connector.Script("127.0.0.2", 80, std::vector<ServerScript>{failing, failing});
  Run(nullptr, &decided);
  EXPECT_EQ(decided, verdict_id::SERVER_ERROR) << "the same site without the silent server";
}

// Each run asks a missing name of its own, though every process starts with the same draw.
TEST_F(DnsServerRun, EachRunDrawsItsOwnMissingName) {
  fake.dnsServers.files.resolvConf = FakeDnsServers::ResolvConf({"10.0.0.1"});
  fake.dnsServers.servers = {{"10.0.0.1", Knows()}};
  std::set<std::string> names;
  for (int64_t second : {1'700'000'000, 1'700'000'001}) {
    fake.clock.seconds = second;
    fake.random.Seed(1);  // as a new process starts
    fake.connector.Script("127.0.0.2", 80, std::vector<ServerScript>{kSite200});
    Run();
    names.insert(fake.dnsServers.Asked().back().name);
  }
  EXPECT_EQ(names.size(), 2u);
}

// Where the target did not answer, the check shows nothing: the text is the run's without it,
// and its findings go to the step's event alone.
TEST_F(DnsServerRun, NoTextWhereTheTargetDidNotAnswer) {
  fake.connector.Script("127.0.0.3", 80, std::vector<ServerScript>{kSite200});
  std::optional<ResultEvent> step;
  const std::vector<std::string> without = Run(&step);
  EXPECT_FALSE(step);

  fake.dnsServers.files.resolvConf = FakeDnsServers::ResolvConf({"10.0.0.1", "10.0.0.2"}, 1);
  FakeDnsServers::Server rewrites = Knows();
  rewrites.rewritesTo = "127.0.0.2";
  fake.dnsServers.servers = {{"10.0.0.2", rewrites}};
  fake.connector.Script("127.0.0.3", 80, std::vector<ServerScript>{kSite200});
  std::string decided;
  EXPECT_EQ(Run(&step, &decided), without);
  EXPECT_EQ(decided, verdict_id::SITE_CONTROL_OK);
  ASSERT_TRUE(step);
  EXPECT_EQ(step->outcome, Outcome::Failed);
  ASSERT_NE(step->Find("silent"), nullptr);
  EXPECT_EQ(*step->Find("silent"), "10.0.0.1");
  ASSERT_NE(step->Find("rewriting"), nullptr);
  EXPECT_EQ(*step->Find("rewriting"), "10.0.0.2");
}

// A network whose sign-in page answers every name: the portal decides, and the DNS server's
// answer for the missing name is taken for the portal's, not for a rewriting server's.
TEST_F(DnsServerRun, ThePortalDecidesAndItsAddressIsNoRewrite) {
  fake.settings.portalCheckUrl = "http://check.test/generate_204";
  fake.resolver.names["check.test"] = {{10, 0, 0, 9}};
  fake.dnsServers.files.resolvConf = FakeDnsServers::ResolvConf({"10.0.0.1"});
  fake.dnsServers.servers = {{"10.0.0.1", {.rewritesTo = "10.0.0.9"}}};
  const ServerScript page{ServerScript::Read::UntilBlankLine,
                          "HTTP/1.0 200 OK\r\n\r\n<html>Sign in</html>"};
  fake.connector.Script("127.0.0.2", 80, std::vector<ServerScript>{page});
  fake.connector.Script("10.0.0.9", 80, std::vector<ServerScript>{page});
  std::optional<ResultEvent> step;
  std::string decided;
  const std::vector<std::string> pieces = Run(&step, &decided);
  EXPECT_EQ(decided, verdict_id::SIGN_IN_REQUIRED);
  ASSERT_TRUE(step);
  EXPECT_EQ(step->outcome, Outcome::Passed);
  EXPECT_EQ(step->Find("rewriting"), nullptr);
  ASSERT_NE(step->Find("portal-answers"), nullptr);
  EXPECT_EQ(*step->Find("portal-answers"), "10.0.0.1");
  for (const std::string& piece : pieces) {
    EXPECT_EQ(piece.find("DNS server"), std::string::npos) << piece;
  }
}

}  // namespace
}  // namespace pelliton
