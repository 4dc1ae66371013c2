// Links that ask for a new window, clicked in the hosted app's page in the
// main window by the user (real button presses given to the web view) and by
// the page's own script: each goes where a browser would send it, the main
// window or the desktop's launcher, and only the user's clicks open anything.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "webkit/loopback_server.h"
#include "webkit/shell_harness.h"

namespace zv::webkit_test {
namespace {

using namespace std::chrono_literals;

constexpr char FOREIGN[] = "https://elsewhere.example/";

// One link a row, 30 pixels high, named by its id.
std::string links_page() {
  struct Link {
    const char* id;
    std::string href;
    const char* target;
  };
  const std::vector<Link> links{
      {"blank-kept", "/kept-blank", "_blank"},
      {"blank-foreign", std::string(FOREIGN) + "blank", "_blank"},
      {"blank-mailto", "mailto:someone@elsewhere.example", "_blank"},
      {"blank-tel", "tel:+49301234", "_blank"},
      {"blank-ftp", "ftp://elsewhere.example/f", "_blank"},
      {"plain-kept", "/kept-plain", ""},
      {"plain-foreign", std::string(FOREIGN) + "plain", ""},
      {"plain-mailto", "mailto:plain@elsewhere.example", ""},
  };
  std::string page = "<!doctype html><title>links</title><body style='margin:0'>";
  for (const auto& link : links) {
    page += "<a id='" + std::string(link.id) + "' href='" + link.href + "'" +
            (*link.target ? " target='" + std::string(link.target) + "'" : std::string()) +
            " style='display:block;height:30px'>" + link.id + "</a>";
  }
  return page;
}

TEST(NewWindows, LinksGoWhereABrowserWouldSendThemAndOnlyOnTheUsersClick) {
  LoopbackServer server([](const std::string& path) {
    if (path == "/")
      return HttpReply{.body = links_page()};
    return HttpReply{.body = "<!doctype html><title>other</title>"};
  });
  ASSERT_TRUE(server.ok());
  const std::string hosted = server.localhost_origin() + "/";
  ShellHarness harness(hosted);
  ASSERT_TRUE(harness.ok()) << harness.error();

  auto ran = harness.run([&](ShellHarness& h) {
    ASSERT_TRUE(h.spin_until([&] { return h.finished_loads("main", hosted) >= 1; }, 30s));
    auto main = h.window("main");
    ASSERT_TRUE(main->show());
    h.spin_for(500ms);
    const auto back_on_the_links = [&] {
      (void)main->navigate(hosted);
      const int before = h.finished_loads("main", hosted);
      return h.spin_until([&] { return h.finished_loads("main", hosted) > before; }, 10s);
    };

    // The page's script may click a link where the opener's click listener
    // sees it, or keep the click from reaching that listener.
    enum class Click { User, Script, HiddenScript };
    struct Case {
      const char* link;
      Click click;
      guint button;
      guint modifiers;
      std::string launched; // what reaches the launcher; empty for nothing
      const char* loads;    // the path the main window loads instead; "" for none
    };
    const GdkModifierType CTRL = GDK_CONTROL_MASK, SHIFT = GDK_SHIFT_MASK;
    const std::vector<Case> cases{
        {"blank-foreign", Click::User, 1, 0, std::string(FOREIGN) + "blank", ""},
        {"blank-mailto", Click::User, 1, 0, "mailto:someone@elsewhere.example", ""},
        {"blank-tel", Click::User, 1, 0, "tel:+49301234", ""},
        {"blank-ftp", Click::User, 1, 0, "", ""},
        {"plain-foreign", Click::User, 1, CTRL, std::string(FOREIGN) + "plain", ""},
        {"plain-mailto", Click::User, 1, SHIFT, "mailto:plain@elsewhere.example", ""},
        // Left to the web view, as in a browser tab.
        {"plain-mailto", Click::User, 1, 0, "", ""},
        // The middle button asks for a new window too.
        {"blank-foreign", Click::User, 2, 0, std::string(FOREIGN) + "blank", ""},
        // The page's script clicks, inside a gesture: nothing opens.
        {"blank-foreign", Click::Script, 0, 0, "", ""},
        {"blank-mailto", Click::Script, 0, 0, "", ""},
        {"blank-kept", Click::Script, 0, 0, "", ""},
        {"blank-foreign", Click::HiddenScript, 0, 0, "", ""},
        {"blank-mailto", Click::HiddenScript, 0, 0, "", ""},
        // The app's own pages load in the main window, which has no tabs.
        {"blank-kept", Click::User, 1, 0, "", "/kept-blank"},
        {"plain-kept", Click::User, 1, CTRL, "", "/kept-plain"},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.link) + " click " + std::to_string(static_cast<int>(c.click)) +
                   " button " + std::to_string(c.button) + " modifiers " +
                   std::to_string(c.modifiers));
      const int loads_before = c.loads[0] ? server.count(c.loads) : 0;
      const std::string element = "document.getElementById('" + std::string(c.link) + "')";
      if (c.click == Click::User) {
        const std::string at = h.eval(
            "main",
            "(() => { const b = " + element +
                ".getBoundingClientRect(); return [b.left + 20, b.top + b.height / 2]; })()");
        double x = 0, y = 0;
        ASSERT_EQ(std::sscanf(at.c_str(), "[%lf,%lf]", &x, &y), 2) << at;
        ShellHarness::click(main->web_view(), x, y, c.button, c.modifiers);
      } else {
        // Evaluated from outside, the script even carries a user gesture.
        const std::string hide =
            c.click == Click::HiddenScript
                ? element + ".addEventListener('click', e => e.stopPropagation());"
                : "";
        h.eval("main",
               "(() => { " + hide + " for (let i = 0; i < 200; i++) " + element + ".click(); })()");
      }
      if (!c.launched.empty()) {
        expected.push_back(c.launched);
        EXPECT_TRUE(h.spin_until([&] { return h.launched().size() >= expected.size(); }, 10s));
      } else {
        h.spin_for(700ms);
      }
      EXPECT_EQ(h.launched(), expected);
      if (c.loads[0]) {
        EXPECT_TRUE(h.spin_until([&] { return server.count(c.loads) > loads_before; }, 10s));
        EXPECT_TRUE(back_on_the_links());
      } else {
        EXPECT_EQ(h.eval("main", "location.href"), "\"" + hosted + "\"") << "the app left its page";
      }
      for (const auto& window : h.app().windows())
        EXPECT_TRUE(window->label() == "main" || window->label() == "splashscreen")
            << "a window opened: " << window->label();
    }

    // Fifty clicks of the user's open the link fifty times, never more.
    const std::string at = h.eval("main", "(() => { const b = document.getElementById("
                                          "'blank-foreign').getBoundingClientRect();"
                                          " return [b.left + 20, b.top + b.height / 2]; })()");
    double x = 0, y = 0;
    ASSERT_EQ(std::sscanf(at.c_str(), "[%lf,%lf]", &x, &y), 2) << at;
    const std::size_t before = h.launched().size();
    for (int i = 0; i < 50; ++i) {
      ShellHarness::click(main->web_view(), x, y, 1);
      h.spin_for(20ms);
    }
    EXPECT_TRUE(h.spin_until([&] { return h.launched().size() >= before + 50; }, 20s));
    h.spin_for(500ms);
    EXPECT_EQ(h.launched().size(), before + 50);
  });
  EXPECT_EQ(ran.failure, platform::RunFailure::None) << ran.message;
  EXPECT_EQ(ran.exit_code, 0) << "the run did not end by itself";
  harness.end_process();
}

} // namespace
} // namespace zv::webkit_test
