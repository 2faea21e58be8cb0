// The speed of one timed transfer, in 64-bit arithmetic so that large totals and long spans
// keep their value.
#pragma once

#include <cstdint>

namespace pelliton {

// Kilobits (1000 bits) per second for `bytes` moved in `elapsedMicros`; a span of 0 counts as
// 1 microsecond, and a span below 0 (no usable measurement) gives 0, never a negative speed.
inline double TransferSpeedKbps(int64_t bytes, int64_t elapsedMicros) {
  if (elapsedMicros < 0) return 0.0;
  if (elapsedMicros == 0) elapsedMicros = 1;
  const int64_t bits = bytes * 8;
  return static_cast<double>(bits) / (static_cast<double>(elapsedMicros) * 0.000001) * 0.001;
}

}  // namespace pelliton
