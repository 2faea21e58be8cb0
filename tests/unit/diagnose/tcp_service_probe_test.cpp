// The TCP service probe against scripted peers: what it sends, its verbose lines and its
// failure lines, and several ports probed at once. Connects and sends over real sockets are the
// Linux connector's tests.
#include "diagnose/tcp_service_probe.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "diagnose/probe_connection.h"
#include "support/engine_fixture.h"
#include "support/fake_connector.h"

namespace pelliton {
namespace {

using testing::EngineTest;
using testing::FakePeer;
using testing::ServerScript;

constexpr uint16_t kPort = 2525;

class TcpServiceProbe : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    fake.resolver.names["mail.test"] = {{127, 0, 0, 1}};
  }
  void Peer(FakePeer peer) { fake.connector.Script("127.0.0.1", kPort, {std::move(peer)}); }
  int32_t Probe(const char* host, uint16_t port = kPort) {
    ::testing::internal::CaptureStderr();
    int32_t r = engine.Diagnosis().ProbeTcpService(host, port);
    errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(fake.connector.OpenConnections(), 0) << "the socket is closed on every path";
    return r;
  }
  std::string errors;
};

TEST_F(TcpServiceProbe, RefusedPortFails) {
  engine.Context().SetVerbose(true);
  EXPECT_EQ(Probe("mail.test"), 0);
  EXPECT_EQ(errors, "\nconnect() 111\n");
  EXPECT_EQ(Pieces(), std::vector<std::string>{"Connecting to mail.test:2525...\r\n"});
}

TEST_F(TcpServiceProbe, AcceptAndCloseAtOncePasses) {
  Peer(ServerScript{ServerScript::Read::Nothing, "", ServerScript::After::Close});
  EXPECT_EQ(Probe("mail.test"), 1);
  EXPECT_EQ(errors, "");
  EXPECT_TRUE(target.Items().empty());
}

TEST_F(TcpServiceProbe, VerboseLinesInOrderAndHelloSent) {
  Peer(ServerScript{ServerScript::Read::UntilClose, "220 hi\r\n"});
  engine.Context().SetVerbose(true);
  ASSERT_EQ(Probe("mail.test"), 1);
  EXPECT_EQ(Pieces(), (std::vector<std::string>{"Connecting to mail.test:2525...\r\n",
                                                "Connecting to mail.test:2525..0.\r\n",
                                                "Sending to mail.test:2525..5.\r\n"}));
  EXPECT_EQ(fake.connector.Sent("127.0.0.1", kPort), std::vector<std::string>{"Hello"});
}

TEST_F(TcpServiceProbe, UnresolvableName) {
  engine.Context().SetVerbose(true);
  EXPECT_EQ(Probe("nowhere.test", 25), 0);
  EXPECT_EQ(errors, "\nsocket() 2\n");
  EXPECT_TRUE(target.Items().empty());
  EXPECT_TRUE(fake.connector.Attempts().empty());
}

TEST_F(TcpServiceProbe, NoSocketPrintsTheSocketLine) {
  Peer(ServerScript{ServerScript::Read::Nothing, "", ServerScript::After::Close});
  fake.connector.FailOpen(ENFILE);
  engine.Context().SetVerbose(true);
  EXPECT_EQ(Probe("mail.test"), 0);
  EXPECT_EQ(errors, "\nsocket() 23\n");
  EXPECT_TRUE(target.Items().empty());
}

TEST_F(TcpServiceProbe, UnansweredConnectEndsAtTheConnectLimit) {
  Peer(FakePeer::Unanswered());
  EXPECT_EQ(Probe("mail.test"), 0);
  EXPECT_EQ(errors, "\nconnect() 110\n");
}

