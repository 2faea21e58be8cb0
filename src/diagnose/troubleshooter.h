// The troubleshooter: the step-by-step diagnosis of one host (troubleshooter.cpp), the checks
// that answer from the adapter table alone (local_checks.cpp) and the socket probes it sends
// (http_get_probe.cpp, tcp_service_probe.cpp). It reads the adapters and runs the pings through
// the network information; the proxy configuration it reads afresh on each run.
#pragma once

#include <cstdint>
#include <string>

#include "core/result_event.h"
#include "core/run_context.h"
#include "core/worker_command.h"
#include "diagnose/http_get_probe.h"
#include "netinfo/network_info.h"

namespace pelliton {

class Troubleshooter {
 public:
  Troubleshooter(RunContext& context, NetworkInfo& network)
      : context_(context), network_(network) {}
  Troubleshooter(const Troubleshooter&) = delete;
  Troubleshooter& operator=(const Troubleshooter&) = delete;

  // The Troubleshoot command: the two verbose keywords, the refusal of a text that names no
  // host, or the diagnosis of the host the text names.
  void RunTroubleshoot(WorkerCommand command, const std::string& host, MessageTarget* window);

  // --- local checks: found (may be null) receives the adapter that decided and what it holds ---
  int32_t CheckConnectedAdapter(Findings* found = nullptr);
  int32_t CheckDhcp(Findings* found = nullptr);
  int32_t CheckGatewayConfigured(Findings* found = nullptr);
  int32_t CheckDnsConfigured(Findings* found = nullptr);

  // --- probes ---
  // result: at least HTTP_RESULT_SIZE (80) bytes; receives the first <= 70 reply characters.
  // extras (may be null): a proxy's credentials to send, a place for the reply's head.
  int32_t ProbeHttpGet(const char* connectHost, uint16_t port, const char* path,
                       const char* urlHost, char* result, const HttpGetExtras* extras = nullptr);
  int32_t ProbeTcpService(const char* host, uint16_t port);

 private:
  RunContext& context_;
  NetworkInfo& network_;
};

}  // namespace pelliton
