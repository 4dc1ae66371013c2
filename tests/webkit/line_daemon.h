#pragma once

// A helper program a test process starts for itself (an X server, a session
// bus) that reports where it listens as the first line it writes to a
// descriptor it is given. It goes with the test process, however that ends.

#include <sys/types.h>

#include <string>
#include <vector>

namespace zv::webkit_test {

struct LineDaemon {
  pid_t pid = -1;
  std::string line; // empty when it could not be started or said nothing
};

// Runs `argv` (looked up on the PATH), in which "{fd}" stands for the
// descriptor to write the line to, with its error output going nowhere, and
// waits for the line.
LineDaemon start_line_daemon(std::vector<std::string> argv);

} // namespace zv::webkit_test
