// pelliton-cli: the engine without a window. Prints each report piece as it arrives.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/cli_options.h"
#include "app/cli_output.h"
#include "app/history_command.h"
#include "app/json_report.h"
#include "app/progress_line.h"
#include "app/queue_target.h"
#include "app/run_end.h"
#include "app/run_record.h"
#include "core/result_event.h"
#include "core/setting_refusals.h"
#include "platform/linux/linux_platform.h"
#include "platform/settings.h"
#include "platform/sockets.h"
#include "worker/probe_worker.h"

using namespace pelliton;

namespace {

// The reason and where to read more: the whole usage would bury the one line that matters. A
// script that asked for --json gets a document with the reason as well.
int BadUsage(const std::string& why, bool json, const std::string& command = {}) {
  std::fprintf(stderr, "pelliton-cli: %s\n%s", why.c_str(), CliUsageHint());
  if (json) {
    const std::string document = UsageErrorJson(PELLITON_VERSION, command, why);
    std::fwrite(document.data(), 1, document.size(), stdout);
    std::fflush(stdout);
  }
  return kExitBadUsage;
}

// The signals that end a run early; every thread blocks them and one thread takes them.
sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

// Turns the ending signals into an interruption of the queue the main thread reads. SIGUSR1,
// sent by the destructor, ends the watch once the run is over.
class SignalWatch {
 public:
  explicit SignalWatch(QueueTarget& target) : thread_([this, &target] { Watch(target); }) {}
  ~SignalWatch() {
    pthread_kill(thread_.native_handle(), SIGUSR1);
    thread_.join();
  }
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

 private:
  static void Watch(QueueTarget& target) {
    sigset_t set = EndingSignals();
    sigaddset(&set, SIGUSR1);
    for (;;) {
      int signal = 0;
      if (sigwait(&set, &signal) != 0) continue;
      if (signal == SIGUSR1) return;
      target.Interrupt(signal);
    }
  }
  std::thread thread_;
};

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

// How often the step line's time is redrawn while nothing else comes.
constexpr std::chrono::milliseconds kStepLineRedraw{200};

double SecondsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const CliParse parse = ParseCliOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parse.ok()) {
    const CliOptions& o = parse.options;
    return BadUsage(parse.error, o.json,
                    !parse.namedCommand               ? ""
                    : o.action == CliAction::kHistory ? "history"
                                                      : CliCommandWord(o.command));
  }
  const CliOptions& options = parse.options;
  if (options.action == CliAction::kHelp) {
    std::fputs(options.helpOnHistory ? CliHistoryHelp()
               : options.helpTopic   ? CliCommandHelp(*options.helpTopic)
                                     : CliUsage(),
               stdout);
    return 0;
  }
  if (options.action == CliAction::kVersion) {
    std::printf("pelliton-cli %s\n", PELLITON_VERSION);
    return 0;
  }

  // Blocked before any thread starts, so that every thread inherits the mask and the watch
  // alone takes them; the console tools start with them unblocked.
  sigset_t blocked = EndingSignals();
  sigaddset(&blocked, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
  // A reader that went away shows as a failed write, and the run then ends quietly.
  std::signal(SIGPIPE, SIG_IGN);

  const WorkerCommand command = options.command;
  SettingRefusals refused;
  Settings settings = LoadSettings(options.settings, &refused);
  if (!refused.empty()) {
    // A limit the user set and we ignored would make every verdict after it doubtful.
    std::string reasons;
    for (const SettingRefusal& r : refused) {
      std::fprintf(stderr, "pelliton-cli: %s\n", RefusalText(r).c_str());
      reasons += (reasons.empty() ? "" : "; ") + RefusalText(r);
    }
    if (options.json) {
      const std::string document = UsageErrorJson(
          PELLITON_VERSION,
          options.action == CliAction::kHistory ? "history" : CliCommandWord(command), reasons);
      std::fwrite(document.data(), 1, document.size(), stdout);
      std::fflush(stdout);
    }
    return kExitBadUsage;
  }
  if (options.action == CliAction::kHistory) {
    return RunHistoryCommand(options, settings, PELLITON_VERSION, stdout);
  }
  const bool raw = options.raw;
  const bool json = options.json;
  std::string host;
  if (command == CMD_TROUBLESHOOT) {
    host = options.host.value_or(settings.defaultHost);
    if (IsBlankHost(host)) return BadUsage(BlankHostError(), options.json, CliCommandWord(command));
  }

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
  const std::string startedAt = UtcNowRfc3339();
  const SteadyClock::time_point started = SteadyClock::now();
  CliMode mode = raw    ? CliMode(RawOutput(command, run, started, g_ownOut))
                 : json ? CliMode(JsonOutput(command, run, started))
                        : CliMode(PlainOutput(command, run, started));
  const JsonRunContext context{PELLITON_VERSION, expertHelpUrl, startedAt, 0.0};
  // The detail lines of --verbose show the run at work, and the probes' own lines on standard
  // error would run into a line drawn there.
  ShowSteps(mode, command == CMD_TROUBLESHOOT && !options.verbose &&
                      ShowsProgress(raw, isatty(STDERR_FILENO) == 1));
  SignalWatch watch(target);
  double seconds = 0.0;
  {
    auto worker = std::make_unique<ProbeWorker>(
        system->platform(),
        // The probes' error lines are for whoever watches the engine at work, not for the report.
        RunOptions{.verbose = options.verbose, .consoleLines = options.verbose || raw});
    worker->Submit({command, host, &target});
    bool interrupted = false;
    for (;;) {
      std::optional<ReportItem> item = target.TakeUnlessInterrupted(kStepLineRedraw);
      if (target.interruption() != 0) {
        interrupted = true;
        break;
      }
      if (!item) {
        Tick(mode);
      } else if (!Show(mode, *item)) {
        break;
      }
    }
    seconds = SecondsSince(started);
    if (interrupted) {
      // The worker may be waiting on a peer for seconds: the document and the exit go first,
      // and nothing the run started outlives it.
      const int signal = target.interruption();
      Interrupted(mode);
      if (json) {
        JsonRunContext ended = context;
        ended.seconds = seconds;
        ended.interruptedBy = signal;
        const std::string document = RunJson(run, ended);
        std::fwrite(document.data(), 1, document.size(), g_ownOut);
        std::fflush(g_ownOut);
      } else if (!raw) {
        std::fputs("\n", stdout);
        std::fflush(stdout);
      }
      EndRunNow(InterruptedExitStatus(signal));
    }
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
  JsonRunContext ended = context;
  ended.seconds = seconds;
  const std::string document = RunJson(run, ended);
  if (command == CMD_DOWNLOAD_TEST || command == CMD_UPLOAD_TEST || command == CMD_SPEED_TEST) {
    RecordCliSpeedTest(document, system->platform());
  }
  if (json) {
    std::fwrite(document.data(), 1, document.size(), g_ownOut);
    std::fflush(g_ownOut);
    EndIfOutputClosed(g_ownOut);
  }
  return run.ExitStatus();
}
