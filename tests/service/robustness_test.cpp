// The service under hostile or careless clients, on a loopback port: slow and oversized
// requests, connections that vanish, and the cap on open connections. Every test is bounded
// in time and in the number of connections it opens.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "connection_limit.h"
#include "download_stream.h"
#include "http_test_client.h"
#include "support/loopback.h"
#include "test_server.h"

namespace pelliton::speedd::testing {
namespace {

using namespace std::chrono_literals;

bool ServesTestSites(std::uint16_t port) {
  const auto reply = Fetch(port, GetRequest("/kestrune/testsites.php"), 5s);
  return reply && reply->status == 200 && reply->body.find('|') != std::string::npos;
}

template <typename Predicate>
bool WaitUntil(Predicate done, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Waits until the server holds at most count connections.
bool WaitForOpenConnections(TestServer& server, std::size_t count, std::chrono::seconds limit) {
  return WaitUntil([&] { return server.Get().OpenConnections() <= count; }, limit);
}

TEST(ServiceRobustness, FreshClientIsServedWhileAThousandSlowConnectionsAreOpen) {
  REQUIRE_LOOPBACK();
  constexpr std::size_t kSlow = 1000;
  // Both ends of every connection live in this process.
  if (RaiseFileLimit() < 2 * kSlow + 100) GTEST_SKIP() << "open-file limit too low";
  SpeeddOptions options = TestOptions();
  options.requestTimeoutSeconds = 30;  // longer than the test: nothing is dropped meanwhile
  TestServer server(options);
  ASSERT_TRUE(server.Started()) << server.Error();

  std::vector<Connection> slow;
  slow.reserve(kSlow);
  for (std::size_t i = 0; i < kSlow; ++i) {
    slow.emplace_back(server.Port());
    ASSERT_TRUE(slow.back().Valid()) << "connection " << i;
    // Half a request head: the server waits for the rest.
    ASSERT_TRUE(slow.back().Send("GET /kestrune/testsites.php HTTP/1.1\r\nHost: h\r\nX-Slow:"));
  }
  ASSERT_TRUE(WaitUntil([&] { return server.Get().OpenConnections() >= kSlow; }, 20s));
  for (int round = 0; round < 3; ++round) {
    EXPECT_TRUE(ServesTestSites(server.Port())) << "round " << round;
    for (std::size_t i = round; i < kSlow; i += 97) ASSERT_TRUE(slow[i].Send("a"));
  }
  EXPECT_GE(server.Get().OpenConnections(), kSlow);
  // The slow clients still get their answers once their heads are complete.
  for (std::size_t i = 0; i < kSlow; i += 250) {
    ASSERT_TRUE(slow[i].Send(" 1\r\nConnection: close\r\n\r\n"));
    const auto reply = slow[i].ReadResponse(10s);
    ASSERT_TRUE(reply) << "slow connection " << i;
    EXPECT_EQ(reply->status, 200);
  }
}

TEST(ServiceRobustness, HeadSentAByteAtATimeIsDroppedAtTheRequestTimeout) {
  REQUIRE_LOOPBACK();
  SpeeddOptions options = TestOptions();
  options.requestTimeoutSeconds = 0.5;
  TestServer server(options);
  ASSERT_TRUE(server.Started()) << server.Error();
  Connection slowloris(server.Port());
  const std::string head = "GET /kestrune/testsites.php HTTP/1.1\r\nHost: h\r\nX-A: b\r\n";
  bool dropped = false;
  const auto start = std::chrono::steady_clock::now();
  // One byte every 50 ms keeps the connection busy but never finishes within the limit.
  for (std::size_t i = 0; i < head.size() && !dropped; ++i) {
    if (!slowloris.Send(head.substr(i, 1))) dropped = true;
    if (slowloris.WaitForClose(50ms)) dropped = true;
  }
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(dropped);
  EXPECT_LT(took, 5s);
  EXPECT_TRUE(WaitForOpenConnections(server, 0, 5s));
  const auto lines = server.WaitForLogLines(1, 5s);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("\" 408 "), std::string::npos) << lines.back();
  EXPECT_TRUE(ServesTestSites(server.Port()));
}

TEST(ServiceRobustness, IdleKeepAliveConnectionIsClosed) {
  REQUIRE_LOOPBACK();
  SpeeddOptions options = TestOptions();
  options.requestTimeoutSeconds = 0.3;
  TestServer server(options);
  ASSERT_TRUE(server.Started()) << server.Error();
  Connection connection(server.Port());
  ASSERT_TRUE(connection.Send("GET /kestrune/upload.php?r=1 HTTP/1.1\r\nHost: h\r\n\r\n"));
  ASSERT_TRUE(connection.ReadResponse(5s));
  EXPECT_TRUE(connection.WaitForClose(5s));
}

TEST(ServiceRobustness, SixtyFourKibHeaderGets431AndTheServerStaysUp) {
  REQUIRE_LOOPBACK();
  TestServer server;
  ASSERT_TRUE(server.Started()) << server.Error();
  const std::string big = "x-fill-64: " + std::string(64 * 1024, '-') + "\r\n";
  for (int i = 0; i < 3; ++i) {
    const auto reply = Fetch(server.Port(), GetRequest("/kestrune/upload.php?r=1", big));
    ASSERT_TRUE(reply) << "attempt " << i;
    EXPECT_EQ(reply->status, 431);
    EXPECT_TRUE(reply->closed);
  }
  // Many short header lines that add up over the limit count the same.
  std::string many;
  for (int i = 0; i < 2000; ++i) many += "x-" + std::to_string(i) + ": 0123456789\r\n";
  const auto reply = Fetch(server.Port(), GetRequest("/kestrune/upload.php?r=1", many));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 431);
  EXPECT_TRUE(ServesTestSites(server.Port()));
}

TEST(ServiceRobustness, BodyOverTheLimitGets413) {
  REQUIRE_LOOPBACK();
  SpeeddOptions options = TestOptions();
  options.bodyLimit = 1000;
  TestServer server(options);
  ASSERT_TRUE(server.Started()) << server.Error();
  const auto small = Fetch(server.Port(),
                           "GET /kestrune/upload.php?r=1 HTTP/1.1\r\nHost: h\r\n"
                           "Content-Length: 1000\r\nConnection: close\r\n\r\n" +
                               std::string(1000, 'b'));
  ASSERT_TRUE(small);
  EXPECT_EQ(small->status, 200);
  const auto large = Fetch(server.Port(),
                           "GET /kestrune/upload.php?r=1 HTTP/1.1\r\nHost: h\r\n"
                           "Content-Length: 5000\r\n\r\n" +
                               std::string(5000, 'b'));
  ASSERT_TRUE(large);
  EXPECT_EQ(large->status, 413);
  const auto lines = server.WaitForLogLines(2, 5s);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("\"GET /kestrune/upload.php?r=1 HTTP/1.1\" 413 "), std::string::npos)
      << lines[1];
  EXPECT_TRUE(ServesTestSites(server.Port()));
}

