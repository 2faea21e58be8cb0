// The stopwatch, the speed formula and the HTTP objects the speed code holds.
#include "speed/stopwatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/http_request.h"
#include "speed/transfer_speed.h"
#include "support/fake_platform.h"
#include "worker/probe_engine.h"

namespace pelliton::testing {
namespace {

TEST(Stopwatch, WritesTheSpanOrMinusOneForAnImpossibleMeasurement) {
  struct Case {
    std::vector<int64_t> readings;  // start, end
    int64_t expected;
  };
  const int64_t big = (int64_t{1} << 32) + 5;  // past the 32-bit range
  const Case cases[] = {
      {{1000, 3500}, 2500}, {{7, 7}, 0},    {{1, 1 + big}, big},
      {{0, 500}, -1},       {{500, 0}, -1}, {{500, 499}, -1},
  };
  for (const auto& c : cases) {
    FakeClock clock;
    clock.micros = c.readings;
    int64_t elapsed = 12345;
    { Stopwatch watch(clock, &elapsed); }
    EXPECT_EQ(elapsed, c.expected) << c.readings[0] << " -> " << c.readings[1];
  }
}

TEST(TransferSpeed, KeepsLargeTotalsAndSpansAndNeverGoesNegative) {
  struct Case {
    int64_t bytes;
    int64_t micros;
    double kbps;
  };
  const Case cases[] = {
      {1000000, 2000000, 4000.0},                // the worked example
      {10, 0, 80000.0},                          // 0 counts as 1 microsecond
      {int64_t{1} << 28, 1000000, 2147483.648},  // 2^31 bits
      {int64_t{1} << 32, 4000000, 8589934.592},  // past 32-bit bytes
      {375000000, 3000000000, 1000.0},           // past 31-bit microseconds
      {16000, -1, 0.0},                          // no measurement
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(TransferSpeedKbps(c.bytes, c.micros), c.kbps, 1e-6 + c.kbps * 1e-9)
        << c.bytes << " bytes in " << c.micros;
  }
}

// Records every request and connection it gives out as they close; can fail a query by
// throwing, as an allocation failure would, or refuse to connect.
class RecordingClient final : public HttpClient {
 public:
  class Request final : public HttpClient::Request {
   public:
    explicit Request(RecordingClient& client) : client_(client) {}
    ~Request() override { client_.closed.push_back("request"); }
    bool AddHeaders(const char*, size_t) override { return true; }
    bool SetLimits(const HttpRequestLimits&) override { return true; }
    bool Send() override { return true; }
    bool Begin() override { return true; }
    bool WriteBody(const void*, uint32_t, uint32_t* written) override {
      *written = 0;
      return false;
    }
    bool End() override { return true; }
    bool Status(int* code) override {
      *code = 200;
      return true;
    }
    bool DataAvailable(uint32_t* count) override {
      if (client_.throwOnQuery) throw std::bad_alloc();
      *count = client_.bodyLeft > 0 ? 100000 : 0;  // more than a read takes
      return true;
    }
    bool Read(void* buffer, uint32_t count, uint32_t* read) override {
      *read = static_cast<uint32_t>(std::min<int64_t>(count, client_.bodyLeft));
      std::memset(buffer, 'b', *read);
      client_.bodyLeft -= *read;
      return true;
    }

   private:
    RecordingClient& client_;
  };
  class Connection final : public HttpClient::Connection {
   public:
    explicit Connection(RecordingClient& client) : client_(client) {}
    ~Connection() override { client_.closed.push_back("connection"); }
    std::unique_ptr<HttpClient::Request> OpenRequest(const char*, bool) override {
      return std::make_unique<Request>(client_);
    }

   private:
    RecordingClient& client_;
  };

  std::unique_ptr<HttpClient::Connection> Connect(const char*, const char*) override {
    if (failConnect) return nullptr;
    return std::make_unique<Connection>(*this);
  }

  bool throwOnQuery = false;
  int64_t bodyLeft = 0;      // the body's bytes still to come (INT64_MAX: endless)
  bool failConnect = false;  // Connect refuses, as for a bad server name
  std::vector<std::string> closed;
};

class CountingClock final : public Clock {
 public:
  int64_t NowSeconds() override { return 1; }
  int64_t MonotonicMicros() override { return ++readings * 1000; }
  int readings = 0;
};

TEST(HttpObjects, CloseOnAnExceptionAndAFailedOpeningFailsEveryCall) {
  RecordingClient client;
  try {
    HttpConnection connection(client, "s");
    HttpRequest request(connection, "o");
    throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
  }
  EXPECT_EQ(client.closed, (std::vector<std::string>{"request", "connection"}));

  // A connection that could not be made opens no request, and every call on it fails.
  client.closed.clear();
  client.failConnect = true;
  {
    HttpConnection failed(client, "s");
    HttpRequest request(failed, "o");
    EXPECT_FALSE(request.Send());
    int code = 7;
    EXPECT_FALSE(request.Status(&code));
    EXPECT_EQ(code, 0);
    uint32_t count = 7;
    EXPECT_FALSE(request.DataAvailable(&count));
    EXPECT_EQ(count, 0u);
  }
  EXPECT_TRUE(client.closed.empty());
}

TEST(HttpObjects, ReadBodyKeepsAShortReplyWholeAndBoundsAnEndlessOne) {
  RecordingClient client;
  HttpConnection connection(client, "s");
  {
    client.bodyLeft = 300;
    HttpRequest request(connection, "o");
    EXPECT_EQ(request.ReadBody(1024), std::string(300, 'b'));
  }
  {
    client.bodyLeft = INT64_MAX;
    HttpRequest request(connection, "o");
    const std::string body = request.ReadBody(1024);
    EXPECT_GT(body.size(), 1024u);
    EXPECT_LE(body.size(), 1024u + 64 * 1024);
  }
  client.failConnect = true;
  HttpConnection failed(client, "s");
  HttpRequest request(failed, "o");
  EXPECT_TRUE(request.ReadBody(1024).empty());
}

TEST(HttpObjects, TimedTransferLeftByAnAllocationFailureClosesAllAndStopsTheClock) {
  FakePlatform fake;
  RecordingClient client;
  client.throwOnQuery = true;
  CountingClock clock;
  Platform platform{fake.settings, fake.adapters,  *fake.processes, fake.resolver,
                    fake.proxy,    client,         fake.opener,     clock,
                    fake.random,   fake.connector, fake.dnsServers, fake.tls};
  ProbeEngine engine(platform);
  char address[] = "http://site.test/kestrune/down.php?n=1";
  EXPECT_THROW(engine.Speed().TimedTransfer(address, 0, nullptr), std::bad_alloc);
  EXPECT_EQ(client.closed, (std::vector<std::string>{"request", "connection"}));
  EXPECT_EQ(clock.readings, 2) << "the stopwatch read its end on the way out";
}

}  // namespace
}  // namespace pelliton::testing
