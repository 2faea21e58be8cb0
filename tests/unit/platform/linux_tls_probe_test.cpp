// The Linux TLS probe on real connections: openssl s_server on loopback with certificates made
// for the test (tests/support/make_test_certs.sh), the test's CA as the trusted store. Each fault
// comes from OpenSSL's and libcurl's own codes.
#include "platform/linux/linux_tls_probe.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/x509_vfy.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/loopback.h"
#include "support/reap_child.h"
#include "support/temp_dir.h"

namespace pelliton {
namespace {

using testing::TempDir;

// A port nothing listens on now: bound, read and let go.
uint16_t FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

bool Accepts(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// A program listening on port until the end of the test.
class Server {
 public:
  Server(uint16_t port, const std::vector<std::string>& args) {
    pid_ = ::fork();
    if (pid_ == 0) {
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::freopen("/dev/null", "w", stdout);
      ::freopen("/dev/null", "w", stderr);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!Accepts(port) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~Server() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    testing::ReapChildBy(pid_, std::chrono::steady_clock::now() + std::chrono::seconds(5), &status);
  }

 private:
  pid_t pid_ = -1;
};

class LinuxTlsProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_LOOPBACK();
    const std::string script =
        std::string(PELLITON_SOURCE_DIR) + "/tests/support/make_test_certs.sh";
    const std::string command = "sh '" + script + "' '" + certs.path() +
                                "' site.test 20900101000000Z 20950101000000Z >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  TlsRequest Request(uint16_t port) const {
    TlsRequest request;
    request.host = "site.test";
    ParseIpAddress("127.0.0.1", &request.address);
    request.port = port;
    request.connectLimitMs = 1000;
    request.totalLimitMs = 2000;
    request.caFile = certs.FilePath("ca.pem");
    return request;
  }

  TempDir certs;
};

struct CertificateCase {
  const char* kind;
  TlsOutcome outcome;
};

TEST_F(LinuxTlsProbeTest, EachCertificateFaultFromTheLibrarysCodes) {
  const CertificateCase cases[] = {
      {"good", TlsOutcome::Answered},          {"other", TlsOutcome::NameMismatch},
      {"stranger", TlsOutcome::UnknownIssuer}, {"expired", TlsOutcome::Expired},
      {"dated", TlsOutcome::NotYetValid},
  };
  std::unique_ptr<TlsProbe> probe = MakeLinuxTlsProbe();
  for (const CertificateCase& c : cases) {
    SCOPED_TRACE(c.kind);
    const uint16_t port = FreePort();
    const std::string name = certs.FilePath(std::string("site.test-") + c.kind);
    Server server(
        port, {"openssl", "s_server", "-quiet", "-www", "-accept",
               "127.0.0.1:" + std::to_string(port), "-cert", name + ".pem", "-key", name + ".key"});
    const TlsReply reply = probe->Get(Request(port));
    EXPECT_EQ(reply.outcome, c.outcome);
    if (c.outcome == TlsOutcome::Answered) {
      EXPECT_EQ(reply.status, 200);
      EXPECT_EQ(reply.head.rfind("HTTP/1.0 200 ok\r\n", 0), 0u) << reply.head;
      EXPECT_NE(reply.head.find("\r\n\r\n"), std::string::npos) << "the whole head";
    }
  }
}

// The trusted store is the system's unless the request names another: the test's CA is in no
// system store, so its good certificate is from an unknown issuer there.
TEST_F(LinuxTlsProbeTest, TheSystemStoreByDefault) {
  const uint16_t port = FreePort();
  const std::string name = certs.FilePath("site.test-good");
  Server server(
      port, {"openssl", "s_server", "-quiet", "-www", "-accept",
             "127.0.0.1:" + std::to_string(port), "-cert", name + ".pem", "-key", name + ".key"});
  TlsRequest request = Request(port);
  request.caFile.clear();
  EXPECT_EQ(MakeLinuxTlsProbe()->Get(request).outcome, TlsOutcome::UnknownIssuer);
}

// Plain HTTP on the port fails the handshake; a closed port is no connection; a port that takes
// the connection and never speaks is no reply, within the total limit.
TEST_F(LinuxTlsProbeTest, HandshakeFailureNoConnectionAndSilence) {
  std::unique_ptr<TlsProbe> probe = MakeLinuxTlsProbe();
  {
    const uint16_t port = FreePort();
    Server plain(port, {"python3", "-c",
                        "import socket\n"
                        "s=socket.socket();s.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
                        "s.bind(('127.0.0.1'," +
                            std::to_string(port) +
                            "));s.listen()\n"
                            "while True:\n"
                            "  c,_=s.accept();c.recv(4096);c.sendall(b'HTTP/1.0 200 "
                            "OK\\r\\n\\r\\n');c.close()\n"});
    EXPECT_EQ(probe->Get(Request(port)).outcome, TlsOutcome::HandshakeFailed);
  }
  const uint16_t closed = FreePort();
  const TlsReply refused = probe->Get(Request(closed));
  EXPECT_EQ(refused.outcome, TlsOutcome::NoConnection);
  EXPECT_EQ(refused.connectError, ECONNREFUSED);
  {
    const uint16_t port = FreePort();
    Server silent(port, {"python3", "-c",
                         "import socket,time\n"
                         "s=socket.socket();s.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
                         "s.bind(('127.0.0.1'," +
                             std::to_string(port) +
                             "));s.listen()\n"
                             "c=[]\n"
                             "while True: c.append(s.accept())\n"});
    TlsRequest request = Request(port);
    request.totalLimitMs = 400;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(probe->Get(request).outcome, TlsOutcome::NoReply);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }
}

struct CodeCase {
  int curl;
  long verify;
  bool connected;
  TlsOutcome outcome;
};

TEST(ClassifyTlsFailure, FromTheCodes) {
  const CodeCase cases[] = {
      {CURLE_COULDNT_CONNECT, X509_V_ERR_UNSPECIFIED, false, TlsOutcome::NoConnection},
      {CURLE_OPERATION_TIMEDOUT, X509_V_ERR_UNSPECIFIED, false, TlsOutcome::NoConnection},
      {CURLE_OPERATION_TIMEDOUT, X509_V_ERR_UNSPECIFIED, true, TlsOutcome::NoReply},
      {CURLE_SSL_CONNECT_ERROR, X509_V_ERR_UNSPECIFIED, true, TlsOutcome::HandshakeFailed},
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_CERT_HAS_EXPIRED, true, TlsOutcome::Expired},
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_CERT_NOT_YET_VALID, true,
       TlsOutcome::NotYetValid},
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, true,
       TlsOutcome::UnknownIssuer},
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, true,
       TlsOutcome::UnknownIssuer},
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_HOSTNAME_MISMATCH, true,
       TlsOutcome::NameMismatch},
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_CERT_REVOKED, true, TlsOutcome::OtherFault},
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_CERT_SIGNATURE_FAILURE, true,
       TlsOutcome::OtherFault},
      {CURLE_RECV_ERROR, X509_V_OK, true, TlsOutcome::NoReply},
  };
  for (const CodeCase& c : cases) {
    EXPECT_EQ(ClassifyTlsFailure(c.curl, c.verify, c.connected), c.outcome)
        << c.curl << " " << c.verify;
  }
}

}  // namespace
}  // namespace pelliton
