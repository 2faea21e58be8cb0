#include <chrono>
#include <ctime>

#include "platform/clock.h"

namespace pelliton {

namespace {

class SystemClock final : public Clock {
 public:
  int64_t NowSeconds() override { return static_cast<int64_t>(std::time(nullptr)); }
  int64_t MonotonicMicros() override {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    // The counter starts near boot; +1 keeps a real reading from ever being 0.
    return std::chrono::duration_cast<std::chrono::microseconds>(now).count() + 1;
  }
};

}  // namespace

std::unique_ptr<Clock> MakeSystemClock() {
  return std::make_unique<SystemClock>();
}

}  // namespace pelliton