TEST(ServiceRobustness, ClientThatLeavesMidDownloadDoesNotStopTheServer) {
  REQUIRE_LOOPBACK();
  SpeeddOptions options = TestOptions();
  options.durationSeconds = 2;
  TestServer server(options);
  ASSERT_TRUE(server.Started()) << server.Error();
  for (int i = 0; i < 5; ++i) {
    Connection connection(server.Port());
    ASSERT_TRUE(connection.Send(GetRequest("/kestrune/download.php?r=1")));
    std::this_thread::sleep_for(20ms);
    connection.Close();  // unread data: the kernel resets the connection
  }
  EXPECT_TRUE(ServesTestSites(server.Port()));
  EXPECT_TRUE(WaitForOpenConnections(server, 0, 5s));
}

TEST(ServiceRobustness, ReaderThatStopsReadingIsDroppedAfterTheStallLimit) {
  REQUIRE_LOOPBACK();
  SpeeddOptions options = TestOptions();
  options.durationSeconds = 60;
  options.requestTimeoutSeconds = 0.5;
  TestServer server(options);
  ASSERT_TRUE(server.Started()) << server.Error();
  Connection stalled(server.Port());
  ASSERT_TRUE(stalled.Send(GetRequest("/kestrune/download.php?r=1")));
  // Never read: the server's writes stop making progress and it gives the connection up
  // long before the 60 s stream would end.
  EXPECT_TRUE(WaitForOpenConnections(server, 0, 10s));
}

