#include "worker/probe_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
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
    return [this](ProbeEngine& engine, WorkerCommand command, const std::string& host,
                  MessageTarget* window) {
      std::unique_lock lock(mutex_);
      runs_.push_back({command, host, window});
      started_.notify_all();
      released_.wait(lock, [this] { return !holding_; });
      lock.unlock();
      // The host the run works on must stay the one it was started with.
      engine.targetWindow = window;
      engine.Report(host);
      ProbeEngine::PostDone(window);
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
    worker.Submit(CMD_SHOW_CONFIG, "first", &target);
    ASSERT_TRUE(runner.WaitForRuns(1));
    // While the first command runs, a second is pending when the stop request comes.
    worker.Submit(CMD_TROUBLESHOOT, "never", &target);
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
  worker.Submit(CMD_TROUBLESHOOT, "running", &first);
  ASSERT_TRUE(runner.WaitForRuns(1));
  worker.Submit(CMD_DOWNLOAD_TEST, "", &first);
  worker.Submit(CMD_SHOW_CONFIG, "second", &first);
  worker.Submit(CMD_UPLOAD_TEST, "third", &last);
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
    worker.Submit(static_cast<WorkerCommand>(7), "host", &target);
    worker.Submit(static_cast<WorkerCommand>(-1), "host", &target);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_TRUE(target.Messages().empty());
}

TEST(ProbeWorker, HundredPiecesArriveInOrderThenOneCompletion) {
  FakePlatform fake;
  RecordingTarget target;
  ProbeWorker worker(fake.platform(), [](ProbeEngine& engine, WorkerCommand, const std::string&,
                                         MessageTarget* window) {
    engine.targetWindow = window;
    for (int i = 0; i < 100; ++i) engine.Report("piece " + std::to_string(i) + "\r\n");
    ProbeEngine::PostDone(window);
  });
  worker.Submit(CMD_SHOW_CONFIG, "", &target);
  ASSERT_TRUE(target.WaitForDone(1));
  auto messages = target.Messages();
  ASSERT_EQ(messages.size(), 101u);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(messages[i].message, WM_PROBE_TEXT);
    EXPECT_EQ(messages[i].text, "piece " + std::to_string(i) + "\r\n");
  }
  EXPECT_EQ(messages[100].message, WM_PROBE_DONE);
  EXPECT_EQ(messages[100].wParam, 0u);
  EXPECT_EQ(messages[100].lParam, 0);
}

TEST(ProbeWorker, EachCommandCodeReachesItsOperationAndCompletesOnce) {
  FakePlatform fake;
  for (WorkerCommand code :
       {CMD_TROUBLESHOOT, CMD_SHOW_CONFIG, CMD_DOWNLOAD_TEST, CMD_UPLOAD_TEST}) {
    SCOPED_TRACE(static_cast<int>(code));
    RecordingTarget target;
    {
      ProbeWorker worker(fake.platform());
      worker.Submit(code, "", &target);
      ASSERT_TRUE(target.WaitForDone(1));
    }
    EXPECT_EQ(target.DoneCount(), 1);
    EXPECT_EQ(target.Messages().back().message, WM_PROBE_DONE);
  }
}

// Counts copies handed over, to see that every post either passes its copy on or frees it.
class CountingTarget final : public MessageTarget {
 public:
  bool Post(uint32_t message, uintptr_t, intptr_t lParam) override {
    if (message == WM_PROBE_TEXT) {
      lengths.push_back(std::strlen(reinterpret_cast<const char*>(lParam)));
      if (gone) return false;  // refused: the sender keeps and frees the copy
      FreeProbeText(lParam);
    }
    return !gone;
  }
  std::vector<size_t> lengths;
  bool gone = false;
};

TEST(Report, EmptyPiecePostsAOneByteCopy) {
  FakePlatform fake;
  ProbeEngine engine(fake.platform());
  RecordingTarget target;
  engine.targetWindow = &target;
  engine.Report("");
  auto messages = target.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].message, WM_PROBE_TEXT);
  EXPECT_EQ(messages[0].wParam, 0u);
  EXPECT_EQ(messages[0].text, "");
}

TEST(Report, PostToATargetThatIsGoneFreesTheCopy) {
  // Run under ASan/LSan: a leaked copy fails the run.
  FakePlatform fake;
  ProbeEngine engine(fake.platform());
  CountingTarget target;
  target.gone = true;
  engine.targetWindow = &target;
  engine.Report("lost piece\r\n");
  ASSERT_EQ(target.lengths.size(), 1u);
  EXPECT_EQ(target.lengths[0], 12u);
}

}  // namespace
}  // namespace pelliton
