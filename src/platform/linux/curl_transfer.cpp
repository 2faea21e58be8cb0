#include "platform/linux/curl_transfer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>

namespace pelliton {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Above this many unread bytes libcurl is paused, so a slow reader never makes the buffer grow
// without bound; it resumes once the reader has taken half.
constexpr size_t kHighWater = 1 << 20;
// Most body bytes a POST's socket keeps unsent.
constexpr int kUploadNotSentLowat = 128 * 1024;
// libcurl's receive buffer: larger reads mean fewer wake-ups on fast links.
constexpr long kReceiveBufferBytes = 256 * 1024;
// The longest single wait in libcurl's poll, so the idle limit is checked regularly; a
// transfer that another thread may cancel looks at its flag more often.
constexpr int kPollSliceMs = 1000;
constexpr int kCancelSliceMs = 25;

void InitCurlOnce() {
  // Function-local static: libcurl's global set-up runs once, before the first transfer.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)initialised;
}

std::string Trimmed(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

// libcurl drops a header given as "Name:" with nothing after it; "Name;" sends it empty.
std::string CurlHeaderLine(const std::string& line) {
  size_t colon = line.find(':');
  if (colon != std::string::npos && Trimmed(line.substr(colon + 1)).empty()) {
    return line.substr(0, colon) + ";";
  }
  return line;
}

}  // namespace

CurlTransfer::CurlTransfer() = default;

CurlTransfer::~CurlTransfer() {
  if (multi_ != nullptr && easy_ != nullptr) curl_multi_remove_handle(multi_, easy_);
  if (easy_ != nullptr) curl_easy_cleanup(easy_);
  if (multi_ != nullptr) curl_multi_cleanup(multi_);
  curl_slist_free_all(headerList_);
}

bool CurlTransfer::Start(const CurlTransferOptions& options) {
  if (!Setup(options)) return false;
  if (!Pump(WaitFor::Headers, headerWaitMs_)) {
    Finish();
    return false;
  }
  return true;
}

bool CurlTransfer::Begin(const CurlTransferOptions& options) {
  if (!Setup(options)) return false;
  if (!Pump(WaitFor::BodyRoom, headerWaitMs_)) {
    Finish();
    return false;
  }
  return true;
}

uint32_t CurlTransfer::Write(const void* data, uint32_t count) {
  if (finished_ || headersDone_ || uploadEnded_ || easy_ == nullptr) return 0;
  if (upload_.size() - uploadStart_ >= kUploadHighWater) {
    ResumeSending();
    if (!Pump(WaitFor::BodyRoom, idleTimeoutMs_) || headersDone_) return 0;
  }
  // The part libcurl has taken is dropped before the buffer would pass the high-water mark:
  // on a fast link libcurl seldom takes all of it, and waiting for that let the buffer grow by
  // every byte sent.
  if (uploadStart_ > 0 && upload_.size() + count > kUploadHighWater) {
    upload_.erase(upload_.begin(), upload_.begin() + static_cast<std::ptrdiff_t>(uploadStart_));
    uploadStart_ = 0;
  }
  const size_t room = kUploadHighWater - upload_.size();
  const size_t n = std::min<size_t>(count, room);
  const char* bytes = static_cast<const char*>(data);
  upload_.insert(upload_.end(), bytes, bytes + n);
  ResumeSending();
  // Let libcurl send what it can without waiting, so the caller's loop keeps the socket busy.
  int running = 0;
  curl_multi_perform(multi_, &running);
  return static_cast<uint32_t>(n);
}

bool CurlTransfer::End() {
  if (easy_ == nullptr) return false;
  uploadEnded_ = true;
  // The body ends where the connection stands: what libcurl has not taken yet is dropped, so
  // a body that runs for a planned time ends then, not once a slow link has carried the rest.
  upload_.clear();
  uploadStart_ = 0;
  ResumeSending();
  if (!Pump(WaitFor::Headers, headerWaitMs_)) {
    Finish();
    return false;
  }
  return true;
}

void CurlTransfer::ResumeSending() {
  if (!uploadPaused_ || finished_ || easy_ == nullptr) return;
  uploadPaused_ = false;  // before the call: libcurl may ask again and pause again
  curl_easy_pause(easy_, paused_ ? CURLPAUSE_RECV : CURLPAUSE_CONT);
}

bool CurlTransfer::Setup(const CurlTransferOptions& options) {
  InitCurlOnce();
  finished_ = true;
  idleTimeoutMs_ = std::max(1, options.idleTimeoutMs);
  easy_ = curl_easy_init();
  multi_ = curl_multi_init();
  if (easy_ == nullptr || multi_ == nullptr) return false;

  curl_easy_setopt(easy_, CURLOPT_URL, options.url.c_str());
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy_, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::max(1, options.connectTimeoutMs)));
  // libcurl ends the transfer at this limit, however the peer sends; the body taken so far
  // stays readable.
  if (options.totalTimeoutMs) {
    curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(std::max(1, *options.totalTimeoutMs)));
  }
  // The cap is held in the body callback, not with CURLOPT_MAXFILESIZE: that one refuses a
  // longer announced body outright, where the start of it is wanted.
  bodyCap_ = options.maxBodyBytes;
  bodyTaken_ = 0;
  cancel_ = options.cancel;

  std::vector<std::string> lines;
  lines.push_back(CurlHeaderLine("User-Agent: " + options.agent));
  for (const auto& h : options.headers) lines.push_back(CurlHeaderLine(h));
  if (options.post) {
    curl_easy_setopt(easy_, CURLOPT_POST, 1L);
    curl_easy_setopt(easy_, CURLOPT_SOCKOPTFUNCTION, &CurlTransfer::OnSocket);
    curl_easy_setopt(easy_, CURLOPT_SOCKOPTDATA, this);
    curl_easy_setopt(easy_, CURLOPT_READFUNCTION, &CurlTransfer::OnRead);
    curl_easy_setopt(easy_, CURLOPT_READDATA, this);
    lines.push_back("Transfer-Encoding: chunked");
    // A bare "Expect:" removes the header: the body starts at once, with no wait for 100.
    lines.push_back("Expect:");
  }
  if (options.share != nullptr) curl_easy_setopt(easy_, CURLOPT_SHARE, options.share);
  for (const auto& line : lines) {
    curl_slist* grown = curl_slist_append(headerList_, line.c_str());
    if (grown == nullptr) return false;
    headerList_ = grown;
  }
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_);

  // Only the user's configuration decides: "" switches libcurl's own environment lookup off.
  std::string proxyText = Trimmed(options.proxy.serverText);
  if (options.proxy.kind == UserProxyConfig::Kind::Manual && !proxyText.empty()) {
    curl_easy_setopt(easy_, CURLOPT_PROXY, proxyText.c_str());
    curl_easy_setopt(easy_, CURLOPT_PROXYPORT, 80L);  // a proxy named without a port
    curl_easy_setopt(easy_, CURLOPT_NOPROXY, options.proxy.noProxy.c_str());
    // Credentials the desktop keeps beside the server; a URL's own user information is
    // libcurl's to read from the proxy text.
    if (!options.proxy.user.empty()) {
      curl_easy_setopt(easy_, CURLOPT_PROXYUSERNAME, options.proxy.user.c_str());
      curl_easy_setopt(easy_, CURLOPT_PROXYPASSWORD, options.proxy.password.c_str());
    }
  } else {
    curl_easy_setopt(easy_, CURLOPT_PROXY, "");
  }

  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlTransfer::OnHeader);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlTransfer::OnBody);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);

  if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) return false;
  finished_ = false;
  // Before the headers, the quiet allowed covers the connect as well.
  headerWaitMs_ = std::max(1, options.connectTimeoutMs) + idleTimeoutMs_;
  return true;
}

