// The HTTP client the speed test talks through: a connection to a server, and on it requests,
// each an object that closes what it opened when it goes. The speed code holds them through
// HttpConnection and HttpRequest (platform/http_request.h).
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
  // One GET or POST request on a connection. Its end closes what it opened; a request still
  // transferring is abandoned. Used by one thread at a time.
  class Request {
   public:
    virtual ~Request() = default;

    // Adds the header lines in the first `length` bytes of `text` (up to a NUL; lines end in
    // CR LF), each replacing an earlier header of the same name. False when the request was
    // already sent, or a line is not a well-formed "Name: value" header.
    virtual bool AddHeaders(const char* text, size_t length) = 0;

    // Sets the limits of a request not yet sent (none by default). False once it was sent.
    virtual bool SetLimits(const HttpRequestLimits& limits) = 0;

    // A GET: sends the request and waits for the reply's headers (interim 1xx replies
    // skipped). Never follows a redirect. False for a POST, when it was sent before, the server
    // (or proxy) could not be reached in settings.connectTimeoutMs, no reply headers arrived
    // within settings.receiveTimeoutMs of quiet, or the request's total limit ran out first.
    virtual bool Send() = 0;

    // A POST, whose body the caller streams (chunked, with no wait for a 100 Continue):
    // connects and starts sending its head, as Send would, and returns once the server can
    // take body bytes (or has already answered). False as Send, and for a GET.
    virtual bool Begin() = 0;

    // Hands up to `size` body bytes over and sets *written to how many it took, waiting (at
    // most the idle limit) until the connection takes some. False, with *written 0, once the
    // exchange is over: it failed, reached a limit, or the server answered before the body's
    // end.
    virtual bool WriteBody(const void* data, uint32_t size, uint32_t* written) = 0;

    // Ends a POST's body where the connection stands (bytes handed over that it has not taken
    // yet are dropped) and waits for the reply's headers as Send does; true when they came (an
    // early answer included). The body is then read as a GET's.
    virtual bool End() = 0;

    // The reply's status code once its headers came (Send or End true).
    virtual bool Status(int* code) = 0;

    // Sets *count to the number of body bytes that can be read now, waiting until some are
    // there; 0 means the body has ended (or failed, stayed silent for settings.receiveTimeoutMs,
    // or reached a limit of the request). False, with *count 0, for a request that was not sent
    // successfully.
    virtual bool DataAvailable(uint32_t* count) = 0;

    // Copies up to `count` ready body bytes into `buffer` and sets *read to their number; it
    // does not wait. False, with *read 0, for a request that was not sent successfully.
    virtual bool Read(void* buffer, uint32_t count, uint32_t* read) = 0;

    // The connection's TCP state now, while the request is under way; false when it has none
    // (not yet connected, over, or a client that cannot tell).
    virtual bool TcpState(TcpSample* /*sample*/) { return false; }
  };

  // A connection to one server. Nothing is sent until a request is. Its requests, one after
  // another, reuse its TCP connection while the server keeps it open; they may outlive it.
  class Connection {
   public:
    virtual ~Connection() = default;
    // A request for `objectName` (a missing leading "/" is supplied); post: a POST.
    virtual std::unique_ptr<Request> OpenRequest(const char* objectName, bool post) = 0;
  };

  virtual ~HttpClient() = default;

  // A connection to `serverName`, "host" or "host:port" ("[v6]:port" too; port 80 when none is
  // given) whose requests carry `agent` as their User-Agent text ("" sends the header with an
  // empty value). The user's proxy configuration applies to every request of it. Null for an
  // empty or null name or a bad port. The client outlives its connections and requests.
  virtual std::unique_ptr<Connection> Connect(const char* serverName, const char* agent) = 0;
};

// libcurl's multi interface. Each request reads the user's proxy configuration from `proxy`
// when it is sent (libcurl's own environment lookup stays off) and the time limits from
// `settings`; both are kept by reference.
std::unique_ptr<HttpClient> MakeLinuxHttpClient(ProxyConfigSource& proxy, const Settings& settings);

}  // namespace pelliton
