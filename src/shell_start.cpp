#include "shell_start.h"

namespace zv::wiring {

ExitRequest start_shell(StartupInputs inputs, const StartupSeams& seams) {
  auto config = seams.build_config();
  if (!config) {
    return {101, "The generated context failed during creation: " + config.error().message};
  }
  ShellParts parts =
      assemble(*config, inputs.launch_instant, std::move(inputs.args), std::move(inputs.listener),
               std::move(inputs.rendezvous), seams.wiring);
  auto app = seams.build_app(std::move(parts.options));
  if (!app)
    return {101, "error while running The Zarvio: " + app.error().message};
  parts.attach(*app);

  const platform::RunOutcome outcome = seams.run_app(*app);
  switch (outcome.failure) {
  case platform::RunFailure::None:
    return {outcome.exit_code, {}};
  case platform::RunFailure::Shell:
    return {101, "error while running The Zarvio: " + outcome.message};
  case platform::RunFailure::Setup:
    return {101, "Failed to setup app: " + outcome.message};
  }
  return {101, "error while running The Zarvio: unknown failure"};
}

} // namespace zv::wiring
