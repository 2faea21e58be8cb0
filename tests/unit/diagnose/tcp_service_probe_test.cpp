// The TCP service probe against scripted peers: what it sends, its verbose lines and its
// failure lines. Connects and sends over real sockets are the Linux connector's tests.
#include <gtest/gtest.h>

#include <cerrno>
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
    int32_t r = engine.ProbeTcpService(host, port);
    errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(fake.connector.OpenConnections(), 0) << "the socket is closed on every path";
    return r;
  }
  std::string errors;
};

TEST_F(TcpServiceProbe, RefusedPortFails) {
  g_verbose = 1;
  EXPECT_EQ(Probe("mail.test"), 0);
  EXPECT_EQ(errors, "\nconnect() 111\n");
  EXPECT_EQ(Pieces(), std::vector<std::string>{"Connecting to mail.test:2525...\r\n"});
}

TEST_F(TcpServiceProbe, AcceptAndCloseAtOncePasses) {
  Peer(ServerScript{ServerScript::Read::Nothing, "", ServerScript::After::Close});
  EXPECT_EQ(Probe("mail.test"), 1);
  EXPECT_EQ(errors, "");
  EXPECT_TRUE(target.Messages().empty());
}

TEST_F(TcpServiceProbe, VerboseLinesInOrderAndHelloSent) {
  Peer(ServerScript{ServerScript::Read::UntilClose, "220 hi\r\n"});
  g_verbose = 1;
  ASSERT_EQ(Probe("mail.test"), 1);
  EXPECT_EQ(Pieces(), (std::vector<std::string>{"Connecting to mail.test:2525...\r\n",
                                                "Connecting to mail.test:2525..0.\r\n",
                                                "Sending to mail.test:2525..5.\r\n"}));
  EXPECT_EQ(fake.connector.Sent("127.0.0.1", kPort), std::vector<std::string>{"Hello"});
}

TEST_F(TcpServiceProbe, UnresolvableName) {
  g_verbose = 1;
  EXPECT_EQ(Probe("nowhere.test", 25), 0);
  EXPECT_EQ(errors, "\nsocket() 2\n");
  EXPECT_TRUE(target.Messages().empty());
  EXPECT_TRUE(fake.connector.Attempts().empty());
}

TEST_F(TcpServiceProbe, NoSocketPrintsTheSocketLine) {
  Peer(ServerScript{ServerScript::Read::Nothing, "", ServerScript::After::Close});
  fake.connector.FailOpen(ENFILE);
  g_verbose = 1;
  EXPECT_EQ(Probe("mail.test"), 0);
  EXPECT_EQ(errors, "\nsocket() 23\n");
  EXPECT_TRUE(target.Messages().empty());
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
  g_verbose = 1;
  EXPECT_EQ(Probe("mail.test"), 0);
  EXPECT_EQ(errors, "\nsend() 104\n");
  EXPECT_EQ(Pieces(), (std::vector<std::string>{"Connecting to mail.test:2525...\r\n",
                                                "Connecting to mail.test:2525..0.\r\n"}));
}

}  // namespace
}  // namespace pelliton
