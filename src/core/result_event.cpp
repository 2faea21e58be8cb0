#include "core/result_event.h"

#include <utility>

namespace pelliton {

ResultEvent ResultEvent::Began(std::string step) {
  ResultEvent e;
  e.kind = ResultKind::StepBegan;
  e.step = std::move(step);
  return e;
}

ResultEvent ResultEvent::Ended(std::string step, bool passed, Findings findings) {
  ResultEvent e;
  e.kind = ResultKind::StepOutcome;
  e.step = std::move(step);
  e.outcome = passed ? Outcome::Passed : Outcome::Failed;
  e.findings = std::move(findings);
  return e;
}

ResultEvent ResultEvent::Found(std::string verdict, std::string step, bool decides,
                               Findings findings) {
  ResultEvent e;
  e.kind = ResultKind::Verdict;
  e.verdict = std::move(verdict);
  e.step = std::move(step);
  e.decides = decides;
  e.findings = std::move(findings);
  return e;
}

ResultEvent ResultEvent::Figure(std::string step, SpeedFigure speed) {
  ResultEvent e;
  e.kind = ResultKind::SpeedFigure;
  e.step = std::move(step);
  e.speed = std::move(speed);
  return e;
}

ResultEvent ResultEvent::Configuration(std::string step, NetworkConfig config) {
  ResultEvent e;
  e.kind = ResultKind::Config;
  e.step = std::move(step);
  e.config = std::move(config);
  return e;
}

const std::string* ResultEvent::Find(const std::string& key) const {
  for (const auto& f : findings) {
    if (f.key == key) return &f.value;
  }
  return nullptr;
}

const char* KindName(ResultKind kind) {
  switch (kind) {
    case ResultKind::StepBegan:
      return "step-began";
    case ResultKind::StepOutcome:
      return "step-outcome";
    case ResultKind::Verdict:
      return "verdict";
    case ResultKind::SpeedFigure:
      return "speed-figure";
    case ResultKind::Config:
      return "config";
  }
  return "unknown";
}

const char* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::None:
      return "none";
    case Outcome::Passed:
      return "passed";
    case Outcome::Failed:
      return "failed";
  }
  return "unknown";
}

}  // namespace pelliton
