// The HTTP client on libcurl. Handles are objects of this file, known by a registry, so a null,
// stale or foreign handle is refused instead of followed. A connection and a request copy what
// they need from their parent, so closing out of order never leaves a dangling reference.
#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/http_client.h"
#include "platform/http_request_text.h"
#include "platform/linux/curl_transfer.h"
#include "platform/linux/tcp_state.h"
#include "platform/proxy_config.h"
#include "platform/settings.h"

namespace pelliton {

struct HttpObject {
  enum class Kind { Session, Connection, Request };
  explicit HttpObject(Kind k) : kind(k) {}
  virtual ~HttpObject() = default;
  const Kind kind;
};

namespace {

struct SessionObject final : HttpObject {
  SessionObject() : HttpObject(Kind::Session) {}
  std::string agent;
};

// The connection cache of one connection handle, which its requests share: one after another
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

struct ConnectionObject final : HttpObject {
  ConnectionObject() : HttpObject(Kind::Connection) {}
  std::string agent;
  ServerName server;
  std::shared_ptr<SharedConnections> connections = std::make_shared<SharedConnections>();
};

struct RequestObject final : HttpObject {
  enum class State { Open, Begun, Sent, Failed };
  RequestObject() : HttpObject(Kind::Request) {}
  std::string agent;
  std::string url;
  std::vector<std::string> headers;
  HttpRequestLimits limits;
  bool post = false;
  State state = State::Open;
  // Before the transfer: its easy handle must be cleaned up before the cache it used.
  std::shared_ptr<SharedConnections> connections;
  CurlTransfer transfer;
};

class LinuxHttpClient final : public HttpClient {
 public:
  LinuxHttpClient(ProxyConfigSource& proxy, const Settings& settings)
      : proxy_(proxy), settings_(settings) {}

  HttpHandle Open(const char* agent) override {
    auto session = std::make_unique<SessionObject>();
    session->agent = agent != nullptr ? agent : "";
    return Adopt(std::move(session));
  }

  HttpHandle Connect(HttpHandle sessionHandle, const char* serverName) override {
    auto* session = Find<SessionObject>(sessionHandle, HttpObject::Kind::Session);
    if (session == nullptr || serverName == nullptr) return nullptr;
    auto connection = std::make_unique<ConnectionObject>();
    if (!ParseServerName(serverName, &connection->server)) return nullptr;
    connection->agent = session->agent;
    return Adopt(std::move(connection));
  }

  HttpHandle OpenRequest(HttpHandle connectionHandle, const char* objectName) override {
    auto* connection = Find<ConnectionObject>(connectionHandle, HttpObject::Kind::Connection);
    if (connection == nullptr) return nullptr;
    auto request = std::make_unique<RequestObject>();
    request->agent = connection->agent;
    request->url = BuildRequestUrl(connection->server, objectName != nullptr ? objectName : "");
    request->connections = connection->connections;
    return Adopt(std::move(request));
  }

  HttpHandle OpenPostRequest(HttpHandle connectionHandle, const char* objectName) override {
    HttpHandle handle = OpenRequest(connectionHandle, objectName);
    if (auto* request = Find<RequestObject>(handle, HttpObject::Kind::Request))
      request->post = true;
    return handle;
  }

  bool AddRequestHeaders(HttpHandle handle, const char* text, size_t length) override {
    auto* request = Find<RequestObject>(handle, HttpObject::Kind::Request);
    if (request == nullptr || text == nullptr || request->state != RequestObject::State::Open) {
      return false;
    }
    std::vector<std::string> lines;
    if (!ParseHeaderLines(text, length, &lines)) return false;
    MergeHeaderLines(lines, &request->headers);
    return true;
  }

  bool SetRequestLimits(HttpHandle handle, const HttpRequestLimits& limits) override {
    auto* request = Find<RequestObject>(handle, HttpObject::Kind::Request);
    if (request == nullptr || request->state != RequestObject::State::Open) return false;
    request->limits = limits;
    return true;
  }

  bool SendRequest(HttpHandle handle) override {
    auto* request = Find<RequestObject>(handle, HttpObject::Kind::Request);
    if (request == nullptr || request->state != RequestObject::State::Open || request->post) {
      return false;
    }
    bool sent = request->transfer.Start(Options(*request));
    request->state = sent ? RequestObject::State::Sent : RequestObject::State::Failed;
    return sent;
  }

  bool BeginRequest(HttpHandle handle) override {
    auto* request = Find<RequestObject>(handle, HttpObject::Kind::Request);
    if (request == nullptr || request->state != RequestObject::State::Open || !request->post) {
      return false;
    }
    bool begun = request->transfer.Begin(Options(*request));
    request->state = begun ? RequestObject::State::Begun : RequestObject::State::Failed;
    return begun;
  }

