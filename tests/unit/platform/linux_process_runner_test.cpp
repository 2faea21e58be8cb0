// The Linux process runner's time limit and the status it reports, on real children.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>

#include "platform/process_runner.h"
#include "platform/settings.h"
#include "support/temp_dir.h"

namespace pelliton {
namespace {

using std::chrono::milliseconds;
using testing::TempDir;

class LinuxProcessRunnerTest : public ::testing::Test {
 protected:
  LinuxProcessRunnerTest() { settings.toolDir = tools.path(); }

  // Starts commandLine with its input and output on fresh pipes, which it closes again.
  ChildProcess Start(const char* commandLine, std::optional<milliseconds> shorter) {
    int in[2], out[2];
    EXPECT_TRUE(runner->CreatePipe(&in[0], &in[1]));
    EXPECT_TRUE(runner->CreatePipe(&out[0], &out[1]));
    ChildProcess child;
    EXPECT_EQ(runner->Start(commandLine, in[0], out[1], shorter, &child), StartResult::kStarted);
    for (int fd : {in[0], in[1], out[0], out[1]}) runner->Close(fd);
    return child;
  }

  TempDir tools;
  Settings settings;
  std::unique_ptr<ProcessRunner> runner = MakeLinuxProcessRunner(settings);
};

struct LimitCase {
  const char* name;
  int toolTimeoutMs;
  std::optional<milliseconds> shorter;
  milliseconds expected;
};

void PrintTo(const LimitCase& c, std::ostream* os) {
  *os << c.name;
}

class LimitTest : public LinuxProcessRunnerTest, public ::testing::WithParamInterface<LimitCase> {};

// The deadline is taken between the two clock readings around Start, plus the limit: bounds
// that hold however long the start takes.
TEST_P(LimitTest, DeadlineIsTheSettingOrTheShorterLimit) {
  settings.toolTimeoutMs = GetParam().toolTimeoutMs;
  tools.WriteScript("quick", "exit 0");
  const auto before = std::chrono::steady_clock::now();
  ChildProcess child = Start("quick", GetParam().shorter);
  const auto after = std::chrono::steady_clock::now();
  EXPECT_GE(child.deadline, before + GetParam().expected);
  EXPECT_LE(child.deadline, after + GetParam().expected);
  runner->Finish(&child, true);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LimitTest,
    ::testing::Values(LimitCase{"SettingAlone", 45000, std::nullopt, milliseconds(45000)},
                      LimitCase{"ShorterWins", 45000, milliseconds(700), milliseconds(700)},
                      LimitCase{"LongerIsCut", 45000, milliseconds(90000), milliseconds(45000)},
                      LimitCase{"NegativeIsNone", 45000, milliseconds(-5), milliseconds(0)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinuxProcessRunnerTest, FinishTellsTheExitStatusOrTheKill) {
  tools.WriteScript("seven", "exit 7");
  ChildProcess exits = Start("seven", std::nullopt);
  const ChildStatus exited = runner->Finish(&exits, false);
  EXPECT_EQ(exited.exitCode, 7);
  EXPECT_EQ(exited.signal, 0);
  EXPECT_FALSE(exited.killed);
  EXPECT_EQ(exits.pid, -1);

  tools.WriteScript("hang", "exec sleep 1000");
  ChildProcess hangs = Start("hang", std::nullopt);
  runner->Kill(hangs);
  const ChildStatus killed = runner->Finish(&hangs, true);
  EXPECT_EQ(killed.exitCode, -1);
  EXPECT_EQ(killed.signal, SIGKILL);
  EXPECT_TRUE(killed.killed);
}

}  // namespace
}  // namespace pelliton
