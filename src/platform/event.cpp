/*
 * Event state is a plain flag guarded by one mutex and condition shared by the whole process,
 * which lets a single wait watch two events at once.
 */
#include "platform/event.h"

namespace pelliton {

Event::Shared& Event::Common() {
  static Shared shared;
  return shared;
}

Event::Event(bool manualReset, bool initiallySignalled)
    : manualReset_(manualReset), signalled_(initiallySignalled) {}

void Event::Set() {
  Shared& s = Common();
  {
    std::lock_guard lock(s.mutex);
    signalled_ = true;
  }
  // Waiters on different pairs share this condition, so waking just one could pick a thread that
  // cannot proceed.
  s.changed.notify_all();
}

void Event::Reset() {
  std::lock_guard lock(Common().mutex);
  signalled_ = false;
}

bool Event::IsSet() const {
  std::lock_guard lock(Common().mutex);
  return signalled_;
}

int WaitForEither(Event& first, Event& second) {
  Event::Shared& s = Event::Common();
  std::unique_lock lock(s.mutex);
  s.changed.wait(lock, [&] { return first.signalled_ || second.signalled_; });
  Event& chosen = first.signalled_ ? first : second;
  if (!chosen.manualReset_) chosen.signalled_ = false;
  return &chosen == &first ? 0 : 1;
}

}  // namespace pelliton
