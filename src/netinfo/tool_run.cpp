// A console tool run step by step: output pipe, input pipe, child, read loop; each step that
// fails has its own error text.
#include "netinfo/tool_run.h"

#include <cstdio>
#include <cstring>
#include <system_error>

namespace pelliton {

namespace {

constexpr size_t kChunkRead = 127;  // what one read asks for
constexpr char CR = '\r';
constexpr size_t kOutputReserve = 4096;

// One pipe end of ours, closed through the runner when it goes.
class PipeEnd {
 public:
  explicit PipeEnd(ProcessRunner& runner) : runner_(runner) {}
  ~PipeEnd() { Close(); }
  PipeEnd(const PipeEnd&) = delete;
  PipeEnd& operator=(const PipeEnd&) = delete;

  int fd() const { return fd_; }
  void Take(int fd) {
    Close();
    fd_ = fd;
  }
  // False when the close itself failed; the end is given up either way.
  bool Close() {
    if (fd_ < 0) return true;
    const bool closed = runner_.Close(fd_);
    fd_ = -1;
    return closed;
  }

 private:
  ProcessRunner& runner_;
  int fd_ = -1;
};

}  // namespace

struct ToolRun::Child {
  explicit Child(ProcessRunner& r)
      : runner(r), outputRead(r), outputWrite(r), inputRead(r), inputWrite(r) {}

  // Every step up to the running child; the failing step's error text, or nullptr.
  const char* Start(const char* commandLine, std::optional<std::chrono::milliseconds> limit,
                    ToolResult* result);
  // The read loop: stores the output until it ends or the time limit runs out.
  void ReadAll();

  ProcessRunner& runner;
  PipeEnd outputRead;   // our close-on-exec copy of the output's read end
  PipeEnd outputWrite;  // the child's standard output and error; ours is closed once it runs
  PipeEnd inputRead;    // the child's standard input
  PipeEnd inputWrite;   // ours, never written: the child's input stays open and empty
  ChildProcess process;
  bool kill = false;  // the read ended without the output's end: the child is killed
  std::string output;
};

const char* ToolRun::Child::Start(const char* commandLine,
                                  std::optional<std::chrono::milliseconds> limit,
                                  ToolResult* result) {
  int readEnd = -1;
  int writeEnd = -1;
  int copy = -1;
  if (!runner.CreatePipe(&readEnd, &writeEnd)) return "Error in creating pipe for ping";
  PipeEnd created(runner);
  created.Take(readEnd);
  outputWrite.Take(writeEnd);
  if (!runner.Duplicate(readEnd, &copy)) return "Error in Dumplicating handle";
  outputRead.Take(copy);
  created.Close();
  if (!runner.CreatePipe(&readEnd, &writeEnd)) return "Error in creating the pipe";
  inputRead.Take(readEnd);
  created.Take(writeEnd);
  if (!runner.Duplicate(writeEnd, &copy)) return "Error in Duplicating Hanle";
  inputWrite.Take(copy);
  created.Close();

  const StartResult started =
      runner.Start(commandLine, inputRead.fd(), outputWrite.fd(), limit, &process);
  if (started == StartResult::kNotFound) {
    // The program is the command line's first word.
    const char* name = commandLine + std::strspn(commandLine, " \t");
    result->missingTool.assign(name, std::strcspn(name, " \t"));
    result->missingToolDir = runner.ToolDir();
  }
  if (started != StartResult::kStarted) return "Error in Creating process";
  result->started = true;
  // Only the child may hold the write end now, so the pipe ends when the child does.
  result->outputRead = outputWrite.Close();
  kill = !result->outputRead;
  inputRead.Close();
  return nullptr;
}

void ToolRun::Child::ReadAll() {
  size_t leftOut = 0;
  for (;;) {
    char chunk[kChunkRead];
    size_t got = 0;
    const ChildReadResult r = runner.Read(outputRead.fd(), process, chunk, kChunkRead, &got);
    if (r == ChildReadResult::kTimedOut || r == ChildReadResult::kFailed) kill = true;
    if (r != ChildReadResult::kData) break;
    for (size_t i = 0; i < got; ++i) {
      // Looks at the last stored byte, so a CR run split across chunks still becomes one.
      if (chunk[i] == CR && !output.empty() && output.back() == CR) continue;
      // Past the limit the pipe is still drained, so the tool can finish writing.
      if (output.size() < kCaptureTextLimit) {
        output.push_back(chunk[i]);
      } else {
        ++leftOut;
      }
    }
  }
  if (leftOut > 0) {
    char line[64];
    std::snprintf(line, sizeof line, "\r\n[%zu bytes of output left out]\r\n", leftOut);
    output += line;
  }
}

ToolRun ToolRun::Start(ProcessRunner& runner, const char* commandLine, OutputReader reader,
                       std::optional<std::chrono::milliseconds> shorterLimit) {
  ToolRun run;
  run.child_ = std::make_unique<Child>(runner);
  run.result_.failure = run.child_->Start(commandLine, shorterLimit, &run.result_);
  if (run.result_.failure != nullptr) {
    run.child_.reset();  // ends created before the failing step serve no purpose any more
    return run;
  }
  if (run.result_.outputRead && reader == OutputReader::kOwnThread) {
    // Room for what most tools print, taken here: a reader thread that allocated would get a
    // malloc arena of its own.
    run.child_->output.reserve(kOutputReserve);
    try {
      run.reader_ = std::thread([child = run.child_.get()] { child->ReadAll(); });
    } catch (const std::system_error&) {
      // No thread to spare: Collect reads the output itself, as for kCollect.
    }
  }
  return run;
}

ToolRun::ToolRun(ToolRun&& other) noexcept = default;

ToolRun& ToolRun::operator=(ToolRun&& other) noexcept {
  if (this != &other) {
    if (child_) EndChild(true);
    child_ = std::move(other.child_);
    reader_ = std::move(other.reader_);
    result_ = std::move(other.result_);
  }
  return *this;
}

ToolRun::~ToolRun() {
  if (child_) EndChild(true);
}

void ToolRun::EndChild(bool kill) {
  if (kill) child_->runner.Kill(child_->process);
  if (reader_.joinable()) {
    reader_.join();
  } else if (!kill && result_.outputRead) {
    child_->ReadAll();
  }
  result_.output = std::move(child_->output);
  result_.status = child_->runner.Finish(&child_->process, kill || child_->kill);
  child_.reset();
}

ToolResult ToolRun::Collect() {
  if (child_) EndChild(false);
  ToolResult result = std::move(result_);
  result_ = ToolResult();
  return result;
}

}  // namespace pelliton
