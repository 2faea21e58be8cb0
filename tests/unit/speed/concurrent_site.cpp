#include "concurrent_site.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "platform/linux/socket_cast.h"

namespace pelliton::testing {

namespace {

constexpr int kSliceMs = 20;  // every wait looks at the stop flag this often

}  // namespace

bool SiteConnection::Fill(int idleMs) {
  for (int waited = 0; waited < idleMs && !stopping_; waited += kSliceMs) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, kSliceMs) <= 0) continue;
    char buffer[65536];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    pending_.append(buffer, static_cast<size_t>(n));
    return true;
  }
  return false;
}

bool SiteConnection::ReadHead(std::string* head, int idleMs) {
  for (;;) {
    const size_t end = pending_.find("\r\n\r\n");
    if (end != std::string::npos) {
      *head = pending_.substr(0, end + 4);
      pending_.erase(0, end + 4);
      return true;
    }
    if (pending_.size() > 65536 || !Fill(idleMs)) return false;
  }
}

bool SiteConnection::ReadLine(std::string* line, int idleMs) {
  for (;;) {
    const size_t end = pending_.find("\r\n");
    if (end != std::string::npos) {
      *line = pending_.substr(0, end);
      pending_.erase(0, end + 2);
      return true;
    }
    if (pending_.size() > 65536 || !Fill(idleMs)) return false;
  }
}

bool SiteConnection::ReadChunked(const std::function<void(size_t)>& onData, int idleMs) {
  for (;;) {
    std::string line;
    if (!ReadLine(&line, idleMs) || line.empty()) return false;
    size_t size = 0;
    try {
      size = std::stoul(line, nullptr, 16);
    } catch (...) {
      return false;
    }
    if (size == 0) return ReadLine(&line, idleMs) && line.empty();
    while (size > 0) {
      if (pending_.empty() && !Fill(idleMs)) return false;
      const size_t taken = std::min(size, pending_.size());
      pending_.erase(0, taken);
      size -= taken;
      onData(taken);
    }
    if (!ReadLine(&line, idleMs) || !line.empty()) return false;
  }
}

bool SiteConnection::Skip(size_t n, int idleMs) {
  for (;;) {
    const size_t taken = std::min(n, pending_.size());
    pending_.erase(0, taken);
    n -= taken;
    if (n == 0) return true;
    if (!Fill(idleMs)) return false;
  }
}

bool SiteConnection::Send(const std::string& text) {
  size_t sent = 0;
  while (sent < text.size() && !stopping_) {
    pollfd p{fd_, POLLOUT, 0};
    if (poll(&p, 1, kSliceMs) <= 0) continue;
    const ssize_t n = send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return sent == text.size();
}

bool SiteConnection::Pause(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    if (stopping_) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 5)));
  }
  return !stopping_;
}

ConcurrentSite::ConcurrentSite(Handler handler) : handler_(std::move(handler)) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, SockaddrOf(&address), sizeof address) != 0 || listen(fd, 64) != 0 ||
      getsockname(fd, SockaddrOf(&address), &length) != 0) {
    close(fd);
    return;
  }
  listenFd_ = fd;
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

ConcurrentSite::~ConcurrentSite() {
  stopping_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::lock_guard lock(mutex_);
    for (int fd : fds_) shutdown(fd, SHUT_RDWR);
  }
  for (auto& t : threads_) t.join();
  for (int fd : fds_) close(fd);
  if (listenFd_ >= 0) close(listenFd_);
}

void ConcurrentSite::AcceptLoop() {
  while (!stopping_) {
    pollfd p{listenFd_, POLLIN, 0};
    if (poll(&p, 1, kSliceMs) <= 0) continue;
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const size_t index = accepted_++;
    const size_t now = ++open_;
    size_t most = mostOpen_.load();
    while (now > most && !mostOpen_.compare_exchange_weak(most, now)) {
    }
    std::lock_guard lock(mutex_);
    fds_.push_back(fd);
    threads_.emplace_back([this, fd, index] {
      SiteConnection connection(fd, index, stopping_);
      handler_(connection);
      --open_;
      shutdown(fd, SHUT_WR);
    });
  }
}

}  // namespace pelliton::testing
