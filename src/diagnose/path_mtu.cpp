#include "diagnose/path_mtu.h"

#include <chrono>
#include <cstdio>

#include "core/run_context.h"
#include "netinfo/tool_run.h"

namespace pelliton {

namespace {

constexpr int kIpv4AndIcmpHeaders = 28;  // the ping tool's size is the data alone

}  // namespace

PathMtuFinding SearchPathMtu(const SizedEcho& echo) {
  PathMtuFinding finding;
  const auto send = [&](int bytes) {
    ++finding.echoes;
    return echo(bytes);
  };
  switch (send(kFullPacket)) {
    case EchoOutcome::Reply:
      finding.kind = PathMtuFinding::Kind::FullPasses;
      return finding;
    case EchoOutcome::TooBig:
      finding.kind = PathMtuFinding::Kind::NoticesArrive;
      return finding;
    case EchoOutcome::Other:
      return finding;
    case EchoOutcome::Lost:
      break;
  }
  switch (send(kSmallPacket)) {
    case EchoOutcome::Reply:
      break;
    case EchoOutcome::TooBig:
      finding.kind = PathMtuFinding::Kind::NoticesArrive;
      return finding;
    case EchoOutcome::Lost:
    case EchoOutcome::Other:
      return finding;  // nothing answers echoes at all: no size can be told
  }
  int passes = kSmallPacket;
  int vanishes = kFullPacket;
  while (finding.echoes < kMaxEchoes && vanishes - passes > 1) {
    const int middle = passes + (vanishes - passes) / 2;
    switch (send(middle)) {
      case EchoOutcome::Reply:
        passes = middle;
        break;
      case EchoOutcome::Lost:
        vanishes = middle;
        break;
      case EchoOutcome::TooBig:
        finding.kind = PathMtuFinding::Kind::NoticesArrive;
        return finding;
      case EchoOutcome::Other:
        return finding;
    }
  }
  finding.kind = PathMtuFinding::Kind::BlackHole;
  finding.largest = passes;
  return finding;
}

const char* PathMtuKindName(PathMtuFinding::Kind kind) {
  switch (kind) {
    case PathMtuFinding::Kind::BlackHole:
      return "black-hole";
    case PathMtuFinding::Kind::FullPasses:
      return "full-passes";
    case PathMtuFinding::Kind::NoticesArrive:
      return "notices-arrive";
    case PathMtuFinding::Kind::NoJudgement:
      break;
  }
  return "no-judgement";
}

EchoOutcome ReadPingEcho(const std::string& output) {
  if (output.find("Packet needs to be fragmented but DF set.") != std::string::npos) {
    return EchoOutcome::TooBig;
  }
  // "Reply from X: bytes=": the host's answer (a router's "Reply from" names no bytes).
  const size_t reply = output.find("Reply from ");
  if (reply != std::string::npos && output.find(": bytes=", reply) != std::string::npos) {
    return EchoOutcome::Reply;
  }
  if (output.find("Request timed out.") != std::string::npos) return EchoOutcome::Lost;
  return EchoOutcome::Other;
}

EchoOutcome PingSized(RunContext& context, const std::string& address, int packetBytes,
                      int waitMs) {
  char commandLine[128];
  std::snprintf(commandLine, sizeof commandLine, "ping -n 1 -w %d -l %d -f %s", waitMs,
                packetBytes - kIpv4AndIcmpHeaders, address.c_str());
  // The tool's start and end beside its one wait.
  ToolRun run = ToolRun::Start(context.platform().processes, commandLine, OutputReader::kCollect,
                               std::chrono::milliseconds(waitMs + 1000));
  const ToolResult result = run.Collect();
  if (!result.started || !result.outputRead) return EchoOutcome::Other;
  return ReadPingEcho(result.output);
}

}  // namespace pelliton
