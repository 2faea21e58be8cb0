// The rule that turns the line's echo figures into a verdict or silence, as a table.
#include "diagnose/line_quality.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace pelliton
