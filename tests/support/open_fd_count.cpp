/*
 * Counts this process's entries in /proc/self/fd, skipping dot names and the descriptor the scan
 * itself opens.
 */
#include "support/open_fd_count.h"

#include <dirent.h>

namespace pelliton::testing {

int OpenFdCount() {
  int count = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] != '.') ++count;
  }
  ::closedir(dir);
  return count - 1;  // the directory's own descriptor
}

}  // namespace pelliton::testing
