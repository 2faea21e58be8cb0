#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "support/loopback_http_server.h"

namespace pelliton::testing {

namespace {

enum class Wait { Ready, TimedOut, Stopped };

// Waits for fd to be readable, the time-out or the stop event.
Wait WaitFor(int fd, int stopFd, int timeoutMs) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
  int n = ::poll(fds, 2, timeoutMs);
  if (n > 0 && (fds[1].revents & POLLIN) != 0) return Wait::Stopped;
  if (n > 0 && fds[0].revents != 0) return Wait::Ready;
  return Wait::TimedOut;
}

bool WaitReadable(int fd, int stopFd, int timeoutMs) {
  return WaitFor(fd, stopFd, timeoutMs) == Wait::Ready;
}

bool SendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string ReplyHead(size_t contentLength, const std::string& status,
                      const std::string& extraHeaders) {
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(contentLength) +
         "\r\nConnection: close\r\n" + extraHeaders + "\r\n";
}

ServedReply WholeReply(const std::string& body, const std::string& status) {
  return ServedReply{{ReplyHead(body.size(), status) + body}};
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  stopFd_ = ::eventfd(0, EFD_CLOEXEC);
  if (listenFd_ < 0 || stopFd_ < 0) throw std::runtime_error("test server: no socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 16) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("test server: cannot listen");
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  uint64_t one = 1;
  (void)!::write(stopFd_, &one, sizeof one);
  thread_.join();
  ::close(listenFd_);
  ::close(stopFd_);
}

std::vector<std::string> LoopbackHttpServer::Requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<bool> LoopbackHttpServer::ClosedDuringHold(size_t holds) {
  std::unique_lock lock(mutex_);
  held_.wait_for(lock, std::chrono::seconds(10), [&] { return closedDuringHold_.size() >= holds; });
  return closedDuringHold_;
}

void LoopbackHttpServer::Serve() {
  for (;;) {
    if (!WaitReadable(listenFd_, stopFd_, -1)) return;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    Answer(fd);
    ::close(fd);
  }
}

void LoopbackHttpServer::Answer(int fd) {
  std::string head;
  char buffer[65536];
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (!WaitReadable(fd, stopFd_, 10000)) return;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    head.append(buffer, static_cast<size_t>(n));
  }
  head.resize(head.find("\r\n\r\n") + 4);
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(head);
  }
  ServedReply reply = handler_(head);
  for (size_t i = 0; i < reply.chunks.size(); ++i) {
    if (reply.holdAfter > 0 && i == reply.holdAfter) {
      // The client closing shows as readable with nothing to read.
      bool closed = false;
      auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(reply.holdMs);
      bool stopped = false;
      while (!closed && !stopped && std::chrono::steady_clock::now() < until) {
        Wait w = WaitFor(fd, stopFd_, 50);
        stopped = w == Wait::Stopped;
        if (w == Wait::Ready) closed = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) <= 0;
      }
      {
        std::lock_guard lock(mutex_);
        closedDuringHold_.push_back(closed);
      }
      held_.notify_all();
      if (closed || stopped) return;
    }
    if (i > 0 && reply.pauseMs > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(reply.pauseMs));
    }
    if (!SendAll(fd, reply.chunks[i])) return;
  }
  // Let the client read to the end before the socket goes.
  ::shutdown(fd, SHUT_WR);
  while (WaitReadable(fd, stopFd_, 2000) && ::recv(fd, buffer, sizeof buffer, 0) > 0) {
  }
}

std::string RequestTarget(const std::string& head) {
  size_t first = head.find(' ');
  size_t second = head.find(' ', first + 1);
  if (first == std::string::npos || second == std::string::npos) return {};
  return head.substr(first + 1, second - first - 1);
}

std::string HeaderValue(const std::string& head, const std::string& name) {
  size_t pos = head.find("\r\n");
  while (pos != std::string::npos && pos + 2 < head.size()) {
    size_t end = head.find("\r\n", pos + 2);
    std::string line = head.substr(pos + 2, end - pos - 2);
    size_t colon = line.find(':');
    if (colon != std::string::npos && colon == name.size() &&
        ::strncasecmp(line.c_str(), name.c_str(), name.size()) == 0) {
      size_t v = line.find_first_not_of(' ', colon + 1);
      return v == std::string::npos ? std::string() : line.substr(v);
    }
    pos = end;
  }
  return "<absent>";
}

}  // namespace pelliton::testing
