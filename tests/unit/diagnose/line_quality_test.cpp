// The rule that turns the line's echo figures into a verdict or silence, as a table; and which
// address the series beyond the gateway goes to.
#include "diagnose/line_quality.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "support/fake_platform.h"
#include "support/temp_dir.h"
#include "worker/probe_engine.h"

namespace pelliton {
namespace {

EchoFigures Echoes(int received, int ms = 5) {
  return {.measured = true, .sent = 100, .received = received, .minimumMs = ms, .averageMs = ms};
}
const EchoFigures kNotRun = {};

struct Case {
  const char* what;
  EchoFigures toGateway;
  EchoFigures toBeyond;
  LineFault fault;
};

TEST(JudgeLine, FromTheFiguresToAVerdictOrSilence) {
  const Case cases[] = {
      {"a sound line", Echoes(100, 1), Echoes(100, 20), LineFault::kNone},
      {"a few lost beyond: below the fault", Echoes(100), Echoes(94), LineFault::kNone},
      {"seven lost beyond", Echoes(100), Echoes(93), LineFault::kLineLoss},
      {"thirty lost beyond", Echoes(99), Echoes(70), LineFault::kLineLoss},
      {"loss beyond, the router ignores pings", Echoes(0), Echoes(70), LineFault::kLineLoss},
      {"loss beyond, no series to the router", kNotRun, Echoes(70), LineFault::kLineLoss},
      {"the link loses, beyond as much", Echoes(88), Echoes(88), LineFault::kGatewayLoss},
      {"the link loses, beyond more", Echoes(80), Echoes(70), LineFault::kGatewayLoss},
      {"the link loses, beyond a little less by chance", Echoes(80), Echoes(88),
       LineFault::kGatewayLoss},
      {"the link loses, beyond half as much", Echoes(80), Echoes(90), LineFault::kGatewayLoss},
      {"the router drops echoes to itself alone", Echoes(70), Echoes(100), LineFault::kNone},
      {"the router drops more than twice what is lost beyond", Echoes(70), Echoes(90),
       LineFault::kLineLoss},
      {"the link loses, the site ignores pings", Echoes(80), Echoes(0), LineFault::kNone},
      {"the link loses, nothing beyond measured", Echoes(80), kNotRun, LineFault::kNone},
      {"the link loses a few", Echoes(94), Echoes(94), LineFault::kNone},
      {"every host ignores pings", Echoes(0), Echoes(0), LineFault::kNone},
      {"nothing ran", kNotRun, kNotRun, LineFault::kNone},
      {"an idle round trip of 300 ms", Echoes(100, 1), Echoes(100, 300), LineFault::kSlowLine},
      {"299 ms is no slow line", Echoes(100, 1), Echoes(100, 299), LineFault::kNone},
      {"slow beyond, a site that ignores pings: the router's", Echoes(100, 450), Echoes(0),
       LineFault::kSlowLine},
      {"loss and delay: the loss first", Echoes(100, 1), Echoes(60, 800), LineFault::kLineLoss},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JudgeLine(c.toGateway, c.toBeyond), c.fault) << c.what;
  }
}

TEST(LineLosesPackets, AnyUnansweredRequestOfASeriesThatGotAnswers) {
  EXPECT_FALSE(LineLosesPackets({"g", Echoes(100), "b", Echoes(100)}));
  EXPECT_TRUE(LineLosesPackets({"g", Echoes(100), "b", Echoes(99)}));
  EXPECT_TRUE(LineLosesPackets({"g", Echoes(97), "b", Echoes(100)}));
  // A host that ignores pings loses nothing.
  EXPECT_FALSE(LineLosesPackets({"g", Echoes(0), "b", Echoes(100)}));
  EXPECT_FALSE(LineLosesPackets({"g", kNotRun, "", kNotRun}));
}

TEST(Ipv6DefaultGateway, TheDefaultRoutesGatewayWithTheLinkOfALinkLocalOne) {
  const auto route = [](std::string family, std::string destination, int prefix,
                        std::string gateway, std::string ifname, uint32_t metric,
                        std::string table = "main") {
    return RouteEntry{family, destination, prefix, gateway, ifname, metric, table, "unicast"};
  };
  const struct {
    const char* what;
    std::vector<RouteEntry> routes;
    std::string gateway;
  } cases[] = {
      {"none", {}, ""},
      {"IPv4 alone", {route("ipv4", "0.0.0.0", 0, "10.0.0.1", "eth0", 100)}, ""},
      {"a link-local gateway takes its link",
       {route("ipv4", "0.0.0.0", 0, "10.0.0.1", "eth0", 100),
        route("ipv6", "::", 0, "fe80::1", "wlan0", 600)},
       "fe80::1%wlan0"},
      {"a global one stands alone",
       {route("ipv6", "::", 0, "fd00:250:1::1", "eth0", 1024)},
       "fd00:250:1::1"},
      {"the lowest metric",
       {route("ipv6", "::", 0, "fe80::2", "eth1", 2048),
        route("ipv6", "::", 0, "fe80::1", "eth0", 100)},
       "fe80::1%eth0"},
      {"not a default route, nor one on the link, nor another table's",
       {route("ipv6", "fd00::", 8, "fe80::1", "eth0", 1), route("ipv6", "::", 0, "", "eth0", 1),
        route("ipv6", "::", 0, "fe80::3", "eth0", 1, "local")},
       ""},
      {"a link-local one without its link cannot be named",
       {route("ipv6", "::", 0, "fe80::1", "", 1)},
       ""},
  };
  for (const auto& c : cases) {
    NetworkTables tables;
    tables.routes = c.routes;
    EXPECT_EQ(Ipv6DefaultGateway(tables), c.gateway) << c.what;
  }
}

struct BeyondCase {
  const char* what;
  std::string target;
  std::set<std::string> unanswered;            // names that never get an answer
  std::map<std::string, int> unansweredFirst;  // names whose first lookups get none
  std::string beyond;                          // where the series beyond went; empty: none
};

TEST(LineQualityProbe, TheSeriesBeyondTheGatewayGoesToTheReferenceSiteElseTheTarget) {
  const BeyondCase cases[] = {
      {"the reference site's address", "site.test", {}, {}, "127.0.0.3"},
      {"the reference site's, late", "site.test", {}, {{"reference.test.", 1}}, "127.0.0.3"},
      {"no lookup of the reference site answers: the target's",
       "site.test",
       {"reference.test."},
       {},
       "127.0.0.2"},
      {"a target given by its IPv4 address", "127.0.0.7", {"reference.test."}, {}, "127.0.0.7"},
      {"a round without any answer is asked again",
       "site.test",
       {},
       {{"reference.test.", kReferenceLookups}, {"site.test", 1}},
       "127.0.0.3"},
      {"nothing answers", "site.test", {"reference.test.", "site.test"}, {}, ""},
      {"an IPv6 target is not for this series", "fd00::2", {"reference.test."}, {}, ""},
  };
  for (const BeyondCase& c : cases) {
    testing::FakePlatform fake;
    testing::TempDir tools;
    // The idle requests (-n 3) and the gateway's series are all answered; the series to any
    // other host loses 30.
    tools.WriteScript("ping", R"(for a in "$@"; do host="$a"; done
case " $* " in *" -n 3 "*) n=3 r=3;; *) n=100 r=70;; esac
[ "$host" = 10.0.0.1 ] && r=$n
printf 'Packets: Sent = %s, Received = %s, Lost = %s,\r\n    Minimum = 5ms, Maximum = 5ms, Average = 5ms\r\n' $n $r $((n-r))
)");
    fake.settings.toolDir = tools.path();
    fake.resolver.names = {{"reference.test.", {{127, 0, 0, 3}}}, {"site.test", {{127, 0, 0, 2}}}};
    fake.resolver.unanswered = c.unanswered;
    fake.resolver.unansweredFirst = c.unansweredFirst;
    ProbeEngine engine(fake.platform());
    LineQualityProbe probe(engine.Context(), engine.Network(), "10.0.0.1", "reference.test",
                           c.target);
    const LineFigures& figures = probe.Figures();
    EXPECT_EQ(figures.beyond, c.beyond) << c.what;
    EXPECT_EQ(figures.toBeyond.measured, !c.beyond.empty()) << c.what;
    if (!c.beyond.empty()) {
      EXPECT_EQ(figures.toBeyond.received, 70) << c.what;
      EXPECT_EQ(JudgeLine(figures.toGateway, figures.toBeyond), LineFault::kLineLoss) << c.what;
    }
  }
}

}  // namespace
}  // namespace pelliton
