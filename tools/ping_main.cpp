// ping [-n COUNT] [-i TTL] [-w MS] [-l SIZE] [-f] HOST: echo requests with the platform's
// familiar output.
// The socket is opened first and every privilege dropped before the command line is read.
#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "icmp_echo.h"
#include "privileges.h"
#include "tool_text.h"

using namespace pelliton::tools;

namespace {

constexpr int DEFAULT_COUNT = 4;
constexpr int DEFAULT_TTL = 128;
constexpr int DEFAULT_WAIT_MS = 1000;
constexpr const char* USAGE =
    "\r\nUsage: ping [-n count] [-i TTL] [-w timeout] [-l size] [-f] target_name\r\n\r\n"
    "Options:\r\n"
    "    -n count       Number of echo requests to send.\r\n"
    "    -i TTL         Time To Live.\r\n"
    "    -w timeout     Timeout in milliseconds to wait for each reply.\r\n"
    "    -l size        Send buffer size.\r\n"
    "    -f             Set Don't Fragment flag in packet.\r\n";

struct Options {
  int count = DEFAULT_COUNT;
  int ttl = DEFAULT_TTL;
  int waitMs = DEFAULT_WAIT_MS;
  int size = 32;              // data bytes of each request
  bool dontFragment = false;  // no router may fragment a request: one too big is refused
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
    if ((a == "-n" || a == "-i" || a == "-w") && i + 1 < argc) {
      const char* value = argv[++i];
      bool ok = a == "-n"   ? ParseNumber(value, 1, 1000000, &options->count)
                : a == "-i" ? ParseNumber(value, 1, 255, &options->ttl)
                            : ParseNumber(value, 1, 3600000, &options->waitMs);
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

  int received = 0;
  int64_t minimum = INT64_MAX, maximum = 0, total = 0;
  // Each request goes out as soon as the one before has its answer or has timed out, as ping -A
  // does: a live host costs four round trips, a silent one four waits, and each request still
  // gets the whole wait for its own answer, so the loss share means what it always has.
  for (int i = 0; i < options.count; ++i) {
    EchoResult r = echo.Ping(target, static_cast<uint16_t>(i + 1), options.waitMs);
    char line[160];
    switch (r.outcome) {
      case EchoOutcome::kReply: {
        const int64_t ms = r.micros / 1000;
        std::snprintf(line, sizeof line, "Reply from %s: bytes=%d time=%lldms TTL=%d\r\n",
                      Text(r.from).c_str(), options.size, static_cast<long long>(ms), r.ttl);
        ++received;
        minimum = std::min(minimum, ms);
        maximum = std::max(maximum, ms);
        total += ms;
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
