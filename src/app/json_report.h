// pelliton-cli --json: one document per run, built from the run's result events (never from
// its text), in the form docs/pelliton-cli.schema.json publishes.
#pragma once

#include <string>

#include "app/run_record.h"

namespace pelliton {

// The document's "version": raised whenever a field changes its meaning or goes away.
inline constexpr int kJsonVersion = 2;

struct JsonRunContext {
  std::string programVersion;
  std::string expertHelpUrl;  // the ExpertHelpUrl setting; each verdict links to its anchor
  std::string startedAt;      // RFC 3339, UTC
  double seconds = 0.0;       // the whole run
  int interruptedBy = 0;      // the signal that ended the run before its end; 0 for none
};

// A document as the JSON writer made it, with each C1 control (U+0080..U+009F), which the
// writer leaves as it is and a terminal may act on, written as a \u escape.
std::string EscapeC1Controls(const std::string& document);

// Now in RFC 3339, UTC, to the millisecond: a document's "started_at".
std::string UtcNowRfc3339();

// The exit status of a run a signal ended: 128 plus the signal's number, as a shell shows it.
inline int InterruptedExitStatus(int signal) {
  return 128 + signal;
}

// The expert page's section on a verdict: the address without any fragment, "#", the id.
std::string ExpertAnchorUrl(const std::string& expertHelpUrl, const std::string& verdictId);

// The document, indented, with a final line end. Text that is not UTF-8 has its bad bytes
// replaced by U+FFFD; control characters, C1 (U+0080..U+009F) as well, are written as \u
// escapes, so the document shown on a terminal never drives it.
std::string RunJson(const RunRecord& run, const JsonRunContext& context);

// The document of bad usage, written instead of a run: the reason and exit status 2. command is
// the command word when the command line named one, else empty.
std::string UsageErrorJson(const std::string& programVersion, const std::string& command,
                           const std::string& error);

}  // namespace pelliton
