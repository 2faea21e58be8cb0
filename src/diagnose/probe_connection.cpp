#include "diagnose/probe_connection.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "diagnose/format_text.h"
#include "diagnose/probe_address.h"
#include "platform/name_resolver.h"
#include "platform/settings.h"
#include "worker/console_lines.h"
#include "worker/outside_text.h"
#include "worker/probe_engine.h"
#include "worker/verbose.h"

namespace pelliton {

void ProbeLog::Line(const std::string& text) {
  if (engine_ != nullptr) {
    engine_->Report(text);
  } else {
    kept_.push_back({false, text, nullptr, 0});
  }
}

void ProbeLog::Failure(const char* call, int error) {
  if (engine_ != nullptr) {
    WriteProbeFailure(call, error);
  } else {
    kept_.push_back({true, {}, call, error});
  }
}

void ProbeLog::HandOn(ProbeEngine& engine) {
  for (const Kept& k : kept_) {
    if (k.failure) {
      WriteProbeFailure(k.call, k.error);
    } else {
      engine.Report(k.text);
    }
  }
  kept_.clear();
}

void WriteProbeFailure(const char* call, int error) {
  ConsoleLine(stderr, "\n%s %d\n", call, error);
}

ConnectOptions ProbeConnectOptions(const Settings& settings) {
  ConnectOptions options;
  options.connectLimitMs = settings.connectTimeoutMs;
  options.totalLimitMs = settings.probeTimeoutMs;
  options.readCap = kProbeReadCap;
  return options;
}

std::unique_ptr<Connection> OpenProbeConnection(ProbeEngine& engine, const char* host,
                                                uint16_t port, const ConnectOptions& options) {
  ProbeLog log(&engine);
  return OpenProbeConnection(engine, host, port, options, log);
}

std::unique_ptr<Connection> OpenProbeConnection(ProbeEngine& engine, const char* host,
                                                uint16_t port, const ConnectOptions& options,
                                                ProbeLog& log) {
  IpAddress ip;
  int error = 0;
  // An address is used as it is, never looked up as a name.
  const bool literal = ParseIpAddress(host, &ip);
  if (!literal) {
    const ProbeAddress found =
        FindProbeAddress(engine.platform.resolver, engine.platform.connector, host);
    // A name that does not resolve is reported like a failed socket creation.
    if (!found.address) {
      log.Failure("socket()", found.error);
      return nullptr;
    }
    ip = *found.address;
  }
  std::unique_ptr<Connection> connection =
      engine.platform.connector.Open(ip.family, options, &error);
  if (connection == nullptr) {
    log.Failure("socket()", error);
    return nullptr;
  }
  if (g_verbose) {
    const std::string shown = ip.family == IpAddress::Family::Ipv6 && literal
                                  ? "[" + ShownOutsideText(host) + "]"
                                  : ShownOutsideText(host);
    log.Line(FormatText("Connecting to %s:%u...\r\n", shown.c_str(), unsigned{port}));
  }
  error = connection->Connect(SocketAddress{ip, port});
  if (error != 0) {
    log.Failure("connect()", error);
    return nullptr;
  }
  return connection;
}

}  // namespace pelliton
