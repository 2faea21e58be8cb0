// The opening both socket probes share: resolve, create the socket, report the verbose
// "Connecting to" line and connect within the limit, writing the failure line of the step that
// fails to the standard error stream.
#pragma once

#include <cstdint>

namespace pelliton {

class ProbeEngine;

// A connected socket for the caller to close, or -1 when a step failed.
int OpenProbeConnection(ProbeEngine& engine, const char* host, uint16_t port);

}  // namespace pelliton
