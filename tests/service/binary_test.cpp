// The pelliton-speedd program itself: its command line, the port it prints, its access log on
// standard output and its clean stop on SIGTERM and SIGINT. It only listens on loopback.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "http_test_client.h"
#include "protocol/speed_protocol.h"
#include "support/loopback.h"

// Drives the built program from outside: each test starts it as a child process and judges it by
// its exit status, by the text on its one output pipe and, over loopback, by its HTTP answers.
// Tests that need a port let the program choose one, so they must wait for the banner and take the
// port from it before connecting. They then send requests or signals and wait for the exit. Output
// gathers in the child object across waits, so text read while waiting for one pattern still
// counts for a later one.
extern char** environ;

namespace pelliton::speedd::testing {
namespace {

using namespace std::chrono_literals;

// A child process with its standard output (and error) on a pipe, of pipeBytes when given, and
// an open-file limit (soft and hard) of fileLimit when given.
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {},
        int pipeBytes = 0, rlim_t fileLimit = 0) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    if (pipeBytes > 0) fcntl(fds[1], F_SETPIPE_SZ, pipeBytes);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    std::vector<std::string> all = {PELLITON_SPEEDD_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "PELLITON_SPEEDD_", 16) != 0) envStrings.emplace_back(*e);
    envStrings.insert(envStrings.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (fileLimit > 0) {
      // posix_spawn sets no limits: between fork and exec only calls safe there.
      pid_ = fork();
      if (pid_ == 0) {
        const rlimit limit{fileLimit, fileLimit};
        if (dup2(fds[1], STDOUT_FILENO) < 0 || dup2(fds[1], STDERR_FILENO) < 0 ||
            setrlimit(RLIMIT_NOFILE, &limit) != 0)
          _exit(127);
        execve(PELLITON_SPEEDD_BINARY, argv.data(), envp.data());
        _exit(127);
      }
    } else if (posix_spawn(&pid_, PELLITON_SPEEDD_BINARY, &actions, nullptr, argv.data(),
                           envp.data()) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fds[0];
  }

  ~Child() {
    // WaitExit resets pid_ once it has reaped the child, so only a child that still needs it is
    // killed and waited for here.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }

  bool Started() const { return pid_ > 0; }

  // Output until pattern matches it or limit passes.
  std::string ReadUntil(const std::regex& pattern, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Searches everything gathered so far before reading more, so a pattern that has already
    // arrived returns at once. A timeout, an error or the end of output also returns the text, so
    // callers must check for the match themselves.
    while (!std::regex_search(output_, pattern)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[4096];
      const ssize_t n = read(out_, buffer, sizeof buffer);
      if (n <= 0) break;
      output_.append(buffer, static_cast<std::size_t>(n));
    }
    return output_;
  }

  // The exit status, or -1 if the child did not end within limit.
  int WaitExit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      // Polls without blocking so the limit can be kept. An ordinary exit gives its own status;
      // death by a signal gives 128 plus its number, so SIGKILL (9) would read as 137 and cannot
      // pass for a clean 0.
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }

  void Signal(int signal) { kill(pid_, signal); }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
};

TEST(SpeeddProgram, HelpVersionAndBadUsage) {
  {
    Child child({"--help"});
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.WaitExit(10s), 0);
    // The child has already exited, but the pipe keeps what it wrote until it is read.
    const std::string out = child.ReadUntil(std::regex("--version"), 1s);
    for (const char* option :
         {"--listen", "--public-host", "--site", "--duration", "--size-timeout",
          "--max-connections", "--max-connections-per-client", "--header-limit",
          "PELLITON_SPEEDD_"})
      EXPECT_NE(out.find(option), std::string::npos) << option;
  }
  {
    Child child({"--version"});
    EXPECT_EQ(child.WaitExit(10s), 0);
    EXPECT_NE(child.ReadUntil(std::regex("\n"), 1s).find("pelliton-speedd 1."), std::string::npos);
  }
  {
    Child child({"--duration", "never"});
    EXPECT_EQ(child.WaitExit(10s), 2);
  }
}

