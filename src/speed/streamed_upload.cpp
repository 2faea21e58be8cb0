// The upload test's transfer: chunked POST bodies to the upload site on several connections at
// once for a planned time; the figure is what the service says it received over the time it
// took, from its receipts' marks after the rate had settled (speed/settled_rate.h). Bytes merely
// handed to the kernel count for nothing.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/outside_text.h"
#include "platform/http_request.h"
#include "platform/tcp_sample.h"
#include "protocol/speed_protocol.h"
#include "speed/change_signal.h"
#include "speed/settled_rate.h"
#include "speed/speed_tests.h"
#include "speed/test_site.h"
#include "speed/transfer_limits.h"
#include "speed/transfer_speed.h"
#include "speed/upload_reply.h"

namespace pelliton {

namespace {

using speed_protocol::UploadReceipt;

constexpr size_t kPieceSize = 64 * 1024;
constexpr auto kProgressEvery = std::chrono::milliseconds(250);

enum class Result { Pending, NoConnection, NoAnswer, Answered };

struct UploadStream {
  std::atomic<int64_t> handed{0};
  std::atomic<Result> result{Result::Pending};
  int status = 0;     // written before result becomes Answered
  std::string reply;  // likewise
  std::thread thread;
  // The connection's TCP state while the body went, read by the stream's own thread.
  std::vector<speed_protocol::SenderSample> samples;
};

// Samples of one stream's TCP state: the upload's sender is this computer.
constexpr auto kSampleStep = std::chrono::microseconds(speed_protocol::kSenderSampleStepMicros);
constexpr size_t kMaxStreamSamples =
    speed_protocol::kMaxSenderSamples / speed_protocol::kUploadStreams;

// Where the streams tell the sampling thread that something changed, and learn to end.
struct UploadBoard : ChangeSignal {
  std::atomic<bool> endBodies{false};
};

// The answers of a site that does not take a streamed body: the old form is all it speaks.
bool IsRefusal(int status) {
  return status == 404 || status == 405 || status == 411 || status == 413 || status == 501;
}

// Body bytes that no link compresses: a fixed pseudo-random piece, sent again and again.
std::vector<char> Payload() {
  std::vector<char> piece(kPieceSize);
  uint64_t x = 0x9E3779B97F4A7C15ULL;
  for (char& c : piece) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x >> 56);
  }
  return piece;
}

void RunUploadStream(HttpClient& http, const Settings& settings, const std::string& server,
                     const std::string& object, const std::vector<char>& payload,
                     UploadStream& stream, UploadBoard& board, uint64_t index) {
  HttpConnection connection(http, server.c_str());
  HttpRequest request(connection, object.c_str(), HttpRequest::Method::kPost);
  request.SetLimits(StreamedUploadLimits(settings));
  if (!request.Begin()) {
    stream.result = Result::NoConnection;
    board.Notify();
    return;
  }
  const auto begun = std::chrono::steady_clock::now();
  auto nextSample = begun + kSampleStep;
  while (!board.endBodies) {
    if (const auto now = std::chrono::steady_clock::now();
        now >= nextSample && stream.samples.size() < kMaxStreamSamples) {
      nextSample = now + kSampleStep;
      TcpSample tcp;
      if (request.TcpState(&tcp)) {
        const auto at = std::chrono::duration_cast<std::chrono::microseconds>(now - begun).count();
        stream.samples.push_back(
            {index, static_cast<uint64_t>(at), static_cast<uint64_t>(tcp.rttMicros),
             static_cast<uint64_t>(tcp.minRttMicros), static_cast<uint64_t>(tcp.busyMicros),
             static_cast<uint64_t>(tcp.rwndLimitedMicros),
             static_cast<uint64_t>(tcp.sndbufLimitedMicros), static_cast<uint64_t>(tcp.retransmits),
             static_cast<uint64_t>(tcp.segmentsOut), static_cast<uint64_t>(tcp.deliveryRate),
             static_cast<uint64_t>(tcp.peerWindow)});
      }
    }
    uint32_t written = 0;
    if (!request.WriteBody(payload.data(), static_cast<uint32_t>(payload.size()), &written)) {
      break;  // over, or answered before the end
    }
    stream.handed += written;
  }
  if (!request.End()) {
    stream.result = Result::NoAnswer;
    board.Notify();
    return;
  }
  request.Status(&stream.status);
  stream.reply = request.ReadBody(speed_protocol::kUploadReplyCap);
  stream.result = Result::Answered;
  board.Notify();
}

}  // namespace