int CurlTransfer::Socket() const {
  if (easy_ == nullptr || finished_) return -1;
  // libcurl names a transfer's socket only once it is done; the one it opened for this
  // transfer is known from its creation.
  if (socket_ != CURL_SOCKET_BAD) return static_cast<int>(socket_);
  curl_socket_t fd = CURL_SOCKET_BAD;
  if (curl_easy_getinfo(easy_, CURLINFO_ACTIVESOCKET, &fd) != CURLE_OK) return -1;
  return fd == CURL_SOCKET_BAD ? -1 : static_cast<int>(fd);
}

uint32_t CurlTransfer::Available() {
  if (body_.size() == bodyStart_ && !finished_) {
    if (paused_) {
      paused_ = false;
      curl_easy_pause(easy_, CURLPAUSE_CONT);
    }
    Pump(WaitFor::Body, idleTimeoutMs_);
  }
  size_t ready = body_.size() - bodyStart_;
  return static_cast<uint32_t>(std::min<size_t>(ready, std::numeric_limits<uint32_t>::max()));
}

uint32_t CurlTransfer::Read(void* buffer, uint32_t count) {
  size_t n = std::min<size_t>(count, body_.size() - bodyStart_);
  if (n > 0) std::memcpy(buffer, body_.data() + bodyStart_, n);
  bodyStart_ += n;
  if (bodyStart_ == body_.size()) {
    body_.clear();  // keeps its capacity for the next chunks
    bodyStart_ = 0;
  } else if (bodyStart_ >= kHighWater) {
    body_.erase(body_.begin(), body_.begin() + static_cast<std::ptrdiff_t>(bodyStart_));
    bodyStart_ = 0;
  }
  if (paused_ && !finished_ && body_.size() - bodyStart_ < kHighWater / 2) {
    paused_ = false;  // before the call: it may hand over data and pause again
    curl_easy_pause(easy_, CURLPAUSE_CONT);
  }
  return static_cast<uint32_t>(n);
}

