/*
 * Keeps posted messages in order under one mutex and answers queries by walking that list. Post
 * copies a text or result out of its pointer, frees the original and wakes WaitForDone. Queries
 * return copies, so they stay valid while other threads go on posting.
 */
#include "support/recording_target.h"

namespace pelliton::testing {

bool RecordingTarget::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  {
    std::lock_guard lock(mutex_);
    // A refused post leaves lParam unread and unfreed, so the payload stays with the caller.
    if (gone_) return false;
    RecordedMessage m{{message, wParam, lParam}, {}, {}};
    if (message == WM_PROBE_TEXT) {
      m.text = reinterpret_cast<const char*>(lParam);
      FreeProbeText(lParam);  // the receiver owns and frees the copy
    } else if (message == WM_PROBE_RESULT) {
      m.result = *reinterpret_cast<const ResultEvent*>(lParam);
      FreeProbeResult(lParam);
    }
    messages_.push_back(std::move(m));
  }
  changed_.notify_all();
  return true;
}

bool RecordingTarget::WaitForDone(int count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] {
    // Counted anew on each wake-up, because Clear may have removed completions in the meantime.
    int done = 0;
    for (const auto& m : messages_) done += m.message == WM_PROBE_DONE;
    return done >= count;
  });
}

std::vector<RecordedMessage> RecordingTarget::Messages() {
  std::lock_guard lock(mutex_);
  return messages_;
}

std::vector<std::string> RecordingTarget::Pieces() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> pieces;
  for (const auto& m : messages_) {
    if (m.message == WM_PROBE_TEXT) pieces.push_back(m.text);
  }
  return pieces;
}

std::vector<ResultEvent> RecordingTarget::Results() {
  std::lock_guard lock(mutex_);
  std::vector<ResultEvent> results;
  for (const auto& m : messages_) {
    if (m.result) results.push_back(*m.result);
  }
  return results;
}

std::string RecordingTarget::Transcript() {
  std::lock_guard lock(mutex_);
  std::string all;
  // Messages other than WM_PROBE_TEXT have an empty text and add nothing.
  for (const auto& m : messages_) all += m.text;
  return all;
}

int RecordingTarget::DoneCount() {
  std::lock_guard lock(mutex_);
  int done = 0;
  for (const auto& m : messages_) done += m.message == WM_PROBE_DONE;
  return done;
}

void RecordingTarget::Clear() {
  std::lock_guard lock(mutex_);
  messages_.clear();
}

void RecordingTarget::SetGone(bool gone) {
  std::lock_guard lock(mutex_);
  gone_ = gone;
}

}  // namespace pelliton::testing
