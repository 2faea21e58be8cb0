#include "platform/linux/child_processes.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace pelliton {

void EndChildProcesses() {
  // Each thread's children are listed under its own task; a tool is a child of the thread that
  // spawned it.
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return;
  while (const dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream children(std::string("/proc/self/task/") + entry->d_name + "/children");
    long pid = 0;
    while (children >> pid) {
      if (pid <= 1) continue;
      const auto child = static_cast<pid_t>(pid);
      // The tool leads its own group; what it started goes with it.
      if (::getpgid(child) == child) ::kill(-child, SIGKILL);
      ::kill(child, SIGKILL);
    }
  }
  ::closedir(tasks);
}

}  // namespace pelliton