TEST_F(TcpServiceProbe, OpensWithTheConnectLimitTheTotalLimitAndTheCap) {
  fake.settings.connectTimeoutMs = 1234;
  fake.settings.probeTimeoutMs = 4321;
  Peer(ServerScript{ServerScript::Read::Nothing, "", ServerScript::After::Close});
  ASSERT_EQ(Probe("mail.test"), 1);
  const std::vector<ConnectOptions> opened = fake.connector.OpenedWith();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].connectLimitMs, 1234);
  EXPECT_EQ(opened[0].totalLimitMs, std::optional<int>(4321));
  EXPECT_EQ(opened[0].readCap, std::optional<size_t>(kProbeReadCap));
}

TEST_F(TcpServiceProbe, FailedSendFailsAfterTheConnectLines) {
  FakePeer peer;
  peer.sendError = ECONNRESET;
  Peer(peer);
  engine.Context().SetVerbose(true);
  EXPECT_EQ(Probe("mail.test"), 0);
  EXPECT_EQ(errors, "\nsend() 104\n");
  EXPECT_EQ(Pieces(), (std::vector<std::string>{"Connecting to mail.test:2525...\r\n",
                                                "Connecting to mail.test:2525..0.\r\n"}));
}

// Probes run at once: each connect is held until all three are in flight, up to a limit of its
// own. Probes made one after another would each wait that limit alone.
TEST_F(TcpServiceProbe, SeveralPortsAreInFlightAtOnce) {
  for (uint16_t port : {25, 110, 23}) {
    fake.connector.Script(
        "127.0.0.1", port,
        {FakePeer(ServerScript{ServerScript::Read::Nothing, "", ServerScript::After::Close})});
  }
  std::mutex mutex;
  std::condition_variable changed;
  int inFlight = 0;
  std::vector<int> seen;  // connects in flight when each one went on
  fake.connector.onConnect = [&](const SocketAddress&) {
    std::unique_lock lock(mutex);
    ++inFlight;
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(5), [&] { return inFlight == 3; });
    seen.push_back(inFlight);
  };
  {
    ServiceProbesAtOnce probes(engine.Context(), "mail.test", {25, 110, 23});
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(probes.Finish(i)) << i;
  }
  EXPECT_EQ(seen, (std::vector<int>{3, 3, 3}));
  EXPECT_EQ(fake.connector.OpenConnections(), 0);
}

// Whatever order the probes end in, their lines and failure lines come in the order of the
// ports, each probe's together, as if they had run one by one.
TEST_F(TcpServiceProbe, KeptLinesComeInTheOrderOfThePorts) {
  FakePeer sendFails;
  sendFails.sendError = EPIPE;
  fake.connector.Script(
      "127.0.0.1", 25,
      {FakePeer(ServerScript{ServerScript::Read::Nothing, "", ServerScript::After::Close})});
  fake.connector.Script("127.0.0.1", 23, {sendFails});  // 110: refused
  std::mutex mutex;
  std::condition_variable changed;
  int others = 0;
  // The first port's connect waits until the other two have connected: it ends last.
  fake.connector.onConnect = [&](const SocketAddress& to) {
    std::unique_lock lock(mutex);
    if (to.port != 25) {
      ++others;
      changed.notify_all();
      return;
    }
    changed.wait_for(lock, std::chrono::seconds(5), [&] { return others == 2; });
  };
  engine.Context().SetVerbose(true);
  ::testing::internal::CaptureStderr();
  std::vector<bool> up;
  {
    ServiceProbesAtOnce probes(engine.Context(), "mail.test", {25, 110, 23});
    for (size_t i = 0; i < 3; ++i) up.push_back(probes.Finish(i));
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "\nconnect() 111\n\nsend() 32\n");
  EXPECT_EQ(up, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(Pieces(), (std::vector<std::string>{
                          "Connecting to mail.test:25...\r\n",
                          "Connecting to mail.test:25..0.\r\n",
                          "Sending to mail.test:25..5.\r\n",
                          "Connecting to mail.test:110...\r\n",
                          "Connecting to mail.test:23...\r\n",
                          "Connecting to mail.test:23..0.\r\n",
                      }));
}

}  // namespace
}  // namespace pelliton
