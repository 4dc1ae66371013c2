// The start-up contract against the fake platform layer: which windows exist
// and with which flags, in which order setup does its work, and how each
// start-up failure ends the process.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>

#include "core/config.h"
#include "desktop/deep_link.h"
#include "shell_start.h"
#include "support/fake_app.h"
#include "support/scoped_env.h"
#include "support/scratch_dir.h"

namespace zv::wiring {
namespace {

using Requests = std::vector<std::string>;

class Startup : public ::testing::Test {
public:
  void SetUp() override {
    // The window-state component reads the user's data folder: give it an
    // empty one.
    env.set("HOME", dir);
    env.set("XDG_DATA_HOME", dir / "data");

    seams.build_config = [] { return core::build_shell_config(); };
    seams.build_app = [this](platform::AppOptions o) -> Result<platform::AppPtr> {
      options = std::move(o);
      app = test::FakeApp::create();
      app->set_spawn_mode(spawn_mode);
      app->set_configured_windows(options.configured_windows);
      for (const auto& what : failing)
        app->log().fail(what, "cannot create " + what);
      // The loop runs what was posted to it, as it would once setup returned.
      app->set_loop([this] {
        after_setup = app->requests();
        app->run_posted();
        if (in_loop)
          in_loop();
        app->run_posted();
      });
      return platform::AppPtr(app);
    };
    seams.wiring.register_schemes = [this](const std::vector<std::string>& schemes,
                                           const std::string& product) {
      app->log().record("seam:register " + schemes.at(0) + " " + product);
    };
    seams.wiring.update_step = [this](const platform::AppPtr&, const core::BootStatePtr&,
                                      const core::ShellConfig&) {
      app->log().record("seam:update_step");
    };
    seams.wiring.start_watchdog = [this](const platform::AppPtr&, const core::BootStatePtr&) {
      app->log().record("seam:watchdog");
    };
  }
  void TearDown() override { env.restore(); }

  ExitRequest start(std::vector<std::string> args = {"duvidozad-desktop"}) {
    Launch launch;
    launch.instant = std::chrono::steady_clock::now();
    launch.args = std::move(args);
    launch.rendezvous = (dir / "no.sock").string();
    return start_shell(std::move(launch), seams);
  }

