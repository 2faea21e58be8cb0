// One console tool run: started now, its output and status collected later. Each run owns its
// child and its pipe ends, so several tools (pings to different hosts) can run at once while
// the caller goes on with other probes.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/process_runner.h"

namespace pelliton {

// The console output kept: up to 1 MiB of text, room for the line that says how much was left
// out, and the terminator.
inline constexpr size_t kCaptureTextLimit = 1024 * 1024;
inline constexpr size_t kCaptureBufferSize = kCaptureTextLimit + 128;

// What a run came to.
struct ToolResult {
  bool started = false;
  // The failing step's error text when the tool never started ("Error in Creating process").
  const char* failure = nullptr;
  // One of our own console tools that is not in the tool directory, and that directory; both
  // empty otherwise.
  std::string missingTool;
  std::string missingToolDir;
  // False only when our copy of the pipe's write end would not close: the tool is then killed
  // unread and output stays empty.
  bool outputRead = false;
  // Standard output and error as they were joined, a run of CRs stored as one, at most
  // kCaptureTextLimit bytes of it (the rest is drained and counted on a line of its own). It
  // may hold NUL bytes; the probes read it as a C string, up to the first.
  std::string output;
  ChildStatus status;
};

// Who reads a run's output until it ends or the time limit runs out.
enum class OutputReader {
  kOwnThread,  // a thread of the run's own, from the start: for runs that overlap other work
  kCollect,    // Collect itself: for a run collected at once (a tool that prints more than a
               // pipe holds waits for it)
};

class ToolRun {
 public:
  // Starts commandLine as ProcessRunner::Start does, its time limit ToolTimeoutMs or
  // shorterLimit when that is shorter. A run that could not start holds its failure.
  static ToolRun Start(ProcessRunner& runner, const char* commandLine,
                       OutputReader reader = OutputReader::kOwnThread,
                       std::optional<std::chrono::milliseconds> shorterLimit = std::nullopt);

  ToolRun(ToolRun&& other) noexcept;
  ToolRun& operator=(ToolRun&& other) noexcept;
  ToolRun(const ToolRun&) = delete;
  ToolRun& operator=(const ToolRun&) = delete;
  // A run dropped before Collect is killed, drained and reaped here.
  ~ToolRun();

  bool Started() const { return result_.started; }

  // Waits until the output has ended (no later than the time limit), reaps the child and hands
  // over the result. Once: the run is empty afterwards.
  ToolResult Collect();

 private:
  struct Child;  // the child, our pipe ends and what its reader stored

  ToolRun() = default;
  void EndChild(bool kill);

  std::unique_ptr<Child> child_;
  std::thread reader_;
  ToolResult result_;
};

}  // namespace pelliton
