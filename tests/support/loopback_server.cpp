#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "support/diagnose_support.h"

namespace pelliton::testing {

namespace {

// Every wait of a server is bounded, so a test that goes wrong cannot hang on it.
constexpr int kReadLimitMs = 3000;

int ListenOn(const std::string& address, uint16_t port, int backlog, uint16_t* bound) {
  const bool v6 = address.find(':') != std::string::npos;
  int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_storage a{};
  socklen_t len = 0;
  if (v6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&a);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    ::inet_pton(AF_INET6, address.c_str(), &in6->sin6_addr);
    len = sizeof *in6;
  } else {
    auto* in = reinterpret_cast<sockaddr_in*>(&a);
    in->sin_family = AF_INET;
    in->sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &in->sin_addr);
    len = sizeof *in;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd, backlog) != 0) {
    ::close(fd);
    return -1;
  }
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *bound = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&a)->sin6_port
                    : reinterpret_cast<sockaddr_in*>(&a)->sin_port);
  return fd;
}

// 1 readable, 0 on time-out or stop.
bool WaitFor(int fd, int stopFd, int limitMs) {
  pollfd p[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
  int n = ::poll(p, 2, limitMs);
  return n > 0 && (p[1].revents & POLLIN) == 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR));
}

// The whole text, unless the client is gone, stops reading for the limit, or the server stops.
bool SendAll(int fd, int stopFd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    pollfd p[2] = {{fd, POLLOUT, 0}, {stopFd, POLLIN, 0}};
    if (::poll(p, 2, kReadLimitMs) <= 0 || (p[1].revents & POLLIN)) return false;
    ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n < 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Waits ms unless the server stops first; false when it stops.
bool Pause(int stopFd, int ms) {
  pollfd p{stopFd, POLLIN, 0};
  return ::poll(&p, 1, ms) == 0;
}

}  // namespace

LoopbackServer::LoopbackServer(const std::string& address, uint16_t port, ServerScript script,
                               bool accept)
    : scripts_{std::move(script)} {
  listenFd_ = ListenOn(address, port, accept ? 16 : 0, &port_);
  if (listenFd_ < 0 || ::pipe2(stopPipe_, O_CLOEXEC) != 0) return;
  if (accept) thread_ = std::thread([this] { Serve(); });
}

LoopbackServer::LoopbackServer(const std::string& address, uint16_t port,
                               std::vector<ServerScript> scripts)
    : LoopbackServer(address, port, ServerScript{}, true) {
  // The serving thread reads the scripts only per accepted connection, under the lock.
  std::lock_guard lock(mutex_);
  if (!scripts.empty()) scripts_ = std::move(scripts);
}

LoopbackServer::~LoopbackServer() {
  if (stopPipe_[1] >= 0) {
    char b = 1;
    (void)!::write(stopPipe_[1], &b, 1);
  }
  if (thread_.joinable()) thread_.join();
  for (int fd : held_) ::close(fd);
  if (listenFd_ >= 0) ::close(listenFd_);
  for (int fd : stopPipe_) {
    if (fd >= 0) ::close(fd);
  }
}

std::vector<std::string> LoopbackServer::Received() {
  std::lock_guard lock(mutex_);
  return received_;
}

bool LoopbackServer::WaitReceived(size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadLimitMs);
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard lock(mutex_);
      if (received_.size() >= count) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

void LoopbackServer::Serve() {
  for (;;) {
    pollfd p[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) continue;
    if (p[1].revents & POLLIN) return;
    if (p[0].revents & POLLIN) {
      int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) Handle(fd);
    }
  }
}

void LoopbackServer::Handle(int fd) {
  ServerScript script;
  {
    std::lock_guard lock(mutex_);
    script = scripts_[handled_ < scripts_.size() ? handled_ : scripts_.size() - 1];
    ++handled_;
  }
  std::string got;
  if (script.read != ServerScript::Read::Nothing) {
    char buffer[4096];
    while (WaitFor(fd, stopPipe_[0], kReadLimitMs)) {
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
      if (script.read == ServerScript::Read::UntilBlankLine &&
          got.find("\r\n\r\n") != std::string::npos) {
        break;
      }
    }
  }
  {
    std::lock_guard lock(mutex_);
    received_.push_back(got);
  }
  if (!script.reply.empty()) {
    for (int i = 0; i < script.repeat; ++i) {
      if (i > 0 && script.pauseMs > 0 && !Pause(stopPipe_[0], script.pauseMs)) break;
      if (!SendAll(fd, stopPipe_[0], script.reply)) break;
    }
  }
  switch (script.after) {
    case ServerScript::After::Close:
      ::close(fd);
      break;
    case ServerScript::After::Reset: {
      linger l{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
      ::close(fd);
      break;
    }
    case ServerScript::After::Hold:
      held_.push_back(fd);
      break;
  }
}

uint16_t UnusedPort(const std::string& address) {
  uint16_t port = 0;
  int fd = ListenOn(address, 0, 1, &port);
  if (fd >= 0) ::close(fd);
  return port;
}

TempDir::TempDir() {
  char pattern[] = "/tmp/pelliton-diagnose-XXXXXX";
  const char* made = ::mkdtemp(pattern);
  path_ = made != nullptr ? made : "";
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

void TempDir::Write(const std::string& name, const std::string& content, bool executable) const {
  const std::string file = path_ + "/" + name;
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
  }
  ::chmod(file.c_str(), executable ? 0755 : 0644);
}

namespace {

// A text as one single-quoted shell word.
std::string Quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

void WriteFakePing(const TempDir& dir, const std::string& local, const std::string& gateway,
                   const std::string& hop) {
  std::string script =
      "#!/bin/sh\n"
      "host=\"\"\n"
      "for a in \"$@\"; do host=\"$a\"; done\n"
      "if [ \"$1\" = \"-i\" ]; then printf '%s' " +
      Quoted(hop) +
      "; exit 0; fi\n"
      "if [ \"$host\" = \"127.0.0.1\" ]; then printf '%s' " +
      Quoted(local) + "; else printf '%s' " + Quoted(gateway) + "; fi\n";
  dir.Write("ping", script, true);
}

}  // namespace pelliton::testing
