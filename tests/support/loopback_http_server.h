// HTTP over the loopback test server, for the HTTP client's and the speed test's tests: one
// connection at a time on 127.0.0.1 and a free port, every request head recorded as it arrived
// on the wire, and the reply the test's handler gives. Used as an origin server and as a proxy
// alike.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "support/loopback_server.h"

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
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  // False without a loopback to listen on (the test then skips: REQUIRE_LOOPBACK).
  bool listening() const { return server_.listening(); }
  uint16_t port() const { return server_.port(); }
  std::string HostPort() const { return server_.HostPort(); }

  // Request heads, through their blank line.
  std::vector<std::string> Requests() { return server_.Received(); }
  // Per held reply: whether the client closed during the hold. Waits (up to 10 s) until
  // `holds` replies have ended their hold, since the server notices a close after the client.
  std::vector<bool> ClosedDuringHold(size_t holds);

 private:
  void Answer(ServerConnection& connection);

  Handler handler_;
  std::mutex mutex_;
  std::condition_variable held_;
  std::vector<bool> closedDuringHold_;
  LoopbackServer server_;  // last: its thread uses the members above and ends first
};

// The request line's target of a recorded head ("GET <target> HTTP/1.1").
std::string RequestTarget(const std::string& head);
// The value of one header of a recorded head, or "<absent>".
std::string HeaderValue(const std::string& head, const std::string& name);

}  // namespace pelliton::testing
