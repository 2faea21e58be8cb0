// The opening both socket probes share: resolve, open the socket, report the verbose
// "Connecting to" line and connect, writing the failure line of the step that fails to the
// standard error stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/connector.h"

namespace pelliton {

class ProbeEngine;
struct Settings;

// Writes "\n%s %d\n" with the failed call and its errno-style code to stderr.
void WriteProbeFailure(const char* call, int error);

// The most a probe reads of a reply. Only the first chunk is judged; the rest is read so that
// the verbose lines show the reply as it came. A mebibyte holds any real error or index page's
// start many times over, while a peer that never stops sending costs at most 1024 chunk lines
// (about 110 KB of verbose text) and a mebibyte of traffic per probe.
inline constexpr size_t kProbeReadCap = 1 << 20;

// The limits a probe connects with: the connect limit, the probe's total limit over its whole
// exchange (ProbeTimeoutMs) and the read cap. A peer that keeps sending, however slowly, ends
// the probe at the cap or the total limit; the probe is then judged on what it received.
ConnectOptions ProbeConnectOptions(const Settings& settings);

// A connected connection to the first IPv4 address of host (host itself when it is an IPv4 or
// IPv6 address), or null when a step failed.
std::unique_ptr<Connection> OpenProbeConnection(ProbeEngine& engine, const char* host,
                                                uint16_t port, const ConnectOptions& options);

}  // namespace pelliton
