// The download test's transfer: several streams of the same test site at once, so that neither
// one connection's window nor the sender's buffer limit is what gets measured, and a figure
// from the part of the transfer after TCP has settled (speed/settled_rate.h). The streams run
// on threads of their own; this thread alone reads the clock, so the timeline has one time
// base.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/http_request.h"
#include "protocol/speed_protocol.h"
#include "speed/change_signal.h"
#include "speed/echoed_chunk.h"
#include "speed/settled_rate.h"
#include "speed/speed_tests.h"
#include "speed/test_site.h"
#include "speed/transfer_limits.h"
#include "speed/transfer_speed.h"

namespace pelliton {

namespace {

// How often the timeline takes the streams' counts; a stream's start or end wakes it at once.
constexpr auto kSampleEvery = std::chrono::milliseconds(5);
// A bound on the timeline's memory: past it the last sample is overwritten.
constexpr size_t kMaxSamples = 1 << 14;
// The shortest slice that may show the rate settled.
constexpr int64_t kMinSliceMicros = 100000;
// Progress goes out this often, with the rate over the last window.
constexpr int64_t kProgressEveryMicros = 250000;
constexpr int64_t kProgressWindowMicros = 500000;

// Refused: the answer's status was not 200, so its body (an error page) is not the download.
enum class Phase { Connecting, Receiving, Ended, Failed, Refused };

struct Stream {
  std::atomic<int64_t> bytes{0};
  std::atomic<Phase> phase{Phase::Connecting};
  std::atomic<int> status{0};  // the answer's status, once it came
  std::thread thread;
  // Kept by the sampling thread: its times of the first byte and of the end, as it saw them.
  int64_t firstMicros = 0;
  int64_t endMicros = 0;
  int64_t endBytes = 0;
};

// Where the streams tell the sampling thread that something changed, and learn to stop.
struct Board : ChangeSignal {
  // Ends the streams' requests where they are, a wait for the reply's headers included.
  const std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  // Verbose mode shows the body of the first stream that is answered, as one stream's always was.
  std::atomic<bool> echoTaken{false};
};

// One stream: a GET of the site, its body counted as it comes. echo: the engine to show the
// body through in verbose mode, or null.
void RunStream(HttpClient& http, const Settings& settings, const std::string& server,
               const std::string& object, Stream& stream, Board& board, const RunContext* echo) {
  HttpConnection connection(http, server.c_str());
  HttpRequest request(connection, object.c_str());
  HttpRequestLimits limits = TimedTransferLimits(settings, false);
  limits.cancel = board.stop;
  request.SetLimits(limits);
  if (!request.Send()) {
    stream.phase = Phase::Failed;
    board.Notify();
    return;
  }
  int status = 0;
  request.Status(&status);
  stream.status = status;
  if (status != 200) {
    stream.phase = Phase::Refused;
    board.Notify();
    return;
  }
  stream.phase = Phase::Receiving;
  board.Notify();
  if (echo != nullptr && board.echoTaken.exchange(true)) echo = nullptr;
  // One chunk buffer, grown as needed.
  std::unique_ptr<char[]> chunk;
  size_t capacity = 0;
  BodyEcho body;
  while (!*board.stop) {
    uint32_t count = 0;
    request.DataAvailable(&count);
    if (count == 0) break;
    if (static_cast<size_t>(count) + 1 > capacity) {
      capacity = static_cast<size_t>(count) + 1;
      chunk = std::make_unique_for_overwrite<char[]>(capacity);
    }
    uint32_t read = 0;
    request.Read(chunk.get(), count, &read);
    stream.bytes += read;
    if (echo != nullptr) body.Add(chunk.get(), read);
  }
  if (const std::string shown = body.Shown(); echo != nullptr && !shown.empty()) {
    echo->Report(shown);
  }
  stream.phase = Phase::Ended;
  board.Notify();
}

}  // namespace

double SpeedTests::MeasureDownload(char* address, int64_t roundTripMicros, bool* made,
                                   TransferMeasure* measure) {
  if (made != nullptr) *made = false;
  if (measure != nullptr) *measure = {};
  TestSite site;
  if (!OpenTestSite(address, &site)) return 0.0;
  const bool verbose = context_.Verbose() != 0;

  Clock& clock = context_.platform().clock;
  std::vector<RateSample> timeline;
  timeline.reserve(1024);
  const int64_t start = clock.MonotonicMicros();
  bool timed = start != 0;
  timeline.push_back({start, 0});

  std::vector<Stream> streams(speed_protocol::kDownloadStreams);
  Board board;
  for (size_t i = 0; i < streams.size(); ++i) {
    const RunContext* echo = verbose ? &context_ : nullptr;
    streams[i].thread =
        std::thread(RunStream, std::ref(context_.platform().http),
                    std::cref(context_.platform().settings), std::cref(site.server),
                    std::cref(site.object), std::ref(streams[i]), std::ref(board), echo);
  }

  int64_t firstByte = 0;  // 0: none yet
  int64_t lastProgress = start;
  for (;;) {
    board.WaitUntil(std::chrono::steady_clock::now() + kSampleEvery);
    const int64_t now = clock.MonotonicMicros();
    if (now == 0 || now < timeline.back().micros) timed = false;
    int64_t total = 0;
    bool anyEnded = false;
    bool allOver = true;
    for (Stream& s : streams) {
      const Phase phase = s.phase;
      const int64_t bytes = s.bytes;
      total += bytes;
      if (bytes > 0 && s.firstMicros == 0) s.firstMicros = now;
      if ((phase == Phase::Ended || phase == Phase::Failed || phase == Phase::Refused) &&
          s.endMicros == 0) {
        s.endMicros = now;
        s.endBytes = bytes;
      }
      if (phase == Phase::Ended) anyEnded = true;
      if (phase == Phase::Connecting || phase == Phase::Receiving) allOver = false;
    }
    if (timed) {
      if (timeline.size() == kMaxSamples) timeline.pop_back();
      timeline.push_back({now, total});
    }
    if (total > 0 && firstByte == 0) firstByte = now;
    if (timed && now - lastProgress >= kProgressEveryMicros) {
      lastProgress = now;
      size_t from = timeline.size() - 1;
      while (from > 0 && now - timeline[from - 1].micros <= kProgressWindowMicros) --from;
      const RateSample& then = timeline[from];
      const int64_t span = now - then.micros;
      context_.ReportProgress((now - start) / 1000,
                              span > 0 ? (total - then.bytes) * 8000000 / span : 0);
    }
    // The measurement ends with the first stream that ends: after it the others are not the
    // whole load any more. A service streaming longer than planned is not waited for.
    const bool planned =
        timed && firstByte != 0 && now - firstByte >= speed_protocol::kDownloadStreamMs * 1000LL;
    if (anyEnded || allOver || planned) break;
  }
  *board.stop = true;
  for (Stream& s : streams) s.thread.join();

  int64_t received = 0;
  bool sent = false;
  int refusedStatus = 0;
  for (const Stream& s : streams) {
    received += s.bytes;
    if (s.phase == Phase::Ended || s.phase == Phase::Receiving) sent = true;
    if (s.phase == Phase::Refused && refusedStatus == 0) refusedStatus = s.status;
  }
  if (!sent && refusedStatus == 0) {
    context_.ConsoleLine(stdout, "Error in Send HTTP Request\n");
  }
  if (sent) refusedStatus = 0;

  SettledSpan span;
  if (timed) span = SettledRateSpan(timeline, std::max(kMinSliceMicros, roundTripMicros));
  if (span.micros < 0) span = {received, -1, 0};
  int64_t elapsed = span.micros == 0 ? 1 : span.micros;
  const double speed = TransferSpeedKbps(span.bytes, elapsed);
  if (verbose) {
    std::string lines;
    for (size_t i = 0; i < streams.size(); ++i) {
      const Stream& s = streams[i];
      char line[160];
      if (s.phase == Phase::Failed) {
        std::snprintf(line, sizeof line, "Stream %zu: no reply\r\n", i + 1);
      } else if (s.phase == Phase::Refused) {
        std::snprintf(line, sizeof line, "Stream %zu: answered %d, not counted\r\n", i + 1,
                      s.status.load());
      } else {
        const int64_t end = s.endMicros != 0 ? s.endMicros : timeline.back().micros;
        const int64_t from = s.firstMicros != 0 ? s.firstMicros : end;
        std::snprintf(line, sizeof line,
                      "Stream %zu: %" PRId64 " bytes, %" PRId64 " useconds from its first byte\r\n",
                      i + 1, static_cast<int64_t>(s.bytes), timed ? end - from : -1);
      }
      lines += line;
    }
    context_.Report(lines);
  }
  ReportTransferTotals(site, span.bytes, elapsed, speed);
  if (made != nullptr) *made = sent;
  if (measure != nullptr) {
    *measure = TransferMeasure{};
    measure->bytes = span.bytes;
    measure->elapsedMicros = elapsed;
    measure->refusedStatus = refusedStatus;
    if (timed && span.micros > 0 && firstByte != 0) {
      measure->settledOffsetMicros = std::max<int64_t>(0, span.startMicros - firstByte);
    }
  }
  return speed;
}

}  // namespace pelliton
