// Network namespaces that a test makes for itself and always removes, and fixed command lines
// run without a shell.
#pragma once

#include <string>
#include <vector>

namespace pelliton::testing {

// Runs argv (no shell), returns its exit status and, when output is given, stdout and stderr.
int RunArgv(const std::vector<std::string>& argv, std::string* output = nullptr);

// True when namespace tests can run here (root, and the ip tool exists).
bool CanMakeNamespaces();

class NetNamespace {
 public:
  // A unique name made of prefix, this process's id and a counter.
  explicit NetNamespace(const std::string& prefix);
  ~NetNamespace();  // removes the namespace and its /etc/netns files
  NetNamespace(const NetNamespace&) = delete;
  NetNamespace& operator=(const NetNamespace&) = delete;

  const std::string& name() const { return name_; }
  bool ok() const { return ok_; }
  // "ip -n NAME args..."; true on exit status 0.
  bool Ip(const std::vector<std::string>& args) const;
  // argv run inside the namespace through "ip netns exec" (which also binds the namespace's
  // /etc/netns/NAME/resolv.conf over /etc/resolv.conf).
  int Exec(const std::vector<std::string>& argv, std::string* output = nullptr) const;
  // The resolv.conf that programs run through Exec see.
  bool SetResolvConf(const std::string& content) const;
  // Runs fn on a thread that has entered this namespace (netlink reads see its tables).
  template <typename Fn>
  void RunInside(Fn fn) const;
  int fd() const { return fd_; }

 private:
  std::string name_;
  bool ok_ = false;
  int fd_ = -1;
};

}  // namespace pelliton::testing

#include <sched.h>

#include <thread>

namespace pelliton::testing {

template <typename Fn>
void NetNamespace::RunInside(Fn fn) const {
  std::thread t([&] {
    if (::setns(fd_, CLONE_NEWNET) == 0) fn();
  });
  t.join();
}

}  // namespace pelliton::testing
