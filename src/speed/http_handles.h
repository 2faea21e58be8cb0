// Owning holders for the three handles every exchange with the speed-test service opens. Each
// closes its handle when destroyed, so locals declared in the order of opening are closed in
// reverse order on every way out, an exception included. A holder takes whatever the opening
// call returned, null too: closing null is a failed call with no effect.
#pragma once

#include "platform/http_client.h"

namespace pelliton {

// The session handle (HttpClient::Open).
class InternetSessionHandle {
 public:
  InternetSessionHandle(HttpClient& client, HttpHandle handle) : client_(client), handle_(handle) {}
  virtual ~InternetSessionHandle() { client_.CloseHandle(handle_); }
  InternetSessionHandle(const InternetSessionHandle&) = delete;
  InternetSessionHandle& operator=(const InternetSessionHandle&) = delete;
  HttpHandle get() const { return handle_; }

 private:
  HttpClient& client_;  // the client that opened the handle
  HttpHandle handle_;   // as returned, possibly null
};

// Any one handle; only a base: no operation holds a plain InternetHandle.
class InternetHandle {
 public:
  virtual ~InternetHandle() { client_.CloseHandle(handle_); }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  HttpHandle get() const { return handle_; }

 protected:
  InternetHandle(HttpClient& client, HttpHandle handle) : client_(client), handle_(handle) {}

 private:
  HttpClient& client_;  // the client that opened the handle
  HttpHandle handle_;   // as returned, possibly null
};

// The connection handle (HttpClient::Connect); InternetHandle closes it.
class InternetConnectionHandle : public InternetHandle {
 public:
  InternetConnectionHandle(HttpClient& client, HttpHandle handle)
      : InternetHandle(client, handle) {}
};

// The request handle (HttpClient::OpenRequest).
class HttpRequestHandle {
 public:
  HttpRequestHandle(HttpClient& client, HttpHandle handle) : client_(client), handle_(handle) {}
  virtual ~HttpRequestHandle() { client_.CloseHandle(handle_); }
  HttpRequestHandle(const HttpRequestHandle&) = delete;
  HttpRequestHandle& operator=(const HttpRequestHandle&) = delete;
  HttpHandle get() const { return handle_; }

 private:
  HttpClient& client_;  // the client that opened the handle
  HttpHandle handle_;   // as returned, possibly null
};

}  // namespace pelliton
