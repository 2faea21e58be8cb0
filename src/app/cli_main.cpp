// pelliton-cli: the engine without a window. Prints each report piece as it arrives.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/cli_options.h"
#include "app/cli_output.h"
#include "app/json_report.h"
#include "app/progress_line.h"
#include "app/queue_target.h"
#include "app/run_record.h"
#include "platform/linux/linux_platform.h"
#include "platform/settings.h"
#include "platform/sockets.h"
#include "worker/probe_worker.h"
#include "worker/result_event.h"
#include "worker/setting_refusals.h"

using namespace pelliton;

namespace {

int BadUsage(const std::string& why) {
  std::fprintf(stderr, "pelliton-cli: %s\n\n%s", why.c_str(), CliUsage());
  return 2;
}

// Machine-readable forms (--raw, --json) own standard output: they write to a stream of their
// own, and the engine's own standard-output lines then go to standard error, so they cannot mix
// into the transcript or the document.
FILE* g_ownOut = nullptr;

bool OpenOwnOutput() {
  std::fflush(stdout);
  // Close-on-exec: the tools and the URL opener must not hold the output open.
  int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (fd < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return false;
  g_ownOut = fdopen(fd, "w");
  return g_ownOut != nullptr;
}

using SteadyClock = std::chrono::steady_clock;

double SecondsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// RFC 3339 in UTC to the millisecond.
std::string UtcNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(millis));
  return text;
}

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
  const bool json = options.json;
  std::string host;
  if (command == CMD_TROUBLESHOOT) host = options.host.value_or(settings.defaultHost);

  if (!SocketsAvailable()) {
    std::fputs("Windows sockets initialization failed.\n", stderr);
    return 1;
  }

  if ((raw || json) && !OpenOwnOutput()) {
    std::fputs("pelliton-cli: cannot set up the output\n", stderr);
    return 1;
  }
  const std::string expertHelpUrl = settings.ExpertHelpUrl();
  LinuxPlatformOptions platformOptions;
  platformOptions.openUrls = options.open;
  auto system = MakeLinuxPlatform(std::move(settings), platformOptions);
  QueueTarget target;
  // The exit status follows the verdict or the figure; ShowConfig's data only --json reads.
  target.SetWantsResults(json || command != CMD_SHOW_CONFIG);
  // A speed test's progress, rewritten in place on a terminal and wiped before anything else.
  target.SetWantsProgress(ShowsProgress(raw, isatty(STDERR_FILENO) == 1));
  RunRecord run(command, host);
  const std::string startedAt = UtcNow();
  const SteadyClock::time_point started = SteadyClock::now();
  CliMode mode = raw    ? CliMode(RawOutput(command, run, started, g_ownOut))
                 : json ? CliMode(JsonOutput(command, run, started))
                        : CliMode(PlainOutput(command, run, started));
  double seconds = 0.0;
  {
    auto worker = std::make_unique<ProbeWorker>(
        system->platform(),
        // The probes' error lines are for whoever watches the engine at work, not for the report.
        RunOptions{.verbose = options.verbose, .consoleLines = options.verbose || raw});
    worker->Submit(command, host, &target);
    for (ReportItem item = target.Take(); Show(mode, item); item = target.Take()) {
    }
    seconds = SecondsSince(started);
    if (raw) {
      // Join first, so that anything posted after the completion is shown too.
      worker.reset();
      while (std::optional<ReportItem> item = target.TakeQueued()) Show(mode, *item);
    } else if (!json) {
      std::fputs("\n", stdout);
    }
    target.Close();
    // The worker is joined here: a speed test still opening its result page finishes first.
  }
  if (json) {
    const std::string document =
        RunJson(run, {PELLITON_VERSION, expertHelpUrl, startedAt, seconds});
    std::fwrite(document.data(), 1, document.size(), g_ownOut);
    std::fflush(g_ownOut);
  }
  return run.ExitStatus();
}
