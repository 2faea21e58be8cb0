// The report channel: what a command sends its front-end while it runs. Each item is a value
// moved into the target; the target's receiver reads it with a visitor (std::visit) of its own.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "core/result_event.h"

namespace pelliton {

// One piece of report text as the engine wrote it, without a NUL in it.
struct TextPiece {
  std::string text;
  bool operator==(const TextPiece&) const = default;
};

// How a speed test's transfer is going, about four times a second while it runs: the
// milliseconds since it began and the bits per second of the last moments, neither below 0.
// Posted only to targets whose WantsProgress says so.
struct Progress {
  int64_t elapsedMillis = 0;
  int64_t bitsPerSecond = 0;
  bool operator==(const Progress&) const = default;
};

// The end of a command, after its last report, with the two numbers the completion has always
// carried (the raw transcript shows them): wParam is 0; lParam 1 says the host was diagnosed
// and joins the dialog's history, 0 that it does not.
struct Completion {
  uint64_t wParam = 0;
  int64_t lParam = 0;
  bool operator==(const Completion&) const = default;
};

// A result event (worker/result_event.h) is posted only to targets whose WantsResults says so.
using ReportItem = std::variant<TextPiece, ResultEvent, Progress, Completion>;

// The receiver of the report channel: what the design calls a window handle.
class MessageTarget {
 public:
  virtual ~MessageTarget() = default;
  // Thread-safe; never waits for the receiver. Items from one thread arrive in posting order.
  // Returns false when the target is gone: the item was not taken and is dropped.
  virtual bool Post(ReportItem item) = 0;
  // True for a front-end that also takes result events. Asked from the worker thread.
  virtual bool WantsResults() const { return false; }
  // True for a front-end that shows progress. Asked from the worker thread.
  virtual bool WantsProgress() const { return false; }
};

// A visitor made of lambdas, one per kind of item: std::visit(Overloaded{...}, item).
template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

}  // namespace pelliton
