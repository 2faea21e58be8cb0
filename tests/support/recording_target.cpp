/*
 * Keeps posted items in one list under a mutex and answers queries by scanning it, so results come
 * back in posting order. Post wakes a test thread that is blocked in WaitForDone. The lists handed
 * out are copies, so a test can examine them while posts continue.
 */
#include "support/recording_target.h"

#include <utility>
#include <variant>

namespace pelliton::testing {

bool RecordingTarget::Post(ReportItem item) {
  {
    std::lock_guard lock(mutex_);
    // A refused post leaves nothing in the list and wakes nobody.
    if (gone_) return false;
    items_.push_back(std::move(item));
  }
  changed_.notify_all();
  return true;
}

bool RecordingTarget::WaitForDone(int count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // Counts completions in the list, so those posted before the wait began count too, and those
  // removed by Clear do not.
  return changed_.wait_for(lock, limit, [&] { return DoneCountLocked() >= count; });
}

std::vector<ReportItem> RecordingTarget::Items() {
  std::lock_guard lock(mutex_);
  return items_;
}

std::vector<std::string> RecordingTarget::Pieces() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> pieces;
  for (const auto& item : items_) {
    if (const auto* piece = std::get_if<TextPiece>(&item)) pieces.push_back(piece->text);
  }
  return pieces;
}

std::vector<ResultEvent> RecordingTarget::Results() {
  std::lock_guard lock(mutex_);
  std::vector<ResultEvent> results;
  for (const auto& item : items_) {
    if (const auto* result = std::get_if<ResultEvent>(&item)) results.push_back(*result);
  }
  return results;
}

std::string RecordingTarget::Transcript() {
  std::lock_guard lock(mutex_);
  std::string all;
  for (const auto& item : items_) all += PieceOf(item);
  return all;
}

int RecordingTarget::DoneCount() {
  std::lock_guard lock(mutex_);
  return DoneCountLocked();
}

int RecordingTarget::DoneCountLocked() const {
  int done = 0;
  // The bool adds 1 for a completion and 0 for any other item.
  for (const auto& item : items_) done += std::holds_alternative<Completion>(item);
  return done;
}

void RecordingTarget::Clear() {
  std::lock_guard lock(mutex_);
  items_.clear();
}

void RecordingTarget::SetGone(bool gone) {
  std::lock_guard lock(mutex_);
  gone_ = gone;
}

std::string PieceOf(const ReportItem& item) {
  const auto* piece = std::get_if<TextPiece>(&item);
  return piece != nullptr ? piece->text : std::string();
}

}  // namespace pelliton::testing
