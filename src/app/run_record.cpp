#include "app/run_record.h"

#include <utility>

#include "core/step_ids.h"
#include "diagnose/verdict_catalogue.h"

namespace pelliton {

bool VerdictSaysTargetAnswers(const std::string& verdictId) {
  const VerdictRow* row = FindVerdict(verdictId);
  return row != nullptr && row->decides && row->targetAnswers;
}

bool VerdictSaysTargetAnswers(const ResultEvent& verdict) {
  if (!VerdictSaysTargetAnswers(verdict.verdict)) return false;
  const std::string* answered = verdict.Find("target-answered");
  return answered == nullptr || *answered != "no";
}

RunRecord::RunRecord(WorkerCommand command, std::string host)
    : command_(command), host_(std::move(host)) {}

void RunRecord::AddResult(ResultEvent event, double at) {
  results_.push_back({std::move(event), at});
}

const TimedResult* RunRecord::DecidingVerdict() const {
  for (const TimedResult& r : results_) {
    if (r.event.kind == ResultKind::Verdict && r.event.decides) return &r;
  }
  return nullptr;
}

bool RunRecord::KeywordRun() const {
  for (const TimedResult& r : results_) {
    if (r.event.step == step_id::KEYWORD) return true;
  }
  return false;
}

std::vector<const SpeedFigure*> RunRecord::Figures() const {
  std::vector<const SpeedFigure*> figures;
  for (const TimedResult& r : results_) {
    if (r.event.kind == ResultKind::SpeedFigure) figures.push_back(&r.event.speed);
  }
  return figures;
}

int RunRecord::ExitStatus() const {
  switch (command_) {
    case CMD_TROUBLESHOOT: {
      if (KeywordRun()) return kExitAnswered;
      const TimedResult* verdict = DecidingVerdict();
      const VerdictRow* row = verdict != nullptr ? FindVerdict(verdict->event.verdict) : nullptr;
      return row != nullptr && row->decides ? row->exitStatus : kExitNotAnswered;
    }
    case CMD_DOWNLOAD_TEST:
    case CMD_UPLOAD_TEST:
      return Figures().empty() ? kExitNotAnswered : kExitAnswered;
    case CMD_SPEED_TEST: {
      // Both directions, or the run could not be made.
      bool download = false;
      bool upload = false;
      for (const TimedResult& r : results_) {
        if (r.event.kind != ResultKind::SpeedFigure) continue;
        download = download || r.event.step == step_id::DOWNLOAD;
        upload = upload || r.event.step == step_id::UPLOAD;
      }
      return download && upload ? kExitAnswered : kExitNotAnswered;
    }
    case CMD_SHOW_CONFIG:
      return kExitAnswered;
  }
  return kExitNotAnswered;
}

}  // namespace pelliton
