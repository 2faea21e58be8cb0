// A fault found beside the run's own path, waiting to be weighed: where the target answered,
// the one of lowest catalogue rank decides (the site's own answer ranks last); where it did not,
// a check says itself whether its verdict comes before the path's.
#pragma once

#include <optional>

#include "diagnose/verdict_report.h"

namespace pelliton {

struct RankedVerdict {
  const VerdictRow* row = nullptr;
  const char* announcement = "";  // the step's "Probing ..." piece, before its result word
  StepEnd end;                    // the step it ends, with its result word
  VerdictTexts texts;
  Findings found;  // what the verdict's event carries
};

// The one of lower rank (the first of equal rank); either may be empty.
inline std::optional<RankedVerdict> FirstRanked(std::optional<RankedVerdict> a,
                                                std::optional<RankedVerdict> b) {
  if (!a) return b;
  if (!b) return a;
  return b->row->rank < a->row->rank ? b : a;
}

}  // namespace pelliton
