/*
 * Plays a TCP peer on one background thread: it accepts a connection, hands it to the handler,
 * ends it the way the handler chose, and then accepts the next. Waits on a client poll its
 * descriptor together with the read end of a stop pipe, so one byte written by the destructor
 * wakes whichever wait is in progress. Scripted peers are ordinary handlers built from a list of
 * scripts. Recorded texts are shared with the test's threads under a mutex.
 */
#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/linux/socket_cast.h"

namespace pelliton::testing {

namespace {

// A scripted peer's waits on its client, and the most it keeps of what a client sends.
constexpr int kScriptIdleMs = 3000;
constexpr size_t kScriptReadCap = 1 << 20;

// Returns a listening descriptor, or -1 with nothing left open and *bound untouched. A colon in
// the address selects IPv6.
int ListenOn(const std::string& address, uint16_t port, int backlog, uint16_t* bound) {
  const bool v6 = address.find(':') != std::string::npos;
  int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in6 in6{};
  sockaddr_in in{};
  if (v6) {
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(port);
    ::inet_pton(AF_INET6, address.c_str(), &in6.sin6_addr);
  } else {
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &in.sin_addr);
  }
  // getsockname writes back into the structure that was bound, so for port 0 the number the kernel
  // picked can be read from it below.
  sockaddr* const a = v6 ? SockaddrOf(&in6) : SockaddrOf(&in);
  socklen_t len = v6 ? sizeof in6 : sizeof in;
  if (::bind(fd, a, len) != 0 || ::listen(fd, backlog) != 0 || ::getsockname(fd, a, &len) != 0) {
    ::close(fd);
    return -1;
  }
  *bound = ntohs(v6 ? in6.sin6_port : in.sin_port);
  return fd;
}

enum class Wait { Ready, TimedOut, Stopped };

// A stop wins when both descriptors are ready. Any event on fd counts as Ready, even a hang-up or
// error that was not asked for, and the recv or send that follows then reports it. A negative
// limitMs sets no time limit.
Wait WaitFor(int fd, short events, int stopFd, int limitMs) {
  pollfd p[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
  int n = ::poll(p, 2, limitMs);
  if (n > 0 && (p[1].revents & POLLIN) != 0) return Wait::Stopped;
  if (n > 0 && p[0].revents != 0) return Wait::Ready;
  return Wait::TimedOut;
}

// Rounds down to whole milliseconds and never goes below 0, since poll takes a negative time as no
// limit.
int RemainingMs(std::chrono::steady_clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      until - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// The handler of a scripted peer: the n-th connection follows scripts[n], later ones the last.
LoopbackServer::Handler Scripted(std::vector<ServerScript> scripts) {
  // With at least one script, the size() - 1 below cannot wrap around.
  if (scripts.empty()) scripts.emplace_back();
  return [scripts = std::move(scripts)](ServerConnection& connection) {
    // With two scripts, connections 0, 1 and 2 follow scripts 0, 1 and 1.
    const ServerScript& script = scripts[std::min(connection.index(), scripts.size() - 1)];
    std::string got;
    if (script.read != ServerScript::Read::Nothing) {
      const bool untilBlankLine = script.read == ServerScript::Read::UntilBlankLine;
      connection.ReadUntil(&got, untilBlankLine ? "\r\n\r\n" : "", kScriptIdleMs, kScriptReadCap);
    }
    // Recorded before the reply goes out, so a client that has its reply finds its request in
    // Received(). A script that reads nothing records an empty text, which keeps one entry per
    // connection.
    connection.Record(std::move(got));
    if (!script.reply.empty()) {
      for (int i = 0; i < script.repeat; ++i) {
        if (i > 0 && script.pauseMs > 0 && !connection.Pause(script.pauseMs)) break;
        if (!connection.Send(script.reply, kScriptIdleMs)) break;
      }
    }
    switch (script.after) {
      case ServerScript::After::Close:
        connection.EndWith(ServerConnection::End::Close);
        break;
      case ServerScript::After::Reset:
        connection.EndWith(ServerConnection::End::Reset);
        break;
      case ServerScript::After::Hold:
        connection.EndWith(ServerConnection::End::Hold);
        break;
    }
  };
}

}  // namespace

bool ServerConnection::ReadUntil(std::string* got, const std::string& until, int idleMs,
                                 size_t cap) {
  char buffer[4096];
  for (;;) {
    // Checked before the cap, so a match that ends exactly at the cap still counts. Bytes that
    // arrived after the match stay in *got.
    if (!until.empty() && got->find(until) != std::string::npos) return true;
    if (got->size() >= cap) return false;
    if (WaitFor(fd_, POLLIN, server_.stopFd(), idleMs) != Wait::Ready) return false;
    // Never 0 here, because the cap was checked above; a recv of no bytes would return 0 and look
    // like a close.
    const size_t room = std::min(sizeof buffer, cap - got->size());
    ssize_t n = ::recv(fd_, buffer, room, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got->append(buffer, static_cast<size_t>(n));
  }
}

bool ServerConnection::Send(const std::string& text, int idleMs) {
  size_t done = 0;
  while (done < text.size()) {
    if (WaitFor(fd_, POLLOUT, server_.stopFd(), idleMs) != Wait::Ready) return false;
    // MSG_NOSIGNAL makes a vanished client an error instead of a SIGPIPE that would end the test
    // program. MSG_DONTWAIT sends only what fits now, so blocking happens in WaitFor, where a stop
    // is noticed.
    ssize_t n = ::send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n < 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool ServerConnection::Pause(int ms) {
  pollfd p{server_.stopFd(), POLLIN, 0};
  // 0 means the time ran out with no stop byte in the pipe.
  return ::poll(&p, 1, ms) == 0;
}

bool ServerConnection::WaitForClose(int idleMs, int limitMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  char buffer[4096];
  for (;;) {
    // With idleMs 500 and limitMs 1200, a silent client ends the wait after 500 ms, and one that
    // keeps sending ends it after 1200.
    const int wait = std::min(idleMs, RemainingMs(until));
    if (wait <= 0 || WaitFor(fd_, POLLIN, server_.stopFd(), wait) != Wait::Ready) return false;
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return true;  // its end, or a reset
  }
}

void ServerConnection::ShutdownSend() {
  ::shutdown(fd_, SHUT_WR);
}

bool ServerConnection::Stopping() const {
  pollfd p{server_.stopFd(), POLLIN, 0};
  // A time of 0 only looks at the pipe and does not wait.
  return ::poll(&p, 1, 0) > 0;
}

void ServerConnection::Record(std::string text) {
  {
    std::lock_guard lock(server_.mutex_);
    server_.received_.push_back(std::move(text));
  }
  server_.recorded_.notify_all();
}

LoopbackServer::LoopbackServer(Handler handler, ServerOptions options)
    : handler_(std::move(handler)), address_(std::move(options.address)) {
  listenFd_ = ListenOn(address_, options.port, options.accept ? 16 : 0, &port_);
  if (listenFd_ < 0) return;
  if (::pipe2(stopPipe_, O_CLOEXEC) != 0) {
    ::close(listenFd_);
    // Makes listening() report false and keeps the destructor from closing the descriptor again.
    listenFd_ = -1;
    return;
  }
  // Started last, since Serve uses the listener and the stop pipe at once.
  if (options.accept) thread_ = std::thread([this] { Serve(); });
}

LoopbackServer::LoopbackServer(const std::string& address, uint16_t port, ServerScript script,
                               bool accept)
    : LoopbackServer(Scripted({std::move(script)}), ServerOptions{address, port, accept}) {}

LoopbackServer::LoopbackServer(const std::string& address, uint16_t port,
                               std::vector<ServerScript> scripts)
    : LoopbackServer(Scripted(std::move(scripts)), ServerOptions{address, port, true}) {}

// The order matters: the stop byte first, then the join, and the descriptors only after the thread
// that polls them has ended. Nobody reads the byte, so it also ends each later wait of a handler
// that is still running. The join lasts until that handler returns.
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

std::string LoopbackServer::HostPort() const {
  const bool v6 = address_.find(':') != std::string::npos;
  return (v6 ? "[" + address_ + "]" : address_) + ":" + std::to_string(port_);
}

std::vector<std::string> LoopbackServer::Received() {
  std::lock_guard lock(mutex_);
  return received_;
}

bool LoopbackServer::WaitReceived(size_t count, int limitMs) {
  std::unique_lock lock(mutex_);
  return recorded_.wait_for(lock, std::chrono::milliseconds(limitMs),
                            [&] { return received_.size() >= count; });
}

void LoopbackServer::Serve() {
  for (size_t index = 0;; ++index) {
    int fd = -1;
    while (fd < 0) {
      // Waits only for a client or for the destructor, which always comes.
      if (WaitFor(listenFd_, POLLIN, stopFd(), -1) == Wait::Stopped) return;
      fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    ServerConnection connection(*this, fd, index);
    // The handler only borrows fd; the switch below closes it or passes it on to held_.
    handler_(connection);
    switch (connection.end_) {
      case ServerConnection::End::Close:
        ::close(fd);
        break;
      case ServerConnection::End::Reset: {
        // Lingering switched on with a time of 0 makes close drop unsent data and send a reset.
        linger l{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::close(fd);
        break;
      }
      case ServerConnection::End::Hold:
        held_.push_back(fd);
        break;
    }
  }
}

// Returns 0 when the address cannot be bound.
uint16_t UnusedPort(const std::string& address) {
  uint16_t port = 0;
  int fd = ListenOn(address, 0, 1, &port);
  if (fd >= 0) ::close(fd);
  return port;
}

}  // namespace pelliton::testing