TEST(ServiceRobustness, AStreamWaitingForRoomEndsAtItsDeadlineNotAtTheStallLimit) {
  REQUIRE_LOOPBACK();
  SpeeddOptions options = TestOptions();
  options.durationSeconds = 1;
  options.requestTimeoutSeconds = 30;
  TestServer server(options);
  ASSERT_TRUE(server.Started()) << server.Error();
  Connection unread(server.Port());
  ASSERT_TRUE(unread.Send(GetRequest("/kestrune/download.php?r=1")));
  const auto start = std::chrono::steady_clock::now();
  // Nothing is read: the stream waits for room when its time is up, and ends then.
  std::vector<std::string> lines;
  while (lines.empty() && std::chrono::steady_clock::now() - start < 10s) {
    std::this_thread::sleep_for(20ms);
    lines = server.LogLines();
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(lines.size(), 1u) << "still streaming after 10 s";
  EXPECT_GE(took.count(), 1.0 - kMaxEarlyEndShare);
  EXPECT_LT(took.count(), 5.0) << "ended by something else than its deadline";
  EXPECT_NE(lines[0].find("\"GET /kestrune/download.php?r=1 HTTP/1.1\" 200 "), std::string::npos)
      << lines[0];
  EXPECT_EQ(server.Get().GetMetrics().Cut(CutBy::kStall), 0u);
}

TEST(ServiceRobustness, SizedDownloadReadTooSlowlyIsCutOffAtItsTimeLimit) {
  REQUIRE_LOOPBACK();
  SpeeddOptions options = TestOptions();
  options.sizeBytes = 100'000'000;
  options.sizeTimeoutSeconds = 1;
  options.requestTimeoutSeconds = 30;  // each write moves on: the stall limit never strikes
  TestServer server(options);
  ASSERT_TRUE(server.Started()) << server.Error();
  Connection slow(server.Port());
  ASSERT_TRUE(slow.Send(GetRequest("/kestrune/download.php?r=1")));
  const auto start = std::chrono::steady_clock::now();
  // 4 KB every 100 ms: 100 MB would take hours. The stream's end is logged as it ends.
  std::vector<std::string> lines;
  while (lines.empty() && std::chrono::steady_clock::now() - start < 10s) {
    slow.ReadSome(4096, 100ms);
    std::this_thread::sleep_for(100ms);
    lines = server.LogLines();
  }
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(lines.size(), 1u) << "still serving after 10 s";
  EXPECT_LT(took, 5s);
  EXPECT_NE(lines[0].find("\"GET /kestrune/download.php?r=1 HTTP/1.1\" 200 "), std::string::npos)
      << lines[0];
  EXPECT_EQ(lines[0].find(" 200 100000000 "), std::string::npos) << lines[0];
  // The connection ends, body short of its length, and its slot is free again.
  EXPECT_TRUE(slow.WaitForClose(10s));
  EXPECT_TRUE(WaitForOpenConnections(server, 0, 5s));
}

TEST(ServiceRobustness, PerClientCapAnswers503AndCountsEachAddress) {
  REQUIRE_LOOPBACK();
  SpeeddOptions options = TestOptions();
  options.maxClientConnections = 2;
  TestServer server(options);
  ASSERT_TRUE(server.Started()) << server.Error();
  const std::string keepAlive = "GET /kestrune/upload.php?r=1 HTTP/1.1\r\nHost: h\r\n\r\n";
  std::vector<Connection> held;
  for (int i = 0; i < 2; ++i) {
    held.emplace_back(server.Port());
    ASSERT_TRUE(held.back().Send(keepAlive));
    const auto reply = held.back().ReadResponse(5s);
    ASSERT_TRUE(reply && reply->status == 200) << "connection " << i;
  }
  // A third from the same address is told at once, and closed.
  Connection third(server.Port());
  ASSERT_TRUE(third.Send(GetRequest("/kestrune/testsites.php")));
  const auto refused = third.ReadResponse(5s);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);
  EXPECT_TRUE(refused->closed);
  EXPECT_TRUE(third.WaitForClose(5s));
  // Another address has a share of its own.
  std::size_t answered = 3;
  Connection other(server.Port(), "127.0.0.2");
  if (other.Valid()) {
    ++answered;
    ASSERT_TRUE(other.Send(GetRequest("/kestrune/testsites.php")));
    const auto reply = other.ReadResponse(5s);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
  }
  // A connection that ends gives its place back, once the server has seen it end.
  held[0].Close();
  bool served = false;
  int refusedMeanwhile = 0;
  for (int attempt = 0; attempt < 100 && !served; ++attempt) {
    const auto reply = Fetch(server.Port(), GetRequest("/kestrune/testsites.php"), 5s);
    ASSERT_TRUE(reply);
    served = reply->status == 200;
    if (!served) {
      EXPECT_EQ(reply->status, 503);
      ++refusedMeanwhile;
      std::this_thread::sleep_for(20ms);
    }
  }
  EXPECT_TRUE(served);
  answered += 1 + static_cast<std::size_t>(refusedMeanwhile);
  // Each line is written when its answer has gone, so by another thread in any order.
  const auto lines = server.WaitForLogLines(answered, 5s);
  EXPECT_EQ(lines.size(), answered);
  const auto refusals = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("\"- - HTTP/1.1\" 503 ") != std::string::npos;
  });
  EXPECT_EQ(refusals, 1 + refusedMeanwhile);
}

