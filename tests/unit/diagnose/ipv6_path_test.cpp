// IPv6 beside working IPv4: which machines have IPv6 to the Internet, and whole runs in which
// the target's IPv6 address takes, refuses or swallows the connection.
#include "diagnose/ipv6_path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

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

using testing::FakePeer;
using testing::FakePlatform;
using testing::RecordingTarget;
using testing::ServerScript;
using testing::TempDir;

const RouteEntry kDefault6{"ipv6", "::", 0, "fe80::1", "eth0", 1024, "main", "unicast"};
const RouteEntry kLink6{"ipv6", "fe80::", 64, "", "eth0", 256, "main", "unicast"};
const RouteEntry kDefault4{"ipv4", "0.0.0.0", 0, "10.0.0.1", "eth0", 100, "main", "unicast"};

struct TablesCase {
  const char* name;
  std::vector<std::string> addresses;  // IPv6 addresses of eth0
  std::vector<RouteEntry> routes;
  bool internet;
};

TEST(Ipv6Path, OnlyAGlobalAddressAndADefaultRouteAreIpv6ToTheInternet) {
  const TablesCase cases[] = {
      {"global and default", {"fe80::2", "2001:db8::2"}, {kLink6, kDefault6}, true},
      {"unique local and default", {"fd00:250:1::2"}, {kDefault6}, true},
      {"link-local alone", {"fe80::2"}, {kLink6, kDefault6}, false},
      {"loopback alone", {"::1"}, {kDefault6}, false},
      {"no default route", {"2001:db8::2"}, {kLink6, kDefault4}, false},
      {"no address", {}, {kDefault6}, false},
  };
  for (const TablesCase& c : cases) {
    NetworkTables tables;
    tables.addresses.push_back({"eth0", "ipv4", "10.0.0.5", 24});
    for (const std::string& a : c.addresses) tables.addresses.push_back({"eth0", "ipv6", a, 64});
    tables.routes = c.routes;
    EXPECT_EQ(HasIpv6ToTheInternet(tables), c.internet) << c.name;
  }
}

class Ipv6Run : public ::testing::Test {
 protected:
  Ipv6Run() {
    testing::WriteFakePing(tools, testing::PING_ANSWERED, testing::PING_ANSWERED,
                           testing::HOP_ANSWERED);
    fake.settings.toolDir = tools.path();
    fake.adapters.chain = {
        testing::MakeAdapter(1, "10.0.0.5", "255.255.255.0", "10.0.0.1", 1, "10.0.0.1")};
    fake.adapters.dns[1] = {{"10.0.0.1", ""}};
    fake.adapters.tables.addresses = {{"eth0", "ipv4", "10.0.0.5", 24},
                                      {"eth0", "ipv6", "2001:db8::5", 64}};
    fake.adapters.tables.routes = {kDefault4, kDefault6};
    fake.resolver.names = {{"site.test", {{127, 0, 0, 2}}},
                           {"reference.test.", {{127, 0, 0, 3}}},
                           {"reference.test", {{127, 0, 0, 3}}}};
    fake.resolver.ipv6 = {{"site.test", {"2001:db8::80"}}};
    fake.connector.Script(
        "127.0.0.2", 80,
        std::vector<ServerScript>{{ServerScript::Read::UntilBlankLine, "HTTP/1.0 200 OK\r\n\r\n"}});
  }

  std::string Run(const std::string& typed = "site.test") {
    ProbeEngine engine(fake.platform());
    ::testing::internal::CaptureStderr();
    engine.Diagnosis().RunTroubleshoot(CMD_TROUBLESHOOT, typed, &target);
    ::testing::internal::GetCapturedStderr();
    std::string text;
    for (const std::string& piece : target.Pieces()) text += piece;
    for (const ResultEvent& e : target.Results()) {
      if (e.kind == ResultKind::Verdict && e.decides) decided = e.verdict;
      if (e.kind == ResultKind::StepOutcome && e.step == step_id::IPV6_PATH) step = e;
    }
    return text;
  }

  TempDir tools;
  FakePlatform fake;
  RecordingTarget target{/*wantsResults=*/true};
  std::string decided;
  std::optional<ResultEvent> step;
};

constexpr const char* kLine =
    "IPv6 to site.test does not work: a connection to its IPv6 address 2001:db8::80 got no "
    "answer, while IPv4 works. Browsers that try IPv6 first wait before they fall back to IPv4, "
    "so its pages may open slowly.\r\n\r\n";

