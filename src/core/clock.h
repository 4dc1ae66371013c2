#pragma once

// The time seam of the boot sequence. The real clock is the monotonic one;
// unit tests substitute a clock they move forward themselves, and the fake
// platform layer runs its timers on it, so multi-second waits take no time.

#include <chrono>
#include <memory>

namespace zv::core {

class Clock {
public:
  using time_point = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  // Monotonic: keeps counting while the machine runs, never jumps back.
  virtual time_point now() = 0;
};

// The process's monotonic clock.
std::shared_ptr<Clock> steady_clock();

} // namespace zv::core
