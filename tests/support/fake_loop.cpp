/*
 * Plays an app start in fixed order (hooks, windows, setup), stopping at the first failure with
 * exit code 0 and the step that failed.
 */
#include "support/fake_loop.h"

namespace zv::test {

platform::RunOutcome run_configured(FakeApp& app, const platform::AppOptions& options) {
  // Set first, so windows made below find the hooks in place.
  app.set_window_created_hooks(options.on_window_created);
  for (const auto& window_spec : options.configured_windows) {
    if (auto created = app.create_window(window_spec); !created) {
      return {0, platform::RunFailure::Shell, created.error().message};
    }
  }
  if (options.setup) {
    if (auto ok = options.setup(); !ok)
      return {0, platform::RunFailure::Setup, ok.error().message};
  }
  return {app.exit_code().value_or(0), platform::RunFailure::None, {}};
}

} // namespace zv::test
