// The probes' console lines reach their stream only while they are on.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/run_context.h"
#include "support/fake_platform.h"

namespace pelliton {
namespace {

std::string Written(std::FILE* f) {
  std::rewind(f);
  std::string text;
  for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) text.push_back(static_cast<char>(c));
  return text;
}

TEST(ConsoleLines, WrittenWhileOnAndDroppedWhileOff) {
  testing::FakePlatform fake;
  RunContext context(fake.platform());
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(context.ConsoleLinesOn());
  context.ConsoleLine(f, "\n%s %d\n", "connect()", 111);
  context.SetConsoleLines(false);
  context.ConsoleLine(f, "\n%s %d\n", "socket()", 2);
  context.SetConsoleLines(true);
  context.ConsoleLine(f, "Error in Send HTTP Request\n");
  EXPECT_EQ(Written(f), "\nconnect() 111\nError in Send HTTP Request\n");
  std::fclose(f);
}

TEST(ConsoleLines, OffFromTheStartWhenTheFrontEndSaysSo) {
  testing::FakePlatform fake;
  RunContext context(fake.platform(), RunOptions{.verbose = true, .consoleLines = false});
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(context.Verbose());
  EXPECT_FALSE(context.ConsoleLinesOn());
  context.ConsoleLine(f, "\n%s %d\n", "connect()", 111);
  EXPECT_EQ(Written(f), "");
  std::fclose(f);
}

}  // namespace
}  // namespace pelliton
