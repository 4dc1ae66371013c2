#include "core/popups.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zv::core {
namespace {

struct Fixture {
  std::vector<std::string> launched;
  Popups popups{NavigationRule{"zarvio.test",
                               "duvidozad-shell",
                               {"idp-signin.net", "hosted-auth.example", "accounts.hub.example"},
                               [this](const std::string& url) { launched.push_back(url); }},
                "The Zarvio.",
                {"window.marker=1;"}};
};

TEST(Popups, OpenOnlyFromAGestureToAnAddressTheRuleKeeps) {
  struct Case {
    const char* why;
    platform::NewWindowRequest request;
    bool opens;
    const char* launched; // what went to the browser
  };
  const Case cases[] = {
      {"sign-in host", {"main", "https://login.idp-signin.net/oauth?x=1", true}, true, ""},
      {"product domain", {"main", "https://app.zarvio.test/auth", true}, true, ""},
      {"plain http on the product domain", {"main", "http://app.zarvio.test/auth", true}, true, ""},
      {"no gesture", {"main", "https://login.idp-signin.net/", false}, false, ""},
      {"no gesture, foreign: not even the browser",
       {"main", "https://ads.example/", false},
       false,
       ""},
      {"foreign address goes to the browser",
       {"main", "https://elsewhere.example/x", true},
       false,
       "https://elsewhere.example/x"},
      {"a local file", {"main", "file:///etc/passwd", true}, false, ""},
      // Only web addresses open: no window of the shell's with content the
      // page made itself, and nothing handed to the desktop.
      {"blank page", {"main", "about:blank", true}, false, ""},
      {"data address", {"main", "data:text/html,<p>hi", true}, false, ""},
      {"script address", {"main", "javascript:alert(1)", true}, false, ""},
      {"the shell's local scheme",
       {"main", "duvidozad-shell://localhost/offline.html", true},
       false,
       ""},
      {"a mail link", {"main", "mailto:someone@zarvio.test", true}, false, ""},
      {"not an address", {"main", "", true}, false, ""},
      {"from the splash window", {"splashscreen", "https://app.zarvio.test/", true}, false, ""},
  };
  for (const auto& c : cases) {
    Fixture f;
    const auto popup = f.popups.open(c.request);
    EXPECT_EQ(popup.has_value(), c.opens) << c.why;
    EXPECT_EQ(f.launched, std::string(c.launched).empty() ? std::vector<std::string>{}
                                                          : std::vector<std::string>{c.launched})
        << c.why;
  }
}

TEST(Popups, ChildWindowsAreHiddenLabelledAndRuledLikeTheMainWindow) {
  Fixture f;
  const auto popup = f.popups.open({"main", "https://login.idp-signin.net/start", true});
  ASSERT_TRUE(popup);
  EXPECT_EQ(popup->label, "popup-1");
  EXPECT_EQ(popup->title, "The Zarvio.");
  EXPECT_FALSE(popup->visible);
  EXPECT_EQ(popup->width, POPUP_WIDTH);
  EXPECT_EQ(popup->height, POPUP_HEIGHT);
  EXPECT_EQ(popup->init_scripts, std::vector<std::string>{"window.marker=1;"});
  ASSERT_TRUE(popup->on_navigation);
  EXPECT_TRUE(popup->on_navigation("https://app.zarvio.test/done"));
  EXPECT_FALSE(popup->on_navigation("https://elsewhere.example/"));
  EXPECT_FALSE(popup->on_navigation("file:///home/user/x"));
  EXPECT_EQ(f.launched, std::vector<std::string>{"https://elsewhere.example/"});
  EXPECT_TRUE(f.popups.is_popup("popup-1"));
  EXPECT_FALSE(f.popups.is_popup("main"));

  // A popup may open its own (a sign-in step in a second window).
  const auto nested = f.popups.open({"popup-1", "https://app.zarvio.test/next", true});
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->label, "popup-2");
}

TEST(Popups, ALoopOfPopupsStopsAtTheBoundUntilOneCloses) {
  Fixture f;
  std::vector<std::string> labels;
  for (std::size_t i = 0; i < MAX_POPUPS + 3; ++i) {
    if (auto popup = f.popups.open({"main", "https://app.zarvio.test/p", true}))
      labels.push_back(popup->label);
  }
  EXPECT_EQ(labels.size(), MAX_POPUPS);
  f.popups.closed("popup-2");
  EXPECT_FALSE(f.popups.is_popup("popup-2"));
  const auto again = f.popups.open({"main", "https://app.zarvio.test/p", true});
  ASSERT_TRUE(again);
  // Labels are never reused: a closed window's label names nothing new.
  EXPECT_EQ(again->label, "popup-" + std::to_string(MAX_POPUPS + 1));
  EXPECT_FALSE(f.popups.open({"main", "https://app.zarvio.test/p", true}));
}

} // namespace
} // namespace zv::core
