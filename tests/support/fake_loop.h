#pragma once

// The part of the window shell's run_app that the fake shell can play without
// an event loop: every configured window in order, then the setup hook.

#include "platform/app_options.h"
#include "support/fake_shell.h"

namespace zv::test {

// Creates the configured windows (a failure is the window shell's own), then
// calls setup (a failure is setup's). The exit code is the one last asked
// for with exit(), else 0.
platform::RunOutcome run_configured(FakeApp& app, const platform::AppOptions& options);

} // namespace zv::test
