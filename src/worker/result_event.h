// What a command found, as data beside its report text: a step began, a step's outcome and
// what it found, a verdict, a speed figure. Front-ends that want them (MessageTarget::
// WantsResults) receive each event as WM_PROBE_RESULT in the same queue as the text pieces, so
// events keep their place among the pieces and before the completion; the others see nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelliton {

enum class ResultKind : uint8_t {
  StepBegan,    // step
  StepOutcome,  // step, outcome, findings
  Verdict,      // verdict, step, decides, findings
  SpeedFigure,  // step, speed
};

enum class Outcome : uint8_t { None, Passed, Failed };

// One thing a step saw, e.g. {"count", "2"} or {"address", "10.0.0.1"}; kept in the order found.
struct Finding {
  std::string key;
  std::string value;
  bool operator==(const Finding&) const = default;
};
using Findings = std::vector<Finding>;

// One measured transfer of a speed test.
struct SpeedFigure {
  double kbps = 0.0;       // the figure the report shows
  int64_t bytes = 0;       // moved in the timed span (an upload's filler header included)
  double seconds = 0.0;    // the timed span; the speed counts a span of 0 as one microsecond
  std::string method;      // how it was measured: a speed_method:: identifier
  std::string testSite;    // the test site's address, before the per-run number
  std::string resultPage;  // the service's result page for this figure
  bool operator==(const SpeedFigure&) const = default;
};

struct ResultEvent {
  ResultKind kind = ResultKind::StepBegan;
  std::string step;  // a step:: identifier (worker/step_ids.h)
  Outcome outcome = Outcome::None;
  std::string verdict;  // a verdict:: identifier (worker/verdict_ids.h): an expert-page anchor
  // The verdict that settles the run: the first "Found:" of a troubleshooting run; the mail and
  // Telnet findings never decide.
  bool decides = false;
  Findings findings;
  SpeedFigure speed;

  static ResultEvent Began(std::string step);
  static ResultEvent Ended(std::string step, bool passed, Findings findings = {});
  static ResultEvent Found(std::string verdict, std::string step, bool decides,
                           Findings findings = {});
  static ResultEvent Figure(std::string step, SpeedFigure speed);

  // The value of the first finding with this key; null when there is none.
  const std::string* Find(const std::string& key) const;
  bool operator==(const ResultEvent&) const = default;
};

// Stable names for writing the enums out ("step-began", "passed", ...).
const char* KindName(ResultKind kind);
const char* OutcomeName(Outcome outcome);

// Frees the heap event that travels with a WM_PROBE_RESULT message (lParam).
inline void FreeProbeResult(intptr_t lParam) {
  delete reinterpret_cast<ResultEvent*>(lParam);
}

}  // namespace pelliton
