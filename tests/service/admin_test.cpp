// The admin address and the graceful stop, in-process: the metrics follow the requests made,
// every limit that ends a request is counted under its name, health turns 503 the moment the
// drain begins, and a drain closes idle connections at once but lets every transfer that had
// started run to its end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "admin_listener.h"
#include "download_stream.h"
#include "http_test_client.h"
#include "support/loopback.h"
#include "test_server.h"

namespace pelliton::speedd::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The samples of one scrape: "name{labels}" (as written) to value.
using Samples = std::map<std::string, double>;

class Admin {
 public:
  Admin(const Server& server, const AccessLog& access, const AccessLog& errors)
      : listener_(server, access, errors, 5.0) {
    started_ = listener_.Start("127.0.0.1:0", error_);
  }
  bool Started() const { return started_; }
  const std::string& Error() const { return error_; }
  std::uint16_t Port() const { return listener_.LocalEndpoint().port(); }

  int HealthStatus() const {
    const auto reply = Fetch(Port(), GetRequest("/healthz"), 5s);
    return reply ? reply->status : 0;
  }

  Samples Scrape() const {
    Samples samples;
    const auto reply = Fetch(Port(), GetRequest("/metrics"), 5s);
    if (!reply || reply->status != 200) return samples;
    std::istringstream lines(reply->body);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.empty() || line[0] == '#') continue;
      const auto blank = line.rfind(' ');
      if (blank == std::string::npos) continue;
      samples[line.substr(0, blank)] = std::stod(line.substr(blank + 1));
    }
    return samples;
  }

  // The first scrape whose sample key satisfies want, or the last one after limit.
  Samples ScrapeUntil(const std::string& key, const std::function<bool(double)>& want,
                      std::chrono::milliseconds limit) const {
    const auto deadline = Clock::now() + limit;
    Samples samples = Scrape();
    while (!want(samples[key]) && Clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
      samples = Scrape();
    }
    return samples;
  }

 private:
  AdminListener listener_;
  std::string error_;
  bool started_ = false;
};

std::string Requests(const std::string& endpoint, int status) {
  return "pelliton_speedd_requests_total{endpoint=\"" + endpoint + "\",status=\"" +
         std::to_string(status) + "\"}";
}

TEST(AdminListener, MetricsFollowTheRequestsMade) {
  REQUIRE_LOOPBACK();
  TestServer server;
  ASSERT_TRUE(server.Started()) << server.Error();
  CapturingLog none;
  Admin admin(server.Get(), none, none);
  ASSERT_TRUE(admin.Started()) << admin.Error();

  const Samples before = admin.Scrape();
  ASSERT_EQ(before.count("pelliton_speedd_connections_open"), 1u);
  EXPECT_EQ(before.at("pelliton_speedd_connections_open"), 0);
  EXPECT_EQ(before.at("pelliton_speedd_draining"), 0);
  EXPECT_EQ(before.count(Requests("/kestrune/testsites.php", 200)), 0u);

  std::uint64_t requestBytes = 0;
  std::uint64_t bodyBytes = 0;
  auto fetch = [&](const std::string& request, int status) {
    const auto reply = Fetch(server.Port(), request);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, status) << request;
    requestBytes += request.size();
    bodyBytes += reply->bodyLength;
  };
  for (int i = 0; i < 3; ++i) fetch(GetRequest("/kestrune/testsites.php"), 200);
  fetch(GetRequest("/nowhere/at/all?x=1"), 404);
  fetch(GetRequest("/kestrune/download.php?r=1"), 200);
  fetch(GetRequest("/kestrune/download-result.php?kbps=oops"), 400);

  // A connection that stays open shows, and goes again when it closes.
  Connection idle(server.Port());
  ASSERT_TRUE(idle.Valid());
  Samples during = admin.ScrapeUntil(
      "pelliton_speedd_connections_open", [](double v) { return v == 1; }, 5s);
  EXPECT_EQ(during["pelliton_speedd_connections_open"], 1);
  idle.Close();
  const Samples after = admin.ScrapeUntil(
      "pelliton_speedd_connections_open", [](double v) { return v == 0; }, 5s);
  EXPECT_EQ(after.at("pelliton_speedd_connections_open"), 0);

  EXPECT_EQ(after.at(Requests("/kestrune/testsites.php", 200)), 3);
  EXPECT_EQ(after.at(Requests("other", 404)), 1);
  EXPECT_EQ(after.at(Requests("/kestrune/download.php", 200)), 1);
  EXPECT_EQ(after.at(Requests("/kestrune/download-result.php", 400)), 1);
  EXPECT_EQ(after.at("pelliton_speedd_connections_accepted_total"), 7);
  // Every byte of every request was read; the replies are their bodies and heads.
  EXPECT_EQ(after.at("pelliton_speedd_received_bytes_total"), static_cast<double>(requestBytes));
  const double sent = after.at("pelliton_speedd_sent_bytes_total");
  EXPECT_GT(sent, static_cast<double>(bodyBytes));
  EXPECT_LT(sent, static_cast<double>(bodyBytes) + 6 * 1024);
  // The limits stayed quiet.
  for (const char* limit :
       {"request_timeout", "stall", "size_timeout", "header_limit", "body_limit"})
    EXPECT_EQ(after.at(std::string("pelliton_speedd_transfers_cut_total{limit=\"") + limit + "\"}"),
              0)
        << limit;
}

