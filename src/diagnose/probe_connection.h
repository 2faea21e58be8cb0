// The opening both socket probes share: resolve, open the socket, report the verbose
// "Connecting to" line and connect, writing the failure line of the step that fails to the
// standard error stream.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/connector.h"

namespace pelliton {

class ProbeEngine;
struct Settings;

// Writes "\n%s %d\n" with the failed call and its errno-style code to stderr.
void WriteProbeFailure(const char* call, int error);

// The limits a probe connects with: the connect limit from the settings; as yet no total
// limit and no cap on what is read.
ConnectOptions ProbeConnectOptions(const Settings& settings);

// A connected connection to the first IPv4 address of host, or null when a step failed.
std::unique_ptr<Connection> OpenProbeConnection(ProbeEngine& engine, const char* host,
                                                uint16_t port, const ConnectOptions& options);

}  // namespace pelliton
