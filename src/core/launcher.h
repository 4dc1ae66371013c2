#pragma once

// Starting a desktop helper program (the URL launcher) that outlives the
// request. POSIX only.

#include <string>

#include "util/result.h"

namespace zv::core {

// Starts `program` (an absolute path, run directly, never through a shell)
// with `argument` as its only argument, detached from the shell: it runs in
// its own session with standard input, output and error on /dev/null, and is
// re-parented at once so it never becomes a zombie of the shell. Returns once
// the program has been executed, without waiting for it to finish. Fails
// when the program cannot be started.
Status launch_detached(const std::string& program, const std::string& argument);

} // namespace zv::core
