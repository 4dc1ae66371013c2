// The loop's own promises: timers run in the order of their times, and work
// the loop accepted runs even when the loop is ending, so nothing that waits
// on it is left waiting.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "build_settings.h"
#include "platform/app_options.h"
#include "platform/gtk/gtk_platform.h"
#include "support/hook_delegate.h"

namespace {

using namespace std::chrono_literals;

TEST(MainLoop, TimersKeepTheirOrderAndWorkAcceptedAsTheLoopEndsStillRuns) {
  zv::platform::AppOptions o;
  o.app_name = "Main loop";
  o.program_name = "main-loop-test";
  o.local_scheme = zv::build::LOCAL_SCHEME;
  zv::platform::WindowSpec hidden;
  hidden.label = "hidden";
  hidden.url = std::string(zv::build::LOCAL_SCHEME) + "://localhost/blank.html";
  hidden.visible = false;
  o.configured_windows.push_back(hidden);
  auto built = zv::platform::build_app(std::move(o));
  ASSERT_TRUE(built) << built.error().message;
  const auto app = *built;

  std::vector<std::string> ran;
  bool accepted_after_quit = false;
  zv::test::HookDelegate hooks;
  hooks.on_scheme_request = [](const zv::platform::SchemeRequest&) {
    return zv::platform::SchemeResponse{200, {{"Content-Type", "text/html"}}, "<!doctype html>"};
  };
  hooks.on_setup = [&]() -> zv::Status {
    app->post_after(2s, [&] { ran.push_back("never: the loop ended first"); });
    app->post_after(60ms, [&] {
      ran.push_back("second timer");
      // The loop is told to end, then given work before it has: the work
      // runs before run() returns.
      app->exit(0);
      accepted_after_quit = app->post([&] { ran.push_back("posted after the quit"); });
    });
    app->post_after(20ms, [&] { ran.push_back("first timer"); });
    return {};
  };
  auto outcome = zv::test::run_with_deadline(app, hooks, 30s);
  ASSERT_EQ(outcome.failure, zv::platform::RunFailure::None) << outcome.message;
  EXPECT_TRUE(accepted_after_quit);
  EXPECT_EQ(ran,
            (std::vector<std::string>{"first timer", "second timer", "posted after the quit"}));
  EXPECT_FALSE(app->post([&] { ran.push_back("after run() returned"); }))
      << "the loop is gone: work can no longer be accepted";
}

} // namespace
