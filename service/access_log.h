// The access log: one line per request (and per dropped or refused connection), handed over
// by whichever thread served it and written by a thread of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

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
  // Lines dropped so far because the log was not read fast enough. Called from any thread.
  virtual std::uint64_t Dropped() const { return 0; }
};

// Queued lines at most, in bytes, before new ones are dropped: about ten thousand lines.
inline constexpr std::size_t kLogQueueBytes = 1024 * 1024;
// What a stopping service gives its log to write what is still queued.
inline constexpr std::chrono::milliseconds kLogCloseGrace{1000};

// Lines kept in memory and written to a descriptor by a thread of their own, so that no caller
// ever waits on whoever reads the log (a pipe nobody reads, a stopped terminal, a slow
// journal): a line that does not fit in the queue is dropped and counted, and the count takes
// its place in the log once the queue has room again. Lines are written whole and in order.
class QueuedLog : public AccessLog {
 public:
  explicit QueuedLog(int fd, std::size_t queueBytes = kLogQueueBytes);
  ~QueuedLog() override;  // Close(kLogCloseGrace)
  QueuedLog(const QueuedLog&) = delete;
  QueuedLog& operator=(const QueuedLog&) = delete;

  void Write(std::string_view line) override;

  // A line that is never dropped, for the few the service writes of itself (start, stop).
  void WriteAlways(std::string_view line);

  // Takes no more lines (a count of those dropped last is queued) and waits until the queue
  // is written or grace has passed; a writer
  // still stuck in write(2) then is left behind, to end with the process. Idempotent.
  void Close(std::chrono::milliseconds grace);

  std::uint64_t Dropped() const override;  // lines dropped so far

 private:
  struct Shared;  // what the writer thread uses, outliving this if need be
  static void RunWriter(const std::shared_ptr<Shared>& shared);

  std::shared_ptr<Shared> shared_;  // never null
  std::thread writer_;              // joined or left behind by Close
};

class NullAccessLog : public AccessLog {
 public:
  void Write(std::string_view) override {}
};

}  // namespace pelliton::speedd
