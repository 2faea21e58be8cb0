// What the dialog does with a speed test once it has ended: a measured one joins the speed
// history (shared with pelliton-cli), and the report pane then shows the newest result beside
// the week's median on the same connection, after the test's own lines.
#pragma once

#include <string>

#include "app/run_record.h"
#include "platform/platform.h"

namespace pelliton {

// The text the pane adds (line ends "\n"), starting with an empty line; empty when the run
// measured nothing or the history is switched off (SpeedHistory=0).
std::string RecordDialogSpeedTest(const RunRecord& run, const std::string& startedAt,
                                  double seconds, Platform& platform);

}  // namespace pelliton
