// ping [-n COUNT] [-i TTL] [-w MS] [-l SIZE] [-f] [-p MS] HOST: echo requests with the
// platform's familiar output.
// The socket is opened first and every privilege dropped before the command line is read.
#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "icmp_echo.h"
#include "privileges.h"
#include "tool_text.h"

using namespace pelliton::tools;

namespace {

constexpr int DEFAULT_COUNT = 4;
constexpr int DEFAULT_TTL = 128;
constexpr int DEFAULT_WAIT_MS = 1000;
constexpr const char* USAGE =
    "\r\nUsage: ping [-n count] [-i TTL] [-w timeout] [-l size] [-f] [-p interval] "
    "target_name\r\n\r\n"
    "Options:\r\n"
    "    -n count       Number of echo requests to send.\r\n"
    "    -i TTL         Time To Live.\r\n"
    "    -w timeout     Timeout in milliseconds to wait for each reply.\r\n"
    "    -l size        Send buffer size.\r\n"
    "    -f             Set Don't Fragment flag in packet.\r\n"
    "    -p interval    Milliseconds from one request to the next, answered or not.\r\n";

struct Options {
  int count = DEFAULT_COUNT;
  int ttl = DEFAULT_TTL;
  int waitMs = DEFAULT_WAIT_MS;
  int size = 32;              // data bytes of each request
  bool dontFragment = false;  // no router may fragment a request: one too big is refused
  int intervalMs = 0;         // 0: each request waits for the one before
  const char* host = nullptr;
};

bool ParseNumber(const char* text, int low, int high, int* value) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < low || v > high) return false;
  *value = static_cast<int>(v);
  return true;
}

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "-n" || a == "-i" || a == "-w" || a == "-p") && i + 1 < argc) {
      const char* value = argv[++i];
      bool ok = a == "-n"   ? ParseNumber(value, 1, 1000000, &options->count)
                : a == "-i" ? ParseNumber(value, 1, 255, &options->ttl)
                : a == "-w" ? ParseNumber(value, 1, 3600000, &options->waitMs)
                            : ParseNumber(value, 1, 3600000, &options->intervalMs);
      if (!ok) {
        std::printf("Bad value for option %s, valid range is from 1 to %s.\r\n", a.c_str(),
                    a == "-n"   ? "1000000"
                    : a == "-i" ? "255"
                                : "3600000");
        return false;
      }
    } else if (a == "-l" && i + 1 < argc) {
      if (!ParseNumber(argv[++i], 0, static_cast<int>(IcmpEcho::kMaxDataBytes), &options->size)) {
        std::printf("Bad value for option -l, valid range is from 0 to %d.\r\n",
                    static_cast<int>(IcmpEcho::kMaxDataBytes));
        return false;
      }
    } else if (a == "-f") {
      options->dontFragment = true;
    } else if (!a.empty() && a[0] == '-') {
      std::printf("Bad option %s.\r\n", a.c_str());
      return false;
    } else if (options->host == nullptr) {
      options->host = argv[i];
    } else {
      std::printf("Bad parameter %s.\r\n", a.c_str());
      return false;
    }
  }
  return options->host != nullptr;
}

std::string Text(const in_addr& a) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

// The replies counted so far and their round trips in ms.
struct Tally {
  int received = 0;
  int64_t minimum = INT64_MAX;
  int64_t maximum = 0;
  int64_t total = 0;
};

// The line of one request's outcome; `bytes`: its data bytes.
void PrintEcho(const EchoResult& r, int bytes, Tally* tally) {
  char line[160];
  switch (r.outcome) {
    case EchoOutcome::kReply: {
      const int64_t ms = r.micros / 1000;
      std::snprintf(line, sizeof line, "Reply from %s: bytes=%d time=%lldms TTL=%d\r\n",
                    Text(r.from).c_str(), bytes, static_cast<long long>(ms), r.ttl);
      ++tally->received;
      tally->minimum = std::min(tally->minimum, ms);
      tally->maximum = std::max(tally->maximum, ms);
      tally->total += ms;
      break;
    }
    case EchoOutcome::kTtlExpired:
      std::snprintf(line, sizeof line, "Reply from %s: TTL expired in transit.\r\n",
                    Text(r.from).c_str());
      break;
    case EchoOutcome::kUnreachable:
      std::snprintf(line, sizeof line, "Reply from %s: Destination host unreachable.\r\n",
                    Text(r.from).c_str());
      break;
    case EchoOutcome::kLocalError:
      // Nothing answered from outside: no "Reply from" that a probe could take for an answer.
      std::snprintf(line, sizeof line, "PING: transmit failed. General failure.\r\n");
      break;
    case EchoOutcome::kTooBig:
      std::snprintf(line, sizeof line, "Packet needs to be fragmented but DF set.\r\n");
      break;
    case EchoOutcome::kTimedOut:
      std::snprintf(line, sizeof line, "Request timed out.\r\n");
      break;
  }
  Print(line);
  std::fflush(stdout);
}

