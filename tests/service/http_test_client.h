// A plain-socket HTTP client for the service tests: it sends exactly the bytes a test gives
// (malformed, slow or oversized requests included) and reads responses with a time limit.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pelliton::speedd::testing {

struct HttpResponse {
  std::string statusLine;                      // "HTTP/1.1 200 OK"
  int status = 0;                              // 200
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;                            // the first keepBytes bytes of the body
  std::uint64_t bodyLength = 0;                // every body byte received
  bool closed = false;                         // the server closed after this response

  std::string Header(const std::string& lowerName) const;
};

class Connection {
 public:
  // Connects to 127.0.0.1:port, from source (an address of the loopback's 127/8) when given;
  // Valid() tells whether it worked.
  explicit Connection(std::uint16_t port, const char* source = nullptr);
  ~Connection();
  Connection(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool Valid() const { return fd_ >= 0; }
  bool Send(std::string_view bytes);

  // One response. A HEAD answer has no body (headOnly). The body is read by its
  // Content-Length, else to the connection's end. nullopt on a time-out or a broken reply.
  std::optional<HttpResponse> ReadResponse(std::chrono::milliseconds limit, bool headOnly = false,
                                           std::size_t keepBytes = 1 << 20);

  // True when the server closes (or resets) the connection within limit; bytes that arrive
  // meanwhile are dropped.
  bool WaitForClose(std::chrono::milliseconds limit);

  // Up to max bytes as they come (consumed, not kept), waiting at most limit; 0 at the end
  // of the stream or when nothing came.
  std::size_t ReadSome(std::size_t max, std::chrono::milliseconds limit);

  // Every byte still to come (and not yet consumed) until the server closes, or nullopt when
  // it does not close within limit.
  std::optional<std::string> ReadToClose(std::chrono::milliseconds limit);

  // How many bytes are still to come until the server closes (counted, not kept: a download
  // at loopback speed brings a gigabyte a second), or nullopt when it does not close within
  // limit.
  std::optional<std::uint64_t> CountToClose(std::chrono::milliseconds limit);

  void Close();

 private:
  // Reads more bytes into pending_ until the deadline; false at the end of the stream,
  // an error or the deadline (eof_ tells which).
  bool ReadMore(std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;          // the socket
  std::string pending_;  // received and not yet consumed
  bool eof_ = false;     // the server closed its side
};

// One request on a fresh connection, for the common case.
std::optional<HttpResponse> Fetch(std::uint16_t port, std::string_view request,
                                  std::chrono::milliseconds limit = std::chrono::seconds(10));

// "GET target HTTP/1.1" with Host and Connection: close, plus extra header lines (each ending
// in CR LF).
std::string GetRequest(std::string_view target, std::string_view extraHeaders = "");

}  // namespace pelliton::speedd::testing
