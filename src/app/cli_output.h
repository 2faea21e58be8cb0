// How pelliton-cli shows the report channel's items: one visitor per output mode. Each call
// returns false for the completion that ends the command, true for anything else.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <variant>

#include "app/run_record.h"
#include "worker/report_channel.h"
#include "worker/worker_command.h"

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

 protected:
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
  size_t progressShown_ = 0;  // characters of the progress line now on standard error
  bool done_ = false;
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

}  // namespace pelliton