// -p: a request goes out every interval whatever became of the ones before, so a lost one
// does not hold the next back and the loss share of many requests takes little more than
// their sending. Each still gets the whole wait for its own answer; the lines come in the
// requests' order, each once its request has an answer or its wait is over.
void SendPaced(IcmpEcho& echo, const in_addr& target, const Options& options, Tally* tally) {
  using Clock = std::chrono::steady_clock;
  const auto interval = std::chrono::milliseconds(options.intervalMs);
  const auto wait = std::chrono::milliseconds(options.waitMs);
  const auto count = static_cast<size_t>(options.count);
  std::vector<Clock::time_point> sentAt;
  std::vector<EchoResult> results(count);
  std::vector<bool> done(count, false);
  size_t printed = 0;
  auto nextSend = Clock::now();
  while (printed < count) {
    const auto now = Clock::now();
    if (sentAt.size() < count && now >= nextSend) {
      const size_t i = sentAt.size();
      sentAt.push_back(now);
      if (!echo.Send(target, static_cast<uint16_t>(i + 1), &results[i].outcome)) done[i] = true;
      nextSend += interval;
      continue;
    }
    auto until = sentAt.size() < count ? nextSend : Clock::time_point::max();
    for (size_t i = printed; i < sentAt.size(); ++i) {
      if (done[i]) continue;
      if (now >= sentAt[i] + wait) {
        done[i] = true;  // timed out: the result stays kTimedOut
      } else {
        until = std::min(until, sentAt[i] + wait);
      }
    }
    for (; printed < sentAt.size() && done[printed]; ++printed) {
      PrintEcho(results[printed], options.size, tally);
    }
    if (printed == count) break;
    const std::optional<EchoAnswer> answer = echo.Receive(until);
    if (!answer) continue;
    // The oldest request still waiting that carries this sequence number (they wrap at 65536).
    const size_t i = printed + static_cast<uint16_t>(answer->sequence - (printed + 1));
    if (i >= sentAt.size() || done[i]) continue;
    results[i] = answer->result;
    if (results[i].outcome == EchoOutcome::kReply) {
      results[i].micros =
          std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sentAt[i]).count();
    }
    done[i] = true;
  }
}

}  // namespace

int main(int argc, char** argv) {
  IcmpEcho echo;
  const bool opened = echo.Open();
  if (!DropPrivileges()) {
    std::fputs("PING: could not drop privileges.\r\n", stdout);
    return 2;
  }
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fputs(USAGE, stdout);
    return 1;
  }

  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(options.host, nullptr, &hints, &found) != 0 || found == nullptr) {
    std::printf("Ping request could not find host %s. Please check the name and try again.\r\n",
                options.host);
    return 1;
  }
  sockaddr_in first;  // an AF_INET answer holds at least this much
  std::memcpy(&first, found->ai_addr, sizeof first);
  const in_addr target = first.sin_addr;
  freeaddrinfo(found);
  const std::string targetText = Text(target);

  if (!opened) {
    std::fputs("PING: transmit failed. General failure. (no ICMP socket allowed)\r\n", stdout);
    return 1;
  }
  echo.SetTtl(options.ttl);
  echo.SetDataBytes(static_cast<size_t>(options.size));
  if (options.dontFragment) echo.SetDontFragment();

  const bool named = targetText != options.host;
  std::string header = "\r\nPinging ";
  header += named ? std::string(options.host) + " [" + targetText + "]" : targetText;
  header += " with " + std::to_string(options.size) + " bytes of data:\r\n";
  Print(header);
  std::fflush(stdout);

  Tally tally;
  if (options.intervalMs > 0) {
    SendPaced(echo, target, options, &tally);
  } else {
    // Each request goes out as soon as the one before has its answer or has timed out, as
    // ping -A does: a live host costs four round trips, a silent one four waits, and each
    // request still gets the whole wait for its own answer, so the loss share means what it
    // always has.
    for (int i = 0; i < options.count; ++i) {
      PrintEcho(echo.Ping(target, static_cast<uint16_t>(i + 1), options.waitMs), options.size,
                &tally);
    }
  }
  const int received = tally.received;
  const int64_t minimum = tally.minimum, maximum = tally.maximum, total = tally.total;

  const int lost = options.count - received;
  char summary[400];
  std::snprintf(summary, sizeof summary,
                "\r\nPing statistics for %s:\r\n"
                "    Packets: Sent = %d, Received = %d, Lost = %d (%d%% loss),\r\n",
                targetText.c_str(), options.count, received, lost,
                static_cast<int>(int64_t{lost} * 100 / options.count));
  Print(summary);
  if (received > 0) {
    std::snprintf(summary, sizeof summary,
                  "Approximate round trip times in milli-seconds:\r\n"
                  "    Minimum = %lldms, Maximum = %lldms, Average = %lldms\r\n",
                  static_cast<long long>(minimum), static_cast<long long>(maximum),
                  static_cast<long long>(total / received));
    Print(summary);
  }
  return received > 0 ? 0 : 1;
}
