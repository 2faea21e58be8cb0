// The HTTP client on libcurl. A connection holds the server's name and a connection cache; each
// request copies what it needs from its connection, so either may go first.
#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/http_client.h"
#include "platform/http_request_text.h"
#include "platform/linux/curl_transfer.h"
#include "platform/linux/tcp_state.h"
#include "platform/proxy_config.h"
#include "platform/settings.h"

namespace pelliton {

namespace {

// The connection cache of one connection, which its requests share: one after another
// they reuse a TCP connection that the server keeps open.
class SharedConnections {
 public:
  SharedConnections() : share_(curl_share_init()) {
    if (share_ == nullptr) return;
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &SharedConnections::Lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &SharedConnections::Unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  }
  ~SharedConnections() {
    if (share_ != nullptr) curl_share_cleanup(share_);
  }
  SharedConnections(const SharedConnections&) = delete;
  SharedConnections& operator=(const SharedConnections&) = delete;
  CURLSH* get() const { return share_; }

 private:
  // One lock for each kind of shared data, as libcurl may hold one while it takes another.
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<SharedConnections*>(self)->mutexes_[Index(data)].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<SharedConnections*>(self)->mutexes_[Index(data)].unlock();
  }
  static size_t Index(curl_lock_data data) {
    return std::min<size_t>(static_cast<size_t>(data), CURL_LOCK_DATA_LAST);
  }
  CURLSH* share_;
  std::array<std::mutex, CURL_LOCK_DATA_LAST + 1> mutexes_;
};

// What a request reads when it is sent: the user's proxy and the time limits, as they are then.
struct ClientSources {
  ProxyConfigSource& proxy;
  const Settings& settings;
};

class LinuxRequest final : public HttpClient::Request {
 public:
  LinuxRequest(const ClientSources& sources, std::string agent, std::string url,
               std::shared_ptr<SharedConnections> connections, bool post)
      : sources_(sources),
        agent_(std::move(agent)),
        url_(std::move(url)),
        post_(post),
        connections_(std::move(connections)) {}

  bool AddHeaders(const char* text, size_t length) override {
    if (text == nullptr || state_ != State::Open) return false;
    std::vector<std::string> lines;
    if (!ParseHeaderLines(text, length, &lines)) return false;
    MergeHeaderLines(lines, &headers_);
    return true;
  }

  bool SetLimits(const HttpRequestLimits& limits) override {
    if (state_ != State::Open) return false;
    limits_ = limits;
    return true;
  }

  bool Send() override {
    if (state_ != State::Open || post_) return false;
    const bool sent = transfer_.Start(Options());
    state_ = sent ? State::Sent : State::Failed;
    return sent;
  }

  bool Begin() override {
    if (state_ != State::Open || !post_) return false;
    const bool begun = transfer_.Begin(Options());
    state_ = begun ? State::Begun : State::Failed;
    return begun;
  }

  bool WriteBody(const void* data, uint32_t size, uint32_t* written) override {
    if (written != nullptr) *written = 0;
    if (written == nullptr || (data == nullptr && size > 0)) return false;
    if (state_ != State::Begun) return false;
    *written = transfer_.Write(data, size);
    return *written > 0 || size == 0;
  }

  bool End() override {
    if (state_ != State::Begun) return false;
    const bool ended = transfer_.End();
    state_ = ended ? State::Sent : State::Failed;
    return ended;
  }

  bool TcpState(TcpSample* sample) override {
    const int fd = transfer_.Socket();
    return sample != nullptr && fd >= 0 && ReadTcpSample(fd, sample);
  }

  bool Status(int* code) override {
    if (code != nullptr) *code = 0;
    if (code == nullptr || state_ != State::Sent) return false;
    *code = static_cast<int>(transfer_.StatusCode());
    return true;
  }

  bool DataAvailable(uint32_t* count) override {
    if (count != nullptr) *count = 0;
    if (count == nullptr || state_ != State::Sent) return false;
    *count = transfer_.Available();
    return true;
  }

  bool Read(void* buffer, uint32_t count, uint32_t* read) override {
    if (read != nullptr) *read = 0;
    if (read == nullptr || (buffer == nullptr && count > 0)) return false;
    if (state_ != State::Sent) return false;
    *read = transfer_.Read(buffer, count);
    return true;
  }

 private:
  enum class State { Open, Begun, Sent, Failed };

  CurlTransferOptions Options() const {
    CurlTransferOptions options;
    options.url = url_;
    options.agent = agent_;
    options.headers = headers_;
    options.proxy = sources_.proxy.Read();
    options.connectTimeoutMs = sources_.settings.connectTimeoutMs;
    options.idleTimeoutMs = sources_.settings.receiveTimeoutMs;
    options.totalTimeoutMs = limits_.totalLimitMs;
    options.maxBodyBytes = limits_.bodyCap;
    options.cancel = limits_.cancel;
    options.share = connections_ ? connections_->get() : nullptr;
    options.post = post_;
    return options;
  }

  const ClientSources& sources_;
  const std::string agent_;
  const std::string url_;
  const bool post_;
  std::vector<std::string> headers_;
  HttpRequestLimits limits_;
  State state_ = State::Open;
  // Before the transfer: its easy handle must be cleaned up before the cache it used.
  std::shared_ptr<SharedConnections> connections_;
  CurlTransfer transfer_;
};

class LinuxConnection final : public HttpClient::Connection {
 public:
  LinuxConnection(const ClientSources& sources, std::string agent, ServerName server)
      : sources_(sources), agent_(std::move(agent)), server_(std::move(server)) {}

  std::unique_ptr<HttpClient::Request> OpenRequest(const char* objectName, bool post) override {
    return std::make_unique<LinuxRequest>(
        sources_, agent_, BuildRequestUrl(server_, objectName != nullptr ? objectName : ""),
        connections_, post);
  }

 private:
  const ClientSources& sources_;
  const std::string agent_;
  const ServerName server_;
  const std::shared_ptr<SharedConnections> connections_ = std::make_shared<SharedConnections>();
};

class LinuxHttpClient final : public HttpClient {
 public:
  LinuxHttpClient(ProxyConfigSource& proxy, const Settings& settings) : sources_{proxy, settings} {}

  std::unique_ptr<Connection> Connect(const char* serverName, const char* agent) override {
    ServerName server;
    if (serverName == nullptr || !ParseServerName(serverName, &server)) return nullptr;
    return std::make_unique<LinuxConnection>(sources_, agent != nullptr ? agent : "",
                                             std::move(server));
  }

 private:
  const ClientSources sources_;  // outlives every connection and request, as the client does
};

}  // namespace

std::unique_ptr<HttpClient> MakeLinuxHttpClient(ProxyConfigSource& proxy,
                                                const Settings& settings) {
  return std::make_unique<LinuxHttpClient>(proxy, settings);
}

}  // namespace pelliton
