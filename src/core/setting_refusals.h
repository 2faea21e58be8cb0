// What the front-ends say about a value that a setting refused, or a settings file refused
// whole (platform/settings.h). The value and the settings file's path come from outside the
// program and are shown as such.
#pragma once

#include <string>

#include "platform/settings.h"

namespace pelliton {

// Where the value was given, the value and the range the setting takes, for instance
// "PELLITON_TOOL_TIMEOUT_MS=0 is refused: ToolTimeoutMs takes a whole number from 5000 to
// 600000."; for a settings file refused whole, "The settings file /tmp/s.conf is refused: it is
// not a regular file." (or "it is larger than 64 KiB.").
std::string RefusalText(const SettingRefusal& refusal);

// RefusalText, then the value the program goes on with: "ToolTimeoutMs keeps its default,
// 30000." (or "ToolTimeoutMs keeps 7000." when an earlier source gave it); for a refused file,
// "None of its settings is read."
std::string RefusalKeptText(const SettingRefusal& refusal);

}  // namespace pelliton
