// The HTTP client the speed test talks through: the same steps as the platform client it stands
// in for (open, connect, open a GET request, add a header, send, ask how much of the body is
// ready, read, close), on opaque handles that the caller closes in reverse order of opening.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/tcp_sample.h"

namespace pelliton {

struct Settings;
class ProxyConfigSource;

// One open session, connection or request. Null is a valid value: it stands for an opening that
// failed, and every call on it fails without effect.
struct HttpObject;
using HttpHandle = HttpObject*;

// What one request may take beyond the settings' connect and idle limits. Either limit ends
// the body where it is: what arrived before it stays readable, and nothing more is read.
struct HttpRequestLimits {
  std::optional<int> totalLimitMs;  // from the send on: connect, headers and body
  std::optional<uint64_t> bodyCap;  // most body bytes the request reads
  // Another thread sets it to end the request at once, as a limit would (looked at least
  // every 25 ms, a wait for the headers included).
  std::shared_ptr<const std::atomic<bool>> cancel;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;

  // A session whose requests carry `agent` as their User-Agent text ("" sends the header with
  // an empty value). The user's proxy configuration applies to every request of it.
  virtual HttpHandle Open(const char* agent) = 0;

  // A connection to `serverName`, "host" or "host:port" ("[v6]:port" too); port 80 when none is
  // given. Nothing is sent yet. Null for an empty name, a bad port or a null session.
  virtual HttpHandle Connect(HttpHandle session, const char* serverName) = 0;

  // A GET request for `objectName` on the connection; a missing leading "/" is supplied.
  // Null for a null connection. Requests of one connection, one after another, reuse its
  // TCP connection while the server keeps it open.
  virtual HttpHandle OpenRequest(HttpHandle connection, const char* objectName) = 0;

  // A POST request whose body the caller streams: BeginRequest sends the head, each
  // WriteRequestBody hands bytes over, EndRequest ends the body. The body goes chunked, with
  // no wait for a 100 Continue. Null for a null connection.
  virtual HttpHandle OpenPostRequest(HttpHandle connection, const char* objectName) = 0;

  // Adds the header lines in the first `length` bytes of `text` (up to a NUL; lines end in
  // CR LF), each replacing an earlier header of the same name. False when the request is null
  // or already sent, or a line is not a well-formed "Name: value" header.
  virtual bool AddRequestHeaders(HttpHandle request, const char* text, size_t length) = 0;

  // Sets the limits of a request not yet sent (none by default). False when the request is
  // null or already sent.
  virtual bool SetRequestLimits(HttpHandle request, const HttpRequestLimits& limits) = 0;

  // Sends the request and waits for the reply's headers (interim 1xx replies skipped). Never
  // follows a redirect. False when the request is null or was sent before, the server (or
  // proxy) could not be reached in settings.connectTimeoutMs, no reply headers arrived
  // within settings.receiveTimeoutMs of quiet, or the request's total limit ran out first.
  virtual bool SendRequest(HttpHandle request) = 0;

  // For a POST request: connects and starts sending its head, as SendRequest would, and
  // returns once the server can take body bytes (or has already answered). False as
  // SendRequest.
  virtual bool BeginRequest(HttpHandle request) = 0;

  // Hands up to `size` body bytes over and sets *written to how many it took, waiting (at
  // most the idle limit) until the connection takes some. False, with *written 0, once the
  // exchange is over: it failed, reached a limit, or the server answered before the body's end.
  virtual bool WriteRequestBody(HttpHandle request, const void* data, uint32_t size,
                                uint32_t* written) = 0;

  // Ends a POST request's body where the connection stands (bytes handed over that it has not
  // taken yet are dropped) and waits for the reply's headers as SendRequest does; true when
  // they came (an early answer included). The body is then read as a GET's.
  virtual bool EndRequest(HttpHandle request) = 0;

  // The reply's status code once its headers came (SendRequest or EndRequest true).
  virtual bool QueryStatusCode(HttpHandle request, int* code) = 0;

  // Sets *count to the number of body bytes that can be read now, waiting until some are there;
  // 0 means the body has ended (or failed, stayed silent for settings.receiveTimeoutMs, or
  // reached a limit of the request).
  // False, with *count 0, for a request that is null or was not sent successfully.
  virtual bool QueryDataAvailable(HttpHandle request, uint32_t* count) = 0;

  // Copies up to `count` ready body bytes into `buffer` and sets *read to their number; it does
  // not wait. False, with *read 0, for a request that is null or was not sent successfully.
  virtual bool ReadFile(HttpHandle request, void* buffer, uint32_t count, uint32_t* read) = 0;

  // The request's connection's TCP state now, while it is open; false when it has none (not
  // yet connected, over, or a client that cannot tell).
  virtual bool QueryTcpSample(HttpHandle /*request*/, TcpSample* /*sample*/) { return false; }

  // Closes one handle of any kind. A request still transferring is abandoned. False for null or
  // for a handle that is not open (closing twice has no effect).
  virtual bool CloseHandle(HttpHandle handle) = 0;
};

// libcurl's multi interface. Each request reads the user's proxy configuration from `proxy`
// when it is sent (libcurl's own environment lookup stays off) and the time limits from
// `settings`; both are kept by reference.
std::unique_ptr<HttpClient> MakeLinuxHttpClient(ProxyConfigSource& proxy, const Settings& settings);

}  // namespace pelliton
