// At start-up the hidden main window's page is what the user waits for, so a
// hidden window starts loading the moment it is created: its request leaves
// while the shown window's page is still on its way, and nothing waits for
// that page to load first.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "build_settings.h"
#include "platform/app_options.h"
#include "platform/gtk/gtk_platform.h"
#include "support/hook_delegate.h"
#include "webkit/loopback_server.h"

namespace {

using zv::platform::PageLoadEvent;

std::string local(const std::string& page) {
  return std::string(zv::build::LOCAL_SCHEME) + "://localhost/" + page;
}

zv::platform::WindowSpec window(const std::string& label, const std::string& url, bool visible) {
  zv::platform::WindowSpec settings;
  settings.label = label;
  settings.url = url;
  settings.title = label;
  settings.width = 240;
  settings.height = 160;
  settings.visible = visible;
  return settings;
}

bool view_is_loading(const zv::platform::WindowPtr& window) {
  auto* view = std::static_pointer_cast<zv::platform::gtk::GtkPlatformWindow>(window)->web_view();
  return view && webkit_web_view_is_loading(view);
}

TEST(StartUpLoads, HiddenWindowRequestLeavesWhileTheShownPageIsStillLoading) {
  // The shown page never finishes: one of its images comes from a server that
  // never answers. A hidden window that waited for it would never load.
  zv::webkit_test::LoopbackServer silent{zv::webkit_test::LoopbackServer::Silent{}};
  zv::webkit_test::LoopbackServer app_server;
  ASSERT_TRUE(silent.ok());
  ASSERT_TRUE(app_server.ok());
  const std::string shown_page =
      "<!doctype html><body>shown<img src='" + silent.origin() + "/never.png'></body>";
  const std::string app_url = app_server.origin() + "/app";

  zv::platform::AppOptions o;
  o.app_name = "First page";
  o.program_name = "first-page-test";
  o.local_scheme = zv::build::LOCAL_SCHEME;
  o.configured_windows.push_back(window("shown", local("shown.html"), true));
  auto app = zv::platform::build_app(std::move(o));
  ASSERT_TRUE(app) << app.error().message;

  struct Seen {
    bool shown_loading_at_setup = false;
    bool hidden_loading_when_created = false;
    std::string hidden_url_when_created;
    std::vector<std::string> events; // "label started|finished url", in order
  } seen;

  zv::test::HookDelegate hooks;
  hooks.on_scheme_request = [&](const zv::platform::SchemeRequest&) {
    return zv::platform::SchemeResponse{200, {{"Content-Type", "text/html"}}, shown_page};
  };
  hooks.on_setup = [&, app = *app]() -> zv::Status {
    seen.shown_loading_at_setup = view_is_loading(app->get_window("shown"));
    auto created = app->create_window(window("main", app_url, false));
    if (!created)
      return created.error();
    // Checked before the loop runs again: the load is under way as soon as
    // the window exists, not after some later event.
    seen.hidden_loading_when_created = view_is_loading(*created);
    if (auto state = (*created)->snapshot())
      seen.hidden_url_when_created = state->url;
    return {};
  };
  hooks.on_page_load = [&, app = *app](const std::string& label, PageLoadEvent event,
                                       const std::string& url) {
    const bool finished = event == PageLoadEvent::Finished;
    seen.events.push_back(label + (finished ? " finished " : " started ") + url);
    if (label == "main" && finished)
      app->exit(0);
  };
  auto ran = zv::test::run_with_deadline(*app, hooks, std::chrono::seconds(60));
  ASSERT_EQ(ran.failure, zv::platform::RunFailure::None) << ran.message;
  ASSERT_EQ(ran.exit_code, 0) << "the hidden window's page never loaded";

  EXPECT_TRUE(seen.shown_loading_at_setup) << "setup ran after the shown page had loaded";
  EXPECT_TRUE(seen.hidden_loading_when_created) << "the hidden window's first load was held";
  EXPECT_EQ(seen.hidden_url_when_created, app_url);
  EXPECT_GE(app_server.requests(), 1);
  for (const auto& event : seen.events)
    EXPECT_NE(event, "shown finished " + local("shown.html")) << "the shown page cannot finish";
  const std::vector<std::string> main_events{"main started " + app_url, "main finished " + app_url};
  std::vector<std::string> seen_main;
  for (const auto& event : seen.events) {
    if (event.rfind("main ", 0) == 0)
      seen_main.push_back(event);
  }
  EXPECT_EQ(seen_main, main_events);
}

} // namespace
