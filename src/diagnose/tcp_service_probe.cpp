// ProbeTcpService: does a TCP service take connections? Connect, send "Hello", close; the
// answer, if any, is not read.
#include "diagnose/tcp_service_probe.h"

#include <string>
#include <system_error>

#include "core/outside_text.h"
#include "diagnose/format_text.h"
#include "diagnose/troubleshooter.h"

namespace pelliton {

int32_t ProbeTcpService(RunContext& context, const char* host, uint16_t port, ProbeLog& log) {
  const Settings& settings = context.platform().settings;
  std::unique_ptr<Connection> connection =
      OpenProbeConnection(context, host, port, ProbeConnectOptions(settings), log);
  if (connection == nullptr) return 0;
  const std::string shown = ShownOutsideText(host);
  if (context.Verbose())
    log.Line(FormatText("Connecting to %s:%d..%d.\r\n", shown.c_str(), int{port}, 0));
  static const char kHello[] = {'H', 'e', 'l', 'l', 'o'};
  const SendResult sent = connection->Send(kHello, sizeof kHello, settings.connectTimeoutMs);
  if (!sent.ok) {
    log.Failure("send()", sent.error);
    return 0;
  }
  if (context.Verbose()) {
    log.Line(FormatText("Sending to %s:%d..%d.\r\n", shown.c_str(), int{port},
                        static_cast<int>(sent.bytes)));
  }
  return 1;
}

int32_t Troubleshooter::ProbeTcpService(const char* host, uint16_t port) {
  ProbeLog log(&context_);
  return pelliton::ProbeTcpService(context_, host, port, log);
}

ServiceProbesAtOnce::ServiceProbesAtOnce(RunContext& context, const char* host,
                                         const std::vector<uint16_t>& ports)
    : context_(context), probes_(ports.size()) {
  for (size_t i = 0; i < ports.size(); ++i) {
    Probe& probe = probes_[i];
    probe.port = ports[i];
    auto run = [&context, host, &probe] {
      probe.up = ProbeTcpService(context, host, probe.port, probe.log) != 0;
    };
    try {
      probe.thread = std::thread(run);
    } catch (const std::system_error&) {
      run();  // no thread to be had: this one waits its turn, as the probes always did
    }
  }
}

ServiceProbesAtOnce::~ServiceProbesAtOnce() {
  for (Probe& probe : probes_) {
    if (probe.thread.joinable()) probe.thread.join();
  }
}

bool ServiceProbesAtOnce::Finish(size_t index) {
  Probe& probe = probes_.at(index);
  if (probe.thread.joinable()) probe.thread.join();
  probe.log.HandOn(context_);
  return probe.up;
}

}  // namespace pelliton
