// The real pelliton-cli against peers whose replies never end: a web server or proxy that keeps
// sending, quickly or a byte a second, a test-site list and a download body without end. Each
// run must end by itself within its configured limits plus a second; the run's own time limit
// stops it otherwise. Everything happens in this program's own network namespace (root only):
// the peers on 127.0.0.1 and a link with an address and a gateway, so that troubleshooting
// gets as far as the web server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "netinfo/gateway_round_trips.h"
#include "support/endless_reply.h"
#include "support/loopback_http_server.h"
#include "support/loopback_server.h"
#include "support/net_namespace.h"
#include "support/private_network.h"
#include "support/reap_child.h"
#include "support/temp_dir.h"

namespace pelliton::testing {
namespace {

using Clock = std::chrono::steady_clock;

int MillisBetween(Clock::time_point from, Clock::time_point to) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

struct CliRun {
  bool ended = false;  // exited by itself within the run's time limit
  int status = -1;     // its exit status when it did
  std::string output;  // the start of what it wrote to stdout and stderr
  size_t outputBytes = 0;
  Clock::time_point started;
  Clock::time_point exited;
};

// Runs pelliton-cli with args and exactly the environment env; kills it at limitMs.
CliRun RunCli(const std::vector<std::string>& args, const std::vector<std::string>& env,
              int limitMs) {
  constexpr size_t kKept = 2 << 20;  // past what a run within its limits writes
  CliRun run;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return run;
  std::vector<std::string> argv = {PELLITON_CLI_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> argp, envp;
  for (const auto& a : argv) argp.push_back(const_cast<char*>(a.c_str()));
  argp.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  run.started = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::dup2(fds[1], 2);
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, 0);
    ::execve(argp[0], argp.data(), envp.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return run;
  }
  const auto deadline = run.started + std::chrono::milliseconds(limitMs);
  char buffer[65536];
  bool open = true;
  while (open) {
    const int left = MillisBetween(Clock::now(), deadline);
    if (left <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, left) <= 0) continue;
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n <= 0) {
      open = false;
      break;
    }
    run.outputBytes += static_cast<size_t>(n);
    if (run.output.size() < kKept) {
      run.output.append(buffer, std::min(static_cast<size_t>(n), kKept - run.output.size()));
    }
  }
  ::close(fds[0]);
  int status = 0;
  // Its output has ended; the exit follows at once unless it is still running.
  if (!ReapChildBy(pid, deadline, &status)) return run;
  run.exited = Clock::now();
  run.ended = WIFEXITED(status);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// A peer whose reply never ends, noting when it accepted its connection.
class EndlessPeer {
 public:
  EndlessPeer(EndlessReply reply, uint16_t port)
      : server_(
            [this, inner = Endless(std::move(reply))](ServerConnection& connection) {
              accepted_ = Clock::now().time_since_epoch().count();
              inner(connection);
            },
            {"127.0.0.1", port}) {}
  bool listening() const { return server_.listening(); }
  uint16_t port() const { return server_.port(); }
  // When the first connection came; the epoch when none did.
  Clock::time_point accepted() const { return Clock::time_point(Clock::duration(accepted_)); }

 private:
  std::atomic<Clock::rep> accepted_{0};
  LoopbackServer server_;  // last: its thread uses accepted_
};

class CliAgainstEndlessPeers : public ::testing::Test {
 protected:
  static constexpr int kConnectMs = 500;
  static constexpr int kReceiveMs = 1500;  // longer than any peer's pause: only totals end
  static constexpr int kProbeMs = 1500;
  static constexpr int kRunLimitMs = 30000;  // far past every limit below: the hang guard

  void SetUp() override { REQUIRE_PRIVATE_NETWORK(); }

  // A link with an address and a default gateway, the first checks of troubleshooting need.
  // Nothing is sent over it: every peer is on 127.0.0.1.
  // The tests of one program share its namespace: the link an earlier one made goes first.
  bool AddLink() {
    RunArgv({"ip", "link", "del", "pt0"});
    return RunArgv({"ip", "link", "add", "pt0", "type", "veth", "peer", "name", "pt1"}) == 0 &&
           RunArgv({"ip", "addr", "add", "10.250.77.2/24", "dev", "pt0"}) == 0 &&
           RunArgv({"ip", "link", "set", "pt0", "up"}) == 0 &&
           RunArgv({"ip", "link", "set", "pt1", "up"}) == 0 &&
           RunArgv({"ip", "route", "add", "default", "via", "10.250.77.1"}) == 0;
  }

  // Every setting the run reads, none from this machine's files or desktop.
  std::vector<std::string> Environment(const std::string& speedHost) const {
    return {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "HOME=" + home.path(),
            "XDG_CONFIG_HOME=" + home.path(),
            "PELLITON_SETTINGS_FILE=" + home.path() + "/none.conf",
            "PELLITON_TOOL_DIR=" PELLITON_BUILD_TOOL_DIR, "PELLITON_REFERENCE_HOST=127.0.0.9",
            "PELLITON_SECOND_HOP=127.0.0.9", "PELLITON_SPEED_HOST=" + speedHost,
            "PELLITON_URL_OPENER=true", "PELLITON_CONNECT_TIMEOUT_MS=" + std::to_string(kConnectMs),
            "PELLITON_LOOKUP_TIMEOUT_MS=1000",
            "PELLITON_RECEIVE_TIMEOUT_MS=" + std::to_string(kReceiveMs),
            "PELLITON_TOOL_TIMEOUT_MS=10000",
            // ThreadSanitizer holds every exit for a second by default (atexit_sleep_ms); that
            // pause is no part of the run whose time is measured. Other builds ignore it.
            "TSAN_OPTIONS=atexit_sleep_ms=0"};
  }

