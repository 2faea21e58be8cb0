// posix_spawn with the child's standard streams mapped onto the runner's pipe ends.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "platform/process_runner.h"
#include "platform/settings.h"

extern char** environ;

namespace pelliton {

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> SplitWords(const char* commandLine) {
  std::vector<std::string> words;
  std::string word;
  for (const char* p = commandLine; *p != '\0'; ++p) {
    if (*p == ' ' || *p == '\t') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word.push_back(*p);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The system has tools of the same names that behave otherwise (iputils ping runs until it
// is stopped, and its -i is an interval): these come from the tool directory or not at all.
bool IsOwnTool(const std::string& program) {
  return program == "ping" || program == "ipconfig" || program == "route" || program == "arp" ||
         program == "arpprobe";
}

ChildStatus Ended(int waitStatus, ChildStatus ended) {
  if (WIFEXITED(waitStatus)) ended.exitCode = WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) ended.signal = WTERMSIG(waitStatus);
  return ended;
}

int MillisUntil(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

// Frees the spawn attributes and file actions on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  bool ready = false;
  SpawnSetup() {
    if (posix_spawn_file_actions_init(&actions) != 0) return;
    if (posix_spawnattr_init(&attributes) != 0) {
      posix_spawn_file_actions_destroy(&actions);
      return;
    }
    ready = true;
  }
  ~SpawnSetup() {
    if (!ready) return;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

class LinuxProcessRunner final : public ProcessRunner {
 public:
  explicit LinuxProcessRunner(const Settings& settings) : settings_(settings) {}

  bool CreatePipe(int* readEnd, int* writeEnd) override {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    *readEnd = fds[0];
    *writeEnd = fds[1];
    return true;
  }

  bool Duplicate(int fd, int* copy) override {
    int c = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (c < 0) return false;
    *copy = c;
    return true;
  }

  bool Close(int fd) override { return fd >= 0 && ::close(fd) == 0; }

  StartResult Start(const char* commandLine, int inputFd, int outputFd,
                    std::optional<std::chrono::milliseconds> shorterLimit,
                    ChildProcess* child) override {
    std::vector<std::string> words = SplitWords(commandLine);
    if (words.empty()) return StartResult::kFailed;
    const std::string toolDir = ToolDir();
    std::string program = words[0];
    bool searchPath = true;
    if (program.find('/') == std::string::npos && !toolDir.empty()) {
      std::string inDir = toolDir + "/" + program;
      if (IsExecutableFile(inDir)) {
        program = inDir;
        searchPath = false;
      }
    } else if (program.find('/') != std::string::npos) {
      searchPath = false;
    }
    if (searchPath && IsOwnTool(program)) {
      // Not there at all (the folder missing too) is told apart from a file that cannot run.
      struct stat st;
      const bool there = !toolDir.empty() && ::stat((toolDir + "/" + program).c_str(), &st) == 0;
      return there ? StartResult::kFailed : StartResult::kNotFound;
    }

    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    SpawnSetup setup;
    if (!setup.ready) return StartResult::kFailed;
    // dup2 clears close-on-exec on the targets; everything above 2 is closed, so the child
    // holds nothing of ours but its own two pipe ends.
    if (posix_spawn_file_actions_adddup2(&setup.actions, inputFd, 0) != 0 ||
        posix_spawn_file_actions_adddup2(&setup.actions, outputFd, 1) != 0 ||
        posix_spawn_file_actions_adddup2(&setup.actions, outputFd, 2) != 0 ||
        posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3) != 0) {
      return StartResult::kFailed;
    }
    // A group of its own lets the time limit end the tool with everything it started; signals
    // blocked or ignored by our threads must not carry over into the tool.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGCHLD);
    if (posix_spawnattr_setpgroup(&setup.attributes, 0) != 0 ||
        posix_spawnattr_setsigmask(&setup.attributes, &none) != 0 ||
        posix_spawnattr_setsigdefault(&setup.attributes, &defaults) != 0 ||
        posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                        POSIX_SPAWN_SETSIGDEF) != 0) {
      return StartResult::kFailed;
    }

    auto limit = std::chrono::milliseconds(std::max(settings_.toolTimeoutMs, 0));
    if (shorterLimit) limit = std::clamp(*shorterLimit, std::chrono::milliseconds(0), limit);
    pid_t pid = -1;
    int rc = searchPath ? posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attributes,
                                       argv.data(), environ)
                        : posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes,
                                      argv.data(), environ);
    if (rc != 0) return StartResult::kFailed;
    child->pid = pid;
    child->deadline = Clock::now() + limit;
    return StartResult::kStarted;
  }

  std::string ToolDir() const override { return ResolveToolDir(settings_); }

  ChildReadResult Read(int fd, const ChildProcess& child, char* buffer, size_t size,
                       size_t* got) override {
    *got = 0;
    for (;;) {
      // Checked before each read too: a tool that never stops printing still meets its limit.
      if (Clock::now() >= child.deadline) return ChildReadResult::kTimedOut;
      pollfd p{fd, POLLIN, 0};
      int ready = ::poll(&p, 1, MillisUntil(child.deadline));
      if (ready < 0) {
        if (errno == EINTR) continue;
        return ChildReadResult::kFailed;
      }
      if (ready == 0) return ChildReadResult::kTimedOut;
      ssize_t n = ::read(fd, buffer, size);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return ChildReadResult::kFailed;
      }
      if (n == 0) return ChildReadResult::kEnd;
      *got = static_cast<size_t>(n);
      return ChildReadResult::kData;
    }
  }

  // The child is not reaped before Finish, so its pid (and group id) cannot have been reused.
  void Kill(const ChildProcess& child) override {
    if (child.pid > 0) ::kill(-child.pid, SIGKILL);
  }

  ChildStatus Finish(ChildProcess* child, bool kill) override {
    ChildStatus ended;
    if (child->pid <= 0) return ended;
    const pid_t pid = child->pid;
    child->pid = -1;
    int status = 0;
    if (!kill) {
      // The output has ended; most tools exit in the same moment.
      auto pause = std::chrono::milliseconds(1);
      for (;;) {
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return Ended(status, ended);
        if (r < 0 && errno != EINTR) return ended;
        if (Clock::now() >= child->deadline) break;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
      }
    }
    ::kill(-pid, SIGKILL);
    ended.killed = true;
    pid_t r;
    while ((r = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    return r == pid ? Ended(status, ended) : ended;
  }

 private:
  const Settings& settings_;
};

}  // namespace

std::unique_ptr<ProcessRunner> MakeLinuxProcessRunner(const Settings& settings) {
  return std::make_unique<LinuxProcessRunner>(settings);
}

}  // namespace pelliton
