// One timed exchange with a test site: a download counts the reply body; an upload sends one
// filler header line and stops the clock when the reply begins.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/http_request.h"
#include "protocol/speed_protocol.h"
#include "speed/echoed_chunk.h"
#include "speed/speed_tests.h"
#include "speed/stopwatch.h"
#include "speed/test_site.h"
#include "speed/transfer_limits.h"
#include "speed/transfer_speed.h"

namespace pelliton {

namespace {

using speed_protocol::kFillerHeaderPrefix;
constexpr int32_t kFillPrefixLength = sizeof kFillerHeaderPrefix - 1;
// Prefix, CR LF and the terminator: the smallest filler buffer.
constexpr int32_t kMinFillSize = kFillPrefixLength + 3;

// The prefix, fillSize - 14 "-", CR LF and NUL: fillSize bytes in all.
std::vector<char> BuildFillerHeader(int32_t fillSize) {
  std::vector<char> header(static_cast<size_t>(fillSize));
  std::memcpy(header.data(), kFillerHeaderPrefix, kFillPrefixLength);
  std::memset(header.data() + kFillPrefixLength, '-', static_cast<size_t>(fillSize - kMinFillSize));
  header[fillSize - 3] = '\r';
  header[fillSize - 2] = '\n';
  header[fillSize - 1] = '\0';
  return header;
}

}  // namespace

double SpeedTests::TimedTransfer(char* address, int32_t fillSize, bool* made,
                                 TransferMeasure* measure) {
  if (made != nullptr) *made = false;
  if (measure != nullptr) *measure = {};
  HttpClient& http = context_.platform().http;
  TestSite site;
  if (!OpenTestSite(address, &site)) return 0.0;

  HttpConnection connection(http, site.server.c_str());
  HttpRequest request(connection, site.object.c_str());
  request.SetLimits(TimedTransferLimits(context_.platform().settings, fillSize != 0));

  if (fillSize >= kMinFillSize) {
    std::vector<char> header = BuildFillerHeader(fillSize);
    if (!request.AddHeaders(header.data(), static_cast<size_t>(fillSize))) {
      context_.ConsoleLine(stdout, "Error in Adding HTTP header \n");
    }
    if (context_.Verbose()) {
      char line[SPEED_LINE_SIZE];
      std::snprintf(line, sizeof line, "header len %d, %d\n",
                    static_cast<int>(std::strlen(header.data())), fillSize);
      context_.Report(line);
    }
  }

  int64_t elapsed = -1;
  int64_t total = 0;
  bool sent = false;
  {
    Stopwatch stopwatch(context_.platform().clock, &elapsed);
    sent = request.Send();
    if (!sent) {
      context_.ConsoleLine(stdout, "Error in Send HTTP Request\n");
    }
    // One chunk buffer, grown as needed.
    std::unique_ptr<char[]> chunk;
    size_t chunkCapacity = 0;
    BodyEcho echo;
    for (;;) {
      uint32_t count = 0;
      request.DataAvailable(&count);
      if (count == 0 || fillSize != 0) break;
      if (static_cast<size_t>(count) + 1 > chunkCapacity) {
        chunkCapacity = static_cast<size_t>(count) + 1;
        chunk = std::make_unique_for_overwrite<char[]>(chunkCapacity);
      }
      uint32_t read = 0;
      request.Read(chunk.get(), count, &read);
      total += read;
      if (context_.Verbose()) echo.Add(chunk.get(), read);
    }
    if (const std::string shown = echo.Shown(); context_.Verbose() && !shown.empty())
      context_.Report(shown);
  }

  if (elapsed == 0) elapsed = 1;
  const int64_t bytes = total + fillSize;
  const double speed = TransferSpeedKbps(bytes, elapsed);
  ReportTransferTotals(site, bytes, elapsed, speed);
  if (made != nullptr) *made = sent;
  if (measure != nullptr) {
    *measure = TransferMeasure{};
    measure->bytes = bytes;
    measure->elapsedMicros = elapsed;
  }
  return speed;
}

}  // namespace pelliton
