// How a check ends with its verdict: one call posts the step's result word and outcome (when
// the step has not ended before), then the verdict's piece from its catalogue row and its
// result event, in the order the report has always had them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/result_event.h"
#include "diagnose/verdict_catalogue.h"

namespace pelliton {

class RunContext;

// The step that comes to the verdict, when it ends with it.
struct StepEnd {
  std::string result = {};  // its result word ("failed.\r\n"); empty: it reports none
  bool passed = false;
  Findings found = {};
  const char* step = nullptr;  // only for a row that several steps can reach
};

// The step ended before its verdict (something stood between them).
inline constexpr std::nullopt_t kStepEnded = std::nullopt;

// The texts that fill a row's conversions, in order.
using VerdictTexts = std::vector<std::string>;

// The verdict's piece: the row's texts with each %s or %d replaced by the next of `texts`.
std::string VerdictText(const VerdictRow& row, const VerdictTexts& texts);

// One per run: the first verdict that decides settles it.
class VerdictReport {
 public:
  explicit VerdictReport(RunContext& context) : context_(context) {}

  // `found`: what the verdict's result event carries.
  void End(const VerdictRow& row, const std::optional<StepEnd>& end, const VerdictTexts& texts = {},
           Findings found = {});

 private:
  RunContext& context_;
  bool decided_ = false;
};

}  // namespace pelliton