double SpeedTests::MeasureUpload(char* address, int64_t roundTripMicros, UploadOutcome* outcome,
                                 TransferMeasure* measure) {
  *outcome = {};
  if (measure != nullptr) *measure = {};
  TestSite site;
  if (!OpenTestSite(address, &site)) {
    outcome->kind = UploadOutcome::Kind::Unreachable;
    return 0.0;
  }
  const bool verbose = context_.Verbose() != 0;

  const std::vector<char> payload = Payload();
  std::vector<UploadStream> streams(speed_protocol::kUploadStreams);
  UploadBoard board;
  for (size_t i = 0; i < streams.size(); ++i) {
    streams[i].thread = std::thread(RunUploadStream, std::ref(context_.platform().http),
                                    std::cref(context_.platform().settings), std::cref(site.server),
                                    std::cref(site.object), std::cref(payload),
                                    std::ref(streams[i]), std::ref(board), uint64_t{i + 1});
  }
  // The bodies end together when the planned time is up, or at once when a site refuses one.
  const auto begun = std::chrono::steady_clock::now();
  const auto end = begun + std::chrono::milliseconds(speed_protocol::kUploadStreamMs);
  auto lastProgress = begun;
  int64_t lastHanded = 0;
  while (std::chrono::steady_clock::now() < end) {
    board.WaitUntil(std::min(end, lastProgress + kProgressEvery));
    const auto now = std::chrono::steady_clock::now();
    if (now - lastProgress >= kProgressEvery) {
      // What was handed over, not yet what arrived: progress only, never the figure.
      int64_t handed = 0;
      for (const UploadStream& s : streams) handed += s.handed;
      const int64_t micros =
          std::chrono::duration_cast<std::chrono::microseconds>(now - lastProgress).count();
      context_.ReportProgress(
          std::chrono::duration_cast<std::chrono::milliseconds>(now - begun).count(),
          micros > 0 ? (handed - lastHanded) * 8000000 / micros : 0);
      lastProgress = now;
      lastHanded = handed;
    }
    bool refused = false;
    bool allOver = true;
    for (UploadStream& s : streams) {
      const Result result = s.result;
      if (result == Result::Pending) allOver = false;
      if (result == Result::Answered && IsRefusal(s.status)) refused = true;
    }
    if (refused || allOver) break;
  }
  board.endBodies = true;
  for (UploadStream& s : streams) s.thread.join();

  // What the streams came to, the worst first.
  std::vector<UploadReceipt> receipts;
  int connected = 0;
  std::string lines;
  for (size_t i = 0; i < streams.size(); ++i) {
    UploadStream& s = streams[i];
    char line[200];
    const int64_t handed = s.handed;
    if (s.result != Result::NoConnection) ++connected;
    UploadReceipt receipt;
    std::string why;
    if (s.result == Result::NoConnection) {
      std::snprintf(line, sizeof line, "Stream %zu: no connection\r\n", i + 1);
    } else if (s.result == Result::NoAnswer) {
      std::snprintf(line, sizeof line, "Stream %zu: %" PRId64 " bytes sent, no answer\r\n", i + 1,
                    handed);
      if (outcome->kind == UploadOutcome::Kind::Measured)
        outcome->kind = UploadOutcome::Kind::NoAnswer;
    } else if (IsRefusal(s.status)) {
      std::snprintf(line, sizeof line, "Stream %zu: %" PRId64 " bytes sent, refused with %d\r\n",
                    i + 1, handed, s.status);
      outcome->kind = UploadOutcome::Kind::Refused;
      outcome->status = s.status;
    } else if (s.status != 200) {
      std::snprintf(line, sizeof line, "Stream %zu: %" PRId64 " bytes sent, answered %d\r\n", i + 1,
                    handed, s.status);
      if (outcome->kind != UploadOutcome::Kind::Refused) {
        outcome->kind = UploadOutcome::Kind::NotAMeasurement;
        outcome->why = "an answer with status " + std::to_string(s.status);
      }
    } else if (!ParseUploadReply(s.reply, &receipt, &why) ||
               (receipt.received > static_cast<uint64_t>(handed) &&
                (why = "a count larger than what was sent", true))) {
      std::snprintf(line, sizeof line, "Stream %zu: %" PRId64 " bytes sent, no receipt\r\n", i + 1,
                    handed);
      if (outcome->kind != UploadOutcome::Kind::Refused) {
        outcome->kind = UploadOutcome::Kind::NotAMeasurement;
        outcome->why = why;
      }
    } else {
      std::snprintf(line, sizeof line,
                    "Stream %zu: %" PRId64 " bytes sent, %" PRIu64 " received in %" PRIu64
                    " useconds\r\n",
                    i + 1, handed, receipt.received, receipt.last - receipt.first);
      receipts.push_back(receipt);
    }
    lines += line;
  }
  if (connected == 0) outcome->kind = UploadOutcome::Kind::Unreachable;
  if (outcome->kind == UploadOutcome::Kind::Unreachable) {
    context_.ConsoleLine(stdout, "Error in Send HTTP Request\n");
  }
  if (verbose) context_.Report(lines);

  SettledSpan span;
  if (outcome->kind == UploadOutcome::Kind::Measured) {
    const std::vector<RateSample> timeline = JoinReceipts(receipts);
    const int64_t step = receipts.empty() ? 0 : static_cast<int64_t>(receipts.front().step);
    span = SettledRateSpan(timeline, std::max(step, roundTripMicros), CountedAt::kBehindBuffers);
    if (span.micros <= 0) {
      outcome->kind = UploadOutcome::Kind::NotAMeasurement;
      outcome->why = timeline.empty() ? "receipts that do not agree" : "no time to measure in";
      span = {};
    }
  }
  if (outcome->kind != UploadOutcome::Kind::Measured) return 0.0;
  const double speed = TransferSpeedKbps(span.bytes, span.micros);
  ReportTransferTotals(site, span.bytes, span.micros, speed);
  if (measure != nullptr) {
    *measure = TransferMeasure{};
    measure->bytes = span.bytes;
    measure->elapsedMicros = span.micros;
    // The receipts' clock is the service's: the span's start is reckoned from their first byte.
    uint64_t firstReceived = UINT64_MAX;
    for (const UploadReceipt& r : receipts) firstReceived = std::min(firstReceived, r.first);
    if (firstReceived != UINT64_MAX && span.startMicros >= static_cast<int64_t>(firstReceived)) {
      measure->settledOffsetMicros = span.startMicros - static_cast<int64_t>(firstReceived);
    }
    for (const UploadStream& s : streams)
      measure->senderSamples.insert(measure->senderSamples.end(), s.samples.begin(),
                                    s.samples.end());
  }
  return speed;
}

}  // namespace pelliton