TEST(SpeeddProgram, PrintsItsPortLogsRequestsAndStopsCleanlyOnSigterm) {
  REQUIRE_LOOPBACK();
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    // The listen address comes from the environment here.
    Child child({"--duration", "0.2"}, {"PELLITON_SPEEDD_LISTEN=127.0.0.1:0"});
    ASSERT_TRUE(child.Started());
    std::smatch match;
    const std::regex listening("listening on http://127\\.0\\.0\\.1:([0-9]+)/");
    const std::string banner = child.ReadUntil(listening, 10s);
    // The search is repeated because ReadUntil returns text on a timeout too. The match points
    // into banner, so banner must outlive its use.
    ASSERT_TRUE(std::regex_search(banner, match, listening)) << banner;
    const auto port = static_cast<std::uint16_t>(std::stoi(match[1]));

    const auto list = Fetch(port, GetRequest("/kestrune/testsites.php"));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->body.rfind("http://127.0.0.1:" + std::string(match[1]) + "/kestrune/", 0), 0u)
        << list->body;
    // Waits for the line, since it may reach the pipe later than the response reaches the client.
    const std::string logged =
        child.ReadUntil(std::regex("\"GET /kestrune/testsites.php HTTP/1.1\" 200 "), 5s);
    EXPECT_NE(logged.find("\"GET /kestrune/testsites.php HTTP/1.1\" 200 "), std::string::npos)
        << logged;

    // A download in progress does not hold the stop up.
    Connection downloading(port);
    ASSERT_TRUE(downloading.Send(GetRequest("/kestrune/download.php?r=1")));
    child.Signal(signal);
    EXPECT_EQ(child.WaitExit(10s), 0);
    EXPECT_NE(child.ReadUntil(std::regex("stopped"), 1s).find("stopped"), std::string::npos);
  }
}

TEST(SpeeddProgram, ALogNobodyReadsHoldsUpNeitherRequestsNorTheStop) {
  REQUIRE_LOOPBACK();
  // One page of pipe: full after a few dozen access lines.
  Child child({"--listen", "127.0.0.1:0"}, {}, 4096);
  ASSERT_TRUE(child.Started());
  std::smatch match;
  const std::regex listening("listening on http://127\\.0\\.0\\.1:([0-9]+)/");
  const std::string banner = child.ReadUntil(listening, 10s);
  ASSERT_TRUE(std::regex_search(banner, match, listening)) << banner;
  const auto port = static_cast<std::uint16_t>(std::stoi(match[1]));

  // From here on nobody reads the pipe.
  Connection connection(port);
  const std::string request = "GET /kestrune/upload.php?r=1 HTTP/1.1\r\nHost: h\r\n\r\n";
  int answered = 0;
  // All requests share one kept-alive connection. The quoted request alone puts 39 bytes in each
  // access line, so 1500 of them make 58500 bytes, over fourteen times the 4096-byte pipe. If
  // logging held requests up, a reply would miss its 5 s and the count would fall short.
  while (answered < 1500 && connection.Send(request)) {
    const auto reply = connection.ReadResponse(5s);
    if (!reply || reply->status != 200) break;
    ++answered;
  }
  EXPECT_EQ(answered, 1500);
  // And fresh connections are still taken.
  const auto fresh = Fetch(port, GetRequest("/kestrune/testsites.php"), 5s);
  EXPECT_TRUE(fresh && fresh->status == 200);

  const auto signalled = std::chrono::steady_clock::now();
  child.Signal(SIGTERM);
  EXPECT_EQ(child.WaitExit(5s), 0);
  // The logs' grace is one second.
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, 3s);
}

// The program started with an admin address: its two ports from the banner.
struct AdminChild {
  explicit AdminChild(std::vector<std::string> args, rlim_t fileLimit = 0)
      : child(
            [&] {
              args.insert(args.end(), {"--listen", "127.0.0.1:0", "--admin-listen", "127.0.0.1:0"});
              return args;
            }(),
            {}, 0, fileLimit) {
    const std::regex banner(
        "listening on http://127\\.0\\.0\\.1:([0-9]+)/[^\n]*\n"
        "pelliton-speedd health and metrics on http://127\\.0\\.0\\.1:([0-9]+)/healthz");
    output = child.ReadUntil(banner, 10s);
    std::smatch match;
    if (std::regex_search(output, match, banner)) {
      port = static_cast<std::uint16_t>(std::stoi(match[1]));
      admin = static_cast<std::uint16_t>(std::stoi(match[2]));
    }
  }
  int Health() const {
    const auto reply = Fetch(admin, GetRequest("/healthz"), 2s);
    return reply ? reply->status : 0;
  }
  Child child;
  std::string output;
  std::uint16_t port = 0;
  std::uint16_t admin = 0;
};

