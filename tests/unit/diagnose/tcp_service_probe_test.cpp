#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/diagnose_support.h"
#include "support/engine_fixture.h"

namespace pelliton {
namespace {

using testing::EngineTest;
using testing::LoopbackServer;
using testing::ServerScript;

class TcpServiceProbe : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    fake.resolver.names["mail.test"] = {{127, 0, 0, 1}};
  }
  int32_t Probe(const char* host, uint16_t port) {
    ::testing::internal::CaptureStderr();
    int32_t r = engine.ProbeTcpService(host, port);
    errors = ::testing::internal::GetCapturedStderr();
    return r;
  }
  std::string errors;
};

TEST_F(TcpServiceProbe, RefusedPortFails) {
  g_verbose = 1;
  const uint16_t port = testing::UnusedPort("127.0.0.1");
  EXPECT_EQ(Probe("mail.test", port), 0);
  EXPECT_EQ(errors, "\nconnect() 111\n");
  EXPECT_EQ(Pieces(), std::vector<std::string>{"Connecting to mail.test:" + std::to_string(port) +
                                               "...\r\n"});
}

TEST_F(TcpServiceProbe, AcceptAndCloseAtOncePasses) {
  LoopbackServer server("127.0.0.1", 0,
                        {ServerScript::Read::Nothing, "", ServerScript::After::Close});
  EXPECT_EQ(Probe("mail.test", server.port()), 1);
  EXPECT_EQ(errors, "");
  EXPECT_TRUE(target.Messages().empty());
}

TEST_F(TcpServiceProbe, VerboseLinesInOrderAndHelloSent) {
  LoopbackServer server("127.0.0.1", 0, {ServerScript::Read::UntilClose, "220 hi\r\n"});
  g_verbose = 1;
  ASSERT_EQ(Probe("mail.test", server.port()), 1);
  const std::string p = std::to_string(server.port());
  EXPECT_EQ(Pieces(), (std::vector<std::string>{"Connecting to mail.test:" + p + "...\r\n",
                                                "Connecting to mail.test:" + p + "..0.\r\n",
                                                "Sending to mail.test:" + p + "..5.\r\n"}));
  ASSERT_TRUE(server.WaitReceived(1));
  EXPECT_EQ(server.Received()[0], "Hello");
}

TEST_F(TcpServiceProbe, UnresolvableName) {
  g_verbose = 1;
  EXPECT_EQ(Probe("nowhere.test", 25), 0);
  EXPECT_EQ(errors, "\nsocket() 2\n");
  EXPECT_TRUE(target.Messages().empty());
}

TEST_F(TcpServiceProbe, UnansweredConnectEndsAtTheConnectLimit) {
  // A listener that never accepts: once its queue is full, further connects get no answer.
  LoopbackServer server("127.0.0.1", 0, {}, /*accept=*/false);
  ASSERT_TRUE(server.listening());
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(server.port());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(fd);
  }
  ::usleep(50 * 1000);
  fake.settings.connectTimeoutMs = 200;
  EXPECT_EQ(Probe("mail.test", server.port()), 0);
  EXPECT_EQ(errors, "\nconnect() 110\n");
  for (int fd : fillers) ::close(fd);
}

}  // namespace
}  // namespace pelliton
