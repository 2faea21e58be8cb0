// Text helpers shared by the console tools: CR LF output and the platform's label layout.
#pragma once

#include <cstdint>
#include <string>

namespace pelliton::tools {

// Writes text to standard output, with "\r\n" line ends already in it.
void Print(const std::string& text);

// "   Description . . . . . . . . . . : " for a label, as the configuration tool lays it out.
std::string DottedLabel(const std::string& label);

// text padded with blanks on the right (left when alignRight) to width.
std::string Pad(const std::string& text, size_t width, bool alignRight = false);

// "Monday, January 1, 2024 10:00:00 AM" in local time.
std::string LongTime(int64_t seconds);

}  // namespace pelliton::tools
