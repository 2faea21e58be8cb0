#include "tool_text.h"

#include <cstdio>
#include <ctime>

namespace pelliton::tools {

void Print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

std::string DottedLabel(const std::string& label) {
  constexpr size_t LABEL_WIDTH = 36;  // the colon follows after one blank
  // Dots on the odd columns, so that every label's colon stands in the same place.
  std::string line = "   " + label;
  while (line.size() < LABEL_WIDTH) line += line.size() % 2 == 1 ? '.' : ' ';
  return line + " : ";
}

std::string Pad(const std::string& text, size_t width, bool alignRight) {
  if (text.size() >= width) return text;
  std::string fill(width - text.size(), ' ');
  return alignRight ? fill + text : text + fill;
}

std::string LongTime(int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return {};
  char day[64];
  char rest[64];
  std::strftime(day, sizeof day, "%A, %B ", &tm);
  std::strftime(rest, sizeof rest, ", %Y %I:%M:%S %p", &tm);
  char text[160];
  std::snprintf(text, sizeof text, "%s%d%s", day, tm.tm_mday, rest);
  return text;
}

}  // namespace pelliton::tools
