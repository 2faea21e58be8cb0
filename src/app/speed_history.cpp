#include "app/speed_history.h"

#include <ctime>
#include <nlohmann/json.hpp>

#include "app/json_report.h"

namespace pelliton {

namespace {

using Json = nlohmann::ordered_json;

std::optional<double> NumberAt(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

std::string TextAt(const Json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// "2027-01-03T08:37:56.123Z" (the documents' form, always UTC) in seconds; none otherwise.
std::optional<int64_t> UtcSeconds(const std::string& text) {
  std::tm tm{};
  const char* end = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
  if (end == nullptr) return std::nullopt;
  return static_cast<int64_t>(timegm(&tm));
}

// A figure object of any version: version 1 has kbps alone, version 2 mbit_per_second beside it
// and, from the speed command on, a responsiveness object with the loaded median and the grade.
std::optional<DirectionResult> FigureOf(const Json& figure, int version) {
  if (!figure.is_object()) return std::nullopt;
  std::optional<double> mbit = version >= 2 ? NumberAt(figure, "mbit_per_second") : std::nullopt;
  if (!mbit) {
    const std::optional<double> kbps = NumberAt(figure, "kbps");
    if (kbps) mbit = *kbps / 1000.0;
  }
  if (!mbit) return std::nullopt;
  DirectionResult out;
  out.mbit = *mbit;
  const auto responsiveness = figure.find("responsiveness");
  if (responsiveness != figure.end() && responsiveness->is_object()) {
    out.loadedLatencyMs = NumberAt(*responsiveness, "loaded_median_ms");
    out.grade = TextAt(*responsiveness, "grade");
  }
  if (!out.loadedLatencyMs) out.loadedLatencyMs = NumberAt(figure, "loaded_latency_ms");
  return out;
}

ConnectionInfo ConnectionOf(const Json& document) {
  const auto it = document.find("connection");
  if (it == document.end() || !it->is_object()) return {};
  return {TextAt(*it, "interface"), TextAt(*it, "gateway_mac"), TextAt(*it, "ssid")};
}

Json ConnectionJson(const ConnectionInfo& c) {
  return {{"interface", c.interfaceName.empty() ? Json(nullptr) : Json(c.interfaceName)},
          {"gateway_mac", c.gatewayMac.empty() ? Json(nullptr) : Json(c.gatewayMac)},
          {"ssid", c.ssid.empty() ? Json(nullptr) : Json(c.ssid)}};
}

// The oldest version whose speed documents this reader knows.
constexpr int kOldestVersion = 1;

}  // namespace

std::optional<HistoryEntry> ParseHistoryLine(const std::string& line, bool* newer) {
  if (newer != nullptr) *newer = false;
  const Json document = Json::parse(line, nullptr, false);
  if (!document.is_object()) return std::nullopt;
  const std::optional<double> version = NumberAt(document, "version");
  if (!version) return std::nullopt;
  HistoryEntry entry;
  entry.version = static_cast<int>(*version);
  if (entry.version > kJsonVersion) {
    if (newer != nullptr) *newer = true;
    return std::nullopt;
  }
  if (entry.version < kOldestVersion) return std::nullopt;
  entry.program = TextAt(document, "program");
  entry.command = TextAt(document, "command");
  entry.startedAt = TextAt(document, "started_at");
  const std::optional<int64_t> time = UtcSeconds(entry.startedAt);
  if (!time) return std::nullopt;
  entry.time = *time;
  entry.connection = ConnectionOf(document);
  if (entry.command == "download") {
    entry.download = FigureOf(document.value("figure", Json()), entry.version);
  } else if (entry.command == "upload") {
    entry.upload = FigureOf(document.value("figure", Json()), entry.version);
  } else if (entry.command == "speed") {
    entry.download = FigureOf(document.value("download", Json()), entry.version);
    entry.upload = FigureOf(document.value("upload", Json()), entry.version);
  }
  if (!entry.download && !entry.upload) return std::nullopt;
  return entry;
}

HistoryLoad ParseHistoryLines(const HistoryLines& lines) {
  HistoryLoad load;
  load.found = lines.found;
  load.error = lines.error;
  load.cutLines = lines.cutLines;
  load.unreadable = lines.longLines;
  for (const std::string& line : lines.lines) {
    bool newer = false;
    if (std::optional<HistoryEntry> entry = ParseHistoryLine(line, &newer)) {
      load.entries.push_back(std::move(*entry));
    } else if (newer) {
      ++load.newerVersion;
    } else {
      ++load.unreadable;
    }
  }
  return load;
}

HistoryLoad LoadHistory(const std::string& path) {
  return ParseHistoryLines(ReadHistoryLines(path));
}

std::vector<std::string> LoadNotes(const HistoryLoad& load) {
  auto lines = [](int n) { return n == 1 ? std::string("1 line") : std::to_string(n) + " lines"; };
  std::vector<std::string> notes;
  if (!load.error.empty()) notes.push_back("The speed history could not be read: " + load.error);
  if (load.cutLines > 0) {
    notes.push_back("Skipped " + lines(load.cutLines) +
                    " of the speed history: cut short by a crash; every other result is kept.");
  }
  if (load.unreadable > 0) {
    notes.push_back("Skipped " + lines(load.unreadable) +
                    " of the speed history: no speed test this program can read.");
  }
  if (load.newerVersion > 0) {
    notes.push_back("Skipped " + lines(load.newerVersion) +
                    " of the speed history: written by a newer version of the program.");
  }
  return notes;
}

std::string HistoryPathFor(const Settings& settings) {
  if (settings.speedHistory == 0) return {};
  return DefaultHistoryPath(ProcessEnvironment());
}

std::optional<std::string> HistoryLineOf(const std::string& document,
                                         const ConnectionInfo& connection,
                                         const std::string& program) {
  Json out = Json::parse(document, nullptr, false);
  if (!out.is_object()) return std::nullopt;
  if (!program.empty()) out["program"] = program;
  out["connection"] = ConnectionJson(connection);
  const std::string line = out.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (!ParseHistoryLine(line)) return std::nullopt;
  return line;
}

bool RecordSpeedTest(const std::string& path, const std::string& document,
                     const ConnectionInfo& connection, const std::string& program,
                     std::string* error) {
  if (path.empty()) return true;
  const std::optional<std::string> line = HistoryLineOf(document, connection, program);
  if (!line) return true;
  return AppendHistoryLine(path, *line, kHistoryRotateBytes, error);
}

}  // namespace pelliton
