#pragma once

// A monotonic clock for tests whose sleep does not wait: it moves the clock's
// time forward by the requested amount and returns. Thread-safe; with several
// threads sleeping at once their sleeps simply add up.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/clock.h"

namespace zv::test {

class FakeClock : public core::Clock {
public:
  FakeClock();

  time_point now() override;
  void sleep_for(std::chrono::nanoseconds duration) override;

  void advance(std::chrono::nanoseconds duration);
  // The instant the clock was made at; elapsed() counts from it.
  time_point start() const { return m_start; }
  std::chrono::nanoseconds elapsed();
  std::vector<std::chrono::nanoseconds> sleeps() const;
  // Runs at the start of every sleep, before time moves, on the sleeping
  // thread; lets a test act "during" a pause.
  void set_sleep_hook(std::function<void(std::chrono::nanoseconds)> hook);

private:
  const time_point m_start;
  mutable std::mutex m_mutex;
  time_point m_now;
  std::vector<std::chrono::nanoseconds> m_sleeps;
  std::shared_ptr<std::function<void(std::chrono::nanoseconds)>> m_hook;
};

} // namespace zv::test
