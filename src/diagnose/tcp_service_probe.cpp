// ProbeTcpService: does a TCP service take connections? Connect, send "Hello", close; the
// answer, if any, is not read.
#include "diagnose/format_text.h"
#include "diagnose/probe_connection.h"
#include "platform/linux/probe_socket.h"
#include "worker/probe_engine.h"
#include "worker/verbose.h"

namespace pelliton {

int32_t ProbeEngine::ProbeTcpService(const char* host, uint16_t port) {
  SocketHolder socket(OpenProbeConnection(*this, host, port));
  if (!socket.valid()) return 0;
  if (g_verbose) Report(FormatText("Connecting to %s:%d..%d.\r\n", host, int{port}, 0));
  static const char kHello[] = {'H', 'e', 'l', 'l', 'o'};
  int error = 0;
  ssize_t sent =
      SendOnce(socket.fd(), kHello, sizeof kHello, platform.settings.connectTimeoutMs, &error);
  if (sent < 0) {
    WriteProbeFailure("send()", error);
    return 0;
  }
  if (g_verbose) {
    Report(FormatText("Sending to %s:%d..%d.\r\n", host, int{port}, static_cast<int>(sent)));
  }
  return 1;
}

}  // namespace pelliton
