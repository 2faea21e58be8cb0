// The Linux connector on real sockets, against loopback servers bound to free ports: connect,
// refuse and time-out, one send, receives in chunks, the idle limit, the total limit, the byte
// cap, IPv6 loopback, and two connections in flight at once. Then the scripted fake against
// the same scripts, which must end every exchange as the real sockets do.
#include "platform/linux/linux_connector.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <latch>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/socket_cast.h"
#include "support/fake_connector.h"
#include "support/loopback.h"
#include "support/loopback_server.h"
#include "support/net_namespace.h"

namespace pelliton {
namespace {

using testing::LoopbackServer;
using testing::ServerScript;
using Read = ServerScript::Read;
using After = ServerScript::After;

const std::string kRequest = "GET / HTTP/1.0\r\n\r\n";

SocketAddress Loopback(uint16_t port) {
  return SocketAddress{IpAddress::V4({127, 0, 0, 1}), port};
}

ConnectOptions Options(int connectLimitMs = 2000) {
  ConnectOptions options;
  options.connectLimitMs = connectLimitMs;
  return options;
}

class LinuxConnectorTest : public ::testing::Test {
 protected:
  // A connection to address, or null with `connectError` set.
  std::unique_ptr<Connection> ConnectTo(const SocketAddress& address,
                                        const ConnectOptions& options = Options()) {
    int error = 0;
    auto connection = connector->Open(address.ip.family, options, &error);
    EXPECT_NE(connection, nullptr) << "socket: " << error;
    if (connection == nullptr) return nullptr;
    connectError = connection->Connect(address);
    return connectError == 0 ? std::move(connection) : nullptr;
  }

  // Receives until something other than data ends it; `received` gets the data.
  ReceiveResult ReceiveAll(Connection& connection, size_t bufferSize, int idleLimitMs,
                           std::string* received, size_t* receives = nullptr) {
    std::vector<char> buffer(bufferSize);
    for (;;) {
      ReceiveResult r = connection.Receive(buffer.data(), buffer.size(), idleLimitMs);
      if (r.status != ReceiveStatus::Data) return r;
      EXPECT_GE(r.bytes, 1u);
      EXPECT_LE(r.bytes, bufferSize);
      received->append(buffer.data(), r.bytes);
      if (receives != nullptr) ++*receives;
    }
  }

  std::unique_ptr<Connector> connector = MakeLinuxConnector();
  int connectError = 0;
};

TEST_F(LinuxConnectorTest, ConnectSendAndReceiveUntilThePeerCloses) {
  REQUIRE_LOOPBACK();
  LoopbackServer server("127.0.0.1", 0, {Read::UntilBlankLine, "HTTP/1.0 200 OK\r\n\r\n"});
  ASSERT_TRUE(server.listening());
  auto connection = ConnectTo(Loopback(server.port()));
  ASSERT_NE(connection, nullptr) << connectError;

  const SendResult sent = connection->Send(kRequest.data(), kRequest.size(), 2000);
  EXPECT_TRUE(sent.ok) << sent.error;
  EXPECT_EQ(sent.bytes, kRequest.size());

  std::string reply;
  const ReceiveResult end = ReceiveAll(*connection, 1024, 2000, &reply);
  EXPECT_EQ(end.status, ReceiveStatus::PeerClosed);
  EXPECT_EQ(reply, "HTTP/1.0 200 OK\r\n\r\n");
  ASSERT_TRUE(server.WaitReceived(1));
  EXPECT_EQ(server.Received()[0], kRequest);
}

TEST_F(LinuxConnectorTest, RefusedPort) {
  REQUIRE_LOOPBACK();
  EXPECT_EQ(ConnectTo(Loopback(testing::UnusedPort("127.0.0.1"))), nullptr);
  EXPECT_EQ(connectError, ECONNREFUSED);
}

TEST_F(LinuxConnectorTest, AddressOfTheOtherFamily) {
  IpAddress v6;
  ASSERT_TRUE(ParseIpAddress("::1", &v6));
  int error = 0;
  auto connection = connector->Open(IpAddress::Family::Ipv4, Options(), &error);
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(connection->Connect(SocketAddress{v6, 80}), EAFNOSUPPORT);
}

// A listener that never accepts, its queue filled, so that further connects go unanswered.
class UnansweredListener {
 public:
  UnansweredListener() : server_("127.0.0.1", 0, ServerScript{}, /*accept=*/false) {
    for (int i = 0; i < 4; ++i) {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(server_.port());
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ::connect(fd, SockaddrOf(&a), sizeof a);
      fillers_.push_back(fd);
    }
    ::usleep(50 * 1000);
  }
  ~UnansweredListener() {
    for (int fd : fillers_) ::close(fd);
  }
  bool listening() const { return server_.listening(); }
  uint16_t port() const { return server_.port(); }

