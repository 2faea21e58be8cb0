// The real service started in-process on 127.0.0.1 port 0, with its access log captured.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server.h"
#include "speedd_options.h"

namespace pelliton::speedd::testing {

class CapturingLog : public AccessLog {
 public:
  void Write(std::string_view line) override {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
  }
  std::vector<std::string> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Options for tests: loopback, a free port, two threads, short downloads.
inline SpeeddOptions TestOptions() {
  SpeeddOptions options;
  options.listen = "127.0.0.1:0";
  options.threads = 2;
  options.durationSeconds = 0.3;
  return options;
}

class TestServer {
 public:
  explicit TestServer(const SpeeddOptions& options = TestOptions())
      : server_(options, log_, notices_) {
    started_ = server_.Start(error_);
  }

  bool Started() const { return started_; }
  const std::string& Error() const { return error_; }
  std::uint16_t Port() const { return server_.LocalEndpoint().port(); }
  Server& Get() { return server_; }
  std::vector<std::string> LogLines() const { return log_.Lines(); }
  std::vector<std::string> Notices() const { return notices_.Lines(); }

  // The log once it holds at least count lines, or what it holds after limit.
  std::vector<std::string> WaitForLogLines(std::size_t count,
                                           std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto lines = log_.Lines();
    while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      lines = log_.Lines();
    }
    return lines;
  }

 private:
  CapturingLog log_;      // declared first: the server writes to them until it is gone
  CapturingLog notices_;  // the service's own messages
  Server server_;
  std::string error_;
  bool started_ = false;
};

}  // namespace pelliton::speedd::testing
