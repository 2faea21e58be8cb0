// The stopwatch, the speed formula and the handle holders.
#include "speed/stopwatch.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <new>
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

// Hands out handles 1, 2, 3 and records every close; can fail a query by throwing, as an
// allocation failure would.
class RecordingClient final : public HttpClient {
 public:
  HttpHandle Open(const char*) override { return H(1); }
  HttpHandle Connect(HttpHandle, const char*) override { return H(failConnect ? 0 : 2); }
  HttpHandle OpenRequest(HttpHandle, const char*) override { return H(3); }
  HttpHandle OpenPostRequest(HttpHandle, const char*) override { return H(3); }
  bool BeginRequest(HttpHandle) override { return true; }
  bool WriteRequestBody(HttpHandle, const void*, uint32_t, uint32_t* written) override {
    *written = 0;
    return false;
  }
  bool EndRequest(HttpHandle) override { return true; }
  bool QueryStatusCode(HttpHandle, int* code) override {
    *code = 200;
    return true;
  }
  bool AddRequestHeaders(HttpHandle, const char*, size_t) override { return true; }
  bool SetRequestLimits(HttpHandle, const HttpRequestLimits&) override { return true; }
  bool SendRequest(HttpHandle) override { return true; }
  bool QueryDataAvailable(HttpHandle, uint32_t* count) override {
    if (throwOnQuery) throw std::bad_alloc();
    *count = 0;
    return true;
  }
  bool ReadFile(HttpHandle, void*, uint32_t, uint32_t* read) override {
    *read = 0;
    return true;
  }
  bool CloseHandle(HttpHandle h) override {
    closed.push_back(Number(h));
    return h != nullptr;
  }
  // Handle n (1 to 3) is the address of slot n, handle 0 none; the fake never reads through one.
  static HttpHandle H(uintptr_t n) {
    return n == 0 ? nullptr : static_cast<HttpHandle>(static_cast<void*>(&slots[n]));
  }
  static uintptr_t Number(HttpHandle h) {
    for (uintptr_t n = 1; n < slots.size(); ++n) {
      if (static_cast<void*>(h) == &slots[n]) return n;
    }
    return 0;
  }
  static inline std::array<unsigned char, 4> slots{};
  bool throwOnQuery = false;
  bool failConnect = false;  // Connect gives the null handle
  std::vector<uintptr_t> closed;
};

class CountingClock final : public Clock {
 public:
  int64_t NowSeconds() override { return 1; }
  int64_t MonotonicMicros() override { return ++readings * 1000; }
  int readings = 0;
};

TEST(HttpHandles, CloseInReverseOrderOnAnExceptionAndHoldNullToo) {
  RecordingClient client;
  try {
    HttpConnection connection(client, "s");
    HttpRequest request(connection, "o");
    throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
  }
  EXPECT_EQ(client.closed, (std::vector<uintptr_t>{3, 2, 1}));

  // A failed opening is held and closed too: closing null is a failed call with no effect.
  client.closed.clear();
  client.failConnect = true;
  {
    HttpConnection failed(client, "s");
    HttpRequest request(failed, "o");
  }
  EXPECT_EQ(client.closed, (std::vector<uintptr_t>{3, 0, 1}));
}

TEST(HttpHandles, TimedTransferLeftByAnAllocationFailureClosesAllAndStopsTheClock) {
  FakePlatform fake;
  RecordingClient client;
  client.throwOnQuery = true;
  CountingClock clock;
  Platform platform{fake.settings, fake.adapters,  *fake.processes, fake.resolver,
                    fake.proxy,    client,         fake.opener,     clock,
                    fake.random,   fake.connector, fake.tls};
  ProbeEngine engine(platform);
  char address[] = "http://site.test/kestrune/down.php?n=1";
  EXPECT_THROW(engine.Speed().TimedTransfer(address, 0, nullptr), std::bad_alloc);
  EXPECT_EQ(client.closed, (std::vector<uintptr_t>{3, 2, 1}));
  EXPECT_EQ(clock.readings, 2) << "the stopwatch read its end on the way out";
}

}  // namespace
}  // namespace pelliton::testing