TEST(AdminListener, EveryLimitThatEndsARequestIsCountedUnderItsName) {
  REQUIRE_LOOPBACK();
  struct Case {
    const char* limit;
    std::function<void(SpeeddOptions&)> configure;
    // Returns the connections to keep open until the count is read.
    std::function<std::vector<Connection>(std::uint16_t port)> provoke;
  };
  const std::vector<Case> cases = {
      {"request_timeout", [](SpeeddOptions& o) { o.requestTimeoutSeconds = 0.2; },
       [](std::uint16_t port) -> std::vector<Connection> {
         Connection c(port);
         c.Send("GET /kestrune/testsites.php HTTP/1.1\r\nHost:");
         EXPECT_TRUE(c.WaitForClose(5s));
         return {};
       }},
      {"header_limit", [](SpeeddOptions&) {},
       [](std::uint16_t port) -> std::vector<Connection> {
         const auto reply =
             Fetch(port, GetRequest("/", "X-Big: " + std::string(40000, 'a') + "\r\n"));
         EXPECT_TRUE(reply && reply->status == 431);
         return {};
       }},
      {"body_limit", [](SpeeddOptions& o) { o.bodyLimit = 16; },
       [](std::uint16_t port) -> std::vector<Connection> {
         const auto reply =
             Fetch(port,
                   "GET /kestrune/testsites.php HTTP/1.1\r\nHost: h\r\nContent-Length: "
                   "100\r\n\r\n" +
                       std::string(100, 'b'));
         EXPECT_TRUE(reply && reply->status == 413);
         return {};
       }},
      {"stall",
       [](SpeeddOptions& o) {
         o.durationSeconds = 20;
         o.requestTimeoutSeconds = 0.3;
       },
       [](std::uint16_t port) -> std::vector<Connection> {
         // Nothing is read: the kernel's buffers fill and the stream's writes wait.
         std::vector<Connection> kept;
         kept.emplace_back(port);
         kept.back().Send(GetRequest("/kestrune/download.php?r=1"));
         return kept;
       }},
      {"size_timeout",
       [](SpeeddOptions& o) {
         o.sizeBytes = std::uint64_t{1} << 34;
         o.sizeTimeoutSeconds = 0.3;
       },
       [](std::uint16_t port) -> std::vector<Connection> {
         // Read as it comes, far short of the length when the time is up.
         Connection c(port);
         c.Send(GetRequest("/kestrune/download.php?r=1"));
         EXPECT_TRUE(c.WaitForClose(10s));
         return {};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    SpeeddOptions options = TestOptions();
    c.configure(options);
    TestServer server(options);
    ASSERT_TRUE(server.Started()) << server.Error();
    CapturingLog none;
    Admin admin(server.Get(), none, none);
    ASSERT_TRUE(admin.Started()) << admin.Error();
    const std::vector<Connection> kept = c.provoke(server.Port());
    const std::string key =
        std::string("pelliton_speedd_transfers_cut_total{limit=\"") + c.limit + "\"}";
    const Samples samples = admin.ScrapeUntil(
        key, [](double v) { return v > 0; }, 5s);
    for (const auto& [name, value] : samples) {
      if (name.rfind("pelliton_speedd_transfers_cut_total", 0) == 0) {
        EXPECT_EQ(value, name == key ? 1 : 0) << name;
      }
    }
  }
}

// A pipe of one page that nobody reads, so a log on it soon drops lines.
struct UnreadPipe {
  UnreadPipe() {
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) fcntl(fds[1], F_SETPIPE_SZ, 4096);
  }
  ~UnreadPipe() {
    for (int fd : fds)
      if (fd >= 0) close(fd);
  }
  // Reads what is there until nothing comes for a while, so a writer stuck on it goes on.
  void Drain() {
    char buffer[8192];
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 100) > 0 && read(fds[0], buffer, sizeof buffer) > 0) {
    }
  }
  int fds[2] = {-1, -1};
};

