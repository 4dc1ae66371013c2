// The command bridge in the real window shell: local pages in windows of
// several labels call commands, and the access grant decides. Each page
// reports what it got through an application command, which the grant does
// not govern.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "bridge/bridge.h"
#include "bridge/core_commands.h"
#include "bridge/invoke_key.h"
#include "bridge/page_script.h"
#include "build_settings.h"
#include "core/config.h"
#include "platform/app_options.h"
#include "support/hook_delegate.h"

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
  std::unique_ptr<zv::bridge::Bridge> bridge;
  std::map<std::string, Json> reports;
};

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
  auto key = zv::bridge::generate_invoke_key();
  ASSERT_TRUE(key.has_value());
  auto harness = std::make_shared<Harness>();

  zv::platform::AppOptions o;
  zv::test::HookDelegate hooks;
  o.app_name = "The Zarvio";
  o.local_scheme = zv::build::LOCAL_SCHEME;
  hooks.on_scheme_request = [](const zv::platform::SchemeRequest&) {
    return zv::platform::SchemeResponse{200, {{"Content-Type", "text/html"}}, PROBE};
  };
  o.bridge_channel = std::string(zv::bridge::MESSAGE_HANDLER_NAME);
  hooks.on_bridge_call = [harness](const zv::platform::BridgeCall& call,
                                   zv::platform::BridgeReply reply) {
    harness->bridge->handle(call, reply);
  };
  hooks.on_document_committed = [harness](const std::string&) {
    return harness->bridge->new_document_token();
  };
  for (const char* label : {"main", "splashscreen", "other"}) {
    o.configured_windows.push_back(probe_window(label));
  }
  auto app = zv::platform::build_app(std::move(o));
  ASSERT_TRUE(app.has_value()) << app.error().message;
  harness->app = *app;
  harness->bridge =
      std::make_unique<zv::bridge::Bridge>(**app, *key, std::string(zv::build::LOCAL_SCHEME));
  zv::bridge::register_core_commands(*harness->bridge, {zv::bridge::app_info_from(*config)});
  harness->bridge->add_app_command("report",
                                   [harness](zv::platform::App& a,
                                             const zv::platform::BridgeCall& call,
                                             const Json& args) -> zv::Result<Json> {
                                     harness->reports[call.window_label] = args;
                                     if (harness->reports.size() == 3)
                                       a.exit(0);
                                     return Json(nullptr);
                                   });
  hooks.scripts.push_back(harness->bridge->page_script());

  // The run ends when every page has reported, or after a bounded wait.
  std::thread([weak = std::weak_ptr<zv::platform::App>(*app)] {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    if (auto a = weak.lock())
      a->exit(1);
  }).detach();
  auto ran = (*app)->run(hooks);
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
  std::fflush(nullptr);
  std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

} // namespace
