// The real pelliton-cli history over a history file of its data folder: the listing and its
// exit status, the exports, --clear and a refused setting. No network is touched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "support/reap_child.h"
#include "support/temp_dir.h"

namespace pelliton::testing {
namespace {

struct Ran {
  int status = -1;  // the exit status; -1 when it did not exit by itself in time
  std::string out;
  std::string err;
};

class HistoryCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkdir(dir.FilePath("data").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(dir.FilePath("data/Ostrel").c_str(), 0700), 0);
  }

  Ran Run(std::vector<std::string> args) const {
    args.insert(args.begin(), PELLITON_CLI_PATH);
    const std::vector<std::string> env = {"PATH=/usr/bin:/bin",
                                          "HOME=" + dir.path(),
                                          "XDG_CONFIG_HOME=" + dir.path(),
                                          "XDG_DATA_HOME=" + dir.FilePath("data"),
                                          "PELLITON_SETTINGS_FILE=/dev/null",
                                          "TZ=UTC"};
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, dir.FilePath("out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, dir.FilePath("err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    Ran ran;
    const int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) return ran;
    int status = 0;
    if (ReapChildBy(pid, std::chrono::steady_clock::now() + std::chrono::seconds(20), &status) &&
        WIFEXITED(status)) {
      ran.status = WEXITSTATUS(status);
    }
    ran.out = dir.ReadFile("out");
    ran.err = dir.ReadFile("err");
    return ran;
  }

  static std::string Line(const std::string& at, double mbit) {
    return R"({"version":2,"program":"pelliton-cli","command":"download","started_at":")" + at +
           R"(","figure":{"kbps":)" + std::to_string(mbit * 1000) + R"(,"mbit_per_second":)" +
           std::to_string(mbit) +
           R"(},"connection":{"interface":"eth0","gateway_mac":"aa-bb-cc-00-00-01","ssid":null}})" +
           "\n";
  }

  const std::string kFile = "data/Ostrel/pelliton-speed-history.jsonl";
  TempDir dir;
};

TEST_F(HistoryCommand, NoHistoryIsStatusOne) {
  const Ran text = Run({"history"});
  EXPECT_EQ(text.status, 1);
  EXPECT_EQ(text.out, "No speed test in the history yet.\n");
  const Ran json = Run({"history", "--json"});
  EXPECT_EQ(json.status, 1);
  EXPECT_NE(json.out.find("\"entries\": []"), std::string::npos) << json.out;
}

TEST_F(HistoryCommand, ResultsListedComparedExportedAndCleared) {
  ASSERT_TRUE(dir.WriteFile(kFile, Line("2027-01-01T10:00:00.000Z", 20) +
                                       Line("2027-01-02T10:00:00.000Z", 22) +
                                       Line("2027-01-03T10:00:00.000Z", 18) +
                                       Line("2027-01-04T10:00:00.000Z", 10) + "{\"version\":2,"));
  const Ran text = Run({"history", "--set", "PlanDownloadMbit=40"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("2027-01-04 10:00  eth0, gateway aa-bb-cc-00-00-01  down 10.0 Mbit/s "
                          "(25 % of your plan)"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("Newest download, 10.0 Mbit/s (25 % of your plan): 50 % below the "
                          "median of the last seven days on this connection (20.0 Mbit/s over 3 "
                          "results).\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("Download below 80 % of your plan in each of the last three results."),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("cut short by a crash"), std::string::npos) << text.out;

  const Ran csv = Run({"history", "--csv"});
  EXPECT_EQ(csv.status, 0);
  EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 5) << csv.out;
  EXPECT_NE(csv.err.find("cut short by a crash"), std::string::npos) << csv.err;

  const Ran cleared = Run({"history", "--clear"});
  EXPECT_EQ(cleared.status, 0) << cleared.err;
  EXPECT_FALSE(dir.Exists(kFile));
  EXPECT_EQ(Run({"history"}).status, 1);
}

TEST_F(HistoryCommand, ARefusedSettingIsBadUsage) {
  const Ran ran = Run({"history", "--set", "SpeedHistory=2"});
  EXPECT_EQ(ran.status, 2);
  EXPECT_NE(ran.err.find("SpeedHistory"), std::string::npos) << ran.err;
}

}  // namespace
}  // namespace pelliton::testing
