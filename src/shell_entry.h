#pragma once

// The boundary between the small launcher executable and the shell library it
// loads once it knows it is the running copy. Plain C types only: the two
// sides are linked separately.

#include <cstdint>

extern "C" {

// Runs the shell and returns its exit status. `launch_ns` is the launch
// instant on the monotonic clock (steady_clock's count, in nanoseconds);
// `listener_fd` is the single-instance socket this copy listens on, or -1
// when it runs alone; `rendezvous` is that socket's path; `splash_window` is
// the splash window the splash library already mapped (see splash_entry.h),
// or null.
int zv_shell_main(int argc, char** argv, std::int64_t launch_ns, int listener_fd,
                  const char* rendezvous, void* splash_window);

using ZvShellMain = int (*)(int, char**, std::int64_t, int, const char*, void*);
}

inline constexpr char ZV_SHELL_LIBRARY[] = "libduvidozad-shell.so";
inline constexpr char ZV_SHELL_ENTRY[] = "zv_shell_main";
