#include "platform/url_opener.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/settings.h"

extern char** environ;

namespace pelliton {

namespace {

class SpawnUrlOpener final : public UrlOpener {
 public:
  explicit SpawnUrlOpener(std::string opener) : opener_(std::move(opener)) {}

  void Open(const std::string& url) override {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A session of its own: a text browser that xdg-open may pick cannot take our terminal.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    // The address is one argument of its own: it never passes through a shell.
    char* argv[] = {const_cast<char*>(opener_.c_str()), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, opener_.c_str(), &actions, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc == 0) {
      // Not waited for by the caller; a detached reaper keeps the child from lingering as a
      // zombie.
      std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    }
  }

 private:
  std::string opener_;
};

}  // namespace

std::unique_ptr<UrlOpener> MakeLinuxUrlOpener(const Settings& settings) {
  return std::make_unique<SpawnUrlOpener>(settings.urlOpener);
}

}  // namespace pelliton
