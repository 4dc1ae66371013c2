#pragma once

// A program started now and waited for later, with what it writes to
// standard error read back: for a check that runs beside other start-up work
// and is asked for its answer only when that answer is needed.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "util/process.h"
#include "util/result.h"
#include "util/unique_fd.h"

namespace zv {

class StartedProcess {
public:
  // Starts argv[0] (a path, not looked up in PATH) with standard input and
  // output on the null device and standard error into a pipe, without
  // waiting for it.
  static Result<StartedProcess> start(const std::vector<std::string>& argv);

  StartedProcess(StartedProcess&& other) noexcept;
  StartedProcess& operator=(StartedProcess&& other) noexcept;
  StartedProcess(const StartedProcess&) = delete;
  StartedProcess& operator=(const StartedProcess&) = delete;
  // A program never waited for is ended and reaped.
  ~StartedProcess();

  // Waits for the program to end, at most `limit` (it is then killed and
  // the wait fails); its outcome, with the first MAX_ERROR_BYTES it wrote to
  // standard error as the output. Once only.
  Result<ProcessOutcome> wait(std::chrono::milliseconds limit);

  static constexpr std::size_t MAX_ERROR_BYTES = 4096;

  // The program's process id, until it has been waited for.
  pid_t pid() const { return m_pid; }

private:
  StartedProcess(pid_t pid, UniqueFd errors) : m_pid(pid), m_errors(std::move(errors)) {}
  void kill_and_reap();

  pid_t m_pid = -1;
  UniqueFd m_errors;
};

} // namespace zv
