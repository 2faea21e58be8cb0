// How pelliton-cli shows the report channel's items: one visitor per output mode. Each call
// returns false for the completion that ends the command, true for anything else.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>
#include <variant>

#include "app/run_record.h"
#include "core/report_channel.h"
#include "core/worker_command.h"

namespace pelliton {

// What the modes do alike: the progress line on standard error, rewritten in place and wiped
// before anything else is shown, and the result events the exit status and the document are
// made of, up to the first completion.
class CliOutput {
 public:
  using Clock = std::chrono::steady_clock;
  CliOutput(WorkerCommand command, RunRecord& run, Clock::time_point started)
      : command_(command), run_(run), started_(started) {}

  bool operator()(const Progress& progress);
  bool operator()(ResultEvent& event);
  // A signal ends the run: no progress line may stay on the screen.
  void Interrupted() { WipeProgress(); }

  // Troubleshooting shows the step it is in, redrawn by Tick; off at start.
  void ShowSteps(bool show) { showSteps_ = show; }
  // Redraws the step line with the time now; nothing when none is shown.
  void Tick();

 protected:
  // False while the transcript on the same terminal has a line begun: a line drawn and wiped
  // there would wipe the transcript's text with it.
  void SetAtLineStart(bool atLineStart) { atLineStart_ = atLineStart; }

  void WipeProgress();
  bool Complete() {
    WipeProgress();
    done_ = true;
    return false;
  }
  RunRecord& run() { return run_; }
  bool done() const { return done_; }

 private:
  WorkerCommand command_;
  RunRecord& run_;
  Clock::time_point started_;
  void Draw(const std::string& line);

  size_t progressShown_ = 0;  // characters of the progress line now on standard error
  bool done_ = false;
  bool showSteps_ = false;
  bool atLineStart_ = true;
  std::string step_;  // the step troubleshooting is in; empty before the first
};

// The transcript on standard output, CR LF as a plain line end.
class PlainOutput : public CliOutput {
 public:
  using CliOutput::CliOutput;
  using CliOutput::operator();
  bool operator()(const TextPiece& piece);
  bool operator()(const Completion&) { return Complete(); }
};

// The pieces byte for byte, and a marker line for each completion, on the mode's own stream.
class RawOutput : public CliOutput {
 public:
  RawOutput(WorkerCommand command, RunRecord& run, Clock::time_point started, FILE* out)
      : CliOutput(command, run, started), out_(out) {}
  using CliOutput::operator();
  bool operator()(const TextPiece& piece);
  bool operator()(const Completion& completion);

 private:
  FILE* out_;
};

// The pieces kept for the document, up to the completion; nothing shown while it runs.
class JsonOutput : public CliOutput {
 public:
  using CliOutput::CliOutput;
  using CliOutput::operator();
  bool operator()(const TextPiece& piece);
  bool operator()(const Completion&) { return Complete(); }
};

using CliMode = std::variant<PlainOutput, RawOutput, JsonOutput>;

// Shows one item in the mode; false once it was a completion.
inline bool Show(CliMode& mode, ReportItem& item) {
  return std::visit([&item](auto& output) { return std::visit(output, item); }, mode);
}

inline void Interrupted(CliMode& mode) {
  std::visit([](auto& output) { output.Interrupted(); }, mode);
}

inline void Tick(CliMode& mode) {
  std::visit([](auto& output) { output.Tick(); }, mode);
}

inline void ShowSteps(CliMode& mode, bool show) {
  std::visit([show](auto& output) { output.ShowSteps(show); }, mode);
}

}  // namespace pelliton
