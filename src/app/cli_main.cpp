// pelliton-cli: the engine without a window. Prints each report piece as it arrives.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/queue_target.h"
#include "platform/linux/linux_platform.h"
#include "platform/settings.h"
#include "platform/sockets.h"
#include "worker/probe_worker.h"
#include "worker/verbose.h"

using namespace pelliton;

namespace {

constexpr const char* kUsage =
    "Usage: pelliton-cli [OPTIONS] COMMAND\n"
    "\n"
    "Commands:\n"
    "  troubleshoot [HOST]  diagnose why HOST's web site cannot be reached\n"
    "                       (HOST defaults to the DefaultHost setting)\n"
    "  config               show the network configuration\n"
    "  download             run the download speed test\n"
    "  upload               run the upload speed test\n"
    "\n"
    "Options:\n"
    "  --verbose            report the detail lines of every probe\n"
    "  --raw                print the pieces byte for byte (CR LF kept) and a line\n"
    "                       \"<WM_PROBE_DONE wParam=W lParam=L>\" for each completion,\n"
    "                       including any the command posts after its first; other\n"
    "                       output of the engine goes to standard error\n"
    "  --set KEY=VALUE      override one setting (DefaultHost, ReferenceHost, SecondHop,\n"
    "                       SpeedHost, ExpertHelpUrl, FeedbackAddress, ToolDir, UrlOpener,\n"
    "                       ConnectTimeoutMs, LookupTimeoutMs, ReceiveTimeoutMs, ToolTimeoutMs)\n"
    "  --help               show this text\n"
    "  --version            show the version\n";

int BadUsage(const char* why) {
  std::fprintf(stderr, "pelliton-cli: %s\n\n%s", why, kUsage);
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
  bool verbose = false;
  bool raw = false;
  std::vector<std::string> words;
  std::vector<std::string> overrides;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--version") {
      std::printf("pelliton-cli %s\n", PELLITON_VERSION);
      return 0;
    } else if (a == "--verbose" || a == "-v") {
      verbose = true;
    } else if (a == "--raw") {
      raw = true;
    } else if (a == "--set") {
      if (i + 1 >= argc) return BadUsage("--set needs KEY=VALUE");
      overrides.push_back(argv[++i]);
    } else if (a == "--") {
      for (++i; i < argc; ++i) words.push_back(argv[i]);
    } else if (a.size() > 1 && a[0] == '-' && words.empty()) {
      return BadUsage(("unknown option " + a).c_str());
    } else {
      words.push_back(a);
    }
  }
  if (words.empty()) return BadUsage("no command given");

  Settings settings = LoadSettings();
  for (const auto& o : overrides) {
    size_t eq = o.find('=');
    if (eq == std::string::npos) return BadUsage("--set needs KEY=VALUE");
    if (!ApplySetting(settings, o.substr(0, eq), o.substr(eq + 1))) {
      return BadUsage(("unknown setting " + o.substr(0, eq)).c_str());
    }
  }

  WorkerCommand command;
  std::string host;
  const std::string& verb = words[0];
  if (verb == "troubleshoot") {
    if (words.size() > 2) return BadUsage("troubleshoot takes one host");
    command = CMD_TROUBLESHOOT;
    host = words.size() == 2 ? words[1] : settings.defaultHost;
  } else if (verb == "config" || verb == "download" || verb == "upload") {
    if (words.size() != 1) return BadUsage((verb + " takes no argument").c_str());
    command = verb == "config"     ? CMD_SHOW_CONFIG
              : verb == "download" ? CMD_DOWNLOAD_TEST
                                   : CMD_UPLOAD_TEST;
  } else {
    return BadUsage(("unknown command " + verb).c_str());
  }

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
  g_verbose = verbose ? 1 : 0;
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