  TempDir home;
};

TEST_F(CliAgainstEndlessPeers, TroubleshootingEndsAtTheProbesLimit) {
  ASSERT_TRUE(AddLink());
  const std::string status = "HTTP/1.0 200 OK\r\n\r\n";
  struct Case {
    const char* name;
    EndlessReply reply;
    bool viaProxy;  // the peer is the proxy; nothing answers on port 80
    bool verbose;
    const char* verdict;
  };
  const Case cases[] = {
      {"endless body",
       {status, std::string(64 * 1024, 'y')},
       false,
       true,
       "Found: The website http://127.0.0.1 is responding."},
      {"a byte a second",
       {"", "x", 1000},
       false,
       false,
       "Found: The website http://127.0.0.1 is responding."},
      {"endless body through a proxy",
       {status, std::string(64 * 1024, 'y')},
       true,
       true,
       "Found: The website http://127.0.0.1 is responding through proxy."},
  };
  for (const auto& c : cases) {
    EndlessPeer peer(c.reply, c.viaProxy ? 0 : 80);
    ASSERT_TRUE(peer.listening()) << c.name;
    std::vector<std::string> env = Environment("127.0.0.9:8080");
    if (c.viaProxy) env.push_back("http_proxy=http://127.0.0.1:" + std::to_string(peer.port()));
    std::vector<std::string> args = {"--set", "ProbeTimeoutMs=" + std::to_string(kProbeMs)};
    if (c.verbose) args.push_back("--verbose");
    args.insert(args.end(), {"troubleshoot", "127.0.0.1"});
    const CliRun run = RunCli(args, env, kRunLimitMs);
    if (!run.ended) {
      ADD_FAILURE() << c.name << ": still running after " << kRunLimitMs << " ms\n"
                    << run.output.substr(0, 2000);
      continue;
    }
    EXPECT_EQ(run.status, 0) << c.name;
    EXPECT_NE(run.output.find(c.verdict), std::string::npos) << c.name << "\n" << run.output;
    ASSERT_NE(peer.accepted(), Clock::time_point()) << c.name;
    EXPECT_LT(MillisBetween(peer.accepted(), run.exited), kProbeMs + 1000) << c.name;
    // The reply is read to 1 MiB at most, and each KiB of it shows as one short line.
    EXPECT_LT(run.outputBytes, size_t{1} << 20) << c.name;
  }
}

TEST_F(CliAgainstEndlessPeers, DownloadEndsAtTheListsAndTheTransfersLimits) {
  // A default gateway that ignores pings, as many routers do: its round trips are asked for
  // beside the site's, and must not hold the test past its limits.
  ASSERT_TRUE(AddLink());
  // The test site answers the download at once, unless it is the endless one.
  LoopbackHttpServer site([](const std::string&) { return WholeReply("0123456789"); });
  ASSERT_TRUE(site.listening());
  const auto listOf = [](uint16_t port) {
    const std::string host = "http://127.0.0.1:" + std::to_string(port);
    return host + "/kestrune/download.php?r=|" + host + "/kestrune/upload.php?r=";
  };
  const std::string endlessBody(64 * 1024, 'd');
  EndlessPeer endlessSite({kOpenEndedHead, endlessBody}, 0);
  ASSERT_TRUE(endlessSite.listening());
  // Before the transfer the silent gateway's idle requests take their own bounded wait.
  constexpr int kGatewayIdleMs = GatewayRoundTrips::kIdleLimitMs;
  constexpr int kListMs = kConnectMs + kReceiveMs + kGatewayIdleMs;
  constexpr int kDownloadMs = kConnectMs + 4000 + kReceiveMs + kGatewayIdleMs;  // a 4 s stream
  struct Case {
    const char* name;
    EndlessReply list;
    int limitMs;  // the run's configured limits
  };
  const Case cases[] = {
      {"endless test-site list",
       {kOpenEndedHead + listOf(site.port()), std::string(4096, 'z')},
       kListMs},
      {"test-site list a byte every 200 ms",
       {kOpenEndedHead + listOf(site.port()), "z", 200},
       kListMs},
      // A list that ends at once (the peer's life is over when it has sent it).
      {"endless download body",
       {kOpenEndedHead + listOf(endlessSite.port()), "", 0, 0},
       kDownloadMs},
  };
  for (const auto& c : cases) {
    EndlessPeer service(c.list, 0);
    ASSERT_TRUE(service.listening()) << c.name;
    const CliRun run = RunCli(
        {"download"}, Environment("127.0.0.1:" + std::to_string(service.port())), kRunLimitMs);
    if (!run.ended) {
      ADD_FAILURE() << c.name << ": still running after " << kRunLimitMs << " ms\n"
                    << run.output.substr(0, 2000);
      continue;
    }
    EXPECT_EQ(run.status, 0) << c.name;
    EXPECT_NE(run.output.find("Download speed was estimated at "), std::string::npos)
        << c.name << "\n"
        << run.output;
    EXPECT_LT(MillisBetween(run.started, run.exited), c.limitMs + 1000) << c.name;
  }
}

}  // namespace
}  // namespace pelliton::testing
