// A connector whose peers are scripted per address and port, like a mock socket: each
// connection to an endpoint follows the next script, what every connection sent is recorded,
// and a peer that stays silent ends the wait at once with an idle time-out instead of making
// the test sleep. Safe to use from several threads at once.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/connector.h"
#include "support/server_script.h"

namespace pelliton::testing {

// The far end of one connection.
struct FakePeer {
  enum class Connect {
    Accept,
    Refuse,      // ECONNREFUSED
    Unanswered,  // the connect runs out of time: ETIMEDOUT
  };
  Connect connect = Connect::Accept;
  // When the reply becomes readable: at once, once the request's empty line has been sent, or
  // (UntilClose) never while the client holds the connection.
  ServerScript::Read read = ServerScript::Read::UntilBlankLine;
  // The reply, one arrival each; a chunk longer than the reader's buffer takes several reads.
  std::vector<std::string> chunks;
  // Once every chunk is read: the peer closes, resets (ECONNRESET) or stays silent. A close
  // with sent bytes that the peer never read is a reset, as in TCP.
  ServerScript::After after = ServerScript::After::Close;
  int waitError = 0;  // non-zero: once every chunk is read, waiting for more fails with it
  int sendError = 0;  // non-zero: every send fails with it
  // The chunks play this many times over: a peer that keeps sending.
  int repeat = 1;
  // Each arrival after the first comes this long after the one before, on the connection's
  // clock: a peer that sends slowly. A wait the idle limit or the total limit ends first ends
  // as a time-out of that limit.
  int pauseMs = 0;

  FakePeer() = default;
  // A loopback server's script: its reply arrives in one chunk.
  FakePeer(const ServerScript& script);  // NOLINT(google-explicit-constructor)
  static FakePeer Refused();
  static FakePeer Unanswered();
};

class FakeConnector final : public Connector {
 public:
  std::unique_ptr<Connection> Open(IpAddress::Family family, const ConnectOptions& options,
                                   int* error) override;
  bool HasRoute(const IpAddress& to) override;
  // This machine has no route to ip: HasRoute says so, and a connect there fails with
  // ENETUNREACH at once.
  void Unroutable(const std::string& ip);
  // Runs at the start of every connect, on the connecting thread (a test can hold it there);
  // set before the connections are made.
  std::function<void(const SocketAddress&)> onConnect;

  // The n-th connect to ip:port follows peers[n], later ones the last. An endpoint without
  // peers refuses, as a port where nothing listens.
  void Script(const std::string& ip, uint16_t port, std::vector<FakePeer> peers);
  void Script(const std::string& ip, uint16_t port, const std::vector<ServerScript>& scripts);
  // What each accepted connection to ip:port sent, in the order they were made.
  std::vector<std::string> Sent(const std::string& ip, uint16_t port);
  // Every endpoint a connect went to, in order, as "127.0.0.2:80".
  std::vector<std::string> Attempts();
  // Connections opened and not yet destroyed.
  int OpenConnections();
  // Non-zero: Open fails with this error, as when no socket can be made.
  void FailOpen(int error);
  // The options of every Open that made a connection, in order.
  std::vector<ConnectOptions> OpenedWith();

 private:
  friend class FakeConnection;
  struct Endpoint {
    std::vector<FakePeer> peers;
    size_t connects = 0;            // connects so far, each taking the next peer
    std::vector<std::string> sent;  // per accepted connection
  };
  // Picks the peer of the next connect to address; false when the endpoint has none.
  bool NextPeer(const SocketAddress& address, FakePeer* peer, size_t* connection);
  void RecordSent(const SocketAddress& address, size_t connection, const std::string& bytes);
  void Closed();

  std::mutex mutex_;
  std::map<std::string, Endpoint> endpoints_;  // by FormatSocketAddress
  std::vector<IpAddress> unroutable_;
  std::vector<std::string> attempts_;
  std::vector<ConnectOptions> openedWith_;
  int open_ = 0;
  int openError_ = 0;
};

}  // namespace pelliton::testing
