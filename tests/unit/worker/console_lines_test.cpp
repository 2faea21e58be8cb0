// The probes' console lines reach their stream only while they are on.
#include "worker/console_lines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace pelliton {
namespace {

std::string Written(std::FILE* f) {
  std::rewind(f);
  std::string text;
  for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) text.push_back(static_cast<char>(c));
  return text;
}

TEST(ConsoleLines, WrittenWhileOnAndDroppedWhileOff) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(ConsoleLinesOn());
  ConsoleLine(f, "\n%s %d\n", "connect()", 111);
  SetConsoleLines(false);
  ConsoleLine(f, "\n%s %d\n", "socket()", 2);
  SetConsoleLines(true);
  ConsoleLine(f, "Error in Send HTTP Request\n");
  EXPECT_EQ(Written(f), "\nconnect() 111\nError in Send HTTP Request\n");
  std::fclose(f);
}

}  // namespace
}  // namespace pelliton