// Passes lines on and counts them, so a test can wait for the line a request logs after its
// response has gone out.
class CountingLog : public AccessLog {
 public:
  explicit CountingLog(AccessLog& inner) : inner_(inner) {}
  void Write(std::string_view line) override {
    inner_.Write(line);
    ++written_;
  }
  std::uint64_t Dropped() const override { return inner_.Dropped(); }
  bool WaitFor(std::uint64_t lines, Clock::duration limit) const {
    const auto end = Clock::now() + limit;
    while (written_ < lines && Clock::now() < end) std::this_thread::sleep_for(2ms);
    return written_ >= lines;
  }

 private:
  AccessLog& inner_;
  std::atomic<std::uint64_t> written_{0};
};

TEST(AdminListener, CountsTheLogLinesDropped) {
  REQUIRE_LOOPBACK();
  UnreadPipe pipe;
  ASSERT_GE(pipe.fds[0], 0);
  // The writer blocks on a full pipe: the descriptor it writes must block.
  fcntl(pipe.fds[1], F_SETFL, 0);
  {
    QueuedLog queued(pipe.fds[1], 2048);
    CountingLog access(queued);
    CapturingLog notices;
    Server server(TestOptions(), access, notices);
    std::string error;
    ASSERT_TRUE(server.Start(error)) << error;
    Admin admin(server, access, notices);
    ASSERT_TRUE(admin.Started()) << admin.Error();
    Connection connection(server.LocalEndpoint().port());
    for (int i = 0; i < 300; ++i) {
      ASSERT_TRUE(connection.Send("GET /kestrune/testsites.php HTTP/1.1\r\nHost: h\r\n\r\n"));
      ASSERT_TRUE(connection.ReadResponse(5s));
    }
    // Each line is handed over just after its response, so the last may still be on its way.
    ASSERT_TRUE(access.WaitFor(300, 5s));
    const Samples samples = admin.Scrape();
    EXPECT_GT(access.Dropped(), 0u);
    EXPECT_EQ(samples.at("pelliton_speedd_log_lines_dropped_total{log=\"access\"}"),
              static_cast<double>(access.Dropped()));
    EXPECT_EQ(samples.at("pelliton_speedd_log_lines_dropped_total{log=\"error\"}"), 0);
    server.Stop();
    pipe.Drain();
  }
}

TEST(AdminListener, AnswersOnlyItsTwoPathsAndRefusesBodies) {
  REQUIRE_LOOPBACK();
  TestServer server;
  ASSERT_TRUE(server.Started()) << server.Error();
  CapturingLog none;
  Admin admin(server.Get(), none, none);
  ASSERT_TRUE(admin.Started()) << admin.Error();
  struct Case {
    std::string request;
    int status;
  };
  const std::vector<Case> cases = {
      {GetRequest("/healthz"), 200},
      {"HEAD /healthz HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n", 200},
      {GetRequest("/metrics?x=1"), 200},
      {GetRequest("/kestrune/testsites.php"), 404},
      {"POST /healthz HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", 405},
      {"GET /metrics HTTP/1.1\r\nHost: h\r\nContent-Length: 4\r\n\r\nabcd", 400},
      {GetRequest("/", "X-Big: " + std::string(9000, 'a') + "\r\n"), 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.substr(0, 60));
    Connection connection(admin.Port());
    ASSERT_TRUE(connection.Send(c.request));
    const bool head = c.request.rfind("HEAD", 0) == 0;
    const auto reply = connection.ReadResponse(5s, head);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
  }
  // The metrics in Prometheus' text form.
  const auto reply = Fetch(admin.Port(), GetRequest("/metrics"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Header("content-type"), "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_NE(reply->body.find("# TYPE pelliton_speedd_requests_total counter\n"), std::string::npos);
  // A scrape keeps its connection for the next one.
  Connection kept(admin.Port());
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(kept.Send("GET /healthz HTTP/1.1\r\nHost: h\r\n\r\n"));
    const auto again = kept.ReadResponse(5s);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);
    EXPECT_FALSE(again->closed);
  }
}

