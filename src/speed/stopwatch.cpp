#include "speed/stopwatch.h"

namespace pelliton {

Stopwatch::Stopwatch(Clock& c, int64_t* t) : start(0), target(t), clock(c) {
  start = clock.MonotonicMicros();
}

Stopwatch::~Stopwatch() {
  if (start == 0) {
    *target = -1;
    return;
  }
  const int64_t now = clock.MonotonicMicros();
  *target = (now == 0 || now < start) ? -1 : now - start;
}

}  // namespace pelliton
