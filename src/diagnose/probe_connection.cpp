#include "diagnose/probe_connection.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "core/outside_text.h"
#include "core/run_context.h"
#include "diagnose/format_text.h"
#include "diagnose/probe_address.h"
#include "platform/name_resolver.h"
#include "platform/settings.h"

namespace pelliton {

void ProbeLog::Line(const std::string& text) {
  if (context_ != nullptr) {
    context_->Report(text);
  } else {
    kept_.push_back({Kind::Line, text, nullptr, 0});
  }
}

void ProbeLog::Failure(const char* call, int error) {
  if (context_ != nullptr) {
    WriteProbeFailure(*context_, call, error);
  } else {
    kept_.push_back({Kind::Failure, {}, call, error});
  }
}

void ProbeLog::ErrorLine(const std::string& text) {
  if (context_ != nullptr) {
    context_->ConsoleLine(stderr, "%s", text.c_str());
  } else {
    kept_.push_back({Kind::ErrorLine, text, nullptr, 0});
  }
}

void ProbeLog::HandOn(RunContext& context) {
  for (const Kept& k : kept_) {
    switch (k.kind) {
      case Kind::Failure:
        WriteProbeFailure(context, k.call, k.error);
        break;
      case Kind::ErrorLine:
        context.ConsoleLine(stderr, "%s", k.text.c_str());
        break;
      case Kind::Line:
        context.Report(k.text);
        break;
    }
  }
  kept_.clear();
}

void WriteProbeFailure(const RunContext& context, const char* call, int error) {
  context.ConsoleLine(stderr, "\n%s %d\n", call, error);
}

ConnectOptions ProbeConnectOptions(const Settings& settings) {
  ConnectOptions options;
  options.connectLimitMs = settings.connectTimeoutMs;
  options.totalLimitMs = settings.probeTimeoutMs;
  options.readCap = kProbeReadCap;
  return options;
}

ConnectOptions BesideProbeConnectOptions(const Settings& settings) {
  ConnectOptions options = ProbeConnectOptions(settings);
  options.connectLimitMs = std::min(options.connectLimitMs, kBesideProbeLimitMs);
  options.totalLimitMs = std::min(settings.probeTimeoutMs, kBesideProbeLimitMs);
  return options;
}

std::unique_ptr<Connection> OpenProbeConnection(RunContext& context, const char* host,
                                                uint16_t port, const ConnectOptions& options) {
  ProbeLog log(&context);
  return OpenProbeConnection(context, host, port, options, log);
}

std::unique_ptr<Connection> OpenProbeConnection(RunContext& context, const char* host,
                                                uint16_t port, const ConnectOptions& options,
                                                ProbeLog& log, int* failure) {
  IpAddress ip;
  int error = 0;
  int unused = 0;
  if (failure == nullptr) failure = &unused;
  // An address is used as it is, never looked up as a name.
  const bool literal = ParseIpAddress(host, &ip);
  if (!literal) {
    const ProbeAddress found =
        FindProbeAddress(context.platform().resolver, context.platform().connector, host);
    // A name that does not resolve is reported like a failed socket creation.
    if (!found.address) {
      *failure = found.error;
      log.Failure("socket()", found.error);
      return nullptr;
    }
    ip = *found.address;
  }
  std::unique_ptr<Connection> connection =
      context.platform().connector.Open(ip.family, options, &error);
  if (connection == nullptr) {
    *failure = error;
    log.Failure("socket()", error);
    return nullptr;
  }
  if (context.Verbose()) {
    const std::string shown = ip.family == IpAddress::Family::Ipv6 && literal
                                  ? "[" + ShownOutsideText(host) + "]"
                                  : ShownOutsideText(host);
    log.Line(FormatText("Connecting to %s:%u...\r\n", shown.c_str(), unsigned{port}));
  }
  error = connection->Connect(SocketAddress{ip, port});
  if (error != 0) {
    *failure = error;
    log.Failure("connect()", error);
    return nullptr;
  }
  return connection;
}

}  // namespace pelliton
