// The real pelliton-cli ended early: by SIGINT or SIGTERM while a troubleshooting run waits on a
// console tool or a web server, or a download on its transfer; by a reader that went away; by
// bad usage. Each ends at once with a status a shell can read and, with --json, a document that
// says so. Runs in this program's own network namespace (root only), peers on 127.0.0.1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/endless_reply.h"
#include "support/loopback_server.h"
#include "support/net_namespace.h"
#include "support/private_network.h"
#include "support/reap_child.h"
#include "support/temp_dir.h"

namespace pelliton::testing {
namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

int MillisBetween(Clock::time_point from, Clock::time_point to) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

// The running children (no zombie that ended by itself) of every thread of pid whose command
// name is comm and whose arguments include argument.
std::vector<pid_t> ChildrenRunning(pid_t pid, const std::string& comm,
                                   const std::string& argument) {
  std::vector<pid_t> found;
  std::error_code ec;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    std::ifstream children(task.path() / "children");
    pid_t child = 0;
    while (children >> child) {
      const std::string proc = "/proc/" + std::to_string(child);
      std::ifstream name(proc + "/comm");
      std::string line;
      if (!std::getline(name, line) || line != comm) continue;
      std::ifstream cmdline(proc + "/cmdline");
      std::string arguments((std::istreambuf_iterator<char>(cmdline)), {});
      if (arguments.find(argument) == std::string::npos) continue;
      // "PID (comm) S ...": the state follows the command name's closing parenthesis.
      std::ifstream stat(proc + "/stat");
      std::string fields;
      std::getline(stat, fields);
      const size_t close = fields.rfind(')');
      if (close != std::string::npos && close + 2 < fields.size() && fields[close + 2] != 'Z') {
        found.push_back(child);
      }
    }
  }
  return found;
}

// The default gateway of the test's link; nothing answers it, so its ping waits.
constexpr char kSilentGateway[] = "10.250.78.1";

struct Ran {
  bool exited = false;  // by itself, within the limit
  int status = -1;
  std::string out, err;
  bool signalled = false;    // the signal was sent
  int millisToExit = -1;     // from the signal to the exit
  std::vector<pid_t> tools;  // the ping tools running when the signal was sent
};

struct Trigger {
  int signal = 0;                                // none: never sent
  std::function<bool(pid_t, const Ran&)> ready;  // polled until true; then the signal goes
};

enum class Stderr { kPipe, kTerminal };

// A pseudo-terminal's master, and the path of its slave for the child to open.
int OpenTerminal(std::string* slave) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return -1;
  *slave = ::ptsname(master);
  return master;
}

// Runs pelliton-cli with args and exactly env, stdout and stderr apart; kills it at limitMs.
// closeStdout: the reader of its standard output is gone from the start.
// stderr: a pipe, or a terminal whose output the run reads as the screen would get it.
Ran RunCli(const std::vector<std::string>& args, const std::vector<std::string>& env, int limitMs,
           const Trigger& trigger = {}, bool closeStdout = false, Stderr stderrTo = Stderr::kPipe) {
  Ran ran;
  int out[2], err[2];
  std::string slave;
  if (::pipe2(out, O_CLOEXEC) != 0) return ran;
  if (stderrTo == Stderr::kTerminal) {
    err[0] = OpenTerminal(&slave);
    err[1] = err[0] < 0 ? -1 : ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (err[1] < 0) return ran;
  } else if (::pipe2(err, O_CLOEXEC) != 0) {
    return ran;
  }
  std::vector<std::string> argv = {PELLITON_CLI_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> argp, envp;
  for (const auto& a : argv) argp.push_back(const_cast<char*>(a.c_str()));
  argp.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, 0);
    ::execve(argp[0], argp.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  if (closeStdout) {
    ::close(out[0]);
    out[0] = -1;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
  Clock::time_point sentAt;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&ran.out, &ran.err};
  while ((fds[0].fd >= 0 || fds[1].fd >= 0) && Clock::now() < deadline) {
    if (trigger.signal != 0 && !ran.signalled && trigger.ready(pid, ran)) {
      ran.tools = ChildrenRunning(pid, "ping", kSilentGateway);
      sentAt = Clock::now();
      ::kill(pid, trigger.signal);
      ran.signalled = true;
    }
    if (::poll(fds, 2, 10) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
      } else if (sinks[i]->size() < (1u << 20)) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      }
    }
  }
  for (auto& f : fds) {
    if (f.fd >= 0) ::close(f.fd);
  }
  int status = 0;
  if (!ReapChildBy(pid, deadline, &status)) return ran;
  if (ran.signalled) ran.millisToExit = MillisBetween(sentAt, Clock::now());
  ran.exited = WIFEXITED(status);
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

