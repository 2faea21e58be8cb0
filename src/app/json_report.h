// pelliton-cli --json: one document per run, built from the run's result events (never from
// its text), in the form docs/pelliton-cli.schema.json publishes.
#pragma once

#include <string>

#include "app/run_record.h"

namespace pelliton {

// The document's "version": raised whenever a field changes its meaning or goes away.
inline constexpr int kJsonVersion = 1;

struct JsonRunContext {
  std::string programVersion;
  std::string expertHelpUrl;  // the ExpertHelpUrl setting; each verdict links to its anchor
  std::string startedAt;      // RFC 3339, UTC
  double seconds = 0.0;       // the whole run
};

// The expert page's section on a verdict: the address without any fragment, "#", the id.
std::string ExpertAnchorUrl(const std::string& expertHelpUrl, const std::string& verdictId);

// The document, indented, with a final line end. Text that is not UTF-8 has its bad bytes
// replaced by U+FFFD; control characters, C1 (U+0080..U+009F) as well, are written as \u
// escapes, so the document shown on a terminal never drives it.
std::string RunJson(const RunRecord& run, const JsonRunContext& context);

}  // namespace pelliton
