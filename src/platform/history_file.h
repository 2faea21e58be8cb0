// A file of one entry per line that several processes append to at once: the speed history.
// Every writer and reader takes one lock, a file beside it (flock), so the dialog and any number
// of CLI runs never interleave a line or read one half written. The file is only ever appended
// to; past a bound it is renamed to PATH.1 (replacing the older one) and a new one is started.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace pelliton {

// The size past which an append first rotates the file: about a thousand speed tests.
inline constexpr size_t kHistoryRotateBytes = 2 * 1024 * 1024;
// The longest line written or read; a longer one read is skipped.
inline constexpr size_t kHistoryLineMaxBytes = 256 * 1024;
// How much of each file is read, from its end: a file grown past any bound we write still loads
// its newest lines.
inline constexpr size_t kHistoryReadMaxBytes = 2 * kHistoryRotateBytes;
// How long an append, a read or a removal waits for another holder of the lock.
inline constexpr int kHistoryLockWaitMs = 5000;

// $XDG_DATA_HOME/Ostrel/pelliton-speed-history.jsonl, else $HOME/.local/share/Ostrel/...; empty
// when neither variable is set (or XDG_DATA_HOME is not an absolute path and HOME is unset).
std::string DefaultHistoryPath(const std::map<std::string, std::string>& env);

// The rotated file and the lock file of the history at path.
std::string RotatedHistoryPath(const std::string& path);
std::string HistoryLockPath(const std::string& path);

// Appends line (without its line end) under the lock, creating the folders (mode 0700) and the
// file (mode 0600) as needed. A file whose last line was cut short (a writer that crashed) first
// gets that line ended, so the new entry stands on a line of its own. When the file already
// holds something and the line would take it past rotateBytes, it is renamed to the .1 file
// first. False with *error (when given) naming what failed; nothing is then written.
bool AppendHistoryLine(const std::string& path, const std::string& line,
                       size_t rotateBytes = kHistoryRotateBytes, std::string* error = nullptr);

struct HistoryLines {
  bool found = false;              // either file exists
  std::vector<std::string> lines;  // oldest first: the .1 file's, then the current file's
  int cutLines = 0;                // a last line without its line end, left out
  int longLines = 0;               // lines longer than kHistoryLineMaxBytes, left out
  std::string error;               // why a file that exists could not be read; empty when read
};

// Both files' complete lines, read under the lock (so a rotation cannot come between them).
HistoryLines ReadHistoryLines(const std::string& path);

// Removes the history and its rotated file under the lock. True when neither is left (also
// when there was none); false with *error (when given).
bool RemoveHistory(const std::string& path, std::string* error = nullptr);

}  // namespace pelliton
