#include "diagnose/local_link_check.h"

#include <chrono>
#include <cstdio>

#include "platform/adapter_source.h"

namespace pelliton {

namespace {

constexpr int kProbes = 3;
constexpr int kListenMs = 1000;
// The tool's own limit beside its listening time: it has started, read the kernel's tables
// and printed within this.
constexpr std::chrono::milliseconds kToolLimit{kListenMs + 500};

}  // namespace

LocalLinkCheck::LocalLinkCheck(RunContext& context, NetworkInfo& network) : context_(context) {
  // The same adapter PingDefaultGateway takes.
  for (int32_t slot = 0; slot < network.AdapterCount(); ++slot) {
    const std::string gateway = network.Adapter(slot).GetGateway(0);
    if (gateway == "0.0.0.0" || gateway.empty()) continue;
    adapter_ = &network.Adapter(slot);
    gateway_ = gateway;
    return;
  }
}

std::string LocalLinkCheck::Address() const {
  return adapter_ != nullptr ? adapter_->GetIpAddress(0) : std::string();
}

bool LocalLinkCheck::ReadView() {
  if (adapter_ == nullptr) return false;
  LinkView view;
  if (!context_.platform().adapters.ReadLinkView(adapter_->Index(), &view)) return false;
  view_ = std::move(view);
  return true;
}

void LocalLinkCheck::StartIfGatewayUnanswered() {
  if (!ReadView()) return;
  for (const LinkNeighbour& n : view_->neighbours) {
    if (n.address == gateway_ && !n.answered) {
      Start();
      return;
    }
  }
}

void LocalLinkCheck::Start() {
  const std::string address = Address();
  if (probe_ || adapter_ == nullptr || address.empty() || address == "0.0.0.0") return;
  // Interface names hold no blanks; the address is the kernel's own text.
  char commandLine[128];
  std::snprintf(commandLine, sizeof commandLine, "arpprobe -n %d -w %d %s %s", kProbes, kListenMs,
                adapter_->Name().c_str(), address.c_str());
  probe_ = ToolRun::Start(context_.platform().processes, commandLine, OutputReader::kOwnThread,
                          kToolLimit);
}

LinkJudgement LocalLinkCheck::Judge() {
  if (adapter_ == nullptr) return {};
  Start();
  ProbeReport report;
  if (probe_) {
    const ToolResult result = probe_->Collect();
    probe_.reset();
    // A tool that is missing, refused or lacks its capability says nothing: the check is silent.
    if (result.started && result.outputRead) report = ReadProbeReport(result.output, Address());
  }
  // The gateway's entry as the failed ping left it.
  if (!ReadView()) view_ = LinkView();
  return JudgeGatewayLink(gateway_, *view_, report);
}

}  // namespace pelliton
