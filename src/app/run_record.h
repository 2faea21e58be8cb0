// What one command run told the CLI beside its text: the result events in the order they came,
// each with the time it arrived, and what follows from them for the exit status.
#pragma once

#include <string>
#include <vector>

#include "core/result_event.h"
#include "core/worker_command.h"

namespace pelliton {

struct TimedResult {
  ResultEvent event;
  double at = 0.0;  // seconds from the start of the run to the event's arrival
};

// The exit statuses of a run that was made (bad usage is 2, before any run).
inline constexpr int kExitAnswered = 0;  // the target answers, a keyword, a figure, config
inline constexpr int kExitNotAnswered = 1;
inline constexpr int kExitBadUsage = 2;  // before any run, or a refused setting

// True for the deciding verdicts whose catalogue row says the target answers: directly, through
// the proxy, or (in proxy mode) the site reported as responding.
bool VerdictSaysTargetAnswers(const std::string& verdictId);
// The same for one verdict's event: a verdict that can come either way carries its own
// target-answered finding, which says it in place of the row.
bool VerdictSaysTargetAnswers(const ResultEvent& verdict);

class RunRecord {
 public:
  RunRecord(WorkerCommand command, std::string host);

  void AddText(const char* text) { text_ += text; }
  void AddResult(ResultEvent event, double at);

  WorkerCommand command() const { return command_; }
  const std::string& host() const { return host_; }
  const std::string& text() const { return text_; }  // every piece, as reported
  const std::vector<TimedResult>& results() const { return results_; }

  // The first verdict that decides the run; null when none came.
  const TimedResult* DecidingVerdict() const;
  // A troubleshooting run that only switched the detail lines.
  bool KeywordRun() const;
  // The speed figures in order; the last is the one the report shows.
  std::vector<const SpeedFigure*> Figures() const;

  // troubleshoot: 0 for a keyword, else the deciding verdict's catalogue status (1 for none);
  // download and upload: 0 once a figure was measured, else 1; config: 0.
  int ExitStatus() const;

 private:
  WorkerCommand command_;
  std::string host_;
  std::string text_;
  std::vector<TimedResult> results_;
};

}  // namespace pelliton
