#include "app/cli_output.h"

#include <string>
#include <utility>

#include "app/progress_line.h"
#include "app/run_end.h"

namespace pelliton {

bool CliOutput::operator()(const Progress& progress) {
  Draw(ProgressLine(ProgressTest(command_, step_), static_cast<uint64_t>(progress.elapsedMillis),
                    progress.bitsPerSecond));
  return true;
}

void CliOutput::Draw(const std::string& line) {
  WipeProgress();
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  progressShown_ = line.size();
}

void CliOutput::Tick() {
  if (!showSteps_ || done_ || step_.empty() || !atLineStart_) return;
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_);
  Draw(StepLine(step_, static_cast<uint64_t>(elapsed.count())));
}

bool CliOutput::operator()(ResultEvent& event) {
  WipeProgress();
  if (event.kind == ResultKind::StepBegan) step_ = event.step;
  if (!done_) {
    run_.AddResult(std::move(event),
                   std::chrono::duration<double>(Clock::now() - started_).count());
  }
  return true;
}

void CliOutput::WipeProgress() {
  if (progressShown_ == 0) return;
  std::fprintf(stderr, "\r%*s\r", static_cast<int>(progressShown_), "");
  std::fflush(stderr);
  progressShown_ = 0;
}

bool PlainOutput::operator()(const TextPiece& piece) {
  WipeProgress();
  std::string out;
  out.reserve(piece.text.size());
  for (size_t i = 0; i < piece.text.size(); ++i) {
    if (piece.text[i] == '\r' && i + 1 < piece.text.size() && piece.text[i + 1] == '\n') continue;
    out.push_back(piece.text[i]);
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  EndIfOutputClosed(stdout);
  if (!out.empty()) SetAtLineStart(out.back() == '\n');
  return true;
}

bool RawOutput::operator()(const TextPiece& piece) {
  WipeProgress();
  std::fwrite(piece.text.data(), 1, piece.text.size(), out_);
  std::fflush(out_);
  EndIfOutputClosed(out_);
  return true;
}

bool RawOutput::operator()(const Completion& completion) {
  WipeProgress();
  std::fprintf(out_, "<WM_PROBE_DONE wParam=%ju lParam=%jd>\n",
               static_cast<uintmax_t>(completion.wParam), static_cast<intmax_t>(completion.lParam));
  std::fflush(out_);
  EndIfOutputClosed(out_);
  return Complete();
}

bool JsonOutput::operator()(const TextPiece& piece) {
  WipeProgress();
  if (!done()) run().AddText(piece.text.c_str());
  return true;
}

}  // namespace pelliton
