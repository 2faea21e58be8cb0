#include "access_log.h"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace pelliton::speedd {
namespace {

constexpr std::size_t kMaxLoggedField = 512;

void AppendSafe(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const bool cut = text.size() > kMaxLoggedField;
  if (cut) text = text.substr(0, kMaxLoggedField);
  for (unsigned char c : text) {
    if (c > 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  if (cut) out += "...";
}

}  // namespace

std::string FormatAccessLine(const AccessEntry& entry, std::chrono::system_clock::time_point when) {
  const auto sinceEpoch = when.time_since_epoch();
  const std::time_t seconds = static_cast<std::time_t>(
      std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch).count());
  const int millis = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);

  std::string line;
  line.reserve(128 + entry.target.size());
  line += stamp;
  line.push_back(' ');
  AppendSafe(line, entry.remote);
  line += " \"";
  AppendSafe(line, entry.method);
  line.push_back(' ');
  AppendSafe(line, entry.target);
  char tail[96];
  const double elapsed = std::chrono::duration<double>(entry.elapsed).count();
  std::snprintf(tail, sizeof tail, " HTTP/%u.%u\" %d %llu %.3f", entry.version / 10,
                entry.version % 10, entry.status, static_cast<unsigned long long>(entry.bytes),
                elapsed);
  line += tail;
  return line;
}

struct QueuedLog::Shared {
  Shared(int descriptor, std::size_t bytes) : fd(descriptor), capacity(bytes) {}

  // Puts the count of lines dropped since the last one, when there are, before the next line.
  void AppendDroppedCount() {
    if (unreported == 0) return;
    queue += "pelliton-speedd: " + std::to_string(unreported) +
             " log lines dropped: the log was not read fast enough\n";
    unreported = 0;
  }

  void Append(std::string_view line) {
    AppendDroppedCount();
    queue.append(line);
    queue.push_back('\n');
    wake.notify_one();
  }

  const int fd;
  const std::size_t capacity;
  std::mutex mutex;              // guards what follows
  std::condition_variable wake;  // lines queued, or closing
  std::condition_variable idle;  // the writer has finished
  std::string queue;             // lines with their line ends, oldest first
  std::uint64_t unreported = 0;  // dropped since the last count was queued
  std::uint64_t dropped = 0;     // dropped in all
  bool closing = false;          // no more lines taken; the writer ends once the queue is out
  bool finished = false;         // the writer has ended
};

namespace {

// The count line and a little room, so that a count always fits beside the next line.
constexpr std::size_t kCountLineRoom = 96;

void WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a closed or failing log must not stop the service
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void QueuedLog::RunWriter(const std::shared_ptr<Shared>& shared) {
  std::unique_lock lock(shared->mutex);
  for (;;) {
    shared->wake.wait(lock, [&] { return !shared->queue.empty() || shared->closing; });
    if (shared->queue.empty()) break;
    // Written outside the lock: callers go on queueing meanwhile.
    std::string batch;
    batch.swap(shared->queue);
    lock.unlock();
    WriteAll(shared->fd, batch);
    lock.lock();
  }
  shared->finished = true;
  shared->idle.notify_all();
}

QueuedLog::QueuedLog(int fd, std::size_t queueBytes)
    : shared_(std::make_shared<Shared>(fd, queueBytes)) {
  writer_ = std::thread([shared = shared_] { RunWriter(shared); });
}

QueuedLog::~QueuedLog() {
  Close(kLogCloseGrace);
}

void QueuedLog::Write(std::string_view line) {
  std::lock_guard lock(shared_->mutex);
  if (shared_->closing) return;
  const std::size_t need = line.size() + 1 + (shared_->unreported > 0 ? kCountLineRoom : 0);
  if (shared_->queue.size() + need > shared_->capacity) {
    ++shared_->unreported;
    ++shared_->dropped;
    return;
  }
  shared_->Append(line);
}

void QueuedLog::WriteAlways(std::string_view line) {
  std::lock_guard lock(shared_->mutex);
  if (!shared_->closing) shared_->Append(line);
}

void QueuedLog::Close(std::chrono::milliseconds grace) {
  if (!writer_.joinable()) return;  // closed already
  bool finished = false;
  {
    std::unique_lock lock(shared_->mutex);
    // The last count is not left for a line that will not come.
    if (!shared_->closing) shared_->AppendDroppedCount();
    shared_->closing = true;
    shared_->wake.notify_one();
    finished = shared_->idle.wait_for(lock, grace, [&] { return shared_->finished; });
  }
  if (finished)
    writer_.join();
  else
    writer_.detach();  // it holds its own reference to shared_
}

std::uint64_t QueuedLog::Dropped() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->dropped;
}

}  // namespace pelliton::speedd
