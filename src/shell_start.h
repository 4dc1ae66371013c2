#pragma once

// Start-up of the running copy, from the configuration record to the end of
// the event loop, written against the window shell's interface so that it
// runs the same against the real toolkit and a fake one.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "desktop/single_instance.h"
#include "platform/app_options.h"
#include "shell_wiring.h"

namespace zv::wiring {

// How the process must end: the status, and the line for standard error
// (empty for none).
struct ExitRequest {
  int status = 0;
  std::string message;
};

struct StartupSeams {
  // Builds the configuration record (on a thread of its own in the real
  // shell); an error ends the process with status 101.
  std::function<Result<core::ShellConfig>()> build_config;
  std::function<Result<platform::AppPtr>(platform::AppOptions)> build_app;
  std::function<platform::RunOutcome(const platform::AppPtr&)> run_app;
  WiringSeams wiring;
};

struct StartupInputs {
  std::chrono::steady_clock::time_point launch_instant;
  std::vector<std::string> args;
  std::shared_ptr<desktop::SingleInstanceListener> listener;
  std::string rendezvous;
};

// Builds the configuration, assembles the shell, builds the application and
// runs its loop; returns how the process must end. The caller ends it at once
// (see exit_now), whatever workers are still blocked.
ExitRequest start_shell(StartupInputs inputs, const StartupSeams& seams);

} // namespace zv::wiring
