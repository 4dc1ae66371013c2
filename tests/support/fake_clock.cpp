#include "support/fake_clock.h"

namespace zv::test {

// An arbitrary instant far from the steady clock's zero, so that code taking
// differences never sees a value near the type's limits.
FakeClock::FakeClock() : m_start(time_point{} + std::chrono::hours(1000)), m_now(m_start) {}

FakeClock::time_point FakeClock::now() {
  std::lock_guard lock(m_mutex);
  return m_now;
}

void FakeClock::advance(std::chrono::nanoseconds duration) {
  std::lock_guard lock(m_mutex);
  m_now += duration;
}

std::chrono::nanoseconds FakeClock::elapsed() {
  std::lock_guard lock(m_mutex);
  return m_now - m_start;
}

} // namespace zv::test
