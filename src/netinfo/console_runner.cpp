// The one-call console runner: a tool run started and collected at once, its output kept as
// the probes and reports read it.
#include "core/outside_text.h"
#include "netinfo/network_info.h"

namespace pelliton {

int32_t NetworkInfo::RunConsoleCommand(const char* commandLine) {
  return TakeConsoleRun(
      ToolRun::Start(context_.platform().processes, commandLine, OutputReader::kCollect));
}

int32_t NetworkInfo::TakeConsoleRun(ToolRun&& run) {
  const ToolResult result = run.Collect();
  missingTool_ = result.missingTool;
  missingToolDir_ = result.missingToolDir;
  if (!result.started) return 0;
  if (result.outputRead) output_ = result.output;
  return 1;
}

std::string NetworkInfo::MissingToolText() const {
  return "the console tool " + ShownOutsideText(missingTool_) + " was not found in " +
         ShownOutsideText(missingToolDir_);
}

}  // namespace pelliton
