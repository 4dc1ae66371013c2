// Who is calling, in the real platform layer: a remote page that sends the
// main window to a local page and keeps calling while that page loads must
// be checked as the remote page it is. The local page's load is held open
// (its scheme request is answered late) so that the calls really fall into
// the time between the start of the load and its commit. Calls from frames,
// from a `javascript:` URL and after built-ins were replaced are made too:
// none of them may get a reply the grant does not allow.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge.h"
#include "bridge/core_commands.h"
#include "bridge/invoke_key.h"
#include "bridge/page_script.h"
#include "build_settings.h"
#include "core/config.h"
#include "platform/app_options.h"
#include "support/hook_delegate.h"
#include "webkit/loopback_server.h"

namespace {

using zv::bridge::Json;
using Clock = std::chrono::steady_clock;

// The remote page: a few calls that try to get around the grant, then the
// navigation to the local page, then a stream of granted calls while that
// page loads. Every call names where it comes from in its arguments.
constexpr char REMOTE_PAGE[] = R"HTML(<!doctype html><html><body><script>
(async function () {
  var B = window.__zvBridge;
  function call(from) {
    return B.invoke('core.app::version', {from: from}).then(null, function () {});
  }
  // A same-origin frame reaches the top document's bridge, with its rights.
  var frame = document.createElement('iframe');
  frame.srcdoc = '<p>frame</p>';
  document.body.appendChild(frame);
  await new Promise(function (res) { frame.onload = res; setTimeout(res, 2000); });
  await frame.contentWindow.parent.__zvBridge.invoke('core.app::version', {from: 'frame'})
      .then(null, function () {});
  // A frame that posts on its own has neither the launch key nor a token.
  try {
    frame.contentWindow.webkit.messageHandlers.zvbridge.postMessage(
        JSON.stringify({cmd: 'core.app::version', args: {from: 'frame-direct'}}));
  } catch (e) {}
  // Built-ins replaced by the page do not change who is calling.
  var saved = [JSON.stringify, Promise.prototype.then, String];
  JSON.stringify = function () { return '{"from":"forged"}'; };
  Promise.prototype.then = function () { return this; };
  String = function () { return 'core.app::version'; };
  B.invoke('core.app::version', {from: 'tampered'});
  JSON.stringify = saved[0];
  Promise.prototype.then = saved[1];
  String = saved[2];
  location.href = "javascript:void window.__zvBridge.invoke('core.app::version', {from: 'javascript-url'})";
  await new Promise(function (res) { setTimeout(res, 300); });
  // Either the shell sends the window to the local page (as its offline
  // watchdog does) or the page goes there itself. The calls go on one after
  // the other while the local page loads, and stop once this document is
  // gone or its calls go unanswered.
  var how = await B.invoke('ready', {from: 'ready'});
  if (how === 'page') location.href = '@LOCAL@/slow.html';
  for (var i = 0; i < 4000; ++i) await call('remote');
})();
</script></body></html>)HTML";

constexpr char LOCAL_PAGE[] = R"HTML(<!doctype html><html><body><script>
window.__zvBridge.invoke('core.app::version', {from: 'local'}).then(function (v) {
  return window.__zvBridge.invoke('done', {from: 'local', version: v});
});
</script></body></html>)HTML";

struct Answer {
  std::string from;
  bool ok = false;
  std::string text;
  bool during_hold = false;
};

struct Harness {
  zv::platform::AppPtr app;
  zv::EventBus events;
  std::unique_ptr<zv::bridge::Bridge> bridge;
  std::vector<Answer> answers;
  bool holding = false;
  int answered_during_hold = 0;
  Json done;
};

std::string from_of(const std::string& body) {
  const Json parsed = Json::parse(body, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("args") || !parsed["args"].is_object())
    return "?";
  return parsed["args"].value("from", "?");
}

// Who starts the navigation to the local page: "shell" (the window is told
// to navigate) or "page" (the remote page sets its location).
class BridgeCaller : public ::testing::TestWithParam<const char*> {};