TEST(SpeeddProgram, SigtermTurnsHealthAtOnceAndLetsTheRunningDownloadFinish) {
  REQUIRE_LOOPBACK();
  AdminChild speedd({"--duration", "1"});
  ASSERT_NE(speedd.admin, 0) << speedd.output;
  EXPECT_EQ(speedd.Health(), 200);

  Connection download(speedd.port);
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(download.Send(GetRequest("/kestrune/download.php?r=1")));
  ASSERT_GT(download.ReadSome(4096, 5s), 0u);

  speedd.child.Signal(SIGTERM);
  const auto signalled = std::chrono::steady_clock::now();
  int health = 200;
  while (health == 200 && std::chrono::steady_clock::now() - signalled < 2s)
    health = speedd.Health();
  const auto turned = std::chrono::steady_clock::now() - signalled;
  EXPECT_EQ(health, 503);
  EXPECT_LT(turned, 100ms) << std::chrono::duration<double>(turned).count() << " s";

  // The download goes on to its end, then the program stops by itself.
  const auto rest = download.CountToClose(10s);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - asked;
  ASSERT_TRUE(rest);
  EXPECT_GE(took.count(), 1.0 - 0.125) << *rest << " bytes";
  EXPECT_EQ(speedd.child.WaitExit(5s), 0);
  EXPECT_NE(speedd.child.ReadUntil(std::regex("stopped \\(SIGTERM\\)"), 1s).find("stopped"),
            std::string::npos);
}

