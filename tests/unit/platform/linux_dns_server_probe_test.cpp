// The Linux DNS server probe against small DNS servers on loopback, each answering every
// question its own way: an address, no such name, a refusal, silence, or nobody listening.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/dns_server_probe.h"

namespace pelliton {
namespace {

// DropsTheFirst: silent to the first question that comes, then an address.
enum class Mode { Address, NoSuchName, Refused, Silent, DropsTheFirst };

// One UDP socket on 127.0.0.1 and a thread that answers each question as its mode says.
class LoopbackDnsServer {
 public:
  explicit LoopbackDnsServer(Mode mode) : mode_(mode) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    socklen_t size = sizeof at;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &size);
    port_ = ntohs(at.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackDnsServer() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  uint16_t port() const { return port_; }
  int questions() const { return questions_; }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      unsigned char query[512];
      sockaddr_in from{};
      socklen_t size = sizeof from;
      const ssize_t n =
          recvfrom(fd_, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &size);
      if (n < 12) continue;
      ++questions_;
      if (mode_ == Mode::Silent || (mode_ == Mode::DropsTheFirst && questions_ == 1)) continue;
      // The header and question as they came (a client sends one question, no other records).
      std::vector<unsigned char> reply(query, query + n);
      reply[2] = 0x81;  // a response to a recursive question
      reply[3] = 0x80 | (mode_ == Mode::NoSuchName ? 3 : mode_ == Mode::Refused ? 5 : 0);
      reply[10] = reply[11] = 0;  // no additional records (the client's EDNS record dropped)
      size_t end = 12;
      while (end < reply.size() && reply[end] != 0) end += reply[end] + 1;
      reply.resize(end + 5);  // the name's end, type and class
      if (mode_ == Mode::Address || mode_ == Mode::DropsTheFirst) {
        reply[7] = 1;
        const unsigned char answer[] = {0xc0, 12, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 10, 1, 2, 3};
        reply.insert(reply.end(), std::begin(answer), std::end(answer));
      }
      sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), size);
    }
  }

  Mode mode_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> questions_{0};
  std::thread thread_;
};

DnsQuestion Question(uint16_t port, const char* name = "www.reference.test") {
  DnsQuestion q;
  ParseIpAddress("127.0.0.1", &q.server);
  q.port = port;
  q.name = name;
  return q;
}

int64_t ElapsedMicros(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                               since)
      .count();
}

// Every kind of reply in one batch; the silent server holds the batch to the rule's wait, and
// the rule saw the quickest reply.
TEST(LinuxDnsServerProbe, EachServersReplyInOneBatch) {
  LoopbackDnsServer address(Mode::Address), missing(Mode::NoSuchName), refused(Mode::Refused),
      silent(Mode::Silent);
  // A port nobody listens on: the kernel answers with port unreachable.
  uint16_t closed = 0;
  {
    LoopbackDnsServer gone(Mode::Silent);
    closed = gone.port();
  }
  std::atomic<int64_t> quickestSeen{0};
  constexpr int64_t kWait = 400'000;
  auto probe = MakeLinuxDnsServerProbe();
  const auto start = std::chrono::steady_clock::now();
  auto batch = probe->Ask({Question(address.port()), Question(missing.port()),
                           Question(refused.port()), Question(silent.port()), Question(closed)},
                          [&](int64_t quickest) {
                            quickestSeen = quickest;
                            return kWait;
                          });
  const std::vector<DnsReply> replies = batch->Replies();
  const int64_t elapsed = ElapsedMicros(start);
  ASSERT_EQ(replies.size(), 5u);
  EXPECT_EQ(replies[0].kind, DnsReplyKind::Addresses);
  ASSERT_EQ(replies[0].addresses.size(), 1u);
  EXPECT_EQ(FormatIpAddress(replies[0].addresses[0]), "10.1.2.3");
  EXPECT_EQ(replies[1].kind, DnsReplyKind::NoAddress);
  EXPECT_EQ(replies[2].kind, DnsReplyKind::Failed);
  EXPECT_EQ(replies[3].kind, DnsReplyKind::NoAnswer);
  EXPECT_EQ(replies[4].kind, DnsReplyKind::Failed);
  EXPECT_GT(replies[0].micros, 0);
  EXPECT_EQ(replies[3].micros, 0);
  EXPECT_GT(quickestSeen.load(), 0);
  EXPECT_GE(elapsed, kWait) << "the silent server was waited for";
  EXPECT_GE(silent.questions(), 1);
}

// With every reply in, the batch does not sit out its wait.
TEST(LinuxDnsServerProbe, EndsWhenEveryQuestionHasItsReply) {
  LoopbackDnsServer address(Mode::Address), missing(Mode::NoSuchName);
  constexpr int64_t kWait = 20'000'000;
  auto probe = MakeLinuxDnsServerProbe();
  const auto start = std::chrono::steady_clock::now();
  auto batch = probe->Ask({Question(address.port()), Question(missing.port(), "nx-1.test")},
                          [](int64_t) { return kWait; });
  const std::vector<DnsReply> replies = batch->Replies();
  EXPECT_LT(ElapsedMicros(start), kWait);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].kind, DnsReplyKind::Addresses);
  EXPECT_EQ(replies[1].kind, DnsReplyKind::NoAddress);
}

// A question lost on the way is asked again within the wait: one lost packet is no dead server.
TEST(LinuxDnsServerProbe, ALostQuestionIsAskedAgain) {
  LoopbackDnsServer lossy(Mode::DropsTheFirst);
  auto probe = MakeLinuxDnsServerProbe();
  auto batch = probe->Ask({Question(lossy.port())}, [](int64_t) { return 20'000'000; });
  const std::vector<DnsReply> replies = batch->Replies();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].kind, DnsReplyKind::Addresses);
  EXPECT_EQ(lossy.questions(), 2);
}

// A batch dropped before its replies were asked for still ends within its wait.
TEST(LinuxDnsServerProbe, ABatchDroppedUnreadEnds) {
  LoopbackDnsServer silent(Mode::Silent);
  auto probe = MakeLinuxDnsServerProbe();
  auto batch = probe->Ask({Question(silent.port())}, [](int64_t) { return 100'000; });
  batch.reset();
  EXPECT_GE(silent.questions(), 1);
}

}  // namespace
}  // namespace pelliton
