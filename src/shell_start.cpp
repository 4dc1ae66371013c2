#include "shell_start.h"

namespace zv::wiring {

namespace {

ExitRequest end_of(const platform::RunOutcome& outcome) {
  switch (outcome.failure) {
  case platform::RunFailure::None:
    return {outcome.exit_code, {}};
  case platform::RunFailure::Platform:
    return {101, "error while running The Zarvio: " + outcome.message};
  case platform::RunFailure::Setup:
    return {101, "Failed to setup app: " + outcome.message};
  }
  return {101, "error while running The Zarvio: unknown failure"};
}

} // namespace

ExitRequest start_shell(Launch launch, const StartupSeams& seams) {
  // 1. The configuration record: names, windows, security policy and the
  // settings of every component.
  auto config = seams.build_config();
  if (!config) {
    return {101, "The generated context failed during creation: " + config.error().message};
  }

  // 2. The platform layer, built from the record; the toolkit starts here.
  auto app = seams.build_app(app_options(*config));
  if (!app)
    return {101, "error while running The Zarvio: " + app.error().message};

  // 3. The shell: the components in their order, the command bridge, and the
  // accept loop that takes over the arguments of later launches.
  auto shell = AppWiring::create(*app, std::move(*config), std::move(launch), seams.wiring);
  if (!shell)
    return {101, "Failed to setup app: " + shell.error().message};

  // 4. The loop: the configured splash window, then setup (the hidden main
  // window, scheme registration, deep links, the update step, the offline
  // watchdog), then the boot until the reveal, and the running app until quit.
  return end_of((*app)->run(**shell));
}

} // namespace zv::wiring