TEST_P(BridgeCaller, CallsFromTheDocumentBeingReplacedAreCheckedAsThatDocument) {
  const std::string how = GetParam();
  auto config = zv::core::build_shell_config();
  ASSERT_TRUE(config.has_value());
  auto key = zv::bridge::generate_invoke_key();
  ASSERT_TRUE(key.has_value());
  const std::string local = std::string(zv::build::LOCAL_SCHEME) + "://localhost";
  std::string remote_page = REMOTE_PAGE;
  remote_page.replace(remote_page.find("@LOCAL@"), 7, local);
  zv::webkit_test::LoopbackServer server(remote_page);
  ASSERT_TRUE(server.ok());
  auto harness = std::make_shared<Harness>();

  zv::platform::AppOptions o;
  zv::test::HookDelegate hooks;
  o.app_name = "The Zarvio";
  o.local_scheme = zv::build::LOCAL_SCHEME;
  hooks.on_scheme_request = [harness](const zv::platform::SchemeRequest&) {
    // The local page is answered only once the remote page's calls have been
    // answered for a while; the loop keeps running meanwhile, so the calls
    // arrive and are answered while the load is still provisional.
    harness->holding = true;
    const auto until = Clock::now() + std::chrono::seconds(15);
    while (harness->answered_during_hold < 50 && Clock::now() < until) {
      if (!g_main_context_iteration(nullptr, FALSE))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    harness->holding = false;
    return zv::platform::SchemeResponse{200, {{"Content-Type", "text/html"}}, LOCAL_PAGE};
  };
  o.bridge_channel = std::string(zv::bridge::MESSAGE_HANDLER_NAME);
  hooks.on_bridge_call = [harness](const zv::platform::BridgeCall& call,
                                   zv::platform::BridgeReply reply) {
    const std::string from = from_of(call.body);
    const bool during_hold = harness->holding;
    harness->bridge->handle(call, [&](bool ok, const std::string& text) {
      harness->answers.push_back({from, ok, text, during_hold});
      if (during_hold && from == "remote")
        harness->answered_during_hold += 1;
      reply(ok, text);
    });
  };
  hooks.on_document_committed = [harness](const std::string&) {
    return harness->bridge->new_document_token();
  };
  zv::platform::WindowSpec main;
  main.label = "main";
  main.url = server.origin() + "/";
  main.title = "The Zarvio.";
  main.width = 320;
  main.height = 200;
  o.configured_windows.push_back(main);

  auto app = zv::platform::build_app(std::move(o));
  ASSERT_TRUE(app.has_value()) << app.error().message;
  harness->app = *app;
  harness->bridge = std::make_unique<zv::bridge::Bridge>(**app, harness->events, *key,
                                                         std::string(zv::build::LOCAL_SCHEME));
  zv::bridge::register_core_commands(*harness->bridge, {zv::bridge::app_info_from(*config)});
  harness->bridge->add_app_command("ready",
                                   [how, local](zv::platform::App& a,
                                                const zv::platform::BridgeCall&,
                                                const Json&) -> zv::Result<Json> {
                                     if (how == "shell") {
                                       if (auto window = a.get_window("main"))
                                         (void)window->navigate(local + "/slow.html");
                                     }
                                     return Json(how);
                                   });
  harness->bridge->add_app_command("done",
                                   [harness](zv::platform::App& a, const zv::platform::BridgeCall&,
                                             const Json& args) -> zv::Result<Json> {
                                     harness->done = args;
                                     a.exit(0);
                                     return Json(nullptr);
                                   });
  hooks.scripts.push_back(harness->bridge->page_script());

  auto ran = zv::test::run_with_deadline(*app, hooks, std::chrono::seconds(60));
  ASSERT_EQ(ran.failure, zv::platform::RunFailure::None) << ran.message;

  // The local page that finally committed may call what the grant allows.
  EXPECT_EQ(harness->done.is_object() ? harness->done.value("version", "") : "", "0.5.0")
      << "the local page never reported";
  // The remote page was answered while the local page was loading, and every
  // answer it got is the refusal.
  EXPECT_GE(harness->answered_during_hold, 50) << "the load was not held open";
  int refused = 0;
  for (const auto& a : harness->answers) {
    if (a.from == "local" || a.from == "ready")
      continue;
    EXPECT_FALSE(a.ok) << "a call from '" << a.from << "'"
                       << (a.during_hold ? " while the local page loaded" : "")
                       << " was answered with " << a.text;
    if (!a.ok && a.text == "Command core.app::version not allowed by ACL")
      ++refused;
  }
  EXPECT_GE(refused, 50);
  for (const char* from : {"frame", "tampered", "javascript-url"}) {
    bool seen = false;
    for (const auto& a : harness->answers)
      seen = seen || a.from == from;
    EXPECT_TRUE(seen) << "no call from '" << from << "' was answered";
  }
  for (const auto& a : harness->answers)
    EXPECT_NE(a.from, "frame-direct") << "a frame's own message was answered";

  std::fflush(nullptr);
  std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(NavigationStartedBy, BridgeCaller, ::testing::Values("shell", "page"),
                         [](const auto& param_info) { return std::string(param_info.param); });

} // namespace
