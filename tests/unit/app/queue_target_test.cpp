// The CLI's queue takes result events only once it asks for them, hands items over in posting
// order, and drops what is still queued when it closes.
#include "app/queue_target.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <thread>
#include <variant>

#include "core/result_event.h"
#include "support/fake_platform.h"
#include "worker/probe_engine.h"

namespace pelliton {
namespace {

TEST(QueueTarget, TakesResultsOnlyWhenItAsksForThem) {
  testing::FakePlatform fake;
  ProbeEngine engine(fake.platform());
  QueueTarget target;
  engine.Context().SetTarget(&target);
  EXPECT_FALSE(target.WantsResults());
  engine.Context().ReportResult(ResultEvent::Began("adapters"));
  engine.Context().Report("piece");
  ReportItem item = target.Take();
  EXPECT_EQ(item, ReportItem(TextPiece{"piece"}));

  target.SetWantsResults(true);
  engine.Context().ReportResult(ResultEvent::Found("stack", "local-stack", true));
  item = target.Take();
  ASSERT_TRUE(std::holds_alternative<ResultEvent>(item));
  EXPECT_EQ(std::get<ResultEvent>(item), ResultEvent::Found("stack", "local-stack", true));
}

// The CLI's raw transcript drains what came after the completion this way, once the worker has
// ended.
TEST(QueueTarget, TakeQueuedGivesTheQueueInOrderThenNothing) {
  QueueTarget target;
  ASSERT_TRUE(target.Post(TextPiece{"one"}));
  ASSERT_TRUE(target.Post(Completion{0, 1}));
  ASSERT_TRUE(target.Post(TextPiece{"two"}));
  EXPECT_EQ(target.TakeQueued(), ReportItem(TextPiece{"one"}));
  EXPECT_EQ(target.TakeQueued(), ReportItem(Completion{0, 1}));
  EXPECT_EQ(target.TakeQueued(), ReportItem(TextPiece{"two"}));
  EXPECT_EQ(target.TakeQueued(), std::nullopt);
}

// A signal must reach a main thread that waits on a worker stuck for seconds on a peer.
TEST(QueueTarget, InterruptWakesAWaitingTakerAndWinsOverQueuedItems) {
  QueueTarget target;
  ASSERT_TRUE(target.Post(TextPiece{"one"}));
  EXPECT_EQ(target.TakeUnlessInterrupted(), ReportItem(TextPiece{"one"}));
  std::optional<ReportItem> taken = ReportItem(TextPiece{"not taken"});
  std::thread taker([&] { taken = target.TakeUnlessInterrupted(); });
  target.Interrupt(SIGTERM);
  taker.join();
  EXPECT_EQ(taken, std::nullopt);
  EXPECT_EQ(target.interruption(), SIGTERM);
  ASSERT_TRUE(target.Post(TextPiece{"after"}));
  EXPECT_EQ(target.TakeUnlessInterrupted(), std::nullopt);
}

// The step line is redrawn while nothing comes: a wait that ends empty is not an interruption.
TEST(QueueTarget, AWaitThatEndsEmptyIsNoInterruption) {
  QueueTarget target;
  EXPECT_EQ(target.TakeUnlessInterrupted(std::chrono::milliseconds(1)), std::nullopt);
  EXPECT_EQ(target.interruption(), 0);
  ASSERT_TRUE(target.Post(TextPiece{"one"}));
  EXPECT_EQ(target.TakeUnlessInterrupted(std::chrono::milliseconds(1)),
            ReportItem(TextPiece{"one"}));
}

TEST(QueueTarget, ClosingDropsQueuedItemsAndRefusesLaterOnes) {
  testing::FakePlatform fake;
  ProbeEngine engine(fake.platform());
  QueueTarget target;
  target.SetWantsResults(true);
  engine.Context().SetTarget(&target);
  engine.Context().ReportResult(ResultEvent::Began("adapters"));
  engine.Context().Report("piece");
  target.Close();
  EXPECT_FALSE(target.Post(Completion{}));
  engine.Context().ReportResult(ResultEvent::Began("dhcp"));
  engine.Context().Report("late");
  EXPECT_EQ(target.TakeQueued(), std::nullopt);
}

}  // namespace
}  // namespace pelliton
