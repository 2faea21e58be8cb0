#include "support/fake_connector.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace pelliton::testing {

FakePeer::FakePeer(const ServerScript& script)
    : read(script.read), after(script.after), repeat(script.repeat), pauseMs(script.pauseMs) {
  if (!script.reply.empty()) chunks.push_back(script.reply);
}

FakePeer FakePeer::Refused() {
  FakePeer peer;
  peer.connect = Connect::Refuse;
  return peer;
}

FakePeer FakePeer::Unanswered() {
  FakePeer peer;
  peer.connect = Connect::Unanswered;
  return peer;
}

namespace {

SocketAddress EndpointOf(const std::string& ip, uint16_t port) {
  SocketAddress address;
  if (!ParseIpAddress(ip, &address.ip)) std::abort();  // a test's typo
  address.port = port;
  return address;
}

}  // namespace

// Time is not real here: a silent wait costs its idle limit on the connection's own clock,
// which only the total limit reads.
class FakeConnection final : public Connection {
 public:
  FakeConnection(FakeConnector& owner, IpAddress::Family family, const ConnectOptions& options)
      : owner_(owner), family_(family), options_(options) {}
  ~FakeConnection() override { owner_.Closed(); }

  int Connect(const SocketAddress& to) override {
    if (to.ip.family != family_) return EAFNOSUPPORT;
    if (peer_) return EISCONN;
    if (owner_.onConnect) owner_.onConnect(to);
    FakePeer peer;
    size_t connection = 0;
    if (!owner_.HasRoute(to.ip)) return ENETUNREACH;
    if (!owner_.NextPeer(to, &peer, &connection)) return ECONNREFUSED;
    switch (peer.connect) {
      case FakePeer::Connect::Refuse:
        return ECONNREFUSED;
      case FakePeer::Connect::Unanswered:
        Spend(options_.connectLimitMs);
        return ETIMEDOUT;
      case FakePeer::Connect::Accept:
        break;
    }
    peer_ = std::move(peer);
    to_ = to;
    connection_ = connection;
    return 0;
  }

  SendResult Send(const void* data, size_t length, int) override {
    SendResult result;
    if (!peer_) {
      result.error = ENOTCONN;
    } else if (DeadlinePassed()) {
      result.error = ETIMEDOUT;
    } else if (peer_->sendError != 0) {
      result.error = peer_->sendError;
    } else {
      const std::string bytes(static_cast<const char*>(data), length);
      sent_ += bytes;
      owner_.RecordSent(to_, connection_, bytes);
      result.ok = true;
      result.bytes = length;
    }
    return result;
  }

  ReceiveResult Receive(void* buffer, size_t length, int idleLimitMs) override {
    ReceiveResult result;
    if (!peer_) return Error(ENOTCONN);
    if (options_.readCap && read_ >= *options_.readCap) {
      result.status = ReceiveStatus::CapReached;
      return result;
    }
    if (DeadlinePassed()) return Silence(0);
    if (length == 0) return Error(EINVAL);
    if (!ReplyReadable()) return Silence(idleLimitMs);
    const size_t arrivals = peer_->chunks.size() * static_cast<size_t>(std::max(peer_->repeat, 0));
    while (arrival_ < arrivals && offset_ == Arrival(arrival_).size()) {
      ++arrival_;
      offset_ = 0;
    }
    if (arrival_ < arrivals) {
      const std::string& text = Arrival(arrival_);
      if (arrival_ > 0 && offset_ == 0 && peer_->pauseMs > 0) {
        // The next arrival is still on its way.
        if (peer_->pauseMs >= std::max(idleLimitMs, 0) ||
            (options_.totalLimitMs && elapsedMs_ + peer_->pauseMs >= *options_.totalLimitMs)) {
          return Silence(idleLimitMs);
        }
        Spend(peer_->pauseMs);
      }
      size_t n = std::min(length, text.size() - offset_);
      if (options_.readCap) n = std::min(n, *options_.readCap - read_);
      std::memcpy(buffer, text.data() + offset_, n);
      offset_ += n;
      read_ += n;
      result.status = ReceiveStatus::Data;
      result.bytes = n;
      return result;
    }
    if (peer_->waitError != 0) {
      result.status = ReceiveStatus::WaitFailed;
      result.error = peer_->waitError;
      return result;
    }
    switch (peer_->after) {
      case ServerScript::After::Close:
        // As TCP does: a peer that closes with bytes it never read resets the connection.
        if (PeerLeftBytesUnread()) return Error(ECONNRESET);
        result.status = ReceiveStatus::PeerClosed;
        return result;
      case ServerScript::After::Reset:
        return Error(ECONNRESET);
      case ServerScript::After::Hold:
        break;
    }
    return Silence(idleLimitMs);
  }

 private:
  static ReceiveResult Error(int error) {
    ReceiveResult result;
    result.status = ReceiveStatus::Failed;
    result.error = error;
    return result;
  }

  const std::string& Arrival(size_t index) const {
    return peer_->chunks[index % peer_->chunks.size()];
  }

