#include "app/history_command.h"

#include "app/history_report.h"
#include "app/run_record.h"
#include "app/speed_history.h"
#include "netinfo/connection.h"

namespace pelliton {

void RecordCliSpeedTest(const std::string& document, Platform& platform) {
  const std::string path = HistoryPathFor(platform.settings);
  if (path.empty()) return;
  std::string error;
  if (!RecordSpeedTest(path, document, CurrentConnection(platform.adapters), "pelliton-cli",
                       &error)) {
    std::fprintf(stderr, "pelliton-cli: the speed history was not written: %s\n", error.c_str());
  }
}

int RunHistoryCommand(const CliOptions& options, const Settings& settings,
                      const std::string& programVersion, FILE* out) {
  // --clear removes it even when SpeedHistory=0 now stops new entries.
  const std::string path = DefaultHistoryPath(ProcessEnvironment());
  if (options.clear) {
    std::string error;
    if (path.empty() || !RemoveHistory(path, &error)) {
      std::fprintf(
          stderr, "pelliton-cli: the speed history was not removed: %s\n",
          path.empty() ? "no data folder (neither XDG_DATA_HOME nor HOME is set)" : error.c_str());
      return kExitNotAnswered;
    }
    std::fputs("The speed history was removed.\n", out);
    return kExitAnswered;
  }
  const HistoryLoad load = path.empty() ? HistoryLoad{} : LoadHistory(path);
  const Plan plan = Plan::Of(settings);
  const std::string text = options.json  ? HistoryJson(load, plan, programVersion)
                           : options.csv ? HistoryCsv(load)
                                         : HistoryText(load, plan);
  std::fwrite(text.data(), 1, text.size(), out);
  // CSV has no place for the notes (a skipped line, a file not read): standard error does.
  if (options.csv) {
    for (const std::string& note : LoadNotes(load)) std::fprintf(stderr, "%s\n", note.c_str());
  }
  std::fflush(out);
  return load.entries.empty() ? kExitNotAnswered : kExitAnswered;
}

}  // namespace pelliton
