// The download's parallel streams against a loopback site that serves them all at once: the
// streams open together, the figure leaves the slow start out, the measurement ends with the
// first stream to end without waiting for one that never answers, and verbose mode shows one
// stream's body and a line per stream.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <variant>

#include "concurrent_site.h"
#include "protocol/speed_protocol.h"
#include "speed/transfer_speed.h"
#include "speed_fixture.h"
#include "support/loopback.h"
#include "support/loopback_http_server.h"

namespace pelliton::testing {
namespace {

using ParallelDownload = SpeedFixture;
using Steady = std::chrono::steady_clock;

constexpr char kHead[] = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";

// Records the targets the site was asked for.
struct Asked {
  void Add(const std::string& head) {
    std::lock_guard lock(mutex);
    targets.insert(RequestTarget(head));
    ++count;
  }
  std::mutex mutex;
  std::multiset<std::string> targets;
  int count = 0;
};

int64_t Millis(Steady::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

TEST_F(ParallelDownload, StreamsRunAtOnceAndTheFigureLeavesTheSlowStartOut) {
  REQUIRE_LOOPBACK();
  Asked asked;
  std::atomic<int64_t> sent{0};
  // Each stream: 400 ms at a trickle, then 1.2 s as fast as 64 KiB every 10 ms goes.
  ConcurrentSite site([&](SiteConnection& c) {
    std::string head;
    if (!c.ReadHead(&head)) return;
    asked.Add(head);
    if (!c.Send(kHead)) return;
    const std::string slow(1000, 's');
    const std::string fast(65536, 'f');
    for (int i = 0; i < 20 && c.Send(slow) && c.Pause(20); ++i) sent += slow.size();
    for (int i = 0; i < 120 && c.Send(fast) && c.Pause(10); ++i) sent += fast.size();
  });
  ASSERT_TRUE(site.listening());
  auto address = Writable("http://" + site.HostPort() + "/kestrune/dl.php?n=77");
  bool made = false;
  TransferMeasure measure;
  const auto start = Steady::now();
  const double kbps = Engine().Speed().MeasureDownload(address.get(), 0, &made, &measure);
  const int64_t tookMs = Millis(Steady::now() - start);
  ASSERT_TRUE(made);
  EXPECT_EQ(site.MostOpen(), static_cast<size_t>(speed_protocol::kDownloadStreams));
  EXPECT_EQ(asked.count, speed_protocol::kDownloadStreams);
  EXPECT_EQ(asked.targets.count("/kestrune/dl.php?n=77"),
            static_cast<size_t>(speed_protocol::kDownloadStreams));
  EXPECT_DOUBLE_EQ(kbps, TransferSpeedKbps(measure.bytes, measure.elapsedMicros));
  // Counted from the request on, the trickle would weigh a quarter of the time; the figure
  // comes from the fast part alone. (sent over the whole call is less than that.)
  const double whole = sent * 8.0 / tookMs;  // kbit/s
  EXPECT_GT(kbps, whole * 1.2) << "whole " << whole;
  // The span leaves out most of the trickle's 400 ms, however long a busy machine makes the
  // fast part.
  EXPECT_LT(measure.elapsedMicros, (tookMs - 300) * 1000);
}

TEST_F(ParallelDownload, ProgressGoesOnlyToATargetThatWantsIt) {
  REQUIRE_LOOPBACK();
  ConcurrentSite site([&](SiteConnection& c) {
    std::string head;
    if (!c.ReadHead(&head) || !c.Send(kHead)) return;
    for (int i = 0; i < 120 && c.Send(std::string(10000, 'p')) && c.Pause(10); ++i) {
    }
  });
  ASSERT_TRUE(site.listening());
  for (bool wants : {true, false}) {
    target.Clear();
    target.SetWantsProgress(wants);
    auto address = Writable("http://" + site.HostPort() + "/d");
    bool made = false;
    TransferMeasure measure;
    Engine().Speed().MeasureDownload(address.get(), 0, &made, &measure);
    std::vector<Progress> progress;
    for (const auto& item : target.Items()) {
      if (const auto* shown = std::get_if<Progress>(&item)) progress.push_back(*shown);
    }
    if (!wants) {
      EXPECT_TRUE(progress.empty());
      continue;
    }
    // About four a second for some 1.2 s, later ones later, the rate of the stream on the wire.
    ASSERT_GE(progress.size(), 3u);
    for (size_t i = 1; i < progress.size(); ++i)
      EXPECT_GT(progress[i].elapsedMillis, progress[i - 1].elapsedMillis);
    EXPECT_GT(progress.back().bitsPerSecond, 1000000);
  }
}

TEST_F(ParallelDownload, EndsWithTheFirstStreamToEndAndWaitsForNoSilentOne) {
  REQUIRE_LOOPBACK();
  fake.settings.receiveTimeoutMs = 8000;  // a silent stream would hold a wait this long
  ConcurrentSite site([&](SiteConnection& c) {
    std::string head;
    if (!c.ReadHead(&head)) return;
    if (c.index() == 0) {
      c.Pause(10000);  // never answers
      return;
    }
    if (!c.Send(kHead)) return;
    // One stream ends after 300 ms, the others would go on for 5 s.
    const int pieces = c.index() == 1 ? 30 : 500;
    for (int i = 0; i < pieces && c.Send(std::string(1000, 'x')) && c.Pause(10); ++i) {
    }
  });
  ASSERT_TRUE(site.listening());
  auto address = Writable("http://" + site.HostPort() + "/d");
  bool made = false;
  TransferMeasure measure;
  const auto start = Steady::now();
  Engine().Speed().MeasureDownload(address.get(), 0, &made, &measure);
  EXPECT_LT(Millis(Steady::now() - start), 1500);
  EXPECT_TRUE(made);
  EXPECT_GT(measure.bytes, 0);
  EXPECT_LT(measure.elapsedMicros, 1000000);
}

TEST_F(ParallelDownload, VerboseShowsOneStreamsBodyThenALinePerStreamAndTheSummary) {
  REQUIRE_LOOPBACK();
  ConcurrentSite site([&](SiteConnection& c) {
    std::string head;
    if (!c.ReadHead(&head)) return;
    c.Send(std::string(kHead) + "body" + std::to_string(c.index()));
  });
  ASSERT_TRUE(site.listening());
  Engine().Context().SetVerbose(true);
  auto address = Writable("http://" + site.HostPort() + "/kestrune/dl.php?n=5");
  bool made = false;
  TransferMeasure measure;
  Engine().Speed().MeasureDownload(address.get(), 0, &made, &measure);
  ASSERT_TRUE(made);
  const auto pieces = target.Pieces();
  ASSERT_GE(pieces.size(), 4u);
  EXPECT_EQ(pieces[0], "lpServerName: " + site.HostPort() + "\r\nuri: kestrune/dl.php?n=5\r\n");
  EXPECT_TRUE(std::regex_match(pieces[1], std::regex("body[0-3]"))) << pieces[1];
  ASSERT_EQ(pieces.size(), 4u) << "one stream's body only";
  std::string lines;
  for (int i = 1; i <= speed_protocol::kDownloadStreams; ++i) {
    lines += "Stream " + std::to_string(i) +
             ": ([0-9]+ bytes, [0-9]+ useconds from its first byte|no reply)\r\n";
  }
  EXPECT_TRUE(std::regex_match(pieces[2], std::regex(lines))) << pieces[2];
  EXPECT_EQ(
      pieces[3], "\r\n" + site.HostPort() + "\r\nkestrune/dl.php?n=5\r\nTotal bytes " +
                     std::to_string(measure.bytes) + ", \r\nTotal time of program execution =" +
                     std::to_string(measure.elapsedMicros) + " useconds,speed=" +
                     [&] {
                       char text[64];
                       std::snprintf(text, sizeof text, "%f",
                                     TransferSpeedKbps(measure.bytes, measure.elapsedMicros));
                       return std::string(text);
                     }() +
                     "kbps\r\n");
}

}  // namespace
}  // namespace pelliton::testing