  bool ReplyReadable() const {
    switch (peer_->read) {
      case ServerScript::Read::Nothing:
        return true;
      case ServerScript::Read::UntilBlankLine:
        return sent_.find("\r\n\r\n") != std::string::npos;
      case ServerScript::Read::UntilClose:
        return false;
    }
    return false;
  }

  // Bytes sent past what the peer reads before it replies.
  bool PeerLeftBytesUnread() const {
    if (peer_->read == ServerScript::Read::Nothing) return !sent_.empty();
    const size_t end = sent_.find("\r\n\r\n");
    return end != std::string::npos && sent_.size() > end + 4;
  }

  bool DeadlinePassed() const {
    return options_.totalLimitMs && elapsedMs_ >= *options_.totalLimitMs;
  }

  void Spend(int ms) {
    elapsedMs_ += ms > 0 ? ms : 0;
    if (options_.totalLimitMs) elapsedMs_ = std::min<int64_t>(elapsedMs_, *options_.totalLimitMs);
  }

  // A wait that nothing ends: the idle limit runs out, or the total limit first.
  ReceiveResult Silence(int idleLimitMs) {
    ReceiveResult result;
    result.error = ETIMEDOUT;
    const bool byDeadline =
        options_.totalLimitMs && elapsedMs_ + std::max(idleLimitMs, 0) >= *options_.totalLimitMs;
    Spend(idleLimitMs);
    result.status = byDeadline ? ReceiveStatus::Deadline : ReceiveStatus::IdleTimeout;
    return result;
  }

  FakeConnector& owner_;
  IpAddress::Family family_;
  ConnectOptions options_;
  std::optional<FakePeer> peer_;  // set once connected
  SocketAddress to_;
  size_t connection_ = 0;  // index of this connection's record at its endpoint
  std::string sent_;
  size_t arrival_ = 0;  // the arrival being read: chunk arrival_ % chunks, pass arrival_ / chunks
  size_t offset_ = 0;   // bytes of it already read
  size_t read_ = 0;
  int64_t elapsedMs_ = 0;
};

std::unique_ptr<Connection> FakeConnector::Open(IpAddress::Family family,
                                                const ConnectOptions& options, int* error) {
  std::lock_guard lock(mutex_);
  if (openError_ != 0) {
    *error = openError_;
    return nullptr;
  }
  ++open_;
  openedWith_.push_back(options);
  return std::make_unique<FakeConnection>(*this, family, options);
}

bool FakeConnector::HasRoute(const IpAddress& to) {
  std::lock_guard lock(mutex_);
  return std::find(unroutable_.begin(), unroutable_.end(), to) == unroutable_.end();
}

void FakeConnector::Unroutable(const std::string& ip) {
  std::lock_guard lock(mutex_);
  unroutable_.push_back(EndpointOf(ip, 0).ip);
}

void FakeConnector::Script(const std::string& ip, uint16_t port, std::vector<FakePeer> peers) {
  std::lock_guard lock(mutex_);
  endpoints_[FormatSocketAddress(EndpointOf(ip, port))].peers = std::move(peers);
}

void FakeConnector::Script(const std::string& ip, uint16_t port,
                           const std::vector<ServerScript>& scripts) {
  Script(ip, port, std::vector<FakePeer>(scripts.begin(), scripts.end()));
}

std::vector<std::string> FakeConnector::Sent(const std::string& ip, uint16_t port) {
  std::lock_guard lock(mutex_);
  auto it = endpoints_.find(FormatSocketAddress(EndpointOf(ip, port)));
  return it == endpoints_.end() ? std::vector<std::string>{} : it->second.sent;
}

std::vector<std::string> FakeConnector::Attempts() {
  std::lock_guard lock(mutex_);
  return attempts_;
}

int FakeConnector::OpenConnections() {
  std::lock_guard lock(mutex_);
  return open_;
}

void FakeConnector::FailOpen(int error) {
  std::lock_guard lock(mutex_);
  openError_ = error;
}

std::vector<ConnectOptions> FakeConnector::OpenedWith() {
  std::lock_guard lock(mutex_);
  return openedWith_;
}

bool FakeConnector::NextPeer(const SocketAddress& address, FakePeer* peer, size_t* connection) {
  std::lock_guard lock(mutex_);
  const std::string key = FormatSocketAddress(address);
  attempts_.push_back(key);
  auto it = endpoints_.find(key);
  if (it == endpoints_.end() || it->second.peers.empty()) return false;
  Endpoint& endpoint = it->second;
  *peer = endpoint.peers[std::min(endpoint.connects, endpoint.peers.size() - 1)];
  ++endpoint.connects;
  if (peer->connect == FakePeer::Connect::Accept) {
    endpoint.sent.emplace_back();
    *connection = endpoint.sent.size() - 1;
  }
  return true;
}

void FakeConnector::RecordSent(const SocketAddress& address, size_t connection,
                               const std::string& bytes) {
  std::lock_guard lock(mutex_);
  endpoints_[FormatSocketAddress(address)].sent[connection] += bytes;
}

void FakeConnector::Closed() {
  std::lock_guard lock(mutex_);
  --open_;
}

}  // namespace pelliton::testing
