// ProbeTcpService: does a TCP service take connections? Connect, send "Hello", close; the
// answer, if any, is not read.
#include <string>

#include "diagnose/format_text.h"
#include "diagnose/probe_connection.h"
#include "worker/outside_text.h"
#include "worker/probe_engine.h"
#include "worker/verbose.h"

namespace pelliton {

int32_t ProbeEngine::ProbeTcpService(const char* host, uint16_t port) {
  const Settings& settings = platform.settings;
  std::unique_ptr<Connection> connection =
      OpenProbeConnection(*this, host, port, ProbeConnectOptions(settings));
  if (connection == nullptr) return 0;
  const std::string shown = ShownOutsideText(host);
  if (g_verbose) Report(FormatText("Connecting to %s:%d..%d.\r\n", shown.c_str(), int{port}, 0));
  static const char kHello[] = {'H', 'e', 'l', 'l', 'o'};
  const SendResult sent = connection->Send(kHello, sizeof kHello, settings.connectTimeoutMs);
  if (!sent.ok) {
    WriteProbeFailure("send()", sent.error);
    return 0;
  }
  if (g_verbose) {
    Report(FormatText("Sending to %s:%d..%d.\r\n", shown.c_str(), int{port},
                      static_cast<int>(sent.bytes)));
  }
  return 1;
}

}  // namespace pelliton