bool CurlTransfer::Ready(WaitFor what) const {
  switch (what) {
    case WaitFor::Headers:
      return headersDone_;
    case WaitFor::Body:
      return body_.size() > bodyStart_;
    case WaitFor::BodyRoom:
      // An answer before the body's end also ends the wait: the caller stops writing.
      return headersDone_ || (uploadAsked_ && upload_.size() - uploadStart_ < kUploadHighWater);
  }
  return false;
}

bool CurlTransfer::Pump(WaitFor what, int idleMs) {
  auto deadline = SteadyClock::now() + std::chrono::milliseconds(idleMs);
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi_, &running) != CURLM_OK) {
      Finish();
      return Ready(what);
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg == CURLMSG_DONE) finished_ = true;
    }
    // Test before polling: a poll now would sleep until the next bytes arrive.
    if (Ready(what)) return true;
    if (finished_) return false;
    if (cancel_ && cancel_->load()) {
      Finish();
      return false;
    }
    auto now = SteadyClock::now();
    if (progressed_) {
      progressed_ = false;
      deadline = now + std::chrono::milliseconds(idleMs);
    }
    if (now >= deadline) {
      Finish();
      return false;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    int waitMs =
        static_cast<int>(std::clamp<long long>(left, 1, cancel_ ? kCancelSliceMs : kPollSliceMs));
    if (curl_multi_poll(multi_, nullptr, 0, waitMs, nullptr) != CURLM_OK) {
      Finish();
      return Ready(what);
    }
  }
}

void CurlTransfer::Finish() {
  if (!finished_ && multi_ != nullptr && easy_ != nullptr) {
    curl_multi_remove_handle(multi_, easy_);
    curl_easy_cleanup(easy_);
    easy_ = nullptr;
  }
  finished_ = true;
  paused_ = false;
}

size_t CurlTransfer::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto* transfer = static_cast<CurlTransfer*>(self);
  size_t n = size * count;
  transfer->progressed_ = true;
  if (n > 0 && n <= 2 && (data[0] == '\r' || data[0] == '\n')) {
    long code = 0;
    curl_easy_getinfo(transfer->easy_, CURLINFO_RESPONSE_CODE, &code);
    if (code < 100 || code >= 200) {  // 1xx: another block follows
      transfer->headersDone_ = true;
      transfer->statusCode_ = code;
    }
  }
  return n;
}

size_t CurlTransfer::OnBody(char* data, size_t size, size_t count, void* self) {
  auto* transfer = static_cast<CurlTransfer*>(self);
  size_t n = size * count;
  if (transfer->body_.size() - transfer->bodyStart_ >= kHighWater) {
    transfer->paused_ = true;  // libcurl keeps this chunk and offers it again on resume
    return CURL_WRITEFUNC_PAUSE;
  }
  size_t kept = n;
  if (transfer->bodyCap_) {
    kept = static_cast<size_t>(std::min<uint64_t>(n, *transfer->bodyCap_ - transfer->bodyTaken_));
  }
  transfer->body_.insert(transfer->body_.end(), data, data + kept);
  transfer->bodyTaken_ += kept;
  transfer->progressed_ = true;
  return kept;  // fewer than offered: libcurl ends the transfer, the cap is reached
}

int CurlTransfer::OnSocket(void* self, curl_socket_t fd, curlsocktype purpose) {
  if (purpose == CURLSOCKTYPE_IPCXN) {
    static_cast<CurlTransfer*>(self)->socket_ = fd;
    // Little unsent data in the kernel: the body's end is not held up by seconds of queue.
    const int lowat = kUploadNotSentLowat;
    setsockopt(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &lowat, sizeof lowat);
  }
  return CURL_SOCKOPT_OK;
}

size_t CurlTransfer::OnRead(char* data, size_t size, size_t count, void* self) {
  auto* transfer = static_cast<CurlTransfer*>(self);
  transfer->uploadAsked_ = true;
  transfer->progressed_ = true;
  const size_t ready = transfer->upload_.size() - transfer->uploadStart_;
  if (ready == 0) {
    if (transfer->uploadEnded_) return 0;  // the body's end: libcurl sends the last chunk
    transfer->uploadPaused_ = true;
    return CURL_READFUNC_PAUSE;
  }
  const size_t n = std::min(ready, size * count);
  std::memcpy(data, transfer->upload_.data() + transfer->uploadStart_, n);
  transfer->uploadStart_ += n;
  return n;
}

}  // namespace pelliton
