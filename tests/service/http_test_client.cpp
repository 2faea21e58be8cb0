#include "http_test_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/linux/socket_cast.h"

namespace pelliton::speedd::testing {

std::string HttpResponse::Header(const std::string& lowerName) const {
  const auto it = headers.find(lowerName);
  return it == headers.end() ? std::string() : it->second;
}

Connection::Connection(std::uint16_t port, const char* source) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  if (source) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    if (inet_pton(AF_INET, source, &from.sin_addr) != 1 ||
        ::bind(fd_, SockaddrOf(&from), sizeof from) != 0) {
      Close();
      return;
    }
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, SockaddrOf(&address), sizeof address) != 0) Close();
}

Connection::~Connection() {
  Close();
}

Connection::Connection(Connection&& other) noexcept
    : fd_(other.fd_), pending_(std::move(other.pending_)), eof_(other.eof_) {
  other.fd_ = -1;
}

void Connection::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool Connection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool Connection::ReadMore(std::chrono::steady_clock::time_point deadline) {
  if (fd_ < 0 || eof_) return false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[65536];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      eof_ = true;
      return false;
    }
    pending_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
}

std::optional<HttpResponse> Connection::ReadResponse(std::chrono::milliseconds limit, bool headOnly,
                                                     std::size_t keepBytes) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::size_t headEnd;
  while ((headEnd = pending_.find("\r\n\r\n")) == std::string::npos)
    if (!ReadMore(deadline)) return std::nullopt;

  HttpResponse response;
  const std::string head = pending_.substr(0, headEnd);
  pending_.erase(0, headEnd + 4);
  std::size_t lineEnd = head.find("\r\n");
  response.statusLine = head.substr(0, lineEnd);
  if (response.statusLine.size() < 12) return std::nullopt;
  response.status = std::atoi(response.statusLine.c_str() + 9);
  while (lineEnd != std::string::npos) {
    const std::size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    const std::string line =
        head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    response.headers[name] = value;
  }

  auto take = [&](std::size_t n) {
    const std::size_t keep = std::min(n, keepBytes - std::min(keepBytes, response.body.size()));
    response.body.append(pending_, 0, keep);
    response.bodyLength += n;
    pending_.erase(0, n);
  };
  const std::string lengthText = response.Header("content-length");
  if (headOnly) {
    // nothing follows the head
  } else if (!lengthText.empty()) {
    std::uint64_t left = std::strtoull(lengthText.c_str(), nullptr, 10);
    while (left > 0) {
      if (pending_.empty() && !ReadMore(deadline)) return std::nullopt;
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(left, pending_.size()));
      take(n);
      left -= n;
    }
  } else {
    for (;;) {
      take(pending_.size());
      if (!ReadMore(deadline)) break;
    }
    if (!eof_) return std::nullopt;  // ran out of time before the end of the body
  }
  const std::string connection = response.Header("connection");
  response.closed = eof_ || connection == "close";
  return response;
}

bool Connection::WaitForClose(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (ReadMore(deadline)) pending_.clear();
  return eof_;
}

std::size_t Connection::ReadSome(std::size_t max, std::chrono::milliseconds limit) {
  if (!pending_.empty()) {
    const std::size_t n = std::min(max, pending_.size());
    pending_.erase(0, n);
    return n;
  }
  if (fd_ < 0 || eof_) return 0;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return 0;
  // No more than max from the kernel either: the sender sees a reader this slow.
  std::string buffer(max, '\0');
  const ssize_t n = ::recv(fd_, buffer.data(), max, 0);
  if (n <= 0) {
    eof_ = true;
    return 0;
  }
  return static_cast<std::size_t>(n);
}

std::optional<std::string> Connection::ReadToClose(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (ReadMore(deadline)) {
  }
  if (!eof_) return std::nullopt;
  return std::exchange(pending_, std::string());
}

std::optional<std::uint64_t> Connection::CountToClose(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::uint64_t count = 0;
  do {
    count += pending_.size();
    pending_.clear();
  } while (ReadMore(deadline));
  if (!eof_) return std::nullopt;
  return count;
}

std::optional<HttpResponse> Fetch(std::uint16_t port, std::string_view request,
                                  std::chrono::milliseconds limit) {
  Connection connection(port);
  if (!connection.Valid() || !connection.Send(request)) return std::nullopt;
  const bool head = request.substr(0, 5) == "HEAD ";
  return connection.ReadResponse(limit, head);
}

std::string GetRequest(std::string_view target, std::string_view extraHeaders) {
  std::string request = "GET ";
  request.append(target).append(" HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n");
  request.append(extraHeaders).append("\r\n");
  return request;
}

}  // namespace pelliton::speedd::testing
