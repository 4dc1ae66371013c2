/*
 * Hands every caller the same monotonic clock, created on the first call by a thread-safe
 * function-local static.
 */
#include "core/clock.h"

namespace zv::core {

namespace {

class SteadyClock final : public Clock {
public:
  time_point now() override { return std::chrono::steady_clock::now(); }
};

} // namespace

std::shared_ptr<Clock> steady_clock() {
  static const std::shared_ptr<Clock> clock = std::make_shared<SteadyClock>();
  return clock;
}

} // namespace zv::core
