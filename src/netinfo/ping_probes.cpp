// Reachability probes through the ping tool: judge its loss summary or look for an answer; and
// the echo series that measure the line's loss and round trip.
#include <chrono>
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

std::string NetworkInfo::DefaultGateway() const {
  for (const AdapterRecord& adapter : adapters_) {
    const std::string gateway = adapter.GetGateway(0);
    if (gateway == "0.0.0.0" || gateway.empty()) continue;
    return gateway;
  }
  return {};
}

ToolRun NetworkInfo::StartEchoSeries(const std::string& host, int waitMs, int count) const {
  // TTL 64, the system's own, in place of the tool's 128: a hop count that reaches any host,
  // and a mark that tells these requests from the reachability probe's.
  char commandLine[256];
  std::snprintf(commandLine, sizeof commandLine, "ping -n %d -p %d -w %d -i 64 %s", count,
                kLineEchoGapMs, waitMs, host.c_str());
  // The sending, the last request's wait and room for a busy machine.
  const std::chrono::milliseconds limit(count * kLineEchoGapMs + waitMs + 1500);
  return ToolRun::Start(context_.platform().processes, commandLine, OutputReader::kOwnThread,
                        limit);
}

EchoFigures NetworkInfo::ReadEchoSeries(ToolRun&& run) {
  const ToolResult result = run.Collect();
  if (!result.started || !result.outputRead) return {};
  return ParseEchoSummary(result.output);
}

EchoFigures NetworkInfo::ParseEchoSummary(const std::string& output) {
  EchoFigures figures;
  const size_t packets = output.find("Packets: Sent = ");
  if (packets == std::string::npos) return figures;
  int lost = 0;
  if (std::sscanf(output.c_str() + packets, "Packets: Sent = %d, Received = %d, Lost = %d",
                  &figures.sent, &figures.received, &lost) != 3 ||
      figures.sent <= 0 || figures.received < 0 || figures.received > figures.sent) {
    return {};
  }
  figures.measured = true;
  const size_t times = output.find("Minimum = ", packets);
  int maximum = 0;
  if (figures.received > 0 && times != std::string::npos &&
      std::sscanf(output.c_str() + times, "Minimum = %dms, Maximum = %dms, Average = %dms",
                  &figures.minimumMs, &maximum, &figures.averageMs) != 3) {
    figures.minimumMs = figures.averageMs = 0;
  }
  return figures;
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
