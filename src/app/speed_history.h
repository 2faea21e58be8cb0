// The speed history: every measured speed test, from the CLI and the dialog, as the --json
// document of its run plus the connection it was made on, one line each in the history file
// (platform/history_file.h). Each line is read by its own document version, so entries written by
// an older program keep loading.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "netinfo/connection.h"
#include "platform/history_file.h"
#include "platform/settings.h"

namespace pelliton {

// One direction of one test.
struct DirectionResult {
  double mbit = 0.0;
  std::optional<double> loadedLatencyMs;  // the responsiveness's loaded median, else the figure's
  std::string grade;                      // "A+".."F"; empty when not measured
  bool operator==(const DirectionResult&) const = default;
};

struct HistoryEntry {
  int version = 0;      // the document's version
  std::string program;  // "pelliton-cli" or "pelliton"
  std::string command;  // "download", "upload" or "speed"
  std::string startedAt;
  int64_t time = 0;  // startedAt in seconds since 1970-01-01 UTC
  ConnectionInfo connection;
  std::optional<DirectionResult> download;
  std::optional<DirectionResult> upload;
};

// What a history file held, with every line that could not be taken counted by its reason.
struct HistoryLoad {
  bool found = false;                 // a history file exists
  std::vector<HistoryEntry> entries;  // in the file's order (oldest first)
  int cutLines = 0;                   // the last line, cut short by a crash
  int unreadable = 0;                 // no JSON document, or no measured speed test in it
  int newerVersion = 0;  // written by a newer program, whose form this one does not know
  std::string error;     // why an existing file could not be read
};

// The entry a line holds, read by its version: none for a line of another form or version.
// *newer (when given) says the line's version is past the one this program writes.
std::optional<HistoryEntry> ParseHistoryLine(const std::string& line, bool* newer = nullptr);

// Every entry of lines, in order.
HistoryLoad ParseHistoryLines(const HistoryLines& lines);

// ParseHistoryLines of the file at path.
HistoryLoad LoadHistory(const std::string& path);

// The notes a load gives besides its entries ("1 line cut short ... skipped"), one a line.
std::vector<std::string> LoadNotes(const HistoryLoad& load);

// The history's file for these settings and this process's environment; empty when the history
// is switched off (SpeedHistory 0) or no data folder is known.
std::string HistoryPathFor(const Settings& settings);

// The line a measured speed test adds: the run's --json document (compact) with "connection"
// and, when program is not empty, "program" set to it. None when the document holds no
// measured figure, or is not a speed test's.
std::optional<std::string> HistoryLineOf(const std::string& document,
                                         const ConnectionInfo& connection,
                                         const std::string& program = {});

// Appends the run's --json document to the history at path (nothing when path is empty or the
// document measured nothing). False with *error when the file could not be written.
bool RecordSpeedTest(const std::string& path, const std::string& document,
                     const ConnectionInfo& connection, const std::string& program = {},
                     std::string* error = nullptr);

}  // namespace pelliton
