// Runs one console tool with its joined output captured, step by step as the engine's fields
// record them: output pipe, input pipe, child, read loop.
#include <cstdio>
#include <cstring>

#include "worker/outside_text.h"
#include "worker/probe_engine.h"

namespace pelliton {

namespace {

constexpr size_t CHUNK_SIZE = 128;  // the chunk buffer, one byte more than a read asks for
constexpr size_t CHUNK_READ = 127;
constexpr char CR = '\r';

void CloseEnd(ProcessRunner& runner, int& fd) {
  if (fd >= 0) runner.Close(fd);
  fd = -1;
}

}  // namespace

int32_t ProbeEngine::RunConsoleCommand(const char* commandLine) {
  ProcessRunner& runner = platform.processes;
  missingTool.clear();
  missingToolDir.clear();
  // Ends created before a failing step serve no purpose any more: closed, not leaked.
  auto fail = [&](const char* text) {
    std::snprintf(textBuffer, sizeof textBuffer, "%s", text);
    for (int* fd : {&childStdinRead, &childStdinWrite, &childStdinWriteDup, &childStdoutRead,
                    &childStdoutWrite, &childStdoutReadDup}) {
      CloseEnd(runner, *fd);
    }
    return 0;
  };

  if (!runner.CreatePipe(&childStdoutRead, &childStdoutWrite)) {
    childStdoutRead = childStdoutWrite = -1;
    return fail("Error in creating pipe for ping");
  }
  if (!runner.Duplicate(childStdoutRead, &childStdoutReadDup)) {
    childStdoutReadDup = -1;
    return fail("Error in Dumplicating handle");
  }
  CloseEnd(runner, childStdoutRead);
  if (!runner.CreatePipe(&childStdinRead, &childStdinWrite)) {
    childStdinRead = childStdinWrite = -1;
    return fail("Error in creating the pipe");
  }
  if (!runner.Duplicate(childStdinWrite, &childStdinWriteDup)) {
    childStdinWriteDup = -1;
    return fail("Error in Duplicating Hanle");
  }
  CloseEnd(runner, childStdinWrite);
  if (StartChildProcess(commandLine) == 0) return fail("Error in Creating process");
  ReadChildOutput();
  return 1;
}

int32_t ProbeEngine::StartChildProcess(const char* commandLine) {
  ProcessRunner& runner = platform.processes;
  const StartResult started =
      runner.Start(commandLine, childStdinRead, childStdoutWrite, &childProcess);
  if (started == StartResult::kNotFound) {
    // The program is the command line's first word.
    const char* name = commandLine + std::strspn(commandLine, " \t");
    missingTool.assign(name, std::strcspn(name, " \t"));
    missingToolDir = runner.ToolDir();
  }
  return started == StartResult::kStarted ? 1 : 0;
}

std::string ProbeEngine::MissingToolText() const {
  return "the console tool " + ShownOutsideText(missingTool) + " was not found in " +
         ShownOutsideText(missingToolDir);
}

void ProbeEngine::ReadChildOutput() {
  ProcessRunner& runner = platform.processes;
  // Only the child may hold the write end now, so the pipe ends when the child does.
  const bool closed = runner.Close(childStdoutWrite);
  childStdoutWrite = -1;
  bool kill = !closed;
  if (closed) {
    std::memset(captureBuffer.data(), 0, captureBuffer.size());
    char* capture = captureBuffer.data();
    size_t stored = 0;
    size_t leftOut = 0;
    for (;;) {
      char chunk[CHUNK_SIZE] = {};
      size_t got = 0;
      ChildReadResult r = runner.Read(childStdoutReadDup, childProcess, chunk, CHUNK_READ, &got);
      if (r == ChildReadResult::kTimedOut || r == ChildReadResult::kFailed) kill = true;
      if (r != ChildReadResult::kData) break;
      for (size_t i = 0; i < got; ++i) {
        // Looks at the last stored byte, so a CR run split across chunks still becomes one.
        if (chunk[i] == CR && stored > 0 && capture[stored - 1] == CR) continue;
        // Past the limit the pipe is still drained, so the tool can finish writing.
        if (stored < CAPTURE_TEXT_LIMIT) {
          capture[stored++] = chunk[i];
        } else {
          ++leftOut;
        }
      }
    }
    if (leftOut > 0) {
      std::snprintf(capture + stored, captureBuffer.size() - stored,
                    "\r\n[%zu bytes of output left out]\r\n", leftOut);
    }
  }
  runner.Finish(&childProcess, kill);
  for (int* fd : {&childStdoutReadDup, &childStdinRead, &childStdinWriteDup}) {
    CloseEnd(runner, *fd);
  }
}

}  // namespace pelliton
