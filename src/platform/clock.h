// Time sources: wall-clock seconds (for the random seed) and a monotonic microsecond counter
// (for the stopwatch), so tests can drive both.
#pragma once

#include <cstdint>
#include <memory>

namespace pelliton {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since 1970-01-01 UTC, as time() gives them.
  virtual int64_t NowSeconds() = 0;
  // A monotonic counter in microseconds; 0 means no reading could be taken.
  virtual int64_t MonotonicMicros() = 0;
};

std::unique_ptr<Clock> MakeSystemClock();

}  // namespace pelliton
