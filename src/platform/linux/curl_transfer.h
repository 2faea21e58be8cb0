// One HTTP GET, or a POST whose body the caller streams, on libcurl's multi interface, read
// pull-style: the caller asks how much of the body is ready and takes it (and hands body bytes
// over), and libcurl is driven only while the caller waits.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/proxy_config.h"

namespace pelliton {

struct CurlTransferOptions {
  std::string url;                       // http://host:port/path
  std::string agent;                     // User-Agent text; "" sends the header empty
  std::vector<std::string> headers;      // "Name: value" lines
  UserProxyConfig proxy;                 // Manual uses serverText and noProxy; others go direct
  int connectTimeoutMs = 5000;           // to the server or the proxy
  int idleTimeoutMs = 10000;             // longest quiet while waiting for headers or body
  std::optional<int> totalTimeoutMs;     // the whole transfer, connect included; none: none
  std::optional<uint64_t> maxBodyBytes;  // the body ends after these; none: no cap
  std::shared_ptr<const std::atomic<bool>> cancel;  // true: the transfer ends where it is
  CURLSH* share = nullptr;  // a connection cache shared with other transfers; null: own
  bool post = false;        // a POST whose body the caller streams (Begin, Write, End)
};

class CurlTransfer {
 public:
  CurlTransfer();
  ~CurlTransfer();
  CurlTransfer(const CurlTransfer&) = delete;
  CurlTransfer& operator=(const CurlTransfer&) = delete;

  // Starts the request and waits for the final reply headers. False when it failed or
  // they did not come; the transfer is then over.
  bool Start(const CurlTransferOptions& options);

  // Starts a POST with a chunked body and waits until libcurl asks for body bytes (or the
  // reply's headers came). False when it failed first; the transfer is then over.
  bool Begin(const CurlTransferOptions& options);
  // Takes up to `count` body bytes, waiting (idle limit) for room; 0 once the transfer is
  // over or the reply has begun.
  uint32_t Write(const void* data, uint32_t count);
  // Ends the body where the connection stands (bytes libcurl has not taken are dropped) and
  // waits for the final reply headers.
  bool End();

  // Bytes of a POST's body held in memory, taken by libcurl or not; never more than the
  // high-water mark, whatever the rate.
  size_t HeldUploadBytes() const { return upload_.size(); }
  // Most body bytes a POST holds, taken by libcurl or not.
  static constexpr size_t kUploadHighWater = 256 * 1024;

  // The transfer's socket while it is under way (a POST's own connection), else -1.
  int Socket() const;

  // The final reply's status code; 0 before it.
  long StatusCode() const { return statusCode_; }

  // Bytes ready now, waiting until some are; 0 once the body has ended, failed, stalled or
  // reached a limit.
  uint32_t Available();

  // Takes up to `count` ready bytes without waiting.
  uint32_t Read(void* buffer, uint32_t count);

 private:
  enum class WaitFor { Headers, Body, BodyRoom };
  bool Setup(const CurlTransferOptions& options);
  // Drives libcurl until the awaited event, the transfer's end, or `idleMs` of quiet.
  bool Pump(WaitFor what, int idleMs);
  bool Ready(WaitFor what) const;
  void Finish();
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  static size_t OnRead(char* data, size_t size, size_t count, void* self);
  static int OnSocket(void* self, curl_socket_t fd, curlsocktype purpose);
  void ResumeSending();

  CURL* easy_ = nullptr;
  curl_socket_t socket_ = CURL_SOCKET_BAD;  // the connection opened for this POST, if one was
  CURLM* multi_ = nullptr;
  curl_slist* headerList_ = nullptr;
  std::vector<char> body_;  // received, not yet taken: bytes from bodyStart_ on
  size_t bodyStart_ = 0;
  bool paused_ = false;       // libcurl holds a chunk back until the caller takes some
  bool headersDone_ = false;  // the final (non-1xx) header block has ended
  bool finished_ = false;     // libcurl ended the transfer (or it was never started)
  bool progressed_ = false;   // a callback ran since the last look
  int idleTimeoutMs_ = 10000;
  std::optional<uint64_t> bodyCap_;
  uint64_t bodyTaken_ = 0;  // body bytes libcurl has handed over
  std::shared_ptr<const std::atomic<bool>> cancel_;
  long statusCode_ = 0;
  int headerWaitMs_ = 1;
  // A POST's body: handed over by the caller, not yet taken by libcurl.
  std::vector<char> upload_;
  size_t uploadStart_ = 0;
  bool uploadAsked_ = false;   // libcurl has asked for body bytes
  bool uploadPaused_ = false;  // libcurl waits for the caller's next bytes
  bool uploadEnded_ = false;   // the caller ended the body
};

}  // namespace pelliton
