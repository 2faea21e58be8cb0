/*
 * Runs commands through fork and exec, and drives the ip tool that way to create, configure, enter
 * and delete a named network namespace. The constructor's result is kept in ok_, and the open
 * descriptor in fd_ is what RunInside uses to enter the namespace.
 */
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "support/net_namespace.h"

namespace pelliton::testing {

int RunArgv(const std::vector<std::string>& argv, std::string* output) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::dup2(fds[1], 2);
    // An empty standard input keeps the command from reading the test program's own.
    int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string text;
  char buffer[4096];
  // Reads to the end before waitpid, because a child with more output than the pipe holds would
  // block and never exit. The parent's write end has to be closed first, or the end would never
  // come.
  for (;;) {
    ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  if (output != nullptr) *output = text;
  // A child killed by signal 9 gives 137, and a command that cannot be executed gives 127.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool CanMakeNamespaces() {
  return ::geteuid() == 0 && RunArgv({"ip", "-V"}) == 0;
}

NetNamespace::NetNamespace(const std::string& prefix) {
  static std::atomic<int> counter{0};
  name_ = prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  ok_ = RunArgv({"ip", "netns", "add", name_}) == 0 && Ip({"link", "set", "lo", "up"});
  if (ok_) fd_ = ::open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
  ok_ = ok_ && fd_ >= 0;
}

NetNamespace::~NetNamespace() {
  if (fd_ >= 0) ::close(fd_);
  // Runs even when ok_ is false, since the namespace may exist although a later step failed.
  RunArgv({"ip", "netns", "del", name_});
  std::error_code ec;
  std::filesystem::remove_all("/etc/netns/" + name_, ec);
}

bool NetNamespace::Ip(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"ip", "-n", name_};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunArgv(argv) == 0;
}

int NetNamespace::Exec(const std::vector<std::string>& argv, std::string* output) const {
  std::vector<std::string> all = {"ip", "netns", "exec", name_};
  all.insert(all.end(), argv.begin(), argv.end());
  return RunArgv(all, output);
}

bool NetNamespace::SetResolvConf(const std::string& content) const {
  std::error_code ec;
  // An error here is not checked, as a missing directory makes opening the file below fail.
  std::filesystem::create_directories("/etc/netns/" + name_, ec);
  std::ofstream out("/etc/netns/" + name_ + "/resolv.conf");
  out << content;
  return static_cast<bool>(out);
}

}  // namespace pelliton::testing