// An upload's body is taken for its own time, longer than these downloads and requests take:
// the drain waits for it, and each upload gets its receipt.
TEST(SpeeddProgram, SigtermLetsRunningUploadsEndWithTheirReceipts) {
  REQUIRE_LOOPBACK();
  // A drain of these alone would be 1 s + 2 x 2 s + 2 s, shorter than an upload's body.
  AdminChild speedd({"--duration", "1", "--request-timeout", "2"});
  ASSERT_NE(speedd.admin, 0) << speedd.output;
  constexpr std::size_t kUploads = 4;
  std::vector<Connection> uploads;
  for (std::size_t i = 0; i < kUploads; ++i) {
    uploads.emplace_back(speedd.port);
    ASSERT_TRUE(uploads.back().Send(
        "POST /kestrune/upload.php?r=1 HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n"));
  }
  const std::string chunk = "400\r\n" + std::string(1024, 'u') + "\r\n";
  std::vector<std::optional<HttpResponse>> receipts(kUploads);
  const auto start = std::chrono::steady_clock::now();
  const auto bodyTime = std::chrono::milliseconds(speed_protocol::kUploadBodyMs);
  bool signalled = false;
  std::size_t answered = 0;
  // A chunk every 100 ms or so, well within the request time-out, until each is answered.
  while (answered < kUploads && std::chrono::steady_clock::now() - start < bodyTime + 5s) {
    for (std::size_t i = 0; i < kUploads; ++i) {
      if (receipts[i]) continue;
      uploads[i].Send(chunk);
      receipts[i] = uploads[i].ReadResponse(20ms);
      if (receipts[i]) ++answered;
    }
    if (!signalled && std::chrono::steady_clock::now() - start > 500ms) {
      speedd.child.Signal(SIGTERM);
      signalled = true;
    }
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(signalled);
  for (std::size_t i = 0; i < kUploads; ++i) {
    ASSERT_TRUE(receipts[i]) << "upload " << i << " got no receipt";
    EXPECT_EQ(receipts[i]->status, 200) << "upload " << i;
    EXPECT_EQ(receipts[i]->body.rfind("received=", 0), 0u) << receipts[i]->body;
    uploads[i].Close();
  }
  EXPECT_EQ(speedd.child.WaitExit(5s), 0);
  const std::string output = speedd.child.ReadUntil(std::regex("stopped \\(SIGTERM\\)"), 1s);
  EXPECT_EQ(output.find("cut at the stop"), std::string::npos) << output;
}

TEST(SpeeddProgram, ASecondSignalEndsTheDrainAtOnce) {
  REQUIRE_LOOPBACK();
  AdminChild speedd({"--duration", "60"});
  ASSERT_NE(speedd.admin, 0) << speedd.output;
  Connection download(speedd.port);
  ASSERT_TRUE(download.Send(GetRequest("/kestrune/download.php?r=1")));
  ASSERT_GT(download.ReadSome(4096, 5s), 0u);
  speedd.child.Signal(SIGTERM);
  // Still draining: the 60 s download holds the program.
  EXPECT_EQ(speedd.child.WaitExit(300ms), -1);
  // The timed-out wait above left the child unreaped, so this signal still reaches it.
  speedd.child.Signal(SIGINT);
  EXPECT_EQ(speedd.child.WaitExit(5s), 0);
  EXPECT_NE(speedd.child.ReadUntil(std::regex("1 connection cut at the stop"), 1s)
                .find("1 connection cut at the stop"),
            std::string::npos);
}

// The open connections a service under a low open-file limit may keep at once, from what it
// says at start; 0 when it does not say.
std::size_t ConnectionsAllowed(const std::string& output) {
  std::smatch match;
  if (!std::regex_search(output, match, std::regex("allows ([0-9]+) connections"))) return 0;
  return std::stoul(match[1]);
}

std::size_t OpenConnectionsIn(const std::string& metrics) {
  std::smatch match;
  if (!std::regex_search(metrics, match, std::regex("\npelliton_speedd_connections_open ([0-9]+)")))
    return 0;
  return std::stoul(match[1]);
}

// Every descriptor the service holds beside its connections is kept free: with the connection
// cap reached, the refusals closing and the admin address holding all it may, health still
// answers.
TEST(SpeeddProgram, ALowOpenFileLimitLeavesRoomForTheLoopsTheAdminAddressAndTheRefusals) {
  REQUIRE_LOOPBACK();
  // Eight loops, their descriptors and the admin address's 64 connections matter at this size.
  constexpr rlim_t kFileLimit = 256;
  constexpr std::size_t kPerClient = 64;
  AdminChild speedd({"--threads", "8", "--max-connections-per-client", std::to_string(kPerClient)},
                    kFileLimit);
  ASSERT_NE(speedd.admin, 0) << speedd.output;
  const std::size_t cap = ConnectionsAllowed(speedd.output);
  ASSERT_GT(cap, kPerClient) << speedd.output;
  if (!Connection(speedd.port, "127.0.0.2").Valid()) GTEST_SKIP() << "no 127.0.0.2";

  // Half a head each: the service waits for the rest.
  const std::string half = "GET /kestrune/testsites.php HTTP/1.1\r\nHost: h\r\nX-Slow:";
  std::vector<Connection> held;
  const auto hold = [&](const std::string& source, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      held.emplace_back(speedd.port, source.c_str());
      if (!held.back().Valid() || !held.back().Send(half)) return false;
    }
    return true;
  };
  // One address's share, then refusals past it that the test keeps open (each lingers on the
  // service's side), then the rest of the cap and a few more from other addresses, each
  // within its share.
  ASSERT_TRUE(hold("127.0.0.1", kPerClient + 2 * 16));
  std::size_t rest = cap - kPerClient + 8;
  for (int address = 2; rest > 0; ++address) {
    const std::size_t count = std::min(rest, kPerClient);
    ASSERT_TRUE(hold("127.0.0." + std::to_string(address), count));
    rest -= count;
  }
  std::vector<Connection> admin;
  for (std::size_t i = 0; i + 2 < 64; ++i) {
    admin.emplace_back(speedd.admin);
    ASSERT_TRUE(admin.back().Valid());
  }
  std::size_t open = 0;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (open < cap && std::chrono::steady_clock::now() < deadline) {
    const auto metrics = Fetch(speedd.admin, GetRequest("/metrics"), 2s);
    if (metrics) open = OpenConnectionsIn(metrics->body);
    if (open < cap) std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(open, cap);
  EXPECT_EQ(speedd.Health(), 200);
}

// A limit that leaves nothing for connections is said so, and the program does not start.
TEST(SpeeddProgram, AnOpenFileLimitWithNoRoomForConnectionsIsAFailure) {
  Child child({"--listen", "127.0.0.1:0", "--threads", "8", "--admin-listen", "127.0.0.1:0"}, {}, 0,
              64);
  ASSERT_TRUE(child.Started());
  EXPECT_EQ(child.WaitExit(10s), 1);
  EXPECT_NE(
      child.ReadUntil(std::regex("leaves no room"), 1s).find("open-file limit 64 leaves no room"),
      std::string::npos);
}

TEST(SpeeddProgram, PortInUseIsReportedAsAFailure) {
  Child first({"--listen", "127.0.0.1:0"});
  std::smatch match;
  const std::regex listening("listening on http://127\\.0\\.0\\.1:([0-9]+)/");
  const std::string banner = first.ReadUntil(listening, 10s);
  ASSERT_TRUE(std::regex_search(banner, match, listening)) << banner;
  // The first child stays in scope and keeps holding the port.
  Child second({"--listen", "127.0.0.1:" + std::string(match[1])});
  // Failing to listen exits with 1, unlike the 2 for a bad command line.
  EXPECT_EQ(second.WaitExit(10s), 1);
  EXPECT_NE(second.ReadUntil(std::regex("cannot listen"), 1s).find("cannot listen"),
            std::string::npos);
}

}  // namespace
}  // namespace pelliton::speedd::testing
