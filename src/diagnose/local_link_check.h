// The local-link check of a run whose gateway check failed: the gateway's adapter, the kernel's
// view of its link, and the address probe (the arpprobe tool: RFC 5227 probes for the adapter's
// first address), whose verdict replaces the gateway's when it explains it (local_link.h).
// The probe takes a second; it starts only once the gateway failed (its neighbour entry never
// answered, or its ping did), so that it runs beside the ping or the TCP check and the verdict
// comes no later than the gateway's would.
#pragma once

#include <optional>
#include <string>

#include "core/run_context.h"
#include "diagnose/local_link.h"
#include "netinfo/network_info.h"
#include "netinfo/tool_run.h"

namespace pelliton {

class LocalLinkCheck {
 public:
  // The adapter whose gateway the ping probe takes (the first usable gateway of the table).
  LocalLinkCheck(RunContext& context, NetworkInfo& network);

  // The adapter the gateway belongs to; null when the table has no usable gateway.
  const AdapterRecord* Adapter() const { return adapter_; }
  const std::string& Gateway() const { return gateway_; }

  // Before the gateway's ping: the earlier requests of the run asked for the gateway on the
  // link already; an entry that never got an answer means the ping cannot pass, so the probe
  // starts now, beside the ping.
  void StartIfGatewayUnanswered();
  // The gateway did not answer its ping: the probe starts now unless it runs already.
  void Start();
  // Once the gateway check failed: collects the probe and judges the link.
  LinkJudgement Judge();
  // The address the probe asked about: the adapter's first.
  std::string Address() const;

 private:
  bool ReadView();

  RunContext& context_;
  const AdapterRecord* adapter_ = nullptr;
  std::string gateway_;
  std::optional<LinkView> view_;
  std::optional<ToolRun> probe_;
};

}  // namespace pelliton
