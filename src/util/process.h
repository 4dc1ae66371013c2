#pragma once

// Starting other programs, for every layer: always an argument vector, never a
// shell, so no argument is ever parsed as a command. POSIX only.

#include <functional>
#include <string>
#include <vector>

#include "util/result.h"

namespace zv {

// How a finished program ended.
struct ProcessOutcome {
  int wait_status = 0; // as waitpid() reported it
  std::string output;  // standard output, when captured

  bool success() const;
  // The exit status, or 128 plus the signal that ended the program, as a
  // shell reports it.
  int exit_code() const;
  // "exit status: N" or "signal: N".
  std::string describe() const;
};

// Starts argv[0] (a path, not looked up in PATH) with the caller's standard
// streams and returns its process id without waiting for it.
Result<int> start_process(const std::vector<std::string>& argv);

// Starts argv[0] as start_process does and waits for it; the result is its
// exit code (see ProcessOutcome::exit_code).
Result<int> run_and_wait(const std::vector<std::string>& argv);

// Starts argv[0] (looked up in PATH when it has no slash) with its standard
// streams on the null device, except standard output when `capture_output`
// asks for it, and waits for it. Fails with the system's error text when it
// cannot be started.
Result<ProcessOutcome> run_quietly(const std::vector<std::string>& argv, bool capture_output);

// Runs `work` on a thread of its own that gets only processor time nothing
// else wants (SCHED_IDLE), as does every program it starts, and waits for it:
// for housekeeping nobody waits for, so that it never slows what runs beside
// it. The calling thread keeps its priority.
void run_at_idle_priority(const std::function<void()>& work);

// Starts `program` (an absolute path) with `argument` as its only argument,
// detached: in its own session, with its standard streams on /dev/null,
// re-parented at once so it never becomes a zombie of the caller, and without
// the caller's other descriptors. Returns once the program has been executed,
// without waiting for it to finish. Fails when the program cannot be started.
Status launch_detached(const std::string& program, const std::string& argument);

// The command line as an error message shows it: every argument quoted.
std::string describe_command(const std::vector<std::string>& argv);

} // namespace zv
