// ProbeTcpService: does a TCP service take connections? Connect, send "Hello", close; the
// answer, if any, is not read.
#include "diagnose/format_text.h"
#include "platform/probe_socket.h"
#include "worker/probe_engine.h"
#include "worker/verbose.h"

namespace pelliton {

int32_t ProbeEngine::ProbeTcpService(const char* host, uint16_t port) {
  const Settings& settings = platform.settings;
  Ipv4Address address{};
  int error = 0;
  if (!ResolveFirstAddress(platform.resolver, host, &address, &error)) {
    WriteProbeFailure("socket()", error);
    return 0;
  }
  SocketHolder socket(OpenTcpSocket(&error));
  if (!socket.valid()) {
    WriteProbeFailure("socket()", error);
    return 0;
  }
  if (g_verbose) Report(FormatText("Connecting to %s:%u...\r\n", host, unsigned{port}));
  error = ConnectWithin(socket.fd(), address, port, settings.connectTimeoutMs);
  if (error != 0) {
    WriteProbeFailure("connect()", error);
    return 0;
  }
  if (g_verbose) Report(FormatText("Connecting to %s:%d..%d.\r\n", host, int{port}, 0));
  static const char kHello[] = {'H', 'e', 'l', 'l', 'o'};
  ssize_t sent = SendOnce(socket.fd(), kHello, sizeof kHello, settings.connectTimeoutMs, &error);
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
