// One connection of the HTTP client and the requests made on it, each an object that closes
// what it opened when it goes (requests before their connection, as the client wants). An
// opening that failed leaves an object on which every call fails without effect.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/http_client.h"

namespace pelliton {

// A session with `agent` as its User-Agent text and its connection to serverName ("host",
// "host:port"), as HttpClient::Open and Connect make them.
class HttpConnection {
 public:
  HttpConnection(HttpClient& client, const char* serverName, const char* agent = "");
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

 private:
  friend class HttpRequest;
  HttpClient& client_;
  HttpHandle session_;
  HttpHandle connection_;
};

// A GET or POST request of objectName on a connection that outlives it. The calls are those of
// HttpClient on the request's handle.
class HttpRequest {
 public:
  enum class Method { kGet, kPost };
  HttpRequest(HttpConnection& connection, const char* objectName, Method method = Method::kGet);
  ~HttpRequest();
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  bool AddHeaders(const char* text, size_t length) {
    return client_.AddRequestHeaders(request_, text, length);
  }
  bool SetLimits(const HttpRequestLimits& limits) {
    return client_.SetRequestLimits(request_, limits);
  }
  bool Send() { return client_.SendRequest(request_); }
  bool Begin() { return client_.BeginRequest(request_); }
  bool WriteBody(const void* data, uint32_t size, uint32_t* written) {
    return client_.WriteRequestBody(request_, data, size, written);
  }
  bool End() { return client_.EndRequest(request_); }
  bool Status(int* code) { return client_.QueryStatusCode(request_, code); }
  bool DataAvailable(uint32_t* count) { return client_.QueryDataAvailable(request_, count); }
  bool Read(void* buffer, uint32_t count, uint32_t* read) {
    return client_.ReadFile(request_, buffer, count, read);
  }
  bool TcpState(TcpSample* sample) { return client_.QueryTcpSample(request_, sample); }

 private:
  HttpClient& client_;
  HttpHandle request_;
};

}  // namespace pelliton
