// The probes' own lines for a console ("connect() 111", "Error in Send HTTP Request"), written
// beside the report to standard error or output, where each probe has always written them. A
// front-end on a terminal turns them off, so that only the report reaches its user.
#pragma once

#include <cstdio>

namespace pelliton {

// On at start. A front-end sets it before it submits its first command.
void SetConsoleLines(bool on);
bool ConsoleLinesOn();

// printf-style; writes and flushes stream only while console lines are on.
void ConsoleLine(std::FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace pelliton
