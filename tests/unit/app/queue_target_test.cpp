// The CLI's queue takes result events only once it asks for them, and frees those still queued
// when it closes (the leak checker of the sanitizer build would see one it kept).
#include "app/queue_target.h"

#include <gtest/gtest.h>

#include "support/fake_platform.h"
#include "worker/probe_engine.h"
#include "worker/result_event.h"

namespace pelliton {
namespace {

TEST(QueueTarget, TakesResultsOnlyWhenItAsksForThem) {
  testing::FakePlatform fake;
  ProbeEngine engine(fake.platform());
  QueueTarget target;
  engine.targetWindow = &target;
  EXPECT_FALSE(target.WantsResults());
  engine.ReportResult(ResultEvent::Began("adapters"));
  engine.Report("piece");
  PostedMessage m = target.Take();
  EXPECT_EQ(m.message, WM_PROBE_TEXT);
  FreeProbeText(m.lParam);

  target.SetWantsResults(true);
  engine.ReportResult(ResultEvent::Found("stack", "local-stack", true));
  m = target.Take();
  ASSERT_EQ(m.message, WM_PROBE_RESULT);
  EXPECT_EQ(*reinterpret_cast<ResultEvent*>(m.lParam),
            ResultEvent::Found("stack", "local-stack", true));
  FreeProbeResult(m.lParam);
}

TEST(QueueTarget, ClosingFreesQueuedEventsAndRefusesLaterOnes) {
  testing::FakePlatform fake;
  ProbeEngine engine(fake.platform());
  QueueTarget target;
  target.SetWantsResults(true);
  engine.targetWindow = &target;
  engine.ReportResult(ResultEvent::Began("adapters"));
  engine.Report("piece");
  target.Close();
  // Refused: the engine keeps and frees its copies.
  EXPECT_FALSE(target.Post(WM_PROBE_DONE, 0, 0));
  engine.ReportResult(ResultEvent::Began("dhcp"));
  engine.Report("late");
}

}  // namespace
}  // namespace pelliton
