// printf-style formatting into a string of whatever length the text needs, so that no host
// text, however long, can overflow a line buffer.
#pragma once

#include <string>

namespace pelliton {

std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace pelliton