TEST(GracefulStop, HealthTurnsAtOnceAndEveryStartedTransferRunsToItsEnd) {
  REQUIRE_LOOPBACK();
  SpeeddOptions options = TestOptions();
  options.durationSeconds = 1.0;
  TestServer server(options);
  ASSERT_TRUE(server.Started()) << server.Error();
  CapturingLog none;
  Admin admin(server.Get(), none, none);
  ASSERT_TRUE(admin.Started()) << admin.Error();
  EXPECT_EQ(admin.HealthStatus(), 200);

  // Three downloads under way.
  std::size_t sent = 0;
  std::vector<Connection> downloads;
  std::vector<Clock::time_point> asked;
  for (int i = 0; i < 3; ++i) {
    downloads.emplace_back(server.Port());
    asked.push_back(Clock::now());
    const std::string request = GetRequest("/kestrune/download.php?r=" + std::to_string(i));
    ASSERT_TRUE(downloads.back().Send(request));
    sent += request.size();
    ASSERT_GT(downloads.back().ReadSome(4096, 5s), 0u);
  }
  // A kept-alive connection between requests, and one whose request is half sent.
  Connection idle(server.Port());
  const std::string asking = "GET /kestrune/testsites.php HTTP/1.1\r\nHost: h\r\n\r\n";
  ASSERT_TRUE(idle.Send(asking));
  ASSERT_TRUE(idle.ReadResponse(5s));
  Connection halfSent(server.Port());
  const std::string half = "GET /kestrune/testsites.php HTTP/1.1\r\nHost: h\r\n";
  ASSERT_TRUE(halfSent.Send(half));
  sent += asking.size() + half.size();
  // The server has read all of it before the drain begins.
  const auto readAll = Clock::now() + 5s;
  while (server.Get().GetMetrics().Received() < sent && Clock::now() < readAll)
    std::this_thread::sleep_for(1ms);
  ASSERT_EQ(server.Get().GetMetrics().Received(), sent);

  server.Get().BeginDrain();
  EXPECT_EQ(admin.HealthStatus(), 503);
  EXPECT_EQ(admin.Scrape()["pelliton_speedd_draining"], 1);

  // The idle connection is closed long before the downloads end.
  EXPECT_TRUE(idle.WaitForClose(500ms));
  // New connections are not taken (the listening socket closes on its loop, shortly).
  bool refused = false;
  for (int i = 0; i < 100 && !refused; ++i) {
    refused = !Fetch(server.Port(), GetRequest("/kestrune/testsites.php"), 1s).has_value();
    if (!refused) std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(refused);
  // The half-sent request is answered, and its connection then closed.
  ASSERT_TRUE(halfSent.Send("\r\n"));
  const auto answer = halfSent.ReadResponse(5s);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->Header("connection"), "close");

  // Every download lasts its whole duration, less at most the share a stream may end early.
  for (std::size_t i = 0; i < downloads.size(); ++i) {
    SCOPED_TRACE(i);
    const auto rest = downloads[i].CountToClose(10s);
    const std::chrono::duration<double> took = Clock::now() - asked[i];
    ASSERT_TRUE(rest);
    EXPECT_GT(*rest, 0u);
    EXPECT_GE(took.count() + kMaxEarlyEndShare * options.durationSeconds, options.durationSeconds);
  }
  // Health stayed 503 and the admin address open through the drain; then nothing is left.
  EXPECT_EQ(admin.HealthStatus(), 503);
  const auto deadline = Clock::now() + 5s;
  while (server.Get().OpenConnections() > 0 && Clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(server.Get().OpenConnections(), 0u);
}

TEST(GracefulStop, ASizedDownloadUnderWayGetsEveryByte) {
  REQUIRE_LOOPBACK();
  SpeeddOptions options = TestOptions();
  options.sizeBytes = 32 * 1024 * 1024;
  TestServer server(options);
  ASSERT_TRUE(server.Started()) << server.Error();
  Connection download(server.Port());
  ASSERT_TRUE(download.Send(GetRequest("/kestrune/download.php?r=1")));
  // The body is under way (nothing is read yet, so most of it is still to come) when the
  // drain begins.
  const auto started = Clock::now() + 5s;
  while (server.Get().GetMetrics().Sent() == 0 && Clock::now() < started)
    std::this_thread::sleep_for(1ms);
  ASSERT_GT(server.Get().GetMetrics().Sent(), 0u);
  server.Get().BeginDrain();
  std::this_thread::sleep_for(200ms);
  const auto reply = download.ReadResponse(20s, false, 0);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->bodyLength, options.sizeBytes);
}

}  // namespace
}  // namespace pelliton::speedd::testing
