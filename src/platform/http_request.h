// A connection of the HTTP client and the requests made on it, as values the speed code keeps on
// its stack: each closes what it opened when it goes. An opening that failed (no such server
// name, a bad port) leaves an object on which every call fails without effect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/http_client.h"

namespace pelliton {

// A connection to serverName ("host", "host:port") whose requests carry `agent` as their
// User-Agent text.
class HttpConnection {
 public:
  HttpConnection(HttpClient& client, const char* serverName, const char* agent = "")
      : connection_(client.Connect(serverName, agent)) {}

 private:
  friend class HttpRequest;
  std::unique_ptr<HttpClient::Connection> connection_;
};

// A GET or POST request of objectName on a connection. The calls are HttpClient::Request's.
class HttpRequest {
 public:
  enum class Method { kGet, kPost };
  HttpRequest(HttpConnection& connection, const char* objectName, Method method = Method::kGet);

  bool AddHeaders(const char* text, size_t length) {
    return request_ && request_->AddHeaders(text, length);
  }
  bool SetLimits(const HttpRequestLimits& limits) {
    return request_ && request_->SetLimits(limits);
  }
  bool Send() { return request_ && request_->Send(); }
  bool Begin() { return request_ && request_->Begin(); }
  bool WriteBody(const void* data, uint32_t size, uint32_t* written);
  bool End() { return request_ && request_->End(); }
  bool Status(int* code);
  bool DataAvailable(uint32_t* count);
  bool Read(void* buffer, uint32_t count, uint32_t* read);
  // The body from here to its end, or until it holds more than cap bytes (it may then hold up
  // to one read of 64 KiB more): a short reply kept whole, an endless one bounded.
  std::string ReadBody(size_t cap);
  bool TcpState(TcpSample* sample) { return request_ && request_->TcpState(sample); }

 private:
  std::unique_ptr<HttpClient::Request> request_;  // null: the opening failed
};

}  // namespace pelliton
