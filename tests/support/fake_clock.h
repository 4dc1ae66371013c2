#pragma once

// A monotonic clock for tests that moves only when the test moves it. The
// fake platform layer runs its timers on it. Thread-safe.

#include <chrono>
#include <mutex>

#include "core/clock.h"

namespace zv::test {

class FakeClock : public core::Clock {
public:
  FakeClock();

  time_point now() override;

  void advance(std::chrono::nanoseconds duration);
  // The instant the clock was made at; elapsed() counts from it.
  time_point start() const { return m_start; }
  std::chrono::nanoseconds elapsed();

private:
  const time_point m_start;
  mutable std::mutex m_mutex;
  time_point m_now;
};

} // namespace zv::test
