#include "core/popups.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zv::core {
namespace {

using Kind = NewWindowAnswer::Kind;
using Source = platform::NewWindowRequest::Source;

struct Fixture {
  std::vector<std::string> launched;
  Popups popups{NavigationRule{"zarvio.test",
                               "duvidozad-shell",
                               {"idp-signin.net", "hosted-auth.example", "accounts.hub.example"},
                               [this](const std::string& url) { launched.push_back(url); }},
                "The Zarvio.",
                {"window.marker=1;"}};
};

// The request a page's script makes from inside the user's press number
// `press`.
platform::NewWindowRequest by_script(const std::string& url, std::uint64_t press = 1,
                                     const std::string& opener = "main") {
  return {opener, url, true, Source::Script, false, press};
}

// A link the user clicked (user_click) or the page's script clicked inside
// the user's gesture.
platform::NewWindowRequest by_link(const std::string& url, bool user_click = true,
                                   const std::string& opener = "main") {
  return {opener, url, true, Source::Link, user_click, 1};
}

TEST(NewWindows, EachRequestGoesWhereABrowserWouldSendIt) {
  struct Case {
    const char* why;
    platform::NewWindowRequest request;
    Kind kind;
    const char* url; // the address the main window or the desktop gets
  };
  auto without_gesture = [](platform::NewWindowRequest r) {
    r.user_gesture = false;
    return r;
  };
  const Case cases[] = {
      // Links that ask for a new window: the main window or the desktop.
      {"link to the app", by_link("https://app.zarvio.test/doc"), Kind::MainWindow,
       "https://app.zarvio.test/doc"},
      {"plain-http link to the app", by_link("http://zarvio.test/a"), Kind::MainWindow,
       "http://zarvio.test/a"},
      {"link to a sign-in host", by_link("https://login.idp-signin.net/x"), Kind::MainWindow,
       "https://login.idp-signin.net/x"},
      {"link to a foreign host", by_link("https://Elsewhere.example/p?q=1"), Kind::Desktop,
       "https://elsewhere.example/p?q=1"},
      {"link to a host that only ends like the domain", by_link("https://evilzarvio.test/"),
       Kind::Desktop, "https://evilzarvio.test/"},
      {"mail link", by_link("mailto:someone@elsewhere.example?subject=Hi"), Kind::Desktop,
       "mailto:someone@elsewhere.example?subject=Hi"},
      {"telephone link", by_link("tel:+49301234"), Kind::Desktop, "tel:+49301234"},
      {"link from a popup that is not open", by_link("https://app.zarvio.test/", true, "popup-1"),
       Kind::Nothing, ""},
      {"ftp link", by_link("ftp://elsewhere.example/f"), Kind::Nothing, ""},
      {"file link", by_link("file:///etc/passwd"), Kind::Nothing, ""},
      {"link of the shell's own scheme", by_link("duvidozad://chat/1"), Kind::Nothing, ""},
      {"javascript link", by_link("javascript:alert(1)"), Kind::Nothing, ""},
      {"link that does not parse", by_link("https://exa mple/"), Kind::Nothing, ""},
      {"link clicked by the page's script", by_link("https://elsewhere.example/", false),
       Kind::Nothing, ""},
      {"link without a gesture", without_gesture(by_link("https://elsewhere.example/")),
       Kind::Nothing, ""},
      {"link in the splash window", by_link("https://app.zarvio.test/", true, "splashscreen"),
       Kind::Nothing, ""},
      // window.open: a popup the rule keeps, or the desktop.
      {"sign-in popup", by_script("https://login.idp-signin.net/oauth?x=1"), Kind::Popup, ""},
      {"popup of the app", by_script("https://app.zarvio.test/auth"), Kind::Popup, ""},
      {"plain http on the product domain", by_script("http://app.zarvio.test/auth"), Kind::Popup,
       ""},
      {"foreign address", by_script("https://elsewhere.example/x"), Kind::Desktop,
       "https://elsewhere.example/x"},
      // Only web addresses open: no window of the shell's with content the
      // page made itself, and nothing handed to the desktop.
      {"blank page", by_script("about:blank"), Kind::Nothing, ""},
      {"data address", by_script("data:text/html,<p>hi"), Kind::Nothing, ""},
      {"script address", by_script("javascript:alert(1)"), Kind::Nothing, ""},
      {"the shell's local scheme", by_script("duvidozad-shell://localhost/offline.html"),
       Kind::Nothing, ""},
      {"mail address", by_script("mailto:a@b.example"), Kind::Nothing, ""},
      {"a local file", by_script("file:///etc/passwd"), Kind::Nothing, ""},
      {"not an address", by_script(""), Kind::Nothing, ""},
      {"no gesture", without_gesture(by_script("https://login.idp-signin.net/")), Kind::Nothing,
       ""},
      {"no gesture, foreign: not even the desktop",
       without_gesture(by_script("https://ads.example/")), Kind::Nothing, ""},
      {"from the splash window", by_script("https://app.zarvio.test/", 1, "splashscreen"),
       Kind::Nothing, ""},
  };
  for (const auto& c : cases) {
    Fixture f;
    const auto answer = f.popups.answer(c.request);
    EXPECT_EQ(answer.kind, c.kind) << c.why;
    EXPECT_EQ(answer.popup.has_value(), c.kind == Kind::Popup) << c.why;
    if (c.kind == Kind::MainWindow || c.kind == Kind::Desktop) {
      EXPECT_EQ(answer.url, c.url) << c.why;
    }
    if (c.kind == Kind::Nothing) {
      EXPECT_FALSE(answer.why.empty()) << c.why;
    }
    // Deciding acts on nothing: the caller hands addresses on.
    EXPECT_TRUE(f.launched.empty()) << c.why;
  }
}

TEST(NewWindows, APressOpensOneThingFromScriptAndEveryClickOfTheUsersOpensOnce) {
  Fixture f;
  // A page that calls window.open in a loop inside one click.
  int opened = 0;
  for (int i = 0; i < 1000; ++i)
    opened += f.popups.answer(by_script("https://elsewhere.example/ad", 7)).kind != Kind::Nothing;
  EXPECT_EQ(opened, 1);
  // The next press may open again; an older one never.
  EXPECT_EQ(f.popups.answer(by_script("https://elsewhere.example/ad", 8)).kind, Kind::Desktop);
  EXPECT_EQ(f.popups.answer(by_script("https://elsewhere.example/ad", 6)).kind, Kind::Nothing);
  // The user clicking a link fifty times opens it fifty times: each click
  // is the user's own.
  int clicks = 0;
  for (int i = 0; i < 50; ++i)
    clicks += f.popups.answer(by_link("https://elsewhere.example/doc")).kind == Kind::Desktop;
  EXPECT_EQ(clicks, 50);
  // Presses are counted per window.
  const auto popup = f.popups.answer(by_script("https://app.zarvio.test/p", 9));
  ASSERT_EQ(popup.kind, Kind::Popup);
  EXPECT_EQ(f.popups.answer(by_script("https://app.zarvio.test/q", 1, popup.popup->label)).kind,
            Kind::Popup);
}

TEST(NewWindows, ChildWindowsAreHiddenLabelledAndRuledLikeTheMainWindow) {
  Fixture f;
  const auto answer = f.popups.answer(by_script("https://login.idp-signin.net/start"));
  ASSERT_TRUE(answer.popup);
  const auto& popup = *answer.popup;
  EXPECT_EQ(popup.label, "popup-1");
  EXPECT_EQ(popup.title, "The Zarvio.");
  EXPECT_FALSE(popup.visible);
  EXPECT_EQ(popup.width, POPUP_WIDTH);
  EXPECT_EQ(popup.height, POPUP_HEIGHT);
  EXPECT_EQ(popup.init_scripts, std::vector<std::string>{"window.marker=1;"});
  ASSERT_TRUE(popup.on_navigation);
  EXPECT_TRUE(popup.on_navigation("https://app.zarvio.test/done"));
  EXPECT_FALSE(popup.on_navigation("https://elsewhere.example/"));
  EXPECT_FALSE(popup.on_navigation("file:///home/user/x"));
  EXPECT_EQ(f.launched, std::vector<std::string>{"https://elsewhere.example/"});
  EXPECT_TRUE(f.popups.is_popup("popup-1"));
  EXPECT_FALSE(f.popups.is_popup("main"));

  // A popup may open its own (a sign-in step in a second window), and a link
  // in it that asks for a new window goes to the main window.
  const auto nested = f.popups.answer(by_script("https://app.zarvio.test/next", 1, "popup-1"));
  ASSERT_TRUE(nested.popup);
  EXPECT_EQ(nested.popup->label, "popup-2");
  EXPECT_EQ(f.popups.answer(by_link("https://app.zarvio.test/terms", true, "popup-1")).kind,
            Kind::MainWindow);
}

TEST(NewWindows, ALoopOfPopupsStopsAtTheBoundUntilOneCloses) {
  Fixture f;
  std::vector<std::string> labels;
  std::uint64_t press = 0;
  for (std::size_t i = 0; i < MAX_POPUPS + 3; ++i) {
    if (auto answer = f.popups.answer(by_script("https://app.zarvio.test/p", ++press));
        answer.popup)
      labels.push_back(answer.popup->label);
  }
  EXPECT_EQ(labels.size(), MAX_POPUPS);
  f.popups.closed("popup-2");
  EXPECT_FALSE(f.popups.is_popup("popup-2"));
  const auto again = f.popups.answer(by_script("https://app.zarvio.test/p", ++press));
  ASSERT_TRUE(again.popup);
  // Labels are never reused: a closed window's label names nothing new.
  EXPECT_EQ(again.popup->label, "popup-" + std::to_string(MAX_POPUPS + 1));
  EXPECT_FALSE(f.popups.answer(by_script("https://app.zarvio.test/p", ++press)).popup);
}

} // namespace
} // namespace zv::core
