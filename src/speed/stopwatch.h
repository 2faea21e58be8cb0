// Times its own scope in microseconds and writes the span into the caller's variable when it
// ends, on every way out. An impossible measurement reads -1.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace pelliton {

class Stopwatch {
 public:
  // Stores target, then takes the start reading.
  Stopwatch(Clock& clock, int64_t* target);
  // Writes the elapsed microseconds into *target, or -1 when there is no start or end reading
  // (a 0 from the clock) or the counter went backwards.
  ~Stopwatch();
  Stopwatch(const Stopwatch&) = delete;
  Stopwatch& operator=(const Stopwatch&) = delete;

 private:
  int64_t start;    // counter reading at construction; 0 means no reading
  int64_t* target;  // the caller's variable for the elapsed microseconds
  Clock& clock;     // the monotonic counter read at both ends
};

}  // namespace pelliton
