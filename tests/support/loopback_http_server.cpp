#include "support/loopback_http_server.h"

#include <strings.h>

#include <chrono>

namespace pelliton::testing {

namespace {

// A client may be slow (a sanitizer build, a loaded machine), so the waits are generous; the
// most a request head may take is far above any test's.
constexpr int kIdleMs = 10000;
constexpr size_t kHeadCap = 1 << 20;
// After the reply, how long the client may take to read it and close.
constexpr int kDrainIdleMs = 2000;

}  // namespace

std::string ReplyHead(size_t contentLength, const std::string& status,
                      const std::string& extraHeaders) {
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(contentLength) +
         "\r\nConnection: close\r\n" + extraHeaders + "\r\n";
}

ServedReply WholeReply(const std::string& body, const std::string& status) {
  return ServedReply{{ReplyHead(body.size(), status) + body}};
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler)
    : handler_(std::move(handler)),
      server_([this](ServerConnection& connection) { Answer(connection); }) {}

std::vector<bool> LoopbackHttpServer::ClosedDuringHold(size_t holds) {
  std::unique_lock lock(mutex_);
  held_.wait_for(lock, std::chrono::seconds(10), [&] { return closedDuringHold_.size() >= holds; });
  return closedDuringHold_;
}

void LoopbackHttpServer::Answer(ServerConnection& connection) {
  std::string head;
  if (!connection.ReadUntil(&head, "\r\n\r\n", kIdleMs, kHeadCap)) return;
  head.resize(head.find("\r\n\r\n") + 4);  // a body that came with it is not recorded
  connection.Record(head);
  const ServedReply reply = handler_(head);
  for (size_t i = 0; i < reply.chunks.size(); ++i) {
    if (reply.holdAfter > 0 && i == reply.holdAfter) {
      const bool closed = connection.WaitForClose(reply.holdMs, reply.holdMs);
      {
        std::lock_guard lock(mutex_);
        closedDuringHold_.push_back(closed);
      }
      held_.notify_all();
      if (closed || connection.Stopping()) return;
    }
    if (i > 0 && reply.pauseMs > 0 && !connection.Pause(reply.pauseMs)) return;
    if (!connection.Send(reply.chunks[i], kIdleMs)) return;
  }
  // Let the client read to the end before the socket goes.
  connection.ShutdownSend();
  connection.WaitForClose(kDrainIdleMs, kIdleMs);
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
