// Reachability probes through the ping tool: judge its loss summary or look for an answer.
#include <cstdio>
#include <cstring>

#include "core/outside_text.h"
#include "netinfo/network_info.h"
#include "netinfo/tool_run.h"

namespace pelliton {

namespace {

constexpr int kLossThreshold = 30;  // percent of lost echo requests that still passes

// 1 when the digits directly before the first '%' read as at most the threshold, or when no
// digit stands there; 0 without any '%'.
int32_t JudgeLossShare(const char* text) {
  const char* percent = std::strchr(text, '%');
  if (percent == nullptr) return 0;
  const char* start = percent;
  while (start > text && start[-1] >= '0' && start[-1] <= '9') --start;
  if (start == percent) return 1;
  // Leading zeros aside, more digits than the threshold has already mean a larger number.
  while (start < percent - 1 && *start == '0') ++start;
  if (percent - start > 3) return 0;
  int value = 0;
  for (const char* p = start; p < percent; ++p) value = value * 10 + (*p - '0');
  return value > kLossThreshold ? 0 : 1;
}

}  // namespace

ToolRun NetworkInfo::StartPing(const char* host, OutputReader reader) {
  char commandLine[256];
  std::snprintf(commandLine, sizeof commandLine, "ping %s", host);
  if (context_.Verbose()) {
    char line[100];
    std::snprintf(line, sizeof line, "Probe: test host %s\r\n", ShownOutsideText(host).c_str());
    context_.Report(line);
  }
  return ToolRun::Start(context_.platform().processes, commandLine, reader);
}

int32_t NetworkInfo::PingAnswered(ToolRun&& run) {
  const ToolResult result = run.Collect();
  return result.started && result.outputRead ? JudgeLossShare(result.output.c_str()) : 0;
}

int32_t NetworkInfo::PingHost(const char* host) {
  if (TakeConsoleRun(StartPing(host, OutputReader::kCollect)) == 0) return 0;
  return JudgeLossShare(Output());
}

int32_t NetworkInfo::PingDefaultGateway(Findings* found) {
  if (AdapterCount() <= 0) return 0;
  for (int32_t slot = 0; slot < AdapterCount(); ++slot) {
    const std::string gateway = adapters_[slot].GetGateway(0);
    if (gateway == "0.0.0.0") continue;
    if (context_.Verbose()) {
      char line[256];
      std::snprintf(line, sizeof line, "Probe: Gateway for adapter(%d) is <%s>\r\n", slot,
                    ShownOutsideText(gateway).c_str());
      context_.Report(line);
    }
    if (gateway.empty()) continue;
    if (found != nullptr) found->push_back({"gateway", gateway});
    return PingHost(gateway.c_str());
  }
  return 0;
}

int32_t NetworkInfo::ProbeSecondHop(Findings* found) {
  if (context_.Verbose()) context_.Report("Probe: Test the second hop.\r\n");
  if (found != nullptr) found->push_back({"host", context_.platform().settings.secondHop});
  char commandLine[256];
  std::snprintf(commandLine, sizeof commandLine, "ping -i 2 %s",
                context_.platform().settings.secondHop.c_str());
  if (RunConsoleCommand(commandLine) == 0) return 0;
  if (context_.Verbose()) context_.Report(ShownOutsideText(Output(), OutsideLines::Kept));
  return std::strstr(Output(), "Reply from") != nullptr ? 1 : 0;
}

}  // namespace pelliton
