#include "diagnose/probe_connection.h"

#include <unistd.h>

#include "diagnose/format_text.h"
#include "platform/linux/probe_socket.h"
#include "worker/probe_engine.h"
#include "worker/verbose.h"

namespace pelliton {

int OpenProbeConnection(ProbeEngine& engine, const char* host, uint16_t port) {
  Ipv4Address address{};
  int error = 0;
  // A name that does not resolve is reported like a failed socket creation.
  if (!ResolveFirstAddress(engine.platform.resolver, host, &address, &error)) {
    WriteProbeFailure("socket()", error);
    return -1;
  }
  int fd = OpenTcpSocket(&error);
  if (fd < 0) {
    WriteProbeFailure("socket()", error);
    return -1;
  }
  if (g_verbose) engine.Report(FormatText("Connecting to %s:%u...\r\n", host, unsigned{port}));
  error = ConnectWithin(fd, address, port, engine.platform.settings.connectTimeoutMs);
  if (error != 0) {
    WriteProbeFailure("connect()", error);
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace pelliton
