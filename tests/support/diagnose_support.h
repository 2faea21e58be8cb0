// Test support for the troubleshooter: a private network namespace for the whole test
// program, loopback servers with scripted behaviour, a tool directory of fake ping scripts.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pelliton::testing {

// True when this test program runs in a network namespace of its own (it moves there at
// start-up when it runs as root), so that fixed ports such as 80 and 25 are ours and nothing
// can leave the machine.
bool InPrivateNetwork();

#define REQUIRE_PRIVATE_NETWORK()                                   \
  do {                                                              \
    if (!::pelliton::testing::InPrivateNetwork())                   \
      GTEST_SKIP() << "needs root for a private network namespace"; \
  } while (0)

// What a loopback server does with each connection it accepts.
struct ServerScript {
  enum class Read {
    Nothing,         // reply at once
    UntilBlankLine,  // an HTTP request: up to its empty line
    UntilClose,      // everything the client sends until it closes
  };
  enum class After {
    Close,  // orderly close
    Reset,  // abortive close: the client sees a reset
    Hold,   // keep the connection open until the server stops
  };
  Read read = Read::UntilBlankLine;
  std::string reply;  // sent in one write after reading
  After after = After::Close;
  int repeat = 1;   // how often the reply is sent: a peer that keeps sending
  int pauseMs = 0;  // between two sends of the reply: a peer that sends slowly
};

class LoopbackServer {
 public:
  // Listens on address:port (IPv4, or IPv6 such as "::1"); port 0 takes any free port. backlog 0
  // and accept=false make a listener whose queue fills at once, so later connects go unanswered.
  LoopbackServer(const std::string& address, uint16_t port, ServerScript script,
                 bool accept = true);
  // The n-th connection follows scripts[n]; later ones follow the last script.
  LoopbackServer(const std::string& address, uint16_t port, std::vector<ServerScript> scripts);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  bool listening() const { return listenFd_ >= 0; }
  uint16_t port() const { return port_; }
  // What each accepted connection sent, in order.
  std::vector<std::string> Received();
  // Waits (bounded) until count connections have been read.
  bool WaitReceived(size_t count);

 private:
  void Serve();
  void Handle(int fd);

  std::vector<ServerScript> scripts_;
  size_t handled_ = 0;
  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::mutex mutex_;
  std::vector<std::string> received_;
  std::vector<int> held_;
  std::thread thread_;
};

// A port on address where nothing listens (bound, then released).
uint16_t UnusedPort(const std::string& address);

// A temporary directory; removed with its files.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  void Write(const std::string& name, const std::string& content, bool executable = false) const;

 private:
  std::string path_;
};

// Canned outputs of the ping tool, in the platform's style.
inline constexpr const char* PING_ANSWERED =
    "Packets: Sent = 4, Received = 4, Lost = 0 (0% loss),\r\n";
inline constexpr const char* PING_SILENT =
    "Packets: Sent = 4, Received = 0, Lost = 4 (100% loss),\r\n";
inline constexpr const char* HOP_ANSWERED = "Reply from 127.0.0.9: TTL expired in transit.\r\n";
inline constexpr const char* HOP_SILENT = "Request timed out.\r\n";

// Writes a fake `ping` into dir: "-i TTL HOST" prints hop, 127.0.0.1 prints local, any other
// host prints gateway.
void WriteFakePing(const TempDir& dir, const std::string& local, const std::string& gateway,
                   const std::string& hop);

}  // namespace pelliton::testing
