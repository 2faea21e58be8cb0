// The opening both socket probes share: resolve, open the socket, report the verbose
// "Connecting to" line and connect, writing the failure line of the step that fails to the
// standard error stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/connector.h"

namespace pelliton {

class RunContext;
struct Settings;

// Writes "\n%s %d\n" with the failed call and its errno-style code to stderr, as a console
// line of context.
void WriteProbeFailure(const RunContext& context, const char* call, int error);

// The most a probe reads of a reply. Only the first chunk is judged; the rest is read so that
// the verbose lines show the reply as it came. A mebibyte holds any real error or index page's
// start many times over, while a peer that never stops sending costs at most 1024 chunk lines
// (about 110 KB of verbose text) and a mebibyte of traffic per probe.
inline constexpr size_t kProbeReadCap = 1 << 20;

// The limits a probe connects with: the connect limit, the probe's total limit over its whole
// exchange (ProbeTimeoutMs) and the read cap. A peer that keeps sending, however slowly, ends
// the probe at the cap or the total limit; the probe is then judged on what it received.
ConnectOptions ProbeConnectOptions(const Settings& settings);

// The limits of a check's own request made beside the sequence's (through the proxy while the
// direct request runs, the home page after a server error): the usual ones, none above
// kBesideProbeLimitMs, over the connect and the whole exchange.
inline constexpr int kBesideProbeLimitMs = 1000;
ConnectOptions BesideProbeConnectOptions(const Settings& settings);

// Where a socket probe's lines go: its verbose lines to the report and its failure line to the
// standard error stream, at once. Probes that run at the same time keep theirs instead, and the
// sequence hands them on in the order it reports the probes, so the text stays the same.
class ProbeLog {
 public:
  explicit ProbeLog(RunContext* context) : context_(context) {}  // null: the lines are kept
  void Line(const std::string& text);
  void Failure(const char* call, int error);  // as WriteProbeFailure
  void ErrorLine(const std::string& text);    // a line of its own to the standard error stream
  void HandOn(RunContext& context);           // what was kept, in order
  bool Keeps() const { return context_ == nullptr; }

 private:
  enum class Kind { Line, Failure, ErrorLine };
  struct Kept {
    Kind kind;
    std::string text;
    const char* call;
    int error;
  };
  RunContext* context_;
  std::vector<Kept> kept_;
};

// A connected connection to host's address (host itself when it is an IPv4 or IPv6 address), or
// null when a step failed. A name's address is its first IPv4 one, or its first IPv6 one where
// it has no IPv4 address or IPv4 has no route (FindProbeAddress).
std::unique_ptr<Connection> OpenProbeConnection(RunContext& context, const char* host,
                                                uint16_t port, const ConnectOptions& options);
// error (may be null) receives the failed step's code.
std::unique_ptr<Connection> OpenProbeConnection(RunContext& context, const char* host,
                                                uint16_t port, const ConnectOptions& options,
                                                ProbeLog& log, int* error = nullptr);

}  // namespace pelliton
