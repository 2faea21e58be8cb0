#include "worker/probe_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "support/fake_platform.h"
#include "support/recording_target.h"

namespace pelliton {
namespace {

using testing::FakePlatform;
using testing::RecordingTarget;

struct Run {
  WorkerCommand command;
  std::string host;
  MessageTarget* window;
};

// A command runner that records each run and can hold a run until the test lets it go.
class ScriptedRunner {
 public:
  ProbeWorker::CommandRunner Make() {
    return [this](ProbeEngine& engine, const WorkerRequest& request) {
      const auto& [command, host, window] = request;
      std::unique_lock lock(mutex_);
      runs_.push_back({command, host, window});
      started_.notify_all();
      released_.wait(lock, [this] { return !holding_; });
      lock.unlock();
      // The host the run works on must stay the one it was started with.
      engine.Context().SetTarget(window);
      engine.Context().Report(host);
      RunContext::PostDone(window);
    };
  }
  void Hold() {
    std::lock_guard lock(mutex_);
    holding_ = true;
  }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      holding_ = false;
    }
    released_.notify_all();
  }
  bool WaitForRuns(size_t n) {
    std::unique_lock lock(mutex_);
    return started_.wait_for(lock, std::chrono::seconds(10), [&] { return runs_.size() >= n; });
  }
  std::vector<Run> Runs() {
    std::lock_guard lock(mutex_);
    return runs_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable started_;
  std::condition_variable released_;
  bool holding_ = false;
  std::vector<Run> runs_;
};

TEST(ProbeWorker, StopWinsOverAPendingCommand) {
  FakePlatform fake;
  ScriptedRunner runner;
  RecordingTarget target;
  std::thread release;
  {
    ProbeWorker worker(fake.platform(), runner.Make());
    runner.Hold();
    worker.Submit({CMD_SHOW_CONFIG, "first", &target});
    ASSERT_TRUE(runner.WaitForRuns(1));
    // While the first command runs, a second is pending when the stop request comes.
    worker.Submit({CMD_TROUBLESHOOT, "never", &target});
    release = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      runner.Release();
    });
    // Leaving the scope signals stop while the command event is still signalled; the running
    // command ends first, then the worker must end without taking the pending one.
  }
  release.join();
  auto runs = runner.Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].host, "first");
  EXPECT_EQ(target.DoneCount(), 1);
}

TEST(ProbeWorker, SubmitsDuringARunCollapseIntoOneRunWithTheLastValues) {
  FakePlatform fake;
  ScriptedRunner runner;
  RecordingTarget first, last;
  ProbeWorker worker(fake.platform(), runner.Make());
  runner.Hold();
  worker.Submit({CMD_TROUBLESHOOT, "running", &first});
  ASSERT_TRUE(runner.WaitForRuns(1));
  worker.Submit({CMD_DOWNLOAD_TEST, "", &first});
  worker.Submit({CMD_SHOW_CONFIG, "second", &first});
  worker.Submit({CMD_UPLOAD_TEST, "third", &last});
  runner.Release();
  ASSERT_TRUE(last.WaitForDone(1));
  ASSERT_TRUE(first.WaitForDone(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto runs = runner.Runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].host, "running");
  EXPECT_EQ(runs[1].command, CMD_UPLOAD_TEST);
  EXPECT_EQ(runs[1].host, "third");
  EXPECT_EQ(runs[1].window, &last);
  // The running command kept its own host text although Submit replaced the slot meanwhile.
  EXPECT_EQ(first.Transcript(), "running");
  EXPECT_EQ(last.Transcript(), "third");
}

TEST(ProbeWorker, UnknownCommandRunsNothingAndPostsNothing) {
  FakePlatform fake;
  RecordingTarget target;
  {
    ProbeWorker worker(fake.platform());
    worker.Submit({static_cast<WorkerCommand>(7), "host", &target});
    worker.Submit({static_cast<WorkerCommand>(-1), "host", &target});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_TRUE(target.Items().empty());
}

TEST(ProbeWorker, HundredPiecesArriveInOrderThenOneCompletion) {
  FakePlatform fake;
  RecordingTarget target;
  ProbeWorker worker(fake.platform(), [](ProbeEngine& engine, const WorkerRequest& request) {
    MessageTarget* window = request.window;
    engine.Context().SetTarget(window);
    for (int i = 0; i < 100; ++i) engine.Context().Report("piece " + std::to_string(i) + "\r\n");
    RunContext::PostDone(window);
  });
  worker.Submit({CMD_SHOW_CONFIG, "", &target});
  ASSERT_TRUE(target.WaitForDone(1));
  auto items = target.Items();
  ASSERT_EQ(items.size(), 101u);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(items[i], ReportItem(TextPiece{"piece " + std::to_string(i) + "\r\n"}));
  }
  EXPECT_EQ(items[100], ReportItem(Completion{0, 0}));
}

TEST(ProbeWorker, EachCommandCodeReachesItsOperationAndCompletesOnce) {
  FakePlatform fake;
  for (WorkerCommand code :
       {CMD_TROUBLESHOOT, CMD_SHOW_CONFIG, CMD_DOWNLOAD_TEST, CMD_UPLOAD_TEST}) {
    SCOPED_TRACE(static_cast<int>(code));
    RecordingTarget target;
    {
      ProbeWorker worker(fake.platform());
      worker.Submit({code, "", &target});
      ASSERT_TRUE(target.WaitForDone(1));
    }
    EXPECT_EQ(target.DoneCount(), 1);
    EXPECT_TRUE(std::holds_alternative<Completion>(target.Items().back()));
  }
}

// Counts the pieces offered to it; refuses them all once gone.
class CountingTarget final : public MessageTarget {
 public:
  bool Post(ReportItem item) override {
    if (const auto* piece = std::get_if<TextPiece>(&item)) lengths.push_back(piece->text.size());
    return !gone;
  }
  std::vector<size_t> lengths;
  bool gone = false;
};

TEST(Report, EmptyPiecePostsAnEmptyPiece) {
  FakePlatform fake;
  ProbeEngine engine(fake.platform());
  RecordingTarget target;
  engine.Context().SetTarget(&target);
  engine.Context().Report("");
  auto items = target.Items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0], ReportItem(TextPiece{""}));
}

// A piece is the text up to its NUL, as the report text has always been cut.
TEST(Report, APieceEndsAtItsFirstNul) {
  FakePlatform fake;
  ProbeEngine engine(fake.platform());
  RecordingTarget target;
  engine.Context().SetTarget(&target);
  engine.Context().Report(std::string("kept\0dropped", 12));
  EXPECT_EQ(target.Pieces(), std::vector<std::string>{"kept"});
}

TEST(Report, APostToATargetThatIsGoneOffersThePieceOnce) {
  // Run under ASan/LSan: a leaked piece fails the run.
  FakePlatform fake;
  ProbeEngine engine(fake.platform());
  CountingTarget target;
  target.gone = true;
  engine.Context().SetTarget(&target);
  engine.Context().Report("lost piece\r\n");
  ASSERT_EQ(target.lengths.size(), 1u);
  EXPECT_EQ(target.lengths[0], 12u);
}

}  // namespace
}  // namespace pelliton
