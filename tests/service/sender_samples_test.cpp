// The download streams' samples held for their client: taken once, bounded in keys, in samples
// per key and in time, and answered at their address by the running service.
#include "sender_samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "http_test_client.h"
#include "support/loopback.h"
#include "test_server.h"

namespace pelliton::speedd::testing {
namespace {

using Clock = SenderSampleStore::Clock;
using speed_protocol::SenderSample;

SenderSample At(std::uint64_t connection, std::uint64_t at) {
  SenderSample s;
  s.connection = connection;
  s.at = at;
  s.rtt = 1000 + at;
  return s;
}

TEST(SenderSampleStore, KeepsEachKeysSamplesInOrderUntilTakenOnce) {
  SenderSampleStore store;
  const Clock::time_point t0 = Clock::now();
  EXPECT_TRUE(store.Add("10.0.0.2 7", At(1, 0), t0));
  EXPECT_TRUE(store.Add("10.0.0.3 7", At(2, 0), t0));
  EXPECT_TRUE(store.Add("10.0.0.2 7", At(1, 50000), t0));
  const auto taken = store.Take("10.0.0.2 7", t0);
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[1], At(1, 50000));
  EXPECT_TRUE(store.Take("10.0.0.2 7", t0).empty());  // once
  EXPECT_EQ(store.Take("10.0.0.3 7", t0).size(), 1u);
  EXPECT_TRUE(store.Take("10.0.0.9 1", t0).empty());
}

TEST(SenderSampleStore, IsBoundedInSamplesKeysAndTime) {
  SenderSampleStore store;
  const Clock::time_point t0 = Clock::now();
  for (std::size_t i = 0; i < speed_protocol::kMaxSenderSamples; ++i)
    ASSERT_TRUE(store.Add("a 1", At(1, i), t0));
  // Full: the stream is told to stop.
  EXPECT_FALSE(store.Add("a 1", At(1, 99), t0));
  EXPECT_EQ(store.Take("a 1", t0).size(), speed_protocol::kMaxSenderSamples);

  // One key more than the store keeps: the oldest goes.
  for (std::size_t i = 0; i <= kSenderSampleKeys; ++i)
    store.Add("k " + std::to_string(i), At(1, 0), t0);
  EXPECT_TRUE(store.Take("k 0", t0).empty());
  EXPECT_EQ(store.Take("k 1", t0).size(), 1u);
  EXPECT_EQ(store.Take("k " + std::to_string(kSenderSampleKeys), t0).size(), 1u);

  // Samples not fetched in time are forgotten.
  store.Add("late 1", At(1, 0), t0);
  EXPECT_TRUE(store.Take("late 1", t0 + kSenderSampleKeep + std::chrono::seconds(1)).empty());

  // Many keys added and taken one after another: each is still answered whole.
  for (int i = 0; i < 100000; ++i) {
    const std::string key = "churn " + std::to_string(i);
    store.Add(key, At(1, 0), t0);
    ASSERT_EQ(store.Take(key, t0).size(), 1u);
  }
}

TEST(SenderSampleStore, TheServiceAnswersADownloadsSamplesAtItsAddress) {
  REQUIRE_LOOPBACK();
  TestServer server;
  ASSERT_TRUE(server.Started()) << server.Error();
  const auto download = Fetch(server.Port(), GetRequest("/kestrune/download.php?r=4242"));
  ASSERT_TRUE(download);
  const auto samples = Fetch(server.Port(), GetRequest("/kestrune/sender-samples.php?r=4242"));
  ASSERT_TRUE(samples);
  EXPECT_EQ(samples->status, 200);
  EXPECT_EQ(samples->Header("content-type").rfind("text/plain", 0), 0u);
  // Every line is one sample of the eleven fields; the stream ran long enough for several.
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = samples->body.find('\n', at)) != std::string::npos; ++at) ++lines;
  EXPECT_GE(lines, 3u) << samples->body;
  EXPECT_EQ(samples->body.substr(0, samples->body.find('\n')).find_first_not_of("0123456789 "),
            std::string::npos)
      << samples->body;
  // Fetched once: a second ask finds none; another number has none; no number is refused.
  const auto again = Fetch(server.Port(), GetRequest("/kestrune/sender-samples.php?r=4242"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
  EXPECT_TRUE(again->body.empty());
  const auto none = Fetch(server.Port(), GetRequest("/kestrune/sender-samples.php"));
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 400);
}

// Readers that stop reading keep their sockets full and the streams waiting for room: the
// samples still come every step meanwhile, as they do while they write (a long queue's moments
// are those the writes pause in), for every stream of the loop, which share its one tick; and
// a stream that has ended leaves the tick to those that go on.
TEST(SenderSampleStore, SamplesComeOnTimeWhileTheStreamsWaitForRoom) {
  REQUIRE_LOOPBACK();
  SpeeddOptions options = TestOptions();
  options.durationSeconds = 1.5;
  options.threads = 1;  // every stream on one loop
  TestServer server(options);
  ASSERT_TRUE(server.Started()) << server.Error();
  // A stream whose reader goes at once, then two that stall past its end.
  {
    Connection gone(server.Port());
    ASSERT_TRUE(gone.Valid());
    ASSERT_TRUE(gone.Send(GetRequest("/kestrune/download.php?r=5150")));
    ASSERT_GT(gone.ReadSome(1024, std::chrono::seconds(5)), 0u);
  }
  std::vector<Connection> readers;
  for (const char* number : {"5151", "5152"}) {
    readers.emplace_back(server.Port());
    ASSERT_TRUE(readers.back().Valid());
    ASSERT_TRUE(readers.back().Send(GetRequest(std::string("/kestrune/download.php?r=") + number)));
    ASSERT_GT(readers.back().ReadSome(1024, std::chrono::seconds(5)), 0u);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  for (Connection& reader : readers) ASSERT_TRUE(reader.CountToClose(std::chrono::seconds(10)));
  for (const char* number : {"5151", "5152"}) {
    SCOPED_TRACE(number);
    const auto samples =
        Fetch(server.Port(), GetRequest(std::string("/kestrune/sender-samples.php?r=") + number));
    ASSERT_TRUE(samples);
    std::vector<std::uint64_t> ats;
    std::istringstream lines(samples->body);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      std::uint64_t connection = 0;
      std::uint64_t at = 0;
      fields >> connection >> at;
      ats.push_back(at);
    }
    // Over the stall (the first 900 ms; then the readers drain one after the other, and a
    // stream writing without pause holds its loop until its socket fills).
    std::sort(ats.begin(), ats.end());
    std::erase_if(ats, [](std::uint64_t at) { return at > 900000u; });
    ASSERT_GE(ats.size(), 2u) << samples->body;
    std::uint64_t widest = ats.front();
    for (std::size_t i = 1; i < ats.size(); ++i) widest = std::max(widest, ats[i] - ats[i - 1]);
    // A step is 50 ms. A busy machine may delay a timer, not by that much.
    EXPECT_LT(widest, 400000u) << samples->body;
    EXPECT_GT(ats.back(), 500000u) << samples->body;  // through the stall
  }
}

}  // namespace
}  // namespace pelliton::speedd::testing
