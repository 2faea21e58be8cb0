#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "netinfo/tool_run.h"
#include "support/fake_platform.h"
#include "support/open_fd_count.h"
#include "support/temp_dir.h"
#include "worker/probe_engine.h"

namespace pelliton {
namespace {

using testing::FakePlatform;
using testing::OpenFdCount;
using testing::TempDir;

class ConsoleRunnerTest : public ::testing::Test {
 protected:
  ConsoleRunnerTest() { fake.settings.toolDir = tools.path(); }

  std::string Capture() { return std::string(engine.Network().Output()); }

  TempDir tools;
  FakePlatform fake;
  ProbeEngine engine{fake.platform()};
};

// A process that is gone or only waits to be reaped by someone else.
// A killed process may take a moment to die; gone means it ended (or is a zombie) within 5 s.
bool IsGone(pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    auto close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A child of this process that has been reaped: neither running nor a zombie left to reap.
bool IsReaped(pid_t pid) {
  errno = 0;
  return ::waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

// The pid a tool wrote into file, waited for up to 5 s.
pid_t PidIn(const TempDir& dir, const std::string& file) {
  for (int i = 0; i < 500; ++i) {
    const std::string text = dir.ReadFile(file);
    if (!text.empty() && text.back() == '\n') return std::atoi(text.c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

struct CrCase {
  const char* name;
  const char* script;  // body of the tool
  std::string expected;
};

class CarriageReturnTest : public ConsoleRunnerTest,
                           public ::testing::WithParamInterface<CrCase> {};

TEST_P(CarriageReturnTest, StoresOneCrOfEachRun) {
  tools.WriteScript("tool", GetParam().script);
  ASSERT_EQ(engine.Network().RunConsoleCommand("tool"), 1);
  EXPECT_EQ(Capture(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CarriageReturnTest,
    ::testing::Values(
        CrCase{"CrCrLf", R"(printf 'a\r\r\nb\r\n')", "a\r\nb\r\n"},
        CrCase{"LeadingCrs", R"(printf '\r\rx')", "\rx"},
        CrCase{"CrAfterLfStays", R"(printf '\r\n\r\n')", "\r\n\r\n"},
        CrCase{"RunOfCrs", R"(printf 'a\r\r\r\rb')", "a\rb"},
        // 126 bytes and a CR fill the first 127-byte chunk; the next chunk opens with a CR.
        CrCase{"CrEndsOneChunkAndStartsTheNext", R"(printf '%0126d\r\r\nz' 0)",
               std::string(126, '0') + "\r\nz"},
        CrCase{"CrsInSeparateWrites", R"(printf 'a\r'; sleep 0.2; printf '\rb')", "a\rb"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConsoleRunnerTest, JoinsStandardOutputAndErrorInWrittenOrder) {
  tools.WriteScript("tool", "echo one; echo two >&2; echo three; echo four >&2");
  ASSERT_EQ(engine.Network().RunConsoleCommand("tool"), 1);
  EXPECT_EQ(Capture(), "one\ntwo\nthree\nfour\n");
}

TEST_F(ConsoleRunnerTest, SilentToolLeavesTheEmptyText) {
  tools.WriteScript("loud", "echo previous");
  tools.WriteScript("quiet", "exit 3");
  ASSERT_EQ(engine.Network().RunConsoleCommand("loud"), 1);
  ASSERT_EQ(engine.Network().RunConsoleCommand("quiet"), 1);
  EXPECT_EQ(Capture(), "");
}

TEST_F(ConsoleRunnerTest, MissingToolFailsAndKeepsThePreviousOutput) {
  tools.WriteScript("loud", "echo previous");
  ASSERT_EQ(engine.Network().RunConsoleCommand("loud"), 1);
  EXPECT_EQ(engine.Network().RunConsoleCommand("no-such-tool-anywhere /all"), 0);
  EXPECT_STREQ(ToolRun::Start(*fake.processes, "no-such-tool-anywhere /all").Collect().failure,
               "Error in Creating process");
  EXPECT_EQ(Capture(), "previous\n");
}

TEST_F(ConsoleRunnerTest, ShellCharactersArePlainWords) {
  tools.WriteScript("args", R"(for a in "$@"; do printf '<%s>\n' "$a"; done)");
  ASSERT_EQ(engine.Network().RunConsoleCommand("args a;b $(touch\tx) \"q r\" 'z' `id`"), 1);
  EXPECT_EQ(Capture(), "<a;b>\n<$(touch>\n<x)>\n<\"q>\n<r\">\n<'z'>\n<`id`>\n");
  EXPECT_FALSE(tools.Exists("x"));
}

TEST_F(ConsoleRunnerTest, ToolDirectoryComesBeforePath) {
  tools.WriteScript("true", "echo ours");
  ASSERT_EQ(engine.Network().RunConsoleCommand("true"), 1);
  EXPECT_EQ(Capture(), "ours\n");
  // Not in the tool directory: found on PATH.
  ASSERT_EQ(engine.Network().RunConsoleCommand("echo from path"), 1);
  EXPECT_EQ(Capture(), "from path\n");
}

// Puts a directory in front of PATH for one test.
class PathInFront {
 public:
  explicit PathInFront(const std::string& dir) {
    const char* path = std::getenv("PATH");
    saved_ = path != nullptr ? path : "";
    ::setenv("PATH", (dir + ":" + saved_).c_str(), 1);
  }
  ~PathInFront() { ::setenv("PATH", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

// The system has tools of these names (iputils ping runs until stopped): ours or none.
TEST_F(ConsoleRunnerTest, OwnToolsMissingFromTheToolDirectoryFailToStart) {
  TempDir system;
  for (const char* name : {"ping", "ipconfig", "route", "arp"}) {
    system.WriteScript(name, "echo from path");
  }
  PathInFront path(system.path());
  tools.WriteScript("loud", "echo previous");
  ASSERT_EQ(engine.Network().RunConsoleCommand("loud"), 1);
  for (const char* command : {"ping 127.0.0.1", "ipconfig /all", "route PRINT", "arp -a"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(engine.Network().RunConsoleCommand(command), 0);
    EXPECT_STREQ(ToolRun::Start(*fake.processes, command).Collect().failure,
                 "Error in Creating process");
    EXPECT_EQ(Capture(), "previous\n");
    // Named as missing, with the folder it was looked for in.
    EXPECT_EQ(engine.Network().MissingTool(),
              std::string(command).substr(0, std::string(command).find(' ')));
    EXPECT_EQ(engine.Network().MissingToolDir(), tools.path());
  }
  // Present in the tool directory, each is run from there.
  tools.WriteScript("ping", "echo our ping $1");
  ASSERT_EQ(engine.Network().RunConsoleCommand("ping 127.0.0.1"), 1);
  EXPECT_EQ(Capture(), "our ping 127.0.0.1\n");
}

TEST_F(ConsoleRunnerTest, ToolThatNeverEndsIsKilledAtTheLimit) {
  // The tool and the sleep it started, both holding the output pipe.
  tools.WriteScript("hang", "echo $$; sleep 1000 & echo $!; wait");
  fake.settings.toolTimeoutMs = 2000;  // read at call time; room for a loaded machine
  ASSERT_EQ(engine.Network().RunConsoleCommand("hang"), 1);
  const std::string out = Capture();
  pid_t tool = 0, grandchild = 0;
  ASSERT_EQ(std::sscanf(out.c_str(), "%d\n%d\n", &tool, &grandchild), 2) << out;
  EXPECT_TRUE(IsGone(tool));
  EXPECT_TRUE(IsGone(grandchild));
  EXPECT_TRUE(IsReaped(tool));
}

TEST_F(ConsoleRunnerTest, LongOutputIsBoundedDrainedAndCounted) {
  // 2 MiB, then a marker on standard error that must come after the drain.
  tools.WriteScript("flood",
                    "echo $$ > \"$0.pid\"; head -c 2097152 /dev/zero | tr '\\0' x; "
                    "echo done > \"$0.end\"");
  ASSERT_EQ(engine.Network().RunConsoleCommand("flood"), 1);
  const std::string out = Capture();
  const std::string tail = "\r\n[1048576 bytes of output left out]\r\n";
  ASSERT_EQ(out.size(), kCaptureTextLimit + tail.size());
  EXPECT_EQ(out.find_first_not_of('x'), kCaptureTextLimit);
  EXPECT_EQ(out.substr(kCaptureTextLimit), tail);
  EXPECT_EQ(tools.ReadFile("flood.end"), "done\n");  // the tool wrote to its end
  EXPECT_TRUE(IsReaped(PidIn(tools, "flood.pid")));
}

TEST_F(ConsoleRunnerTest, ToolPrintingForeverIsStoppedAndBounded) {
  fake.settings.toolTimeoutMs = 500;
  tools.WriteScript("forever", "exec yes");
  ASSERT_EQ(engine.Network().RunConsoleCommand("forever"), 1);
  const std::string out = Capture();
  EXPECT_EQ(out.compare(0, 4, "y\ny\n"), 0);
  EXPECT_LE(out.size(), kCaptureBufferSize - 1);
}

TEST_F(ConsoleRunnerTest, InputIsAnOpenPipeThatNeverDelivers) {
  fake.settings.toolTimeoutMs = 400;
  // A tool that reads its input waits (no end of input) until the limit ends it.
  tools.WriteScript("reader", "if read line; then echo got; else echo eof; fi");
  ASSERT_EQ(engine.Network().RunConsoleCommand("reader"), 1);
  EXPECT_EQ(Capture(), "");
}

TEST_F(ConsoleRunnerTest, LeavesNoDescriptorOpen) {
  tools.WriteScript("tool", "echo hi");
  const int before = OpenFdCount();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(engine.Network().RunConsoleCommand("tool"), 1);
  ASSERT_EQ(engine.Network().RunConsoleCommand("no-such-tool-anywhere"), 0);
  EXPECT_EQ(OpenFdCount(), before);
}

TEST_F(ConsoleRunnerTest, ChildHoldsOnlyItsStandardStreams) {
  tools.WriteScript("fds", "ls /proc/$$/fd");
  ASSERT_EQ(engine.Network().RunConsoleCommand("fds"), 1);
  // ls itself opens one more to read the directory; the shell passed on only 0, 1 and 2.
  const std::string out = Capture();
  for (const char* fd : {"0\n", "1\n", "2\n"}) EXPECT_NE(out.find(fd), std::string::npos) << out;
  EXPECT_LE(std::count(out.begin(), out.end(), '\n'), 4) << out;
}

// Which tool is missing from where, so that the report can say so instead of blaming the
// network; only our own tools, which are never taken from PATH, are missing in this sense.
TEST_F(ConsoleRunnerTest, AMissingOwnToolIsNamedWithItsFolder) {
  fake.settings.toolDir = tools.path() + "/no such folder";
  EXPECT_EQ(engine.Network().RunConsoleCommand("  ping\t-i 2 10.0.0.1"), 0);
  EXPECT_EQ(engine.Network().MissingTool(), "ping");
  EXPECT_EQ(engine.Network().MissingToolDir(), tools.path() + "/no such folder");
  EXPECT_EQ(engine.Network().MissingToolText(),
            "the console tool ping was not found in " + tools.path() + "/no such folder");
  // A folder given from outside is shown as such.
  fake.settings.toolDir = tools.path() + "/x\r\nFound: y";
  EXPECT_EQ(engine.Network().RunConsoleCommand("arp -a"), 0);
  EXPECT_EQ(engine.Network().MissingToolText(),
            "the console tool arp was not found in " + tools.path() + "/x\\x0D\\x0AFound: y");

  // The next run that finds its tool forgets it.
  fake.settings.toolDir = tools.path();
  tools.WriteScript("ping", "echo ours");
  ASSERT_EQ(engine.Network().RunConsoleCommand("ping 127.0.0.1"), 1);
  EXPECT_EQ(engine.Network().MissingTool(), "");
  EXPECT_EQ(engine.Network().MissingToolDir(), "");
}

TEST_F(ConsoleRunnerTest, AToolThatIsThereButCannotRunIsNotMissing) {
  ASSERT_TRUE(tools.WriteFile("ping", "#!/bin/sh\necho never\n"));  // not executable
  EXPECT_EQ(engine.Network().RunConsoleCommand("ping 127.0.0.1"), 0);
  EXPECT_STREQ(ToolRun::Start(*fake.processes, "ping 127.0.0.1").Collect().failure,
               "Error in Creating process");
  EXPECT_EQ(engine.Network().MissingTool(), "");
  // Any other program is looked for on PATH too: not one of ours that is missing.
  EXPECT_EQ(engine.Network().RunConsoleCommand("no-such-tool-anywhere"), 0);
  EXPECT_EQ(engine.Network().MissingTool(), "");
}

class OverlapTest : public ConsoleRunnerTest, public ::testing::WithParamInterface<OutputReader> {};

// Two real tools at once: each announces itself with a file and prints only once it has seen
// the other's. Run one after the other, the first would wait for the second until the limit
// killed it; so the outputs prove the overlap by order, not by timing.
TEST_P(OverlapTest, TwoToolsRunAtOnceEachWithItsOwnOutputAndStatus) {
  fake.settings.toolTimeoutMs = 60000;  // only a machine stalled for a minute stops them
  const std::string waitFor =
      "d=$(dirname \"$0\"); : > \"$d/$1.here\"\n"
      "while [ ! -e \"$d/$2.here\" ]; do sleep 0.01; done\n"
      "echo \"$1 saw $2\"; echo \"$1 to stderr\" >&2; exit $3";
  tools.WriteScript("meet", waitFor);
  const int before = OpenFdCount();
  ToolRun first = ToolRun::Start(*fake.processes, "meet a b 3", GetParam());
  ToolRun second = ToolRun::Start(*fake.processes, "meet b a 5", GetParam());
  ASSERT_TRUE(first.Started());
  ASSERT_TRUE(second.Started());
  // Collected in the other order than started: each result is its own run's.
  const ToolResult b = second.Collect();
  const ToolResult a = first.Collect();
  EXPECT_EQ(a.output, "a saw b\na to stderr\n");
  EXPECT_EQ(a.status.exitCode, 3);
  EXPECT_FALSE(a.status.killed);
  EXPECT_EQ(b.output, "b saw a\nb to stderr\n");
  EXPECT_EQ(b.status.exitCode, 5);
  EXPECT_FALSE(b.status.killed);
  EXPECT_EQ(OpenFdCount(), before);
  // Collected once: the run is empty afterwards.
  EXPECT_FALSE(first.Collect().started);
}

INSTANTIATE_TEST_SUITE_P(Readers, OverlapTest,
                         ::testing::Values(OutputReader::kOwnThread, OutputReader::kCollect),
                         [](const auto& info) {
                           return std::string(info.param == OutputReader::kOwnThread ? "OwnThread"
                                                                                     : "Collect");
                         });

// A run dropped before it is collected does not wait out the tool's limit: the tool and what it
// started are killed and reaped, and its pipe ends closed.
TEST_F(ConsoleRunnerTest, ADroppedRunKillsAndReapsItsTool) {
  fake.settings.toolTimeoutMs = 600000;  // waiting it out would outlast the test's time limit
  tools.WriteScript("hang", "sleep 1000 & echo $! > \"$0.sleep\"; echo $$ > \"$0.pid\"; wait");
  const int before = OpenFdCount();
  {
    ToolRun run = ToolRun::Start(*fake.processes, "hang");
    ASSERT_TRUE(run.Started());
    ASSERT_GT(PidIn(tools, "hang.pid"), 0);
  }
  const pid_t tool = PidIn(tools, "hang.pid");
  EXPECT_TRUE(IsReaped(tool));
  EXPECT_TRUE(IsGone(PidIn(tools, "hang.sleep")));
  EXPECT_EQ(OpenFdCount(), before);
}

// A caller may ask for a shorter limit than ToolTimeoutMs, never a longer one.
TEST_F(ConsoleRunnerTest, AShorterLimitEndsARunThatTheSettingWouldLetWait) {
  fake.settings.toolTimeoutMs = 600000;
  tools.WriteScript("hang", "echo started; exec sleep 1000");
  ToolRun run = ToolRun::Start(*fake.processes, "hang", OutputReader::kOwnThread,
                               std::chrono::milliseconds(300));
  const ToolResult result = run.Collect();
  EXPECT_EQ(result.output, "started\n");
  EXPECT_TRUE(result.status.killed);
  EXPECT_EQ(result.status.signal, SIGKILL);
}

// Fails one chosen step of the real runner, to reach each error text.
class FailingRunner final : public ProcessRunner {
 public:
  FailingRunner(ProcessRunner& real, int failPipe, int failDuplicate)
      : real_(real), failPipe_(failPipe), failDuplicate_(failDuplicate) {}
  bool CreatePipe(int* r, int* w) override {
    return ++pipes_ != failPipe_ && real_.CreatePipe(r, w);
  }
  bool Duplicate(int fd, int* copy) override {
    return ++duplicates_ != failDuplicate_ && real_.Duplicate(fd, copy);
  }
  bool Close(int fd) override { return real_.Close(fd); }
  StartResult Start(const char* c, int in, int out, std::optional<std::chrono::milliseconds> limit,
                    ChildProcess* child) override {
    return real_.Start(c, in, out, limit, child);
  }
  std::string ToolDir() const override { return real_.ToolDir(); }
  ChildReadResult Read(int fd, const ChildProcess& c, char* b, size_t s, size_t* g) override {
    return real_.Read(fd, c, b, s, g);
  }
  void Kill(const ChildProcess& child) override { real_.Kill(child); }
  ChildStatus Finish(ChildProcess* child, bool kill) override { return real_.Finish(child, kill); }

 private:
  ProcessRunner& real_;
  int failPipe_, failDuplicate_;
  int pipes_ = 0, duplicates_ = 0;
};

struct StepCase {
  int failPipe;       // which CreatePipe call fails (1 output, 2 input), 0 none
  int failDuplicate;  // which Duplicate call fails (1 output read end, 2 input write end)
  const char* text;
};

// Test names show the step's error text, never an address.
void PrintTo(const StepCase& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class FailingStepTest : public ConsoleRunnerTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(FailingStepTest, WritesItsErrorTextAndClosesWhatItOpened) {
  tools.WriteScript("tool", "echo previous");
  ASSERT_EQ(engine.Network().RunConsoleCommand("tool"), 1);
  FailingRunner failing(*fake.processes, GetParam().failPipe, GetParam().failDuplicate);
  Platform p{fake.settings, fake.adapters, failing,     fake.resolver,  fake.proxy,      *fake.http,
             fake.opener,   fake.clock,    fake.random, fake.connector, fake.dnsServers, fake.tls};
  ProbeEngine other(p);
  const int before = OpenFdCount();
  EXPECT_EQ(other.Network().RunConsoleCommand("tool"), 0);
  EXPECT_EQ(std::string(other.Network().Output()), "");
  EXPECT_EQ(OpenFdCount(), before);
  // The failing step is the one the case names.
  FailingRunner again(*fake.processes, GetParam().failPipe, GetParam().failDuplicate);
  EXPECT_STREQ(ToolRun::Start(again, "tool").Collect().failure, GetParam().text);
  EXPECT_EQ(OpenFdCount(), before);
}

INSTANTIATE_TEST_SUITE_P(Steps, FailingStepTest,
                         ::testing::Values(StepCase{1, 0, "Error in creating pipe for ping"},
                                           StepCase{0, 1, "Error in Dumplicating handle"},
                                           StepCase{2, 0, "Error in creating the pipe"},
                                           StepCase{0, 2, "Error in Duplicating Hanle"}));

}  // namespace
}  // namespace pelliton
