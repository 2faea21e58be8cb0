// What the speed history says: the last results, the newest held against the median of the week
// before it on the same connection and against the plan, and a plan missed three times running,
// as text (the CLI's listing, the dialog's pane) and as --json and --csv exports.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/speed_history.h"

namespace pelliton {

// The comparison window and the fewest earlier results a median is taken of.
inline constexpr int64_t kHistoryWindowSeconds = 7 * 24 * 3600;
inline constexpr int kHistoryMedianMinimum = 3;
// The most results the listing shows; the exports hold every one.
inline constexpr size_t kHistoryListed = 10;

struct Plan {
  int downloadMbit = 0;  // 0: not known
  int uploadMbit = 0;
  int alertPercent = 80;
  static Plan Of(const Settings& settings) {
    return {settings.planDownloadMbit, settings.planUploadMbit, settings.planAlertPercent};
  }
};

enum class Direction { kDownload, kUpload };

// The newest result of one direction, held against the earlier results of that direction on its
// connection in the seven days before it.
struct WeekComparison {
  Direction direction = Direction::kDownload;
  double newestMbit = 0.0;
  int earlier = 0;                      // results in the window, the newest not counted
  std::optional<double> medianMbit;     // with at least kHistoryMedianMinimum earlier results
  std::optional<double> percentOfPlan;  // when the plan's rate is known
};

struct HistorySummary {
  std::optional<HistoryEntry> newest;  // the newest entry; its connection is the one compared
  std::optional<WeekComparison> download;
  std::optional<WeekComparison> upload;
  // Directions whose last three results on the newest's connection each came below the plan's
  // alert share: said once, not per result.
  std::vector<Direction> belowPlanThreeTimes;
};

HistorySummary Summarize(const std::vector<HistoryEntry>& entries, const Plan& plan);

// The median of values (the mean of the middle two for an even count); none when empty.
std::optional<double> Median(std::vector<double> values);

// "Download", "Upload".
const char* DirectionName(Direction d);

// The listing of pelliton-cli history: the last kHistoryListed results (date in local time,
// connection, down, up with their share of the plan, the worse direction's loaded latency and
// grade), then the comparisons, the plan note and the load's notes. Text from outside (an SSID)
// is shown escaped.
std::string HistoryText(const HistoryLoad& load, const Plan& plan);

// What the dialog adds to its pane after a speed test: the newest result and its comparison.
std::string LastResultText(const HistoryLoad& load, const Plan& plan);

// --json: every entry, the comparison and the notes (docs/pelliton-cli-history.schema.json).
std::string HistoryJson(const HistoryLoad& load, const Plan& plan,
                        const std::string& programVersion);

// --csv: a header line and one line per entry (RFC 4180, CR LF line ends).
std::string HistoryCsv(const HistoryLoad& load);

}  // namespace pelliton
