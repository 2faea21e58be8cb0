// Result events on the report channel: they travel from the worker thread in the same queue as
// the text pieces, keep their place among them and come before the completion; a target that
// does not ask for them receives exactly the pieces and the completion; an event a target
// refuses is offered once.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "core/result_event.h"
#include "support/fake_platform.h"
#include "support/recording_target.h"
#include "worker/probe_engine.h"
#include "worker/probe_worker.h"

namespace pelliton {
namespace {

using testing::FakePlatform;
using testing::RecordingTarget;

const ResultEvent kBegan = ResultEvent::Began("adapters");
const ResultEvent kVerdict =
    ResultEvent::Found("no-devices", "adapters", true, {{"count", "0"}, {"note", "\r\n"}});

// One command that interleaves pieces and events, run by a real worker thread.
void Interleaved(ProbeEngine& engine, const WorkerRequest& request) {
  MessageTarget* window = request.window;
  engine.Context().SetTarget(window);
  engine.Context().Report("Probing... ");
  engine.Context().ReportResult(kBegan);
  engine.Context().Report("passed.\r\n");
  engine.Context().ReportResult(kVerdict);
  RunContext::PostDone(window, 1);
}

std::vector<ReportItem> RunOnWorker(RecordingTarget& target) {
  FakePlatform fake;
  {
    ProbeWorker worker(fake.platform(), Interleaved);
    worker.Submit({CMD_TROUBLESHOOT, "host", &target});
    EXPECT_TRUE(target.WaitForDone());
  }
  return target.Items();
}

TEST(ResultChannel, EventsKeepTheirPlaceAmongThePiecesAndComeBeforeTheCompletion) {
  RecordingTarget target(/*wantsResults=*/true);
  const auto items = RunOnWorker(target);
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0], ReportItem(TextPiece{"Probing... "}));
  EXPECT_EQ(items[1], ReportItem(kBegan));
  EXPECT_EQ(items[2], ReportItem(TextPiece{"passed.\r\n"}));
  EXPECT_EQ(items[3], ReportItem(kVerdict));
  EXPECT_EQ(items[4], ReportItem(Completion{0, 1}));
  EXPECT_EQ(target.Transcript(), "Probing... passed.\r\n");
}

TEST(ResultChannel, ATargetThatAsksForNoResultsReceivesOnlyPiecesAndTheCompletion) {
  RecordingTarget target;
  EXPECT_FALSE(target.WantsResults());
  const auto items = RunOnWorker(target);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], ReportItem(TextPiece{"Probing... "}));
  EXPECT_EQ(items[1], ReportItem(TextPiece{"passed.\r\n"}));
  EXPECT_EQ(items[2], ReportItem(Completion{0, 1}));
}

// Keeps what arrives without reading it, as a queue drained later would; can refuse.
class HoldingTarget final : public MessageTarget {
 public:
  bool Post(ReportItem item) override {
    if (auto* result = std::get_if<ResultEvent>(&item)) held.push_back(std::move(*result));
    return !gone;
  }
  bool WantsResults() const override { return true; }
  std::vector<ResultEvent> held;
  bool gone = false;
};

TEST(ResultChannel, TheItemCarriesACopyThatOutlivesTheSendersEvent) {
  FakePlatform fake;
  ProbeEngine engine(fake.platform());
  HoldingTarget target;
  engine.Context().SetTarget(&target);
  {
    ResultEvent figure = ResultEvent::Figure("download", {1.5, 1000, 2.0, "m", "site", "page"});
    engine.Context().ReportResult(figure);
    figure.speed.method = "changed after the post";
  }
  ASSERT_EQ(target.held.size(), 1u);
  const ResultEvent& received = target.held[0];
  EXPECT_EQ(received.kind, ResultKind::SpeedFigure);
  EXPECT_EQ(received.speed.method, "m");
  EXPECT_EQ(received.speed.resultPage, "page");
}

TEST(ResultChannel, AnEventTheTargetRefusesIsOfferedOnce) {
  // Run under ASan/LSan: a leaked event fails the run.
  FakePlatform fake;
  ProbeEngine engine(fake.platform());
  HoldingTarget target;
  target.gone = true;
  engine.Context().SetTarget(&target);
  engine.Context().ReportResult(kVerdict);
  EXPECT_EQ(target.held.size(), 1u) << "offered once, refused";
}

TEST(ResultEventTest, FindLooksUpTheFirstFindingOfAKey) {
  const ResultEvent e =
      ResultEvent::Ended("dns-config", true, {{"dns-server", "a"}, {"dns-server", "b"}});
  EXPECT_EQ(e.outcome, Outcome::Passed);
  ASSERT_NE(e.Find("dns-server"), nullptr);
  EXPECT_EQ(*e.Find("dns-server"), "a");
  EXPECT_EQ(e.Find("gateway"), nullptr);
}

}  // namespace
}  // namespace pelliton
