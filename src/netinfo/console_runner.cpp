// The engine's one-call console runner: a tool run started and collected at once, its output
// kept in captureBuffer and a failure's text in textBuffer, as the probes and reports read them.
#include <cstdio>
#include <cstring>

#include "netinfo/tool_run.h"
#include "worker/outside_text.h"
#include "worker/probe_engine.h"

namespace pelliton {

int32_t ProbeEngine::RunConsoleCommand(const char* commandLine) {
  return TakeConsoleRun(ToolRun::Start(platform.processes, commandLine, OutputReader::kCollect));
}

int32_t ProbeEngine::TakeConsoleRun(ToolRun&& run) {
  const ToolResult result = run.Collect();
  missingTool = result.missingTool;
  missingToolDir = result.missingToolDir;
  if (!result.started) {
    std::snprintf(textBuffer, sizeof textBuffer, "%s", result.failure);
    return 0;
  }
  if (result.outputRead) {
    std::memset(captureBuffer.data(), 0, captureBuffer.size());
    std::memcpy(captureBuffer.data(), result.output.data(), result.output.size());
  }
  return 1;
}

std::string ProbeEngine::MissingToolText() const {
  return "the console tool " + ShownOutsideText(missingTool) + " was not found in " +
         ShownOutsideText(missingToolDir);
}

}  // namespace pelliton
