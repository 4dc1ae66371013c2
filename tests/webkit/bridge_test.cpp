// The command bridge in the real window shell, wired by the shell's own
// assembly: local pages in windows of several labels call commands, and the
// access grant decides. Each page reports what it got through a command that
// the test answers before the bridge sees it.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "bridge/bridge.h"
#include "build_settings.h"
#include "core/config.h"
#include "platform/app_options.h"
#include "shell_wiring.h"
#include "support/scoped_env.h"

namespace {

using zv::bridge::Json;

constexpr char PROBE[] = R"HTML(<!doctype html><html><body><script>
(async function () {
  var B = window.__zvBridge, r = {};
  async function attempt(name, cmd, args) {
    try { r[name] = {ok: await B.invoke(cmd, args || {})}; } catch (e) { r[name] = {err: String(e)}; }
  }
  await attempt('title', 'core.window::title');
  await attempt('set_title', 'core.window::set_title', {value: 'changed'});
  await attempt('version', 'core.app::version');
  await attempt('resolve', 'core.path::join', {paths: ['/a', 'b', '../c']});
  await B.invoke('report', r);
})();
</script></body></html>)HTML";

struct Harness {
  zv::platform::AppPtr app;
  std::map<std::string, Json> reports;
};

// Builds the application as the shell does, through its own assembly, with
// `adjust` changing the assembled options before the application is built.
// This adapter is the one place that knows how the assembly is called.
zv::Result<zv::platform::AppPtr>
build_assembled_shell(const zv::core::ShellConfig& config,
                      const std::function<void(zv::platform::AppOptions&)>& adjust) {
  // Setup is replaced below, but the seams are quiet anyway: nothing of this
  // test may reach the desktop or the network.
  zv::wiring::WiringSeams seams;
  seams.register_schemes = [](const std::vector<std::string>&, const std::string&) {};
  seams.update_step = [](const zv::platform::AppPtr&, const zv::core::BootStatePtr&,
                         const zv::core::ShellConfig&) {};
  seams.start_watchdog = [](const zv::platform::AppPtr&, const zv::core::BootStatePtr&) {};
  seams.show_items = [](const std::vector<std::string>&) -> zv::Status { return {}; };
  auto parts = zv::wiring::assemble(config, std::chrono::steady_clock::now(), {"webkit_bridge"},
                                    nullptr, "", std::move(seams));
  adjust(parts.options);
  auto app = zv::platform::build_app(std::move(parts.options));
  if (app)
    parts.attach(*app);
  return app;
}

zv::platform::WindowSpec probe_window(const std::string& label) {
  zv::platform::WindowSpec window_spec;
  window_spec.label = label;
  window_spec.url = std::string(zv::build::LOCAL_SCHEME) + "://localhost/probe.html";
  window_spec.title = "The Zarvio.";
  window_spec.width = 320;
  window_spec.height = 200;
  return window_spec;
}

TEST(BridgeInWebKit, GrantDecidesByWindowLabelAndOrigin) {
  auto config = zv::core::build_shell_config();
  ASSERT_TRUE(config.has_value());
  auto harness = std::make_shared<Harness>();

  // Whatever the shell keeps on disk (website data, window geometry) goes to
  // a scratch home.
  char scratch[] = "/tmp/zv-webkit-bridge-XXXXXX";
  ASSERT_NE(::mkdtemp(scratch), nullptr);
  zv::test::ScopedEnv env;
  for (const char* name :
       {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME"}) {
    env.set(name, scratch);
  }

  auto app = build_assembled_shell(*config, [&](zv::platform::AppOptions& o) {
    // The probe page in every window, and no hosted application: setup and
    // the page-load hook (which would reveal the main window and close the
    // splash window) stay out.
    o.scheme_handler = [](const zv::platform::SchemeRequest&) {
      return zv::platform::SchemeResponse{200, {{"Content-Type", "text/html"}}, PROBE};
    };
    o.configured_windows.clear();
    for (const char* label : {"main", "splashscreen", "other"})
      o.configured_windows.push_back(probe_window(label));
    o.setup = [] { return zv::Status{}; };
    o.on_page_load = nullptr;
    o.website_data_dir.clear();
    o.website_cache_dir.clear();
    // Reports are answered here; every other call goes to the shell's bridge.
    o.bridge_handler = [harness, shell = std::move(o.bridge_handler)](
                           const zv::platform::BridgeCall& call, zv::platform::BridgeReply reply) {
      Json body = Json::parse(call.body, nullptr, false);
      if (body.is_object() && body.value("cmd", "") == "report") {
        harness->reports[call.window_label] = body.value("args", Json());
        reply(true, "null");
        if (harness->reports.size() == 3)
          harness->app->exit(0);
        return;
      }
      shell(call, reply);
    };
  });
  ASSERT_TRUE(app.has_value()) << app.error().message;
  harness->app = *app;

  // The run ends when every page has reported, or after a bounded wait.
  std::thread([weak = std::weak_ptr<zv::platform::App>(*app)] {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    if (auto a = weak.lock())
      a->exit(1);
  }).detach();
  auto ran = zv::platform::run_app(*app);
  ASSERT_EQ(ran.failure, zv::platform::RunFailure::None) << ran.message;
  ASSERT_EQ(harness->reports.size(), 3u) << "not every page reported";

  const Json& main = harness->reports["main"];
  EXPECT_EQ(main["title"], Json({{"ok", "The Zarvio."}}));
  EXPECT_EQ(main["set_title"],
            Json({{"err", "Command core.window::set_title not allowed by ACL"}}));
  EXPECT_EQ(main["version"], Json({{"ok", "0.5.0"}}));
  EXPECT_EQ(main["resolve"], Json({{"ok", "/a/c"}}));

  for (const char* label : {"splashscreen", "other"}) {
    const Json& r = harness->reports[label];
    EXPECT_EQ(r["version"], Json({{"err", "Command core.app::version not allowed by ACL"}}))
        << label;
    EXPECT_EQ(r["title"], Json({{"err", "Command core.window::title not allowed by ACL"}}))
        << label;
  }
  // Web processes and blocked workers are not torn down one by one: the
  // test process ends here with the verdict.
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  std::fflush(nullptr);
  std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

} // namespace
