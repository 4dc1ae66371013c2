#include "core/clock.h"

#include "util/exit_now.h"

#include "util/log.h"
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

namespace zv::core {

namespace {

class SteadyClock final : public Clock {
public:
  time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::nanoseconds duration) override {
    std::this_thread::sleep_for(duration);
  }
};

} // namespace

std::shared_ptr<Clock> steady_clock() {
  static const std::shared_ptr<Clock> clock = std::make_shared<SteadyClock>();
  return clock;
}

ThreadStarter detached_thread_starter() {
  return [](std::function<void()> work) {
    try {
      std::thread(std::move(work)).detach();
      return true;
    } catch (const std::system_error& error) {
      log::critical("boot", std::string("a thread could not be started: ") + error.what());
      return false;
    }
  };
}

FatalHandler exiting_fatal_handler() {
  // Other threads may still be running: the exit skips the static
  // destructors they could be using.
  return [](std::string_view message) { exit_now(101, message); };
}

} // namespace zv::core
