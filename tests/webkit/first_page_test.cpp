// At start-up the page the user sees loads first: a hidden window created
// while the shown window's first page is on its way holds its own first load
// until that page has loaded, or for a bounded time when it never does. A
// navigation asked for meanwhile replaces the held load.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "build_settings.h"
#include "platform/app_options.h"
#include "platform/gtk/gtk_shell.h"
#include "support/hook_delegate.h"
#include "webkit/loopback_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using zv::platform::PageLoadEvent;

std::string local(const std::string& page) {
  return std::string(zv::build::LOCAL_SCHEME) + "://localhost/" + page;
}

struct Journal {
  Clock::time_point setup_at;
  // "label started|finished url" in the order they happened, and when.
  std::vector<std::string> events;
  std::map<std::string, Clock::time_point> started_at;
  std::vector<std::string> requested; // local pages asked for
  std::string held_url;               // what a held window said it shows
};

int position(const std::vector<std::string>& events, const std::string& event) {
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i] == event)
      return static_cast<int>(i);
  }
  return -1;
}

zv::platform::WindowSpec window(const std::string& label, bool visible) {
  zv::platform::WindowSpec settings;
  settings.label = label;
  settings.url = local(label + ".html");
  settings.title = label;
  settings.width = 240;
  settings.height = 160;
  settings.visible = visible;
  return settings;
}

// Runs an app whose one configured window is shown with `shown_page`; setup
// creates the hidden windows with `hidden` labels and runs `after_setup`. The
// run ends once every window in `wait_for` has finished a load.
zv::platform::RunOutcome run(const std::string& shown_page, const std::vector<std::string>& hidden,
                             const std::vector<std::string>& wait_for, Journal& journal,
                             const std::function<void(zv::platform::App&)>& after_setup = {}) {
  zv::platform::AppOptions o;
  o.app_name = "First page";
  o.program_name = "first-page-test";
  o.local_scheme = zv::build::LOCAL_SCHEME;
  o.configured_windows.push_back(window("shown", true));
  auto app = zv::platform::build_app(std::move(o));
  if (!app)
    return {0, zv::platform::RunFailure::Shell, app.error().message};

  zv::test::HookDelegate hooks;
  hooks.on_scheme_request = [&](const zv::platform::SchemeRequest& request) {
    journal.requested.push_back(request.url);
    const std::string body = request.url == local("shown.html")
                                 ? shown_page
                                 : "<!doctype html><body style='background:#123'>hidden</body>";
    return zv::platform::SchemeResponse{200, {{"Content-Type", "text/html"}}, body};
  };
  hooks.on_setup = [&, app = *app]() -> zv::Status {
    journal.setup_at = Clock::now();
    for (const auto& label : hidden) {
      auto created = app->create_window(window(label, false));
      if (!created)
        return created.error();
    }
    if (after_setup)
      after_setup(*app);
    return {};
  };
  std::map<std::string, bool> finished;
  hooks.on_page_load = [&, app = *app](const std::string& label, PageLoadEvent event,
                                       const std::string& url) {
    const bool started = event == PageLoadEvent::Started;
    journal.events.push_back(label + (started ? " started " : " finished ") + url);
    if (started && !journal.started_at.count(label))
      journal.started_at[label] = Clock::now();
    if (!started)
      finished[label] = true;
    bool all = true;
    for (const auto& w : wait_for)
      all = all && finished[w];
    if (all)
      app->exit(0);
  };
  return zv::test::run_with_deadline(*app, hooks, std::chrono::seconds(60));
}

TEST(FirstPageFirst, HiddenWindowLoadsOnceTheShownPageHasLoaded) {
  Journal journal;
  auto ran = run("<!doctype html><body style='background:#0b0b0c'>shown</body>", {"main"},
                 {"shown", "main"}, journal);
  ASSERT_EQ(ran.failure, zv::platform::RunFailure::None) << ran.message;
  ASSERT_EQ(ran.exit_code, 0) << "not every page loaded";

  const int shown_finished = position(journal.events, "shown finished " + local("shown.html"));
  const int main_started = position(journal.events, "main started " + local("main.html"));
  ASSERT_GE(shown_finished, 0);
  ASSERT_GE(main_started, 0);
  EXPECT_LT(shown_finished, main_started) << "the hidden window started loading first";
}

TEST(FirstPageFirst, ShownPageThatNeverLoadsHoldsOthersOnlyForTheGrace) {
  zv::webkit_test::LoopbackServer silent{zv::webkit_test::LoopbackServer::Silent{}};
  ASSERT_TRUE(silent.ok());
  Journal journal;
  // "a" waits for its first page; "b" is sent elsewhere before it loaded
  // anything, and the held first page must not replace that navigation; "c"
  // is shown, and a window the user sees loads at once.
  auto ran = run("<!doctype html><body>shown<img src='" + silent.origin() + "/never.png'></body>",
                 {"a", "b", "c"}, {"a", "b", "c"}, journal, [&journal](zv::platform::App& app) {
                   auto a = app.get_window("a");
                   if (auto url = a->url())
                     journal.held_url = *url;
                   (void)app.get_window("b")->navigate(local("elsewhere.html"));
                   (void)app.get_window("c")->show();
                 });
  ASSERT_EQ(ran.failure, zv::platform::RunFailure::None) << ran.message;
  ASSERT_EQ(ran.exit_code, 0) << "a hidden window never loaded";

  EXPECT_EQ(journal.held_url, local("a.html")) << "a held window names the page it will show";
  ASSERT_TRUE(journal.started_at.count("a"));
  const auto held_for = journal.started_at["a"] - journal.setup_at;
  EXPECT_GE(held_for,
            std::chrono::milliseconds(zv::platform::gtk::GtkShellApp::FIRST_PAGE_GRACE_MS - 100));
  EXPECT_EQ(position(journal.events, "shown finished " + local("shown.html")), -1);
  ASSERT_TRUE(journal.started_at.count("c"));
  EXPECT_LT(journal.started_at["c"], journal.started_at["a"]) << "a shown window was held";

  EXPECT_GE(position(journal.events, "b finished " + local("elsewhere.html")), 0);
  for (const auto& url : journal.requested)
    EXPECT_NE(url, local("b.html")) << "the held first load replaced a later navigation";
}

} // namespace
