// pelliton-cli: the engine without a window. Prints each report piece as it arrives.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/cli_options.h"
#include "app/queue_target.h"
#include "platform/linux/linux_platform.h"
#include "platform/settings.h"
#include "platform/sockets.h"
#include "worker/probe_worker.h"
#include "worker/setting_refusals.h"
#include "worker/verbose.h"

using namespace pelliton;

namespace {

int BadUsage(const std::string& why) {
  std::fprintf(stderr, "pelliton-cli: %s\n\n%s", why.c_str(), CliUsage());
  return 2;
}

// CR LF in report text becomes a plain line end on a terminal.
void PrintPiece(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (*p == '\r' && p[1] == '\n') continue;
    out.push_back(*p);
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

// Machine-readable form: the pieces unchanged, on a stream of their own (the engine's own
// standard-output lines then go to standard error, so they cannot mix into the transcript).
FILE* g_rawOut = nullptr;

bool OpenRawOutput() {
  std::fflush(stdout);
  // Close-on-exec: the tools and the URL opener must not hold the transcript open.
  int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (fd < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return false;
  g_rawOut = fdopen(fd, "w");
  return g_rawOut != nullptr;
}

void PrintRawPiece(const char* text) {
  std::fwrite(text, 1, std::strlen(text), g_rawOut);
  std::fflush(g_rawOut);
}

void PrintRawDone(const PostedMessage& m) {
  std::fprintf(g_rawOut, "<WM_PROBE_DONE wParam=%ju lParam=%jd>\n",
               static_cast<uintmax_t>(m.wParam), static_cast<intmax_t>(m.lParam));
  std::fflush(g_rawOut);
}

// Not a message of the engine's: marks the end of what was queued once the worker has ended.
constexpr uint32_t kEndOfQueue = 0;

}  // namespace

int main(int argc, char** argv) {
  const CliParse parse = ParseCliOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parse.ok()) return BadUsage(parse.error);
  const CliOptions& options = parse.options;
  if (options.action == CliAction::kHelp) {
    std::fputs(CliUsage(), stdout);
    return 0;
  }
  if (options.action == CliAction::kVersion) {
    std::printf("pelliton-cli %s\n", PELLITON_VERSION);
    return 0;
  }

  SettingRefusals refused;
  Settings settings = LoadSettings(options.settings, &refused);
  if (!refused.empty()) {
    // A limit the user set and we ignored would make every verdict after it doubtful.
    for (const SettingRefusal& r : refused) {
      std::fprintf(stderr, "pelliton-cli: %s\n", RefusalText(r).c_str());
    }
    return 2;
  }
  const WorkerCommand command = options.command;
  const bool raw = options.raw;
  std::string host;
  if (command == CMD_TROUBLESHOOT) host = options.host.value_or(settings.defaultHost);

  if (!SocketsAvailable()) {
    std::fputs("Windows sockets initialization failed.\n", stderr);
    return 1;
  }

  if (raw && !OpenRawOutput()) {
    std::fputs("pelliton-cli: cannot set up the raw output\n", stderr);
    return 1;
  }
  auto system = MakeLinuxPlatform(settings);
  // Set before the worker takes any command; the command's hand-over orders it.
  g_verbose = options.verbose ? 1 : 0;
  QueueTarget target;
  {
    auto worker = std::make_unique<ProbeWorker>(system->platform());
    worker->Submit(command, host, &target);
    for (;;) {
      PostedMessage m = target.Take();
      if (m.message == WM_PROBE_TEXT) {
        const char* text = reinterpret_cast<const char*>(m.lParam);
        raw ? PrintRawPiece(text) : PrintPiece(text);
        FreeProbeText(m.lParam);
      } else if (m.message == WM_PROBE_DONE) {
        if (raw) PrintRawDone(m);
        break;
      }
    }
    if (raw) {
      // Join first, so that anything posted after the completion is shown too.
      worker.reset();
      target.Post(kEndOfQueue, 0, 0);
      for (PostedMessage m = target.Take(); m.message != kEndOfQueue; m = target.Take()) {
        if (m.message == WM_PROBE_TEXT) {
          PrintRawPiece(reinterpret_cast<const char*>(m.lParam));
          FreeProbeText(m.lParam);
        } else if (m.message == WM_PROBE_DONE) {
          PrintRawDone(m);
        }
      }
    } else {
      std::fputs("\n", stdout);
    }
    target.Close();
    // The worker is joined here: a speed test still opening its result page finishes first.
  }
  return 0;
}
