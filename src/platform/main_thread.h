#pragma once

// The windows and the loop's timers belong to the main thread. A call from
// any other thread is a fault in the caller; debug builds stop at once and
// name the call, release builds pay nothing for the check.

#include <cstdio>
#include <cstdlib>

namespace zv::platform {

inline void check_main_thread([[maybe_unused]] bool on_main_thread,
                              [[maybe_unused]] const char* call) {
#ifndef NDEBUG
  if (!on_main_thread) {
    std::fprintf(stderr, "%s called off the main thread\n", call);
    std::abort();
  }
#endif
}

} // namespace zv::platform
