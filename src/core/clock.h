#pragma once

// Time and thread seams of the boot sequence. The real versions use the
// monotonic clock and detached threads; unit tests substitute a clock whose
// sleep only moves its own time forward, so multi-second waits take no time.

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

namespace zv::core {

class Clock {
public:
  using time_point = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  // Monotonic: keeps counting while the machine runs, never jumps back.
  virtual time_point now() = 0;
  // Blocks the calling thread for the given time (millisecond accuracy).
  virtual void sleep_for(std::chrono::nanoseconds duration) = 0;
};

// The process's monotonic clock and the calling thread's sleep.
std::shared_ptr<Clock> steady_clock();

// Starts `work` on a new thread that nobody joins. Returns false when no
// thread could be started; `work` is then dropped.
using ThreadStarter = std::function<bool(std::function<void()> work)>;

// A detached std::thread with the default stack size.
ThreadStarter detached_thread_starter();

// Ends the process after a start-up fault the shell cannot carry on from. The
// real handler writes the message to standard error and exits with status
// 101; tests record the message instead and the caller returns.
using FatalHandler = std::function<void(std::string_view message)>;

FatalHandler exiting_fatal_handler();

} // namespace zv::core
