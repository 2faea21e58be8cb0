// A small HTTP server on 127.0.0.1, bound to port 0, for the speed test's tests. It serves one
// connection at a time, records every request head as it arrived on the wire, and answers with
// the reply the test's handler gives. Used as an origin server and as a proxy alike.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pelliton::testing {

struct ServedReply {
  std::vector<std::string> chunks;  // written in order, each on its own send
  int pauseMs = 0;                  // pause before each chunk after the first
  // After the first `holdAfter` chunks, wait up to holdMs for the client to close before the
  // rest is written (0 chunks: no hold).
  size_t holdAfter = 0;
  int holdMs = 0;
};

// "HTTP/1.1 <status>" with Content-Length and Connection: close, then the body.
std::string ReplyHead(size_t contentLength, const std::string& status = "200 OK",
                      const std::string& extraHeaders = "");
ServedReply WholeReply(const std::string& body, const std::string& status = "200 OK");

class LoopbackHttpServer {
 public:
  using Handler = std::function<ServedReply(const std::string& requestHead)>;
  explicit LoopbackHttpServer(Handler handler);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  uint16_t port() const { return port_; }
  std::string HostPort() const { return "127.0.0.1:" + std::to_string(port_); }

  std::vector<std::string> Requests();  // request heads, through their blank line
  // Per held reply: whether the client closed during the hold. Waits (up to 10 s) until
  // `holds` replies have ended their hold, since the server notices a close after the client.
  std::vector<bool> ClosedDuringHold(size_t holds);

 private:
  void Serve();
  void Answer(int fd);

  Handler handler_;
  int listenFd_ = -1;
  int stopFd_ = -1;  // eventfd: the destructor's wake-up
  uint16_t port_ = 0;
  std::mutex mutex_;
  std::condition_variable held_;
  std::vector<std::string> requests_;
  std::vector<bool> closedDuringHold_;
  std::thread thread_;
};

// The request line's target of a recorded head ("GET <target> HTTP/1.1").
std::string RequestTarget(const std::string& head);
// The value of one header of a recorded head, or "<absent>".
std::string HeaderValue(const std::string& head, const std::string& name);

}  // namespace pelliton::testing
