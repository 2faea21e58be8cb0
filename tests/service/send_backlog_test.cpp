// The download's unsent backlog on a real loopback connection: what the kernel holds is looked
// at seldom while the stream is far from its end, but before every write near it, where the
// stream decides whether to stop.
#include "send_backlog.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "support/loopback.h"

namespace pelliton::speedd {
namespace {

using namespace std::chrono_literals;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// A connected pair on 127.0.0.1 whose reader has a small receive buffer, so the writer's
// kernel soon holds what the reader has not taken.
struct Pair {
  Fd writer;
  Fd reader;
};

bool Connect(Pair& pair, Fd& listener) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener.get(), 1) != 0 ||
      getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return false;
  const int small = 4096;
  setsockopt(pair.reader.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  if (connect(pair.reader.get(), reinterpret_cast<sockaddr*>(&address), length) != 0) return false;
  pair.writer.Reset(accept4(listener.get(), nullptr, nullptr, SOCK_NONBLOCK));
  return pair.writer.get() >= 0;
}

// Writes until the kernel takes no more; the bytes it took.
std::uint64_t Fill(int fd) {
  std::vector<char> block(64 * 1024, 'x');
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t n = send(fd, block.data(), block.size(), MSG_NOSIGNAL);
    if (n <= 0) return total;
    total += static_cast<std::uint64_t>(n);
  }
}

// Reads until the writer's kernel holds nothing more, within 5 s.
bool Drain(int reader, int writer) {
  std::vector<char> buffer(64 * 1024);
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < until) {
    int queued = -1;
    if (ioctl(writer, SIOCOUTQ, &queued) == 0 && queued == 0) return true;
    if (recv(reader, buffer.data(), buffer.size(), MSG_DONTWAIT) <= 0)
      std::this_thread::sleep_for(1ms);
  }
  return false;
}

TEST(SendBacklog, FarFromTheEndKeepsItsLastMeasurementButNearItMeasuresAgain) {
  REQUIRE_LOOPBACK();
  for (const bool nearEnd : {false, true}) {
    SCOPED_TRACE(nearEnd ? "near the end" : "far from the end");
    Pair pair{Fd(), Fd(socket(AF_INET, SOCK_STREAM, 0))};
    Fd listener(socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_TRUE(Connect(pair, listener)) << errno;
    SendBacklog backlog(pair.writer.get(), -1);
    const std::uint64_t written = Fill(pair.writer.get());
    ASSERT_GT(written, 0u);
    // One second in, the kernel holds what the reader has not taken: seconds of it at the
    // rate measured, which is what reached the reader.
    backlog.Update(written, 1s, false);
    ASSERT_GT(backlog.QueuedSeconds(), 0.0);
    // The reader takes everything; a few milliseconds later the kernel holds nothing.
    ASSERT_TRUE(Drain(pair.reader.get(), pair.writer.get()));
    backlog.Update(written, 1s + 5ms, nearEnd);
    if (nearEnd)
      EXPECT_EQ(backlog.QueuedSeconds(), 0.0);
    else
      EXPECT_GT(backlog.QueuedSeconds(), 0.0);  // not measured again so soon
  }
}

TEST(SendBacklog, NearTheEndTheLimitShrinksAtTheNextWrite) {
  REQUIRE_LOOPBACK();
  Pair pair{Fd(), Fd(socket(AF_INET, SOCK_STREAM, 0))};
  Fd listener(socket(AF_INET, SOCK_STREAM, 0));
  ASSERT_TRUE(Connect(pair, listener)) << errno;
  SendBacklog backlog(pair.writer.get(), -1);
  // A megabyte a second delivered, nothing left in the kernel.
  backlog.Update(1'000'000, 1s, false);
  EXPECT_EQ(backlog.Current(), BacklogForRate(1e6));
  backlog.KeepShort();
  backlog.Update(1'000'000, 1s + 1ms, false);
  // (the rate now reckoned over 1.001 s)
  EXPECT_EQ(backlog.Current(), BacklogForRate(1e6 / 1.001, kEndBacklogSeconds));
  EXPECT_LT(backlog.Current(), BacklogForRate(1e6) / 4);
}

}  // namespace
}  // namespace pelliton::speedd
