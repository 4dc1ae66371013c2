// The command bridge in the real platform layer, wired by the shell's own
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
#include "support/hook_delegate.h"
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

// The shell's own object with the probe page in every window and no hosted
// application: setup and the page-load hook (which would reveal the main
// window and close the splash window) stay out, and the pages' reports are
// answered here. Every other hook is the shell's.
class ProbeShell final : public zv::platform::AppDelegate {
public:
  ProbeShell(std::shared_ptr<zv::wiring::AppWiring> shell, std::shared_ptr<Harness> harness)
      : m_shell(std::move(shell)), m_harness(std::move(harness)) {}

  std::vector<std::string> page_scripts() override { return m_shell->page_scripts(); }
  void window_created(const zv::platform::WindowPtr& window) override {
    m_shell->window_created(window);
  }
  zv::Status setup() override { return {}; }
  void page_load(const std::string&, zv::platform::PageLoadEvent, const std::string&) override {}
  zv::platform::SchemeResponse local_scheme_request(const zv::platform::SchemeRequest&) override {
    return zv::platform::SchemeResponse{200, {{"Content-Type", "text/html"}}, PROBE};
  }
  zv::platform::DocumentToken document_committed(const std::string& label) override {
    return m_shell->document_committed(label);
  }
  void bridge_call(const zv::platform::BridgeCall& call, zv::platform::BridgeReply reply) override {
    Json body = Json::parse(call.body, nullptr, false);
    if (body.is_object() && body.value("cmd", "") == "report") {
      m_harness->reports[call.window_label] = body.value("args", Json());
      reply(true, "null");
      if (m_harness->reports.size() == 3)
        m_harness->app->exit(0);
      return;
    }
    m_shell->bridge_call(call, std::move(reply));
  }
  void exiting() override {}
  void restart() override {}

private:
  std::shared_ptr<zv::wiring::AppWiring> m_shell;
  std::shared_ptr<Harness> m_harness;
};

// Builds the application and the shell as start-up does, with `adjust`
// changing the options before the application is built. This adapter is the
// one place that knows how the shell is assembled.
zv::Result<std::shared_ptr<zv::wiring::AppWiring>>
build_assembled_shell(const zv::core::ShellConfig& config, const std::shared_ptr<Harness>& harness,
                      const std::function<void(zv::platform::AppOptions&)>& adjust) {
  // Nothing of this test may reach the desktop or the network.
  zv::wiring::WiringSeams seams;
  seams.register_schemes = [](const std::vector<std::string>&, const std::string&) {};
  seams.update_step = [](const zv::platform::AppPtr&, const zv::core::BootStatePtr&,
                         const zv::core::ShellConfig&) {};
  seams.start_watchdog = [](const zv::platform::AppPtr&, const zv::core::BootStatePtr&) {};
  seams.show_items = [](const std::vector<std::string>&) -> zv::Status { return {}; };
  auto options = zv::wiring::app_options(config);
  adjust(options);
  auto app = zv::platform::build_app(std::move(options));
  if (!app)
    return app.error();
  harness->app = *app;
  return zv::wiring::AppWiring::create(
      *app, config, {std::chrono::steady_clock::now(), {"webkit_bridge"}, nullptr, ""},
      std::move(seams));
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

  auto shell = build_assembled_shell(*config, harness, [&](zv::platform::AppOptions& o) {
    o.configured_windows.clear();
    for (const char* label : {"main", "splashscreen", "other"})
      o.configured_windows.push_back(probe_window(label));
    o.website_data_dir.clear();
    o.website_cache_dir.clear();
  });
  ASSERT_TRUE(shell.has_value()) << shell.error().message;
  ProbeShell probe(*shell, harness);
  auto app = harness->app;

  // The run ends when every page has reported, or after a bounded wait.
  auto ran = zv::test::run_with_deadline(app, probe, std::chrono::seconds(60));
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
