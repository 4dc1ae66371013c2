#pragma once

// Start-up of the running copy, from the configuration record to the end of
// the event loop, written against the platform layer's interface so that it
// runs the same against the real toolkit and a fake one.

#include <functional>
#include <string>

#include "core/config.h"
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
  WiringSeams wiring;
};

// Builds the configuration, the platform layer and the shell, and runs the
// loop; returns how the process must end. The caller ends it at once (see
// exit_now), whatever workers are still blocked.
ExitRequest start_shell(Launch launch, const StartupSeams& seams);

} // namespace zv::wiring
