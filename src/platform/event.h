// Events in place of the platform's event objects, and the wait on a pair of them.
#pragma once

#include <condition_variable>
#include <mutex>

namespace pelliton {

class Event {
 public:
  // manualReset: stays signalled until Reset; otherwise a wait that reports it consumes it.
  Event(bool manualReset, bool initiallySignalled);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  bool IsSet() const;

 private:
  friend int WaitForEither(Event& first, Event& second);
  // Both events of a pair share one lock and condition so that one wait can watch both.
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
  };
  static Shared& Common();

  const bool manualReset_;
  bool signalled_;
};

// Blocks until first or second is signalled and returns 0 or 1. When both are signalled the
// first wins. An auto-reset event that is reported is reset by the wait.
int WaitForEither(Event& first, Event& second);

}  // namespace pelliton
