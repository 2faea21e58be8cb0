// A test site on loopback that serves every connection at once, each on a thread of its own, as
// the speed tests' parallel streams and their latency probes need: the test's handler reads the
// requests and writes the replies itself. Every wait is bounded and the destructor ends them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pelliton::testing {

class SiteConnection {
 public:
  // Reads one request head through its blank line (what follows stays for the next read);
  // false when the client closes, idleMs pass without a byte, or the site stops.
  bool ReadHead(std::string* head, int idleMs = 5000);
  // Reads one line through its CR LF, given without it; false as ReadHead.
  bool ReadLine(std::string* line, int idleMs = 5000);
  // Reads a chunked body to its last chunk, telling onData each chunk's size as it arrives;
  // false when the framing breaks or as ReadHead.
  bool ReadChunked(const std::function<void(size_t)>& onData, int idleMs = 5000);
  // Reads and drops n more bytes (a request body); false as ReadHead.
  bool Skip(size_t n, int idleMs = 5000);
  // False once the client is gone or the site stops.
  bool Send(const std::string& text);
  // Waits ms unless the site stops first; false when it stops.
  bool Pause(int ms);
  size_t index() const { return index_; }

 private:
  friend class ConcurrentSite;
  SiteConnection(int fd, size_t index, const std::atomic<bool>& stopping)
      : fd_(fd), index_(index), stopping_(stopping) {}
  bool Fill(int idleMs);
  int fd_;
  size_t index_;
  const std::atomic<bool>& stopping_;
  std::string pending_;  // received, not yet taken
};

class ConcurrentSite {
 public:
  using Handler = std::function<void(SiteConnection&)>;
  explicit ConcurrentSite(Handler handler);
  ~ConcurrentSite();
  ConcurrentSite(const ConcurrentSite&) = delete;
  ConcurrentSite& operator=(const ConcurrentSite&) = delete;

  bool listening() const { return listenFd_ >= 0; }
  std::string HostPort() const { return "127.0.0.1:" + std::to_string(port_); }
  // Connections accepted so far.
  size_t Accepted() const { return accepted_.load(); }
  // The most connections open at one moment.
  size_t MostOpen() const { return mostOpen_.load(); }

 private:
  void AcceptLoop();

  Handler handler_;
  int listenFd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<size_t> accepted_{0};
  std::atomic<size_t> open_{0};
  std::atomic<size_t> mostOpen_{0};
  std::mutex mutex_;
  std::vector<int> fds_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace pelliton::testing