// A peer on 127.0.0.1:port that sends its reply a byte a second, noting that it was reached.
class SlowPeer {
 public:
  SlowPeer(EndlessReply reply, uint16_t port)
      : server_(
            [this, inner = Endless(std::move(reply))](ServerConnection& connection) {
              reached_ = true;
              inner(connection);
            },
            {"127.0.0.1", port}) {}
  bool listening() const { return server_.listening(); }
  uint16_t port() const { return server_.port(); }
  bool reached() const { return reached_.load(); }

 private:
  std::atomic<bool> reached_{false};
  LoopbackServer server_;  // last: its thread uses reached_
};

class CliEndedEarly : public ::testing::Test {
 protected:
  static constexpr int kRunLimitMs = 30000;  // the hang guard, far past every wait below

  void SetUp() override {
    REQUIRE_PRIVATE_NETWORK();
    // Tools orphaned by the CLI's exit become this program's children, so that their end shows.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  }

  // An address and a default gateway that nothing answers: the gateway's ping waits.
  bool AddLink() {
    // Once per program: the namespace is the program's, not the test's; the route replaces
    // one another test of the program may have set.
    if (RunArgv({"ip", "link", "show", "pt2"}) == 0) return true;
    return RunArgv({"ip", "link", "add", "pt2", "type", "veth", "peer", "name", "pt3"}) == 0 &&
           RunArgv({"ip", "addr", "add", "10.250.78.2/24", "dev", "pt2"}) == 0 &&
           RunArgv({"ip", "link", "set", "pt2", "up"}) == 0 &&
           RunArgv({"ip", "link", "set", "pt3", "up"}) == 0 &&
           RunArgv({"ip", "route", "replace", "default", "via", kSilentGateway}) == 0;
  }

  std::vector<std::string> Environment(const std::string& speedHost) const {
    return {"PATH=/usr/sbin:/usr/bin:/sbin:/bin",
            "HOME=" + home.path(),
            "XDG_CONFIG_HOME=" + home.path(),
            "PELLITON_SETTINGS_FILE=" + home.path() + "/none.conf",
            "PELLITON_TOOL_DIR=" PELLITON_BUILD_TOOL_DIR,
            "PELLITON_REFERENCE_HOST=127.0.0.9",
            "PELLITON_SECOND_HOP=127.0.0.9",
            "PELLITON_SPEED_HOST=" + speedHost,
            "PELLITON_URL_OPENER=true",
            "PELLITON_CONNECT_TIMEOUT_MS=1000",
            "PELLITON_LOOKUP_TIMEOUT_MS=1000",
            "PELLITON_RECEIVE_TIMEOUT_MS=20000",
            "PELLITON_TOOL_TIMEOUT_MS=20000",
            "PELLITON_PROBE_TIMEOUT_MS=20000"};
  }

  TempDir home;
};

// What every interrupted document holds: the signal, its status and the steps so far.
void ExpectInterrupted(const Ran& ran, int signal, const std::string& command, const char* name) {
  ASSERT_TRUE(ran.signalled) << name << ": never came to the point of the signal\n" << ran.err;
  ASSERT_TRUE(ran.exited) << name << ": did not exit by itself\n" << ran.err;
  EXPECT_EQ(ran.status, 128 + signal) << name;
  // What a user waits for after Ctrl-C, not a speed figure.
  EXPECT_LT(ran.millisToExit, 500) << name;
  const Json doc = Json::parse(ran.out, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << name << ": no document\n" << ran.out;
  EXPECT_EQ(doc["command"], command) << name;
  EXPECT_EQ(doc["exit_status"], 128 + signal) << name;
  ASSERT_TRUE(doc["interrupted"].is_object()) << name << "\n" << ran.out;
  EXPECT_EQ(doc["interrupted"]["number"], signal) << name;
  EXPECT_EQ(doc["interrupted"]["signal"], signal == SIGINT ? "SIGINT" : "SIGTERM") << name;
  ASSERT_FALSE(doc["steps"].empty()) << name << "\n" << ran.out;
  // The step it was in has begun and not ended.
  EXPECT_TRUE(doc["steps"].back()["outcome"].is_null()) << name << "\n" << doc["steps"].dump();
}

TEST_F(CliEndedEarly, TroubleshootingWritesTheStepsSoFarAndEndsItsTools) {
  ASSERT_TRUE(AddLink());
  for (int signal : {SIGINT, SIGTERM}) {
    const Ran ran =
        RunCli({"troubleshoot", "127.0.0.1", "--json"}, Environment("127.0.0.9:8080"), kRunLimitMs,
               {signal, [](pid_t pid, const Ran&) {
                  return !ChildrenRunning(pid, "ping", kSilentGateway).empty();
                }});
    const std::string name = std::string("during the gateway's ping, ") + strsignal(signal);
    ExpectInterrupted(ran, signal, "troubleshoot", name.c_str());
    if (HasFatalFailure()) return;
    ASSERT_FALSE(ran.tools.empty()) << name;
    for (pid_t tool : ran.tools) {
      int status = 0;
      // Orphaned, a tool is ours to reap; a tool left running would end only at its own limit.
      // Reaped already, the CLI saw it end before its own exit.
      const pid_t reaped = ::waitpid(tool, &status, 0);
      if (reaped == tool) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << name << ": wait status " << status;
      } else {
        EXPECT_EQ(errno, ECHILD) << name;
        EXPECT_NE(::kill(tool, 0), 0) << name << ": tool " << tool << " still there";
      }
    }
  }
}

TEST_F(CliEndedEarly, TroubleshootingWaitingOnTheWebServer) {
  SlowPeer site({"", "x", 1000}, 80);
  ASSERT_TRUE(site.listening());
  ASSERT_TRUE(AddLink());
  const Ran ran =
      RunCli({"--json", "troubleshoot", "127.0.0.1"}, Environment("127.0.0.9:8080"), kRunLimitMs,
             {SIGINT, [&site](pid_t, const Ran&) { return site.reached(); }});
  ExpectInterrupted(ran, SIGINT, "troubleshoot", "waiting on the web server");
}

TEST_F(CliEndedEarly, DownloadWritesTheStepsSoFar) {
  for (int signal : {SIGINT, SIGTERM}) {
    // Peers of each run's own: the signal waits for this run's transfer.
    SlowPeer site({kOpenEndedHead, std::string(1024, 'd'), 200}, 0);
    ASSERT_TRUE(site.listening());
    const std::string base = "http://127.0.0.1:" + std::to_string(site.port());
    const std::string list = base + "/kestrune/download.php?r=|" + base + "/kestrune/upload.php?r=";
    SlowPeer service({kOpenEndedHead + list, "", 0, 0}, 0);
    ASSERT_TRUE(service.listening());
    const Ran ran =
        RunCli({"download", "--json"}, Environment("127.0.0.1:" + std::to_string(service.port())),
               kRunLimitMs, {signal, [&site](pid_t, const Ran&) { return site.reached(); }});
    const std::string name = std::string("during the transfer, ") + strsignal(signal);
    ExpectInterrupted(ran, signal, "download", name.c_str());
    if (HasFatalFailure()) return;
    EXPECT_TRUE(Json::parse(ran.out)["figure"].is_null()) << name;
  }
}

TEST_F(CliEndedEarly, PlainRunClearsNothingOnAPipeAndExitsWithTheSignal) {
  SlowPeer site({"", "x", 1000}, 80);
  ASSERT_TRUE(site.listening());
  ASSERT_TRUE(AddLink());
  const Ran ran = RunCli({"troubleshoot", "127.0.0.1"}, Environment("127.0.0.9:8080"), kRunLimitMs,
                         {SIGHUP, [&site](pid_t, const Ran&) { return site.reached(); }});
  ASSERT_TRUE(ran.exited);
  EXPECT_EQ(ran.status, 128 + SIGHUP);
  // Not a terminal: no progress line was drawn, so none is wiped.
  EXPECT_EQ(ran.err.find('\r'), std::string::npos) << ran.err;
}

// The text after the last line drawn that begins with prefix: that line, then its wipe (as many
// blanks as it had characters between two carriage returns), then nothing.
::testing::AssertionResult EndsCleared(const std::string& screen, const std::string& prefix) {
  const size_t drawn = screen.rfind(prefix);
  if (drawn == std::string::npos) return ::testing::AssertionFailure() << "no " << prefix;
  const size_t wipe = screen.find('\r', drawn);
  if (wipe == std::string::npos) return ::testing::AssertionFailure() << "the line stays";
  const std::string expected = "\r" + std::string(wipe - drawn, ' ') + "\r";
  if (screen.compare(wipe, std::string::npos, expected) != 0) {
    return ::testing::AssertionFailure()
           << "after the line: " << ::testing::PrintToString(screen.substr(wipe));
  }
  return ::testing::AssertionSuccess();
}

bool Shows(const Ran& ran, const char* prefix) {
  return ran.err.find(prefix) != std::string::npos;
}

TEST_F(CliEndedEarly, TroubleshootingShowsItsStepOnATerminalAndClearsIt) {
  SlowPeer site({"", "x", 1000}, 80);
  ASSERT_TRUE(site.listening());
  ASSERT_TRUE(AddLink());
  std::vector<std::string> env = Environment("127.0.0.9:8080");
  // The web server's wait ends at the probe's limit: long enough for the line to be redrawn.
  for (auto& e : env) {
    if (e.rfind("PELLITON_PROBE_TIMEOUT_MS=", 0) == 0) e = "PELLITON_PROBE_TIMEOUT_MS=1500";
  }
  const Ran ran =
      RunCli({"troubleshoot", "127.0.0.1"}, env, kRunLimitMs, {}, false, Stderr::kTerminal);
  ASSERT_TRUE(ran.exited) << ran.err;
  EXPECT_TRUE(Shows(ran, "Troubleshooting: ")) << ran.err;
  EXPECT_TRUE(EndsCleared(ran.err, "Troubleshooting: "));
  EXPECT_EQ(ran.out.find("Troubleshooting: "), std::string::npos);
  // Never for the raw transcript, even on a terminal.
  const Ran raw = RunCli({"--raw", "troubleshoot", "127.0.0.1"}, env, kRunLimitMs, {}, false,
                         Stderr::kTerminal);
  ASSERT_TRUE(raw.exited);
  EXPECT_FALSE(Shows(raw, "Troubleshooting: ")) << raw.err;
}

TEST_F(CliEndedEarly, CtrlCClearsTheProgressLine) {
  SlowPeer site({"", "x", 1000}, 80);
  ASSERT_TRUE(site.listening());
  ASSERT_TRUE(AddLink());
  const Ran troubleshoot =
      RunCli({"troubleshoot", "127.0.0.1"}, Environment("127.0.0.9:8080"), kRunLimitMs,
             {SIGINT, [](pid_t, const Ran& r) { return Shows(r, "Troubleshooting: "); }}, false,
             Stderr::kTerminal);
  ASSERT_TRUE(troubleshoot.signalled) << troubleshoot.err;
  EXPECT_EQ(troubleshoot.status, 128 + SIGINT);
  EXPECT_TRUE(EndsCleared(troubleshoot.err, "Troubleshooting: "));

  SlowPeer testSite({kOpenEndedHead, std::string(1024, 'd'), 200}, 0);
  ASSERT_TRUE(testSite.listening());
  const std::string base = "http://127.0.0.1:" + std::to_string(testSite.port());
  SlowPeer service(
      {kOpenEndedHead + base + "/kestrune/download.php?r=|" + base + "/kestrune/upload.php?r=", "",
       0, 0},
      0);
  ASSERT_TRUE(service.listening());
  const Ran download =
      RunCli({"download"}, Environment("127.0.0.1:" + std::to_string(service.port())), kRunLimitMs,
             {SIGINT, [](pid_t, const Ran& r) { return Shows(r, "Download: "); }}, false,
             Stderr::kTerminal);
  ASSERT_TRUE(download.signalled) << download.err;
  EXPECT_EQ(download.status, 128 + SIGINT);
  EXPECT_TRUE(EndsCleared(download.err, "Download: "));
}

TEST_F(CliEndedEarly, AClosedOutputEndsQuietly) {
  ASSERT_TRUE(AddLink());
  for (const char* json : {"", "--json"}) {
    std::vector<std::string> args = {"config"};
    if (*json != '\0') args.push_back(json);
    const Ran ran = RunCli(args, Environment("127.0.0.9:8080"), kRunLimitMs, {}, true);
    ASSERT_TRUE(ran.exited) << json;
    EXPECT_EQ(ran.status, 141) << json;
    EXPECT_EQ(ran.err, "") << json;
  }
}

TEST_F(CliEndedEarly, BadUsageWritesItsDocumentAndTheReason) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
    Json command;
  };
  const Case cases[] = {
      {{"troubleshoot", "--jsn", "--json"}, "unknown option --jsn (did you mean --json?)", nullptr},
      {{"--json", "troubleshoot", ""},
       "troubleshoot needs a host name, not an empty one",
       "troubleshoot"},
      // A blank DefaultHost names no host either; the dialog keeps its own way with it.
      {{"--json", "--set", "DefaultHost= ", "troubleshoot"},
       "troubleshoot needs a host name, not an empty one",
       "troubleshoot"},
      {{"--json", "--set", "ConnectTimeoutMs=-5", "config"}, nullptr, "config"},
  };
  for (const auto& c : cases) {
    const Ran ran = RunCli(c.args, Environment("127.0.0.9:8080"), kRunLimitMs);
    std::string name;
    for (const auto& a : c.args) name += " '" + a + "'";
    ASSERT_TRUE(ran.exited) << name;
    EXPECT_EQ(ran.status, 2) << name;
    const Json doc = Json::parse(ran.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << name << "\n" << ran.out;
    EXPECT_EQ(doc["exit_status"], 2) << name;
    EXPECT_EQ(doc["command"], c.command) << name;
    ASSERT_TRUE(doc["error"].is_string()) << name;
    const std::string error = doc["error"];
    if (c.error != nullptr) {
      EXPECT_EQ(error, c.error) << name;
    }
    // The same reason on standard error, and not the whole usage.
    EXPECT_NE(ran.err.find("pelliton-cli: " + error), std::string::npos) << name << "\n" << ran.err;
    EXPECT_EQ(ran.err.find("Commands:"), std::string::npos) << name << "\n" << ran.err;
  }
}

}  // namespace
}  // namespace pelliton::testing