// The IPv6 connection gets no answer: a line after the site's answer, and the site's verdict
// still decides.
TEST_F(Ipv6Run, AnUnansweredIpv6PathGetsALineThatNeverDecides) {
  fake.connector.Script("2001:db8::80", 80, std::vector<FakePeer>{FakePeer::Unanswered()});
  const std::string text = Run();
  std::string head;
  for (const std::string& piece : kHealthyHead) head += piece;
  const std::string expected = head + "Probing web host site.test... passed.\r\n\r\n" + kLine +
                               "Found: The website http://site.test is responding.  ";
  EXPECT_EQ(text.substr(0, expected.size()), expected) << text;
  EXPECT_EQ(decided, verdict_id::SITE_RESPONDING);
  ASSERT_TRUE(step);
  EXPECT_EQ(step->outcome, Outcome::Failed);
  EXPECT_EQ(*step->Find("ipv6"), "no answer");
  EXPECT_EQ(*step->Find("address"), "2001:db8::80");
  // The connect's limit is the short one.
  bool shortLimit = false;
  for (const ConnectOptions& o : fake.connector.OpenedWith()) {
    shortLimit = shortLimit || (o.connectLimitMs == 300 && o.totalLimitMs == 300);
  }
  EXPECT_TRUE(shortLimit);
}

// On a line that loses a few packets (too few for a verdict of its own), one unanswered IPv6
// connection request may be a lost packet: no line, the finding stays in the step.
TEST_F(Ipv6Run, AnUnansweredIpv6PathOnALineThatLosesPacketsAddsNoText) {
  tools.WriteScript("ping", R"(for a in "$@"; do host="$a"; done
case " $* " in *" -n 100 "*) n=100 r=98;; *) printf 'Packets: Sent = 4, Received = 4, Lost = 0 (0%% loss),\r\n'; exit 0;; esac
[ "$host" = 10.0.0.1 ] && r=$n
printf 'Packets: Sent = %s, Received = %s, Lost = %s,\r\n    Minimum = 5ms, Maximum = 5ms, Average = 5ms\r\n' $n $r $((n-r))
)");
  fake.connector.Script("2001:db8::80", 80, std::vector<FakePeer>{FakePeer::Unanswered()});
  const std::string text = Run();
  EXPECT_EQ(text.find("IPv6"), std::string::npos) << text;
  EXPECT_NE(text.find("Found: The website http://site.test is responding."), std::string::npos)
      << text;
  ASSERT_TRUE(step);
  EXPECT_EQ(*step->Find("ipv6"), "no answer");
}

// Taken, refused or unreachable: IPv6 gives its answer at once, so browsers do not wait.
TEST_F(Ipv6Run, AnAnsweringIpv6PathAddsNoText) {
  struct Case {
    std::vector<FakePeer> peers;
    const char* answer;
    bool passed;
  };
  FakePeer takes;
  takes.read = ServerScript::Read::Nothing;
  const Case cases[] = {
      {{takes}, "accepted", true},
      {{FakePeer::Refused()}, "refused", true},
  };
  for (const Case& c : cases) {
    target.Clear();
    step.reset();
    fake.connector.Script("2001:db8::80", 80, c.peers);
    const std::string text = Run();
    EXPECT_EQ(text.find("IPv6"), std::string::npos) << text;
    ASSERT_TRUE(step) << c.answer;
    EXPECT_EQ(*step->Find("ipv6"), c.answer);
    EXPECT_EQ(step->outcome, c.passed ? Outcome::Passed : Outcome::Failed);
  }
  target.Clear();
  step.reset();
  fake.connector.Unroutable("2001:db8::80");
  const std::string text = Run();
  EXPECT_EQ(text.find("IPv6"), std::string::npos) << text;
  ASSERT_TRUE(step);
  EXPECT_EQ(*step->Find("ipv6"), "unreachable");
}

// No IPv6 to the Internet here, no IPv6 address of the name, or an address typed: not tried.
TEST_F(Ipv6Run, NotTriedWithoutIpv6OrWithoutAnAaaaRecord) {
  fake.connector.Script("2001:db8::80", 80, std::vector<FakePeer>{FakePeer::Unanswered()});
  fake.adapters.tables.routes = {kDefault4};
  std::string text = Run();
  EXPECT_EQ(text.find("IPv6"), std::string::npos) << text;
  EXPECT_FALSE(step);

  fake.adapters.tables.routes = {kDefault4, kDefault6};
  fake.resolver.ipv6.clear();
  target.Clear();
  text = Run();
  EXPECT_EQ(text.find("IPv6"), std::string::npos) << text;
  EXPECT_FALSE(step);

  fake.connector.Script(
      "127.0.0.2", 80,
      std::vector<ServerScript>{{ServerScript::Read::UntilBlankLine, "HTTP/1.0 200 OK\r\n\r\n"}});
  target.Clear();
  text = Run("127.0.0.2");
  EXPECT_FALSE(step);
  EXPECT_EQ(decided, verdict_id::SITE_RESPONDING);
}

}  // namespace
}  // namespace pelliton