  test::ScratchDir scratch{"zv-startup"};
  std::filesystem::path dir = scratch.path();
  test::ScopedEnv env;
  StartupSeams seams;
  platform::AppOptions options;
  std::shared_ptr<test::FakeApp> app;
  std::vector<std::string> failing;
  test::FakeApp::SpawnMode spawn_mode = test::FakeApp::SpawnMode::Inline;
  Requests after_setup;
  // What the test does once the loop runs, with the hooks the loop calls.
  std::function<void()> in_loop;
};

TEST_F(Startup, CreatesTheConfiguredWindowsThenRunsSetupInOrder) {
  const auto config = core::build_shell_config();
  ASSERT_TRUE(config.has_value());
  const std::string origin(config->hosted_origin);

  const auto end = start({"duvidozad-desktop", "duvidozad://chat/7?from=cold"});
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(end.message, "");

  // The splash window exists before setup runs, the main window only from
  // setup on; registration, update step and watchdog follow in that order.
  // A link of the launch is routed only once the loop runs, after setup.
  EXPECT_EQ(after_setup,
            (Requests{"app:create_window splashscreen", "app:create_window main",
                      "seam:register duvidozad The Zarvio", "seam:update_step", "seam:watchdog"}));
  EXPECT_EQ(app->requests(),
            (Requests{"app:create_window splashscreen", "app:create_window main",
                      "seam:register duvidozad The Zarvio", "seam:update_step", "seam:watchdog",
                      "main:navigate " + origin + "chat/7?from=cold", "main:show", "main:focus"}));
  ASSERT_EQ(app->windows().size(), 2u);

  // Exactly the windows the record marks for creation, with its flags.
  ASSERT_EQ(config->windows.size(), 1u);
  ASSERT_EQ(options.configured_windows.size(), 1u);
  const auto& record = config->windows[0];
  const auto& splash = app->fake_window("splashscreen")->window_spec();
  EXPECT_EQ(splash.label, record.label);
  EXPECT_EQ(splash.label, "splashscreen");
  EXPECT_EQ(splash.title, "The Zarvio.");
  EXPECT_EQ(splash.url, std::string(config->local_scheme) + "://localhost/splash.html");
  EXPECT_EQ(splash.width, 460);
  EXPECT_EQ(splash.height, 340);
  EXPECT_FALSE(splash.min_width || splash.min_height || splash.max_width || splash.max_height);
  EXPECT_TRUE(splash.center);
  EXPECT_TRUE(splash.visible);
  EXPECT_TRUE(splash.focused);
  EXPECT_FALSE(splash.resizable);
  EXPECT_FALSE(splash.decorations);
  EXPECT_TRUE(splash.always_on_top);
  EXPECT_TRUE(splash.maximizable && splash.minimizable && splash.closable);
  EXPECT_FALSE(splash.skip_taskbar);
  EXPECT_TRUE(splash.shadow);
  EXPECT_TRUE(splash.drag_drop);
  EXPECT_FALSE(splash.zoom_hotkeys);
  EXPECT_TRUE(splash.javascript);
  // The shell's own page paints without GPU compositing; the hosted app keeps it.
  EXPECT_FALSE(splash.gpu_compositing);
  EXPECT_TRUE(app->fake_window("main")->window_spec().gpu_compositing);
  for (const auto& [from_record, created] : {std::pair{record.resizable, splash.resizable},
                                             {record.decorations, splash.decorations},
                                             {record.always_on_top, splash.always_on_top},
                                             {record.focus, splash.focused},
                                             {record.center, splash.center},
                                             {record.visible, splash.visible}}) {
    EXPECT_EQ(from_record, created);
  }

  const auto& main = app->fake_window("main")->window_spec();
  EXPECT_EQ(main.url, origin);
  EXPECT_EQ(main.title, "The Zarvio.");
  EXPECT_EQ(main.width, 1280);
  EXPECT_EQ(main.height, 840);
  EXPECT_EQ(main.min_width, 1100);
  EXPECT_EQ(main.min_height, 700);
  EXPECT_TRUE(main.center);
  EXPECT_FALSE(main.visible) << "the main window waits for the reveal";
  EXPECT_TRUE(static_cast<bool>(main.on_navigation));
}

// The update step may wait a long time: for the download, and for the
// administrator's password when root must install. It runs on a worker, so
// the windows keep drawing and answering meanwhile.
TEST_F(Startup, TheUpdateStepRunsOffTheMainThread) {
  spawn_mode = test::FakeApp::SpawnMode::Thread;
  std::atomic<int> on_main{-1};
  seams.wiring.update_step = [&](const platform::AppPtr& a, const core::BootStatePtr&,
                                 const core::ShellConfig&) { on_main = a->on_main_thread(); };
  EXPECT_EQ(start().status, 0);
  app->join_spawned();
  EXPECT_EQ(on_main.load(), 0);
}

TEST_F(Startup, DeepLinkNotificationsReachTheMainWindowAfterSetup) {
  // An open-URL event while the app runs becomes the notification, whose
  // listener routes its links.
  in_loop = [this] {
    app->log().clear();
    auto* shell = dynamic_cast<AppWiring*>(app->delegate());
    ASSERT_NE(shell, nullptr);
    shell->open_urls({*url::parse("duvidozad://inbox")});
  };
  ASSERT_EQ(start().status, 0);
  const auto config = core::build_shell_config();
  EXPECT_EQ(app->requests(),
            (Requests{"main:navigate " + std::string(config->hosted_origin) + "inbox", "main:show",
                      "main:focus"}));
}

TEST_F(Startup, FailuresEndTheProcessWithTheirMessages) {
  struct Case {
    const char* what;
    std::function<void(Startup&)> arrange;
    ExitRequest expected;
    Requests requests; // nullopt-like: empty when no app was built
  };
  const std::vector<Case> cases = {
      {"configuration",
       [](Startup& t) {
         t.seams.build_config = []() -> Result<core::ShellConfig> {
           return make_error("bad public key");
         };
       },
       {101, "The generated context failed during creation: bad public key"},
       {}},
      {"application",
       [](Startup& t) {
         t.seams.build_app = [](platform::AppOptions) -> Result<platform::AppPtr> {
           return make_error("cannot open the display");
         };
       },
       {101, "error while running The Zarvio: cannot open the display"},
       {}},
      {"the configured splash window is the platform layer's failure",
       [](Startup& t) { t.failing = {"splashscreen:create_window"}; },
       {101, "error while running The Zarvio: cannot create splashscreen:create_window"},
       {"app:create_window splashscreen"}},
      {"the main window is setup's failure",
       [](Startup& t) { t.failing = {"main:create_window"}; },
       {101, "Failed to setup app: cannot create main:create_window"},
       {"app:create_window splashscreen", "app:create_window main"}},
      {"the loop's own exit code",
       [](Startup& t) {
         auto build = t.seams.build_app;
         t.seams.build_app = [&t, build](platform::AppOptions o) {
           auto built = build(std::move(o));
           t.app->exit(3);
           return built;
         };
       },
       {3, ""},
       {"app:exit 3", "app:create_window splashscreen", "app:create_window main",
        "seam:register duvidozad The Zarvio", "seam:update_step", "seam:watchdog"}},
  };
  for (const auto& c : cases) {
    SetUp();
    c.arrange(*this);
    const auto end = start();
    EXPECT_EQ(end.status, c.expected.status) << c.what;
    EXPECT_EQ(end.message, c.expected.message) << c.what;
    EXPECT_EQ(app ? app->requests() : Requests{}, c.requests) << c.what;
    TearDown();
    app.reset();
    failing.clear();
  }
}

} // namespace
} // namespace zv::wiring