 private:
  LoopbackServer server_;
  std::vector<int> fillers_;
};

TEST_F(LinuxConnectorTest, UnansweredConnectEndsAtTheConnectLimit) {
  REQUIRE_LOOPBACK();
  UnansweredListener listener;
  ASSERT_TRUE(listener.listening());
  EXPECT_EQ(ConnectTo(Loopback(listener.port()), Options(200)), nullptr);
  EXPECT_EQ(connectError, ETIMEDOUT);
}

TEST_F(LinuxConnectorTest, TotalLimitCutsTheConnectShort) {
  REQUIRE_LOOPBACK();
  UnansweredListener listener;
  ASSERT_TRUE(listener.listening());
  ConnectOptions options = Options(60'000);
  options.totalLimitMs = 200;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ConnectTo(Loopback(listener.port()), options), nullptr);
  EXPECT_EQ(connectError, ETIMEDOUT);
  // Far below the connect limit: the total limit ended the wait, not the connect's own.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(LinuxConnectorTest, ReplyLongerThanTheBufferTakesSeveralReceives) {
  REQUIRE_LOOPBACK();
  std::string reply;
  while (reply.size() < 5000) reply += "0123456789abcdefghijklmnopqrstuvwxyz";
  LoopbackServer server("127.0.0.1", 0, {Read::UntilBlankLine, reply});
  auto connection = ConnectTo(Loopback(server.port()));
  ASSERT_NE(connection, nullptr) << connectError;
  ASSERT_TRUE(connection->Send(kRequest.data(), kRequest.size(), 2000).ok);
  std::string received;
  size_t receives = 0;
  EXPECT_EQ(ReceiveAll(*connection, 1024, 2000, &received, &receives).status,
            ReceiveStatus::PeerClosed);
  EXPECT_EQ(received, reply);
  EXPECT_GE(receives, 5u);
}

TEST_F(LinuxConnectorTest, ResetBeforeAndAfterData) {
  REQUIRE_LOOPBACK();
  struct Case {
    std::string reply;
  };
  for (const Case& c : {Case{""}, Case{"HTTP/1.0 200 OK\r\n\r\nbody"}}) {
    LoopbackServer server("127.0.0.1", 0, {Read::UntilBlankLine, c.reply, After::Reset});
    auto connection = ConnectTo(Loopback(server.port()));
    ASSERT_NE(connection, nullptr) << connectError;
    ASSERT_TRUE(connection->Send(kRequest.data(), kRequest.size(), 2000).ok);
    std::string received;
    const ReceiveResult end = ReceiveAll(*connection, 1024, 2000, &received);
    EXPECT_EQ(end.status, ReceiveStatus::Failed) << c.reply;
    EXPECT_EQ(end.error, ECONNRESET) << c.reply;
    EXPECT_EQ(received, c.reply);
  }
}

TEST_F(LinuxConnectorTest, SilentPeerEndsAtTheIdleLimit) {
  REQUIRE_LOOPBACK();
  // It answers, then holds the connection open without a word more.
  LoopbackServer server("127.0.0.1", 0,
                        {Read::UntilBlankLine, "HTTP/1.0 200 OK\r\n\r\n", After::Hold});
  auto connection = ConnectTo(Loopback(server.port()));
  ASSERT_NE(connection, nullptr) << connectError;
  ASSERT_TRUE(connection->Send(kRequest.data(), kRequest.size(), 2000).ok);
  std::string received;
  const ReceiveResult end = ReceiveAll(*connection, 1024, 200, &received);
  EXPECT_EQ(end.status, ReceiveStatus::IdleTimeout);
  EXPECT_EQ(end.error, ETIMEDOUT);
  EXPECT_EQ(received, "HTTP/1.0 200 OK\r\n\r\n");
}

TEST_F(LinuxConnectorTest, TotalLimitEndsAPeerThatKeepsSendingSlowly) {
  REQUIRE_LOOPBACK();
  // One byte every 50 ms for five seconds: no wait reaches the idle limit.
  ServerScript trickle{Read::Nothing, "x", After::Close};
  trickle.repeat = 100;
  trickle.pauseMs = 50;
  LoopbackServer server("127.0.0.1", 0, trickle);
  ConnectOptions options = Options();
  options.totalLimitMs = 400;
  auto connection = ConnectTo(Loopback(server.port()), options);
  ASSERT_NE(connection, nullptr) << connectError;

  std::string received;
  const ReceiveResult end = ReceiveAll(*connection, 1024, 2000, &received);
  EXPECT_EQ(end.status, ReceiveStatus::Deadline);
  EXPECT_EQ(end.error, ETIMEDOUT);
  EXPECT_FALSE(received.empty());
  EXPECT_LT(received.size(), 100u);

  // Once the limit has run out, nothing more is sent or waited for.
  char byte = 0;
  EXPECT_EQ(connection->Receive(&byte, 1, 2000).status, ReceiveStatus::Deadline);
  const SendResult sent = connection->Send("x", 1, 2000);
  EXPECT_FALSE(sent.ok);
  EXPECT_EQ(sent.error, ETIMEDOUT);
}

TEST_F(LinuxConnectorTest, ByteCapStopsReadingAPeerThatKeepsSending) {
  REQUIRE_LOOPBACK();
  ServerScript flood{Read::Nothing, std::string(4096, 'f'), After::Close};
  flood.repeat = 1000;
  LoopbackServer server("127.0.0.1", 0, flood);
  ConnectOptions options = Options();
  options.readCap = 10'000;
  auto connection = ConnectTo(Loopback(server.port()), options);
  ASSERT_NE(connection, nullptr) << connectError;

  std::string received;
  const ReceiveResult end = ReceiveAll(*connection, 4096, 2000, &received);
  EXPECT_EQ(end.status, ReceiveStatus::CapReached);
  EXPECT_EQ(received, std::string(10'000, 'f'));
}

TEST_F(LinuxConnectorTest, SendLimitEndsASendThatThePeerDoesNotRead) {
  REQUIRE_LOOPBACK();
  LoopbackServer server("127.0.0.1", 0, {Read::Nothing, "", After::Hold});
  auto connection = ConnectTo(Loopback(server.port()));
  ASSERT_NE(connection, nullptr) << connectError;
  const std::string big(64 << 20, 'b');
  const SendResult sent = connection->Send(big.data(), big.size(), 200);
  // Whatever the socket buffers took, and no more: a short count is not retried.
  EXPECT_TRUE(sent.ok) << sent.error;
  EXPECT_GT(sent.bytes, 0u);
  EXPECT_LT(sent.bytes, big.size());
}

TEST_F(LinuxConnectorTest, PeerThatClosedAtOnceTakesOneSendThenGivesAnErrorNotASignal) {
  REQUIRE_LOOPBACK();
  LoopbackServer server("127.0.0.1", 0, {Read::Nothing, "", After::Close});
  auto connection = ConnectTo(Loopback(server.port()));
  ASSERT_NE(connection, nullptr) << connectError;
  ASSERT_TRUE(server.WaitReceived(1));  // it has closed
  const SendResult first = connection->Send("Hello", 5, 2000);
  EXPECT_TRUE(first.ok) << first.error;
  EXPECT_EQ(first.bytes, 5u);
  // The peer's reset comes back; later sends fail instead of raising SIGPIPE.
  SendResult later;
  for (int i = 0; i < 100 && (later = connection->Send("Hello", 5, 2000)).ok; ++i) ::usleep(10'000);
  EXPECT_FALSE(later.ok);
  EXPECT_TRUE(later.error == EPIPE || later.error == ECONNRESET) << later.error;
}

TEST_F(LinuxConnectorTest, Ipv6Loopback) {
  LoopbackServer server("::1", 0, {Read::UntilBlankLine, "HTTP/1.0 200 OK\r\n\r\n"});
  if (!server.listening()) GTEST_SKIP() << "no IPv6 loopback address here";
  IpAddress v6;
  ASSERT_TRUE(ParseIpAddress("::1", &v6));
  auto connection = ConnectTo(SocketAddress{v6, server.port()});
  ASSERT_NE(connection, nullptr) << connectError;
  ASSERT_TRUE(connection->Send(kRequest.data(), kRequest.size(), 2000).ok);
  std::string reply;
  EXPECT_EQ(ReceiveAll(*connection, 1024, 2000, &reply).status, ReceiveStatus::PeerClosed);
  EXPECT_EQ(reply, "HTTP/1.0 200 OK\r\n\r\n");
  ASSERT_TRUE(server.WaitReceived(1));
  EXPECT_EQ(server.Received()[0], kRequest);
}

TEST_F(LinuxConnectorTest, TwoConnectionsInFlightAtOnce) {
  REQUIRE_LOOPBACK();
  // Each peer answers and holds its connection open, so both stay open to the end.
  LoopbackServer one("127.0.0.1", 0, {Read::UntilBlankLine, "one", After::Hold});
  LoopbackServer two("127.0.0.1", 0, {Read::UntilBlankLine, "two", After::Hold});
  std::latch bothConnected(2);
  std::string replies[2];
  ReceiveStatus ends[2] = {ReceiveStatus::Failed, ReceiveStatus::Failed};
  int errors[2] = {0, 0};
  auto run = [&](int i, uint16_t port) {
    auto connection = connector->Open(IpAddress::Family::Ipv4, Options(), &errors[i]);
    if (connection != nullptr) errors[i] = connection->Connect(Loopback(port));
    bothConnected.count_down();
    bothConnected.wait();
    if (errors[i] != 0) return;
    if (!connection->Send(kRequest.data(), kRequest.size(), 2000).ok) return;
    ends[i] = ReceiveAll(*connection, 1024, 300, &replies[i]).status;
  };
  std::thread first(run, 0, one.port());
  std::thread second(run, 1, two.port());
  first.join();
  second.join();
  EXPECT_EQ(errors[0], 0);
  EXPECT_EQ(errors[1], 0);
  EXPECT_EQ(replies[0], "one");
  EXPECT_EQ(replies[1], "two");
  EXPECT_EQ(ends[0], ReceiveStatus::IdleTimeout);
  EXPECT_EQ(ends[1], ReceiveStatus::IdleTimeout);
}

// How an exchange went: the request sent, then receives until something other than data.
struct Exchange {
  int connectError = 0;
  std::string received;
  ReceiveStatus end = ReceiveStatus::Failed;
  int error = 0;
  bool operator==(const Exchange&) const = default;
};

void PrintTo(const Exchange& e, std::ostream* os) {
  *os << "{connect " << e.connectError << ", \"" << e.received << "\", end "
      << static_cast<int>(e.end) << ", error " << e.error << "}";
}

Exchange RunExchange(Connector& connector, const SocketAddress& to, const ConnectOptions& options) {
  Exchange e;
  int error = 0;
  auto connection = connector.Open(to.ip.family, options, &error);
  if (connection == nullptr) return e;
  e.connectError = connection->Connect(to);
  if (e.connectError != 0) return e;
  if (!connection->Send(kRequest.data(), kRequest.size(), 2000).ok) return e;
  char buffer[1024];
  for (;;) {
    ReceiveResult r = connection->Receive(buffer, sizeof buffer, 200);
    if (r.status != ReceiveStatus::Data) {
      e.end = r.status;
      e.error = r.error;
      return e;
    }
    e.received.append(buffer, r.bytes);
  }
}

// The routing table answers, per family: a link's own subnet, an "unreachable" route, no route
// at all, and then a default route that covers the rest.
TEST(LinuxConnectorRoutes, HasRouteFollowsTheRoutingTable) {
  if (!testing::CanMakeNamespaces()) GTEST_SKIP() << "needs root and the ip tool";
  testing::NetNamespace ns("pltn-rt");
  ASSERT_TRUE(ns.ok());
  ASSERT_TRUE(ns.Ip({"link", "add", "v0", "type", "veth", "peer", "name", "v1"}));
  ASSERT_TRUE(ns.Ip({"link", "set", "v0", "up"}) && ns.Ip({"link", "set", "v1", "up"}) &&
              ns.Ip({"link", "set", "lo", "up"}));
  ASSERT_TRUE(ns.Ip({"addr", "add", "10.213.30.2/24", "dev", "v0"}));
  const bool ipv6 = ns.Ip({"addr", "add", "fd00:213:30::2/64", "dev", "v0", "nodad"});
  ASSERT_TRUE(ns.Ip({"route", "add", "unreachable", "10.213.40.0/24"}));
  struct Case {
    const char* address;
    bool routed;
    bool withDefault;  // once default routes are in
  };
  const Case cases[] = {
      {"127.0.0.1", true, true},     {"10.213.30.9", true, true},
      {"10.213.40.1", false, false},  // the unreachable route is the more specific one
      {"192.0.2.1", false, true},    {"fd00:213:30::9", true, true},
      {"2001:db8::1", false, true},
  };
  auto connector = MakeLinuxConnector();
  auto check = [&](bool withDefault) {
    ns.RunInside([&] {
      for (const Case& c : cases) {
        IpAddress ip;
        ASSERT_TRUE(ParseIpAddress(c.address, &ip));
        if (ip.family == IpAddress::Family::Ipv6 && !ipv6) continue;
        EXPECT_EQ(connector->HasRoute(ip), withDefault ? c.withDefault : c.routed)
            << c.address << (withDefault ? " with default routes" : "");
      }
    });
  };
  check(false);
  ASSERT_TRUE(ns.Ip({"route", "add", "default", "via", "10.213.30.1"}));
  if (ipv6) {
    ASSERT_TRUE(ns.Ip({"-6", "route", "add", "default", "via", "fd00:213:30::1"}));
  }
  check(true);
}

TEST(FakeConnector, EndsEveryExchangeAsTheRealSocketsDo) {
  REQUIRE_LOOPBACK();
  struct Case {
    const char* name;
    ServerScript script;
    std::optional<size_t> readCap;
  };
  const Case cases[] = {
      {"answers and closes", {Read::UntilBlankLine, "HTTP/1.0 200 OK\r\n\r\n"}, {}},
      {"resets at once", {Read::UntilBlankLine, "", After::Reset}, {}},
      {"answers and resets", {Read::UntilBlankLine, "body", After::Reset}, {}},
      {"answers and holds", {Read::UntilBlankLine, "x", After::Hold}, {}},
      {"stays silent", {Read::UntilBlankLine, "", After::Hold}, {}},
      // A greeting server holds the line: one that closed at once would race the request, which
      // turns the close into a reset only when it arrives before the close.
      {"greets first", {Read::Nothing, "220 hi\r\n", After::Hold}, {}},
      {"waits for the close", {Read::UntilClose, "never", After::Close}, {}},
      {"capped", {Read::UntilBlankLine, "HTTP/1.0 200 OK\r\n\r\n"}, 5},
  };
  auto linuxConnector = MakeLinuxConnector();
  for (const Case& c : cases) {
    ConnectOptions options = Options();
    options.readCap = c.readCap;
    LoopbackServer server("127.0.0.1", 0, c.script);
    ASSERT_TRUE(server.listening());
    const Exchange real = RunExchange(*linuxConnector, Loopback(server.port()), options);

    testing::FakeConnector fake;
    fake.Script("127.0.0.1", 80, std::vector<ServerScript>{c.script});
    EXPECT_EQ(RunExchange(fake, Loopback(80), options), real) << c.name;
    EXPECT_EQ(fake.OpenConnections(), 0);
  }
  // Where nothing listens, both refuse.
  testing::FakeConnector fake;
  EXPECT_EQ(RunExchange(fake, Loopback(80), Options()),
            RunExchange(*linuxConnector, Loopback(testing::UnusedPort("127.0.0.1")), Options()));
}

}  // namespace
}  // namespace pelliton
