// A verdict's headline and advice as the report showed them, for the --json document: found in
// the report by the verdict catalogue's row, its placeholders as the check filled them.
#pragma once

#include <optional>
#include <string>

namespace pelliton {

struct VerdictText {
  std::string headline;  // the "Found:" line, without its trailing blanks
  // Lines ended by "\n", no CR; empty when the verdict has none, none when it has advice the
  // report does not show after the headline.
  std::optional<std::string> advice;
};

// The first place report shows the verdict verdictId; none when it is not there (or the id is
// no row of the catalogue). Each placeholder stands for text within one line.
std::optional<VerdictText> FindVerdictText(const std::string& report, const std::string& verdictId);

}  // namespace pelliton
