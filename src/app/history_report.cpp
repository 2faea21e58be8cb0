#include "app/history_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "app/json_report.h"
#include "core/outside_text.h"

namespace pelliton {

namespace {

using Json = nlohmann::ordered_json;

// The history export's own form: raised whenever a field changes its meaning or goes away.
constexpr int kHistoryJsonVersion = 1;

const std::optional<DirectionResult>& ResultOf(const HistoryEntry& e, Direction d) {
  return d == Direction::kDownload ? e.download : e.upload;
}

int PlanMbit(const Plan& plan, Direction d) {
  return d == Direction::kDownload ? plan.downloadMbit : plan.uploadMbit;
}

std::optional<double> PercentOfPlan(double mbit, const Plan& plan, Direction d) {
  const int rate = PlanMbit(plan, d);
  if (rate <= 0) return std::nullopt;
  return mbit * 100.0 / rate;
}

// The entries of direction d on connection c, oldest first (the file's order is the order of
// writing, which a clock set back would not keep).
std::vector<const HistoryEntry*> Series(const std::vector<HistoryEntry>& entries, Direction d,
                                        const ConnectionInfo& c) {
  std::vector<const HistoryEntry*> out;
  for (const HistoryEntry& e : entries) {
    if (ResultOf(e, d) && e.connection == c) out.push_back(&e);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const HistoryEntry* a, const HistoryEntry* b) { return a->time < b->time; });
  return out;
}

std::optional<WeekComparison> Compare(const std::vector<const HistoryEntry*>& series, Direction d,
                                      const Plan& plan) {
  if (series.empty()) return std::nullopt;
  const HistoryEntry& newest = *series.back();
  WeekComparison out;
  out.direction = d;
  out.newestMbit = ResultOf(newest, d)->mbit;
  std::vector<double> earlier;
  for (size_t i = 0; i + 1 < series.size(); ++i) {
    if (newest.time - series[i]->time <= kHistoryWindowSeconds) {
      earlier.push_back(ResultOf(*series[i], d)->mbit);
    }
  }
  out.earlier = static_cast<int>(earlier.size());
  if (out.earlier >= kHistoryMedianMinimum) out.medianMbit = Median(earlier);
  out.percentOfPlan = PercentOfPlan(out.newestMbit, plan, d);
  return out;
}

bool BelowPlanThreeTimes(const std::vector<const HistoryEntry*>& series, Direction d,
                         const Plan& plan) {
  const int rate = PlanMbit(plan, d);
  if (rate <= 0 || series.size() < 3) return false;
  for (size_t i = series.size() - 3; i < series.size(); ++i) {
    if (ResultOf(*series[i], d)->mbit * 100.0 >= static_cast<double>(rate) * plan.alertPercent) {
      return false;
    }
  }
  return true;
}

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Mbit(double mbit) {
  return Format("%.1f", mbit) + " Mbit/s";
}

std::string Percent(double percent) {
  return std::to_string(std::lround(percent)) + " %";
}

std::string WithPlan(double mbit, const Plan& plan, Direction d) {
  const std::optional<double> share = PercentOfPlan(mbit, plan, d);
  return Mbit(mbit) + (share ? " (" + Percent(*share) + " of your plan)" : "");
}

std::string LocalTime(int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

std::string ConnectionText(const ConnectionInfo& c) {
  if (c.interfaceName.empty()) return "unknown connection";
  std::string text = ShownOutsideText(c.interfaceName);
  if (!c.ssid.empty()) text = "\"" + ShownOutsideText(c.ssid) + "\" on " + text;
  if (!c.gatewayMac.empty()) text += ", gateway " + ShownOutsideText(c.gatewayMac);
  return text;
}

// The direction whose loaded latency is the higher (the one felt), else the one measured.
const DirectionResult& WorseDirection(const HistoryEntry& e) {
  if (!e.download) return *e.upload;
  if (!e.upload) return *e.download;
  const auto& down = e.download->loadedLatencyMs;
  const auto& up = e.upload->loadedLatencyMs;
  if (up && (!down || *up > *down)) return *e.upload;
  return *e.download;
}

std::string EntryLine(const HistoryEntry& e, const Plan& plan) {
  std::string line = LocalTime(e.time) + "  " + ConnectionText(e.connection);
  line += "  down " + (e.download ? WithPlan(e.download->mbit, plan, Direction::kDownload) : "-");
  line += "  up " + (e.upload ? WithPlan(e.upload->mbit, plan, Direction::kUpload) : "-");
  const DirectionResult& worse = WorseDirection(e);
  line += "  under load " +
          (worse.loadedLatencyMs ? Format("%.0f", *worse.loadedLatencyMs) + " ms" : "-");
  line += ", grade " + (worse.grade.empty() ? "not measured" : ShownOutsideText(worse.grade));
  return line + "\n";
}

std::string Lowered(const char* name) {
  std::string text(name);
  text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

std::string ComparisonLine(const WeekComparison& c, const Plan& plan) {
  std::string line = "Newest " + Lowered(DirectionName(c.direction)) + ", " +
                     WithPlan(c.newestMbit, plan, c.direction) + ": ";
  if (!c.medianMbit) {
    line += "fewer than three earlier results on this connection in the last seven days (" +
            std::to_string(c.earlier) + "), nothing to compare with yet.";
  } else {
    const double change = (c.newestMbit - *c.medianMbit) * 100.0 / *c.medianMbit;
    const long rounded = std::lround(change);
    line += rounded == 0  ? std::string("the same as")
            : rounded < 0 ? Percent(-change) + " below"
                          : Percent(change) + " above";
    line += " the median of the last seven days on this connection (" + Mbit(*c.medianMbit) +
            " over " + std::to_string(c.earlier) + " results).";
  }
  return line + "\n";
}

std::string SummaryText(const HistorySummary& s, const Plan& plan) {
  std::string text;
  for (const auto* c : {&s.download, &s.upload}) {
    if (*c) text += ComparisonLine(**c, plan);
  }
  for (Direction d : s.belowPlanThreeTimes) {
    text += std::string(DirectionName(d)) + " below " + std::to_string(plan.alertPercent) +
            " % of your plan in each of the last three results.\n";
  }
  return text;
}

std::string NotesText(const HistoryLoad& load) {
  std::string text;
  for (const std::string& note : LoadNotes(load)) text += note + "\n";
  return text;
}

Json Optional(const std::optional<double>& v) {
  return v && std::isfinite(*v) ? Json(*v) : Json(nullptr);
}

Json ConnectionJson(const ConnectionInfo& c) {
  auto text = [](const std::string& s) { return s.empty() ? Json(nullptr) : Json(s); };
  return {{"interface", text(c.interfaceName)},
          {"gateway_mac", text(c.gatewayMac)},
          {"ssid", text(c.ssid)}};
}

Json ResultJson(const std::optional<DirectionResult>& r, const Plan& plan, Direction d) {
  if (!r) return nullptr;
  return {{"mbit_per_second", r->mbit},
          {"loaded_latency_ms", Optional(r->loadedLatencyMs)},
          {"grade", r->grade.empty() ? Json(nullptr) : Json(r->grade)},
          {"percent_of_plan", Optional(PercentOfPlan(r->mbit, plan, d))}};
}

Json ComparisonJson(const std::optional<WeekComparison>& c) {
  if (!c) return nullptr;
  std::optional<double> change;
  if (c->medianMbit) change = (c->newestMbit - *c->medianMbit) * 100.0 / *c->medianMbit;
  return {{"newest_mbit_per_second", c->newestMbit},
          {"earlier_results", c->earlier},
          {"median_mbit_per_second", Optional(c->medianMbit)},
          {"change_percent", Optional(change)},
          {"percent_of_plan", Optional(c->percentOfPlan)}};
}

// One CSV field: control characters shown as \xNN (the file may well be shown on a terminal),
// quoted when it holds a separator or a quote; a text that a spreadsheet would run as a formula
// (an SSID is anyone's choice) starts with a quote mark.
std::string CsvField(const std::string& field) {
  std::string text = ShownOutsideText(field);
  if (!text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos) {
    text.insert(0, "'");
  }
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char ch : text) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
  return quoted + "\"";
}

std::string CsvNumber(const std::optional<double>& v, const char* format) {
  return v ? Format(format, *v) : std::string();
}

}  // namespace

std::optional<double> Median(std::vector<double> values) {
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

const char* DirectionName(Direction d) {
  return d == Direction::kDownload ? "Download" : "Upload";
}

HistorySummary Summarize(const std::vector<HistoryEntry>& entries, const Plan& plan) {
  HistorySummary out;
  if (entries.empty()) return out;
  const HistoryEntry* newest = &entries.front();
  for (const HistoryEntry& e : entries) {
    if (e.time >= newest->time) newest = &e;
  }
  out.newest = *newest;
  for (Direction d : {Direction::kDownload, Direction::kUpload}) {
    const std::vector<const HistoryEntry*> series = Series(entries, d, newest->connection);
    (d == Direction::kDownload ? out.download : out.upload) = Compare(series, d, plan);
    if (BelowPlanThreeTimes(series, d, plan)) out.belowPlanThreeTimes.push_back(d);
  }
  return out;
}

std::string HistoryText(const HistoryLoad& load, const Plan& plan) {
  std::string text;
  if (load.entries.empty()) {
    text = "No speed test in the history yet.\n";
  } else {
    const size_t shown = std::min(load.entries.size(), kHistoryListed);
    text = "Speed history: the last " + std::to_string(shown) + " of " +
           std::to_string(load.entries.size()) + " results, newest last.\n";
    for (size_t i = load.entries.size() - shown; i < load.entries.size(); ++i) {
      text += EntryLine(load.entries[i], plan);
    }
    text += "\n" + SummaryText(Summarize(load.entries, plan), plan);
  }
  return text + NotesText(load);
}

std::string LastResultText(const HistoryLoad& load, const Plan& plan) {
  const HistorySummary summary = Summarize(load.entries, plan);
  if (!summary.newest) return NotesText(load);
  return "Speed history: " + EntryLine(*summary.newest, plan) + SummaryText(summary, plan) +
         NotesText(load);
}

std::string HistoryJson(const HistoryLoad& load, const Plan& plan,
                        const std::string& programVersion) {
  Json entries = Json::array();
  for (const HistoryEntry& e : load.entries) {
    entries.push_back({{"started_at", e.startedAt},
                       {"program", e.program},
                       {"command", e.command},
                       {"version", e.version},
                       {"connection", ConnectionJson(e.connection)},
                       {"download", ResultJson(e.download, plan, Direction::kDownload)},
                       {"upload", ResultJson(e.upload, plan, Direction::kUpload)}});
  }
  const HistorySummary s = Summarize(load.entries, plan);
  Json below = Json::array();
  for (Direction d : s.belowPlanThreeTimes) below.push_back(Lowered(DirectionName(d)));
  Json out;
  out["version"] = kHistoryJsonVersion;
  out["program"] = "pelliton-cli";
  out["program_version"] = programVersion;
  out["command"] = "history";
  out["entries"] = std::move(entries);
  out["comparison"] = {
      {"connection", s.newest ? ConnectionJson(s.newest->connection) : Json(nullptr)},
      {"window_days", kHistoryWindowSeconds / (24 * 3600)},
      {"download", ComparisonJson(s.download)},
      {"upload", ComparisonJson(s.upload)}};
  out["plan"] = {{"download_mbit", plan.downloadMbit > 0 ? Json(plan.downloadMbit) : Json()},
                 {"upload_mbit", plan.uploadMbit > 0 ? Json(plan.uploadMbit) : Json()},
                 {"alert_percent", plan.alertPercent}};
  out["below_plan_three_times"] = std::move(below);
  out["skipped"] = {{"cut", load.cutLines},
                    {"unreadable", load.unreadable},
                    {"newer_version", load.newerVersion}};
  out["notes"] = LoadNotes(load);
  // An SSID is anyone's choice: a C1 control in it must not reach a terminal as it is.
  return EscapeC1Controls(out.dump(2, ' ', false, Json::error_handler_t::replace)) + "\n";
}

std::string HistoryCsv(const HistoryLoad& load) {
  std::string out =
      "started_at,program,command,interface,gateway_mac,ssid,download_mbit_per_second,"
      "download_loaded_latency_ms,download_grade,upload_mbit_per_second,"
      "upload_loaded_latency_ms,upload_grade\r\n";
  for (const HistoryEntry& e : load.entries) {
    std::vector<std::string> fields = {
        e.startedAt,      e.program, e.command, e.connection.interfaceName, e.connection.gatewayMac,
        e.connection.ssid};
    for (const auto* r : {&e.download, &e.upload}) {
      fields.push_back(*r ? Format("%.3f", (*r)->mbit) : "");
      fields.push_back(*r ? CsvNumber((*r)->loadedLatencyMs, "%.1f") : "");
      fields.push_back(*r ? (*r)->grade : "");
    }
    for (size_t i = 0; i < fields.size(); ++i) {
      out += (i > 0 ? "," : "") + CsvField(fields[i]);
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace pelliton