// One address opening connections faster than their refusals close (each lingers while its
// client keeps it open) must not keep every other client out: that is what the per-client cap
// is for.
TEST(ServiceRobustness, AClientFloodingPastItsShareLeavesTheOthersServed) {
  REQUIRE_LOOPBACK();
  // About 200 connections a second, each held open by the flooding client, which sends
  // nothing: every refusal lingers its whole time.
  constexpr auto kPace = 5ms;
  constexpr std::size_t kMostOpened = 2500;  // a bound for the test; about 12 s of them
  if (RaiseFileLimit() < 2 * kMostOpened + 200) GTEST_SKIP() << "open-file limit too low";
  SpeeddOptions options = TestOptions();
  options.maxConnections = 20;
  options.maxClientConnections = 2;
  TestServer server(options);
  ASSERT_TRUE(server.Started()) << server.Error();
  if (!Connection(server.Port(), "127.0.0.2").Valid()) GTEST_SKIP() << "no 127.0.0.2";

  std::atomic<bool> stop{false};
  std::atomic<std::size_t> opened{0};
  std::thread flood([&] {
    std::vector<Connection> open;
    open.reserve(kMostOpened);
    while (!stop.load() && open.size() < kMostOpened) {
      open.emplace_back(server.Port());
      opened.fetch_add(1);
      std::this_thread::sleep_for(kPace);
    }
  });
  // Enough for the refusals to fill the cap, were they counted under it.
  ASSERT_TRUE(WaitUntil([&] { return opened.load() >= 100; }, 10s));
  int served = 0;
  for (int round = 0; round < 3; ++round) {
    // A client of its own each round: one address's connection of the round before may still
    // count against its share of two until the service has read its close.
    const std::string address = "127.0.0." + std::to_string(2 + round);
    Connection other(server.Port(), address.c_str());
    ASSERT_TRUE(other.Send(GetRequest("/kestrune/testsites.php")));
    const auto reply = other.ReadResponse(3s);
    if (reply && reply->status == 200) ++served;
  }
  stop.store(true);
  flood.join();
  EXPECT_EQ(served, 3);
  // The flooding client still had its share answered, and a refusal or more said why.
  const auto lines = server.LogLines();
  EXPECT_GE(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.find("\"- - HTTP/1.1\" 503 ") != std::string::npos;
                          }),
            1);
}

TEST(ServiceRobustness, NoPerClientCapByDefault) {
  REQUIRE_LOOPBACK();
  TestServer server;
  ASSERT_TRUE(server.Started()) << server.Error();
  // Behind a balancer every connection comes from one address.
  std::vector<Connection> held;
  for (int i = 0; i < 50; ++i) {
    held.emplace_back(server.Port());
    ASSERT_TRUE(held.back().Send("GET /kestrune/upload.php?r=1 HTTP/1.1\r\nHost: h\r\n\r\n"));
    const auto reply = held.back().ReadResponse(5s);
    ASSERT_TRUE(reply) << "connection " << i;
    EXPECT_EQ(reply->status, 200) << "connection " << i;
  }
}

TEST(ServiceRobustness, ConnectionsBeyondTheCapWaitForAFreeSlot) {
  REQUIRE_LOOPBACK();
  SpeeddOptions options = TestOptions();
  options.maxConnections = 4;
  TestServer server(options);
  ASSERT_TRUE(server.Started()) << server.Error();
  std::vector<Connection> held;
  for (int i = 0; i < 4; ++i) {
    held.emplace_back(server.Port());
    ASSERT_TRUE(held.back().Send("GET /kestrune/upload.php?r=1 HTTP/1.1\r\nHost: h\r\n\r\n"));
    ASSERT_TRUE(held.back().ReadResponse(5s));
  }
  EXPECT_EQ(server.Get().OpenConnections(), 4u);
  // The kernel completes the handshake, but the server does not take the connection yet.
  Connection waiting(server.Port());
  ASSERT_TRUE(waiting.Send(GetRequest("/kestrune/upload.php?r=2")));
  EXPECT_FALSE(waiting.ReadResponse(300ms));
  held[0].Close();
  const auto reply = waiting.ReadResponse(5s);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
}

TEST(ServiceRobustness, StopEndsOpenConnectionsAndDownloads) {
  REQUIRE_LOOPBACK();
  SpeeddOptions options = TestOptions();
  options.durationSeconds = 60;
  auto server = std::make_unique<TestServer>(options);
  ASSERT_TRUE(server->Started()) << server->Error();
  Connection downloading(server->Port());
  ASSERT_TRUE(downloading.Send(GetRequest("/kestrune/download.php?r=1")));
  Connection idle(server->Port());
  ASSERT_TRUE(idle.Send("GET /kestrune/upload.php?r=1 HTTP/1.1\r\nHost: h\r\n"));
  std::this_thread::sleep_for(100ms);
  server->Get().Stop();
  server.reset();
  EXPECT_TRUE(downloading.WaitForClose(5s));
  EXPECT_TRUE(idle.WaitForClose(5s));
}

}  // namespace
}  // namespace pelliton::speedd::testing
