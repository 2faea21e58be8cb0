// The access log: one line per request (and per dropped or refused connection), written by
// whichever thread served it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelliton::speedd {

struct AccessEntry {
  std::string_view remote;  // "ADDR:PORT" of the client
  std::string_view method;  // as received, "-" when the request could not be read
  std::string_view target;  // as received, "-" when the request could not be read
  unsigned version = 11;    // HTTP version, 10 or 11
  int status = 0;           // status sent, or 408 for a request that timed out unanswered
  std::uint64_t bytes = 0;  // body bytes sent
  std::chrono::steady_clock::duration elapsed{};  // from the request head to the last byte
};

// "2026-12-22T01:11:22.123Z 127.0.0.1:5555 "GET /x HTTP/1.1" 200 97 0.001": method and target
// have every byte outside printable ASCII, the blank, the quote and the backslash written as
// \xNN, and are cut after 512 bytes, so a request cannot forge or flood log lines.
std::string FormatAccessLine(const AccessEntry& entry, std::chrono::system_clock::time_point when);

class AccessLog {
 public:
  virtual ~AccessLog() = default;
  // One line without its line end. Called from any thread.
  virtual void Write(std::string_view line) = 0;
};

// One write(2) of line and line end to standard output, so lines of different threads never
// mix.
class StdoutAccessLog : public AccessLog {
 public:
  void Write(std::string_view line) override;
};

class NullAccessLog : public AccessLog {
 public:
  void Write(std::string_view) override {}
};

}  // namespace pelliton::speedd
