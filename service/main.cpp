// pelliton-speedd: the speed-test web service. Parses its options, raises the open-file limit,
// serves until SIGTERM or SIGINT, then drains (running transfers finish) and stops.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "admin_listener.h"
#include "connection_limit.h"
#include "host_port.h"
#include "server.h"
#include "speedd_options.h"

extern char** environ;

using namespace pelliton::speedd;

namespace {

std::map<std::string, std::string> Environment() {
  std::map<std::string, std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) {
    const char* eq = std::strchr(*entry, '=');
    if (eq && std::strncmp(*entry, "PELLITON_SPEEDD_", 16) == 0)
      env.emplace(std::string(*entry, static_cast<std::size_t>(eq - *entry)), std::string(eq + 1));
  }
  return env;
}

// Descriptors kept free for the listening sockets, the standard streams, the payload's file and
// the runtime.
constexpr std::uint64_t kReservedFiles = 32;

// Descriptors the service holds beside its connections: the reserve, every event loop's own
// (the admin listener's loop too), the admin listener's connections and the refusals closing.
std::uint64_t FilesBesideConnections(const SpeeddOptions& options) {
  const bool admin = !options.adminListen.empty();
  const std::uint64_t loops = EventLoopCount(options.threads) + (admin ? 1 : 0);
  return kReservedFiles + kFilesPerLoop * loops + (admin ? kAdminConnections : 0) +
         kRefusingConnections;
}

// How often a drain looks whether the last connection has gone.
constexpr auto kDrainPoll = std::chrono::milliseconds(20);

// Waits for one of signals until deadline; true when one came.
bool SignalBefore(const sigset_t& signals, std::chrono::steady_clock::time_point deadline) {
  const auto left = std::min<std::chrono::steady_clock::duration>(
      deadline - std::chrono::steady_clock::now(), kDrainPoll);
  if (left <= std::chrono::steady_clock::duration::zero()) return false;
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
  timespec wait{static_cast<std::time_t>(nanos / 1000000000),
                static_cast<long>(nanos % 1000000000)};
  return sigtimedwait(&signals, nullptr, &wait) > 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  ParsedCommandLine parsed = ParseCommandLine(args, Environment());
  switch (parsed.action) {
    case ParsedCommandLine::Action::kHelp:
      std::fputs(UsageText(), stdout);
      return 0;
    case ParsedCommandLine::Action::kVersion:
      std::printf("pelliton-speedd %s\n", PELLITON_VERSION);
      return 0;
    case ParsedCommandLine::Action::kError:
      std::fprintf(stderr, "pelliton-speedd: %s\n\n%s", parsed.error.c_str(), UsageText());
      return 2;
    case ParsedCommandLine::Action::kRun:
      break;
  }
  SpeeddOptions& options = parsed.options;

  const std::uint64_t files = RaiseFileLimit();
  const std::uint64_t beside = FilesBesideConnections(options);
  if (files > 0 && files <= beside) {
    std::fprintf(stderr,
                 "pelliton-speedd: open-file limit %llu leaves no room for connections: the "
                 "service holds %llu descriptors beside them; raise the limit or give fewer "
                 "--threads\n",
                 static_cast<unsigned long long>(files), static_cast<unsigned long long>(beside));
    return 1;
  }
  if (files > 0 && options.maxConnections > files - beside) {
    std::fprintf(stderr, "pelliton-speedd: open-file limit %llu allows %llu connections, not %zu\n",
                 static_cast<unsigned long long>(files),
                 static_cast<unsigned long long>(files - beside), options.maxConnections);
    options.maxConnections = static_cast<std::size_t>(files - beside);
  }

  // Block the stop signals in every thread; the main thread waits for them below. A client
  // or log reader that goes away must not kill the process.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // From here on standard output and error are written by threads of their own: a log that
  // nobody reads must hold up neither the event loops nor the stop.
  QueuedLog out(STDOUT_FILENO);
  QueuedLog err(STDERR_FILENO);
  NullAccessLog noLog;
  Server server(options, options.accessLog ? static_cast<AccessLog&>(out) : noLog, err);
  std::string error;
  if (!server.Start(error)) {
    err.WriteAlways("pelliton-speedd: " + error);
    return 1;
  }
  std::unique_ptr<AdminListener> admin;
  if (!options.adminListen.empty()) {
    admin = std::make_unique<AdminListener>(server, out, err, options.requestTimeoutSeconds);
    if (!admin->Start(options.adminListen, error)) {
      err.WriteAlways("pelliton-speedd: " + error);
      return 1;
    }
  }
  const auto local = server.LocalEndpoint();
  out.WriteAlways(std::string("pelliton-speedd ") + PELLITON_VERSION + " listening on http://" +
                  HostText(local.address(), local.port()) + "/ (test sites: " +
                  (!options.sites.empty()        ? "the --site hosts"
                   : server.PublicHost().empty() ? "the request's Host"
                                                 : server.PublicHost()) +
                  ")");
  if (admin) {
    const auto at = admin->LocalEndpoint();
    out.WriteAlways("pelliton-speedd health and metrics on http://" +
                    HostText(at.address(), at.port()) + "/healthz and /metrics");
  }

  int received = 0;
  while (sigwait(&stopSignals, &received) != 0) {
  }
  // Health answers 503 from here on and nothing new is accepted; what runs may finish, up to
  // the longest a transfer takes. A second signal ends it at once.
  server.BeginDrain();
  const auto drainEnds = std::chrono::steady_clock::now() + server.DrainLimit();
  bool cut = false;
  while (server.OpenConnections() > 0) {
    if (std::chrono::steady_clock::now() >= drainEnds || SignalBefore(stopSignals, drainEnds)) {
      cut = true;
      break;
    }
  }
  const std::size_t left = server.OpenConnections();
  server.Stop();
  if (admin) admin->Stop();
  if (cut && left > 0)
    err.WriteAlways("pelliton-speedd: " + std::to_string(left) +
                    (left == 1 ? " connection" : " connections") + " cut at the stop");
  out.WriteAlways(std::string("pelliton-speedd stopped (") +
                  (received == SIGTERM ? "SIGTERM" : "SIGINT") + ")");
  // What the logs still hold gets one grace for both; a reader that takes nothing does not
  // keep the process.
  const auto deadline = std::chrono::steady_clock::now() + kLogCloseGrace;
  out.Close(kLogCloseGrace);
  err.Close(std::chrono::duration_cast<std::chrono::milliseconds>(std::max(
      deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration{})));
  return 0;
}