  bool WriteRequestBody(HttpHandle handle, const void* data, uint32_t size,
                        uint32_t* written) override {
    if (written != nullptr) *written = 0;
    auto* request = Find<RequestObject>(handle, HttpObject::Kind::Request);
    if (request == nullptr || written == nullptr || (data == nullptr && size > 0)) return false;
    if (request->state != RequestObject::State::Begun) return false;
    *written = request->transfer.Write(data, size);
    return *written > 0 || size == 0;
  }

  bool EndRequest(HttpHandle handle) override {
    auto* request = Find<RequestObject>(handle, HttpObject::Kind::Request);
    if (request == nullptr || request->state != RequestObject::State::Begun) return false;
    bool ended = request->transfer.End();
    request->state = ended ? RequestObject::State::Sent : RequestObject::State::Failed;
    return ended;
  }

  bool QueryTcpSample(HttpHandle handle, TcpSample* sample) override {
    auto* request = Find<RequestObject>(handle, HttpObject::Kind::Request);
    if (request == nullptr || sample == nullptr) return false;
    const int fd = request->transfer.Socket();
    return fd >= 0 && ReadTcpSample(fd, sample);
  }

  bool QueryStatusCode(HttpHandle handle, int* code) override {
    if (code != nullptr) *code = 0;
    auto* request = Find<RequestObject>(handle, HttpObject::Kind::Request);
    if (request == nullptr || code == nullptr || request->state != RequestObject::State::Sent) {
      return false;
    }
    *code = static_cast<int>(request->transfer.StatusCode());
    return true;
  }

 private:
  CurlTransferOptions Options(const RequestObject& request) {
    CurlTransferOptions options;
    options.url = request.url;
    options.agent = request.agent;
    options.headers = request.headers;
    options.proxy = proxy_.Read();
    options.connectTimeoutMs = settings_.connectTimeoutMs;
    options.idleTimeoutMs = settings_.receiveTimeoutMs;
    options.totalTimeoutMs = request.limits.totalLimitMs;
    options.maxBodyBytes = request.limits.bodyCap;
    options.cancel = request.limits.cancel;
    options.share = request.connections ? request.connections->get() : nullptr;
    options.post = request.post;
    return options;
  }

 public:
  bool QueryDataAvailable(HttpHandle handle, uint32_t* count) override {
    if (count != nullptr) *count = 0;
    auto* request = Find<RequestObject>(handle, HttpObject::Kind::Request);
    if (request == nullptr || count == nullptr) return false;
    if (request->state != RequestObject::State::Sent) return false;
    *count = request->transfer.Available();
    return true;
  }

  bool ReadFile(HttpHandle handle, void* buffer, uint32_t count, uint32_t* read) override {
    if (read != nullptr) *read = 0;
    auto* request = Find<RequestObject>(handle, HttpObject::Kind::Request);
    if (request == nullptr || read == nullptr || (buffer == nullptr && count > 0)) return false;
    if (request->state != RequestObject::State::Sent) return false;
    *read = request->transfer.Read(buffer, count);
    return true;
  }

  bool CloseHandle(HttpHandle handle) override {
    std::unique_ptr<HttpObject> closing;
    {
      std::lock_guard lock(mutex_);
      auto it = open_.find(handle);
      if (it == open_.end()) return false;
      closing = std::move(it->second);
      open_.erase(it);
    }
    return true;  // the object, and a transfer it still runs, end here, outside the lock
  }

 private:
  HttpHandle Adopt(std::unique_ptr<HttpObject> object) {
    HttpHandle handle = object.get();
    std::lock_guard lock(mutex_);
    open_.emplace(handle, std::move(object));
    return handle;
  }

  template <typename T>
  T* Find(HttpHandle handle, HttpObject::Kind kind) {
    std::lock_guard lock(mutex_);
    auto it = open_.find(handle);
    if (it == open_.end() || it->second->kind != kind) return nullptr;
    return static_cast<T*>(it->second.get());
  }

  ProxyConfigSource& proxy_;
  const Settings& settings_;
  std::mutex mutex_;  // guards the registry only; each handle is used by one thread
  std::unordered_map<HttpHandle, std::unique_ptr<HttpObject>> open_;
};

}  // namespace

std::unique_ptr<HttpClient> MakeLinuxHttpClient(ProxyConfigSource& proxy,
                                                const Settings& settings) {
  return std::make_unique<LinuxHttpClient>(proxy, settings);
}

}  // namespace pelliton
