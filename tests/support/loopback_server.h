// A TCP server on a loopback address for tests. It accepts on its own thread and serves the
// connections one after another, each through the test's handler: a scripted raw peer
// (ServerScript) or the HTTP layer of loopback_http_server.h. Every wait on a client is bounded
// and the destructor ends any wait at once, so a test that goes wrong cannot hang on it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/server_script.h"

namespace pelliton::testing {

class LoopbackServer;

// One accepted connection as the handler sees it. Each wait ends early when the server stops.
class ServerConnection {
 public:
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;

  // Which connection this is: 0 for the first the server accepted.
  size_t index() const { return index_; }

  // Appends what arrives to *got until it holds `until` (empty: until the client closes), the
  // client closes, nothing arrives for idleMs, *got holds cap bytes, or the server stops.
  // True when `until` was found.
  bool ReadUntil(std::string* got, const std::string& until, int idleMs, size_t cap);
  // The whole text, unless the client is gone, takes nothing for idleMs, or the server stops.
  bool Send(const std::string& text, int idleMs);
  // Waits ms unless the server stops first; false when it stops.
  bool Pause(int ms);
  // Drops what the client sends until it closes its end (true), nothing arrives for idleMs,
  // limitMs have passed in all, or the server stops.
  bool WaitForClose(int idleMs, int limitMs);
  // The end of our sending, so the client reads to the end of the stream.
  void ShutdownSend();
  bool Stopping() const;

  // Adds text to what the server has received (LoopbackServer::Received).
  void Record(std::string text);

  // How the connection ends once the handler returns: an orderly close by default, an abortive
  // one that the client sees as a reset, or held open until the server stops.
  enum class End { Close, Reset, Hold };
  void EndWith(End end) { end_ = end; }

 private:
  friend class LoopbackServer;
  ServerConnection(LoopbackServer& server, int fd, size_t index)
      : server_(server), fd_(fd), index_(index) {}

  LoopbackServer& server_;
  int fd_;
  size_t index_;
  End end_ = End::Close;
};

struct ServerOptions {
  std::string address = "127.0.0.1";  // IPv4, or IPv6 such as "::1"
  uint16_t port = 0;                  // 0: any free port
  // false: a listener with a backlog of 0 that never accepts, whose queue fills at once, so
  // that later connects go unanswered.
  bool accept = true;
};

class LoopbackServer {
 public:
  // Runs on the server's thread, once per accepted connection, which stays open until it
  // returns (and then ends as the connection's end() says).
  using Handler = std::function<void(ServerConnection&)>;

  LoopbackServer(Handler handler, ServerOptions options = {});
  // A scripted raw peer on address:port; accept as in ServerOptions.
  LoopbackServer(const std::string& address, uint16_t port, ServerScript script,
                 bool accept = true);
  // The n-th connection follows scripts[n]; later ones follow the last script.
  LoopbackServer(const std::string& address, uint16_t port, std::vector<ServerScript> scripts);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // False when the address could not be bound (no loopback here, or no IPv6).
  bool listening() const { return listenFd_ >= 0; }
  uint16_t port() const { return port_; }
  // "127.0.0.1:port", or "[::1]:port" for an IPv6 address.
  std::string HostPort() const;

  // What the handlers recorded, in order: for a scripted peer, what each connection sent.
  std::vector<std::string> Received();
  // Waits up to limitMs until count texts have been recorded.
  bool WaitReceived(size_t count, int limitMs = 3000);

 private:
  friend class ServerConnection;
  void Serve();
  int stopFd() const { return stopPipe_[0]; }

  Handler handler_;
  std::string address_;
  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::mutex mutex_;
  std::condition_variable recorded_;
  std::vector<std::string> received_;
  std::vector<int> held_;  // only the serving thread adds, the destructor closes after it ends
  std::thread thread_;
};

// A port on address where nothing listens (bound, then released).
uint16_t UnusedPort(const std::string& address);

}  // namespace pelliton::testing
