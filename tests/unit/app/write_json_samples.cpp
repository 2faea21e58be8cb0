// Writes the sample runs' documents to DIR/NAME.json, for the schema check.
#include <csignal>
#include <cstdio>
#include <string>

#include "app/history_report.h"
#include "app/json_report.h"
#include "app/speed_history.h"
#include "json_samples.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: write_json_samples DIR\n", stderr);
    return 2;
  }
  const auto write = [dir = std::string(argv[1])](const std::string& name,
                                                  const std::string& document) {
    const std::string path = dir + "/" + name + ".json";
    std::FILE* f = std::fopen(path.c_str(), "w");
    const bool written =
        f != nullptr && std::fwrite(document.data(), 1, document.size(), f) == document.size();
    if (f != nullptr) std::fclose(f);
    if (!written) std::perror(path.c_str());
    return written;
  };
  const pelliton::JsonRunContext context{"1.0.0", pelliton::testing::kSampleExpertUrl,
                                         "2025-01-15T10:00:00.000Z", 6.5};
  for (const auto& sample : pelliton::testing::SampleRuns()) {
    if (!write(sample.name, pelliton::RunJson(sample.run, context))) return 1;
    // The same steps, as a run that SIGINT ended where they stop.
    pelliton::JsonRunContext interrupted = context;
    interrupted.interruptedBy = SIGINT;
    if (!write(sample.name + "-interrupted", pelliton::RunJson(sample.run, interrupted))) return 1;
  }
  if (!write("usage-error", pelliton::UsageErrorJson(
                                "1.0.0", "", "unknown option --jsn (did you mean --json?)")) ||
      !write("usage-error-blank-host",
             pelliton::UsageErrorJson("1.0.0", "troubleshoot",
                                      "troubleshoot needs a host name, not an empty one"))) {
    return 1;
  }
  // The speed history: a line as the file keeps it (for this schema) and the history command's
  // export (for its own, history-*.json).
  const pelliton::ConnectionInfo connection{"eth0", "aa-bb-cc-00-00-01", "Home \"net\""};
  pelliton::HistoryLoad load;
  for (const auto& sample : pelliton::testing::SampleRuns()) {
    const std::optional<std::string> line =
        pelliton::HistoryLineOf(pelliton::RunJson(sample.run, context), connection);
    if (!line) continue;
    if (!write("line-" + sample.name, *line + "\n")) return 1;
    load.entries.push_back(*pelliton::ParseHistoryLine(*line));
  }
  load.cutLines = 1;
  if (!write("history-export", pelliton::HistoryJson(load, {100, 0, 80}, "1.0.0")) ||
      !write("history-empty", pelliton::HistoryJson({}, {}, "1.0.0"))) {
    return 1;
  }
  return 0;
}
