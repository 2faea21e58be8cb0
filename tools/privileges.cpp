#include "privileges.h"

#include <grp.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace pelliton::tools {

namespace {
constexpr uid_t NOBODY = 65534;
constexpr gid_t NOGROUP = 65534;
}  // namespace

bool DropPrivileges() {
  uid_t uid = getuid();
  gid_t gid = getgid();
  if (uid == 0) {
    uid = NOBODY;
    gid = NOGROUP;
  }
  if (geteuid() == 0 && setgroups(0, nullptr) != 0) return false;
  if (setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0) return false;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capset, &header, data) != 0) return false;
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  return geteuid() == uid && getegid() == gid;
}

}  // namespace pelliton::tools
