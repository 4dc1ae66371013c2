#include "support/fake_clock.h"

#include <utility>

namespace zv::test {

// An arbitrary instant far from the steady clock's zero, so that code taking
// differences never sees a value near the type's limits.
FakeClock::FakeClock() : m_start(time_point{} + std::chrono::hours(1000)), m_now(m_start) {}

FakeClock::time_point FakeClock::now() {
  std::lock_guard lock(m_mutex);
  return m_now;
}

void FakeClock::sleep_for(std::chrono::nanoseconds duration) {
  std::shared_ptr<std::function<void(std::chrono::nanoseconds)>> hook;
  {
    std::lock_guard lock(m_mutex);
    m_sleeps.push_back(duration);
    hook = m_hook;
  }
  if (hook && *hook)
    (*hook)(duration);
  advance(duration);
}

void FakeClock::advance(std::chrono::nanoseconds duration) {
  std::lock_guard lock(m_mutex);
  m_now += duration;
}

std::chrono::nanoseconds FakeClock::elapsed() {
  std::lock_guard lock(m_mutex);
  return m_now - m_start;
}

std::vector<std::chrono::nanoseconds> FakeClock::sleeps() const {
  std::lock_guard lock(m_mutex);
  return m_sleeps;
}

void FakeClock::set_sleep_hook(std::function<void(std::chrono::nanoseconds)> hook) {
  std::lock_guard lock(m_mutex);
  m_hook = std::make_shared<std::function<void(std::chrono::nanoseconds)>>(std::move(hook));
}

} // namespace zv::test
