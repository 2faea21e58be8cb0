// The speed tests' progress line of pelliton-cli, and when it shows.
#include "app/progress_line.h"

#include <gtest/gtest.h>

#include "core/step_ids.h"

namespace pelliton {
namespace {

TEST(ProgressLine, NamesTheTestTheTimeAndTheRate) {
  EXPECT_EQ(ProgressLine(CMD_DOWNLOAD_TEST, 2349, 95123456), "Download: 2.3 s, 95.12 Mbit/s");
  EXPECT_EQ(ProgressLine(CMD_UPLOAD_TEST, 250, 0), "Upload: 0.2 s, 0.00 Mbit/s");
  EXPECT_EQ(ProgressLine(CMD_UPLOAD_TEST, 4000, -5), "Upload: 4.0 s, 0.00 Mbit/s");
}

TEST(ProgressLine, TheCombinedTestNamesTheDirectionItIsIn) {
  EXPECT_EQ(ProgressTest(CMD_SPEED_TEST, step_id::DOWNLOAD), CMD_DOWNLOAD_TEST);
  EXPECT_EQ(ProgressTest(CMD_SPEED_TEST, step_id::UPLOAD), CMD_UPLOAD_TEST);
  EXPECT_EQ(ProgressTest(CMD_SPEED_TEST, step_id::TEST_SITES), CMD_DOWNLOAD_TEST);
  EXPECT_EQ(ProgressTest(CMD_UPLOAD_TEST, step_id::DOWNLOAD), CMD_UPLOAD_TEST);
  EXPECT_EQ(ProgressTest(CMD_DOWNLOAD_TEST, ""), CMD_DOWNLOAD_TEST);
}

TEST(StepLine, NamesTheStepAndTheRunsTime) {
  EXPECT_EQ(StepLine("gateway", 5249), "Troubleshooting: gateway, 5.2 s");
  EXPECT_EQ(StepLine("web", 0), "Troubleshooting: web, 0.0 s");
}

TEST(ProgressLine, ShowsOnATerminalOnlyAndNeverForTheRawTranscript) {
  EXPECT_TRUE(ShowsProgress(false, true));
  EXPECT_FALSE(ShowsProgress(false, false));
  EXPECT_FALSE(ShowsProgress(true, true));
  EXPECT_FALSE(ShowsProgress(true, false));
}

}  // namespace
}  // namespace pelliton
