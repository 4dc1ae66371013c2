/*
 * Checks how a link is turned into a page of the hosted app, how the main window is sent there,
 * and what address the offline page gets. `navigate_main` works on a fake app that records window
 * requests as text, so tests compare the whole sequence; `route_target` is called directly for
 * origins with a port or path.
 */
#include "core/routing.h"

#include <gtest/gtest.h>

#include "support/fake_app.h"

namespace zv::core {
namespace {

const RouteSettings SETTINGS{"https://app.zarvio.test/", "duvidozad-shell"};

// Text that does not parse fails the test here, yet an empty Url is returned so that the caller
// can go on.
url::Url link(const std::string& text) {
  auto parsed = url::parse(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? *parsed : url::Url{};
}

std::vector<std::string> navigated_then_shown(const std::string& url) {
  return {"main:navigate " + url, "main:show", "main:focus"};
}

struct RouteCase {
  std::string link;
  std::string target;
};

TEST(NavigateMain, MapsLinksOntoTheHostedOriginAndBringsMainForward) {
  const RouteCase cases[] = {
      {"duvidozad://chat/42?x=1#top", "https://app.zarvio.test/chat/42?x=1"},
      {"duvidozad://settings", "https://app.zarvio.test/settings"},
      {"duvidozad://settings/", "https://app.zarvio.test/settings"},
      {"duvidozad://chat/?", "https://app.zarvio.test/chat?"},
      {"duvidozad://chat?", "https://app.zarvio.test/chat?"},
      {"duvidozad://chat/42/", "https://app.zarvio.test/chat/42/"},
      {"duvidozad://", "https://app.zarvio.test/"},
      {"duvidozad:///inbox", "https://app.zarvio.test//inbox"},
      {"duvidozad://a%20b/x%2Fy", "https://app.zarvio.test/a%20b/x%2Fy"},
      // Fragment, user name, password and port of the link are dropped.
      {"duvidozad://chat#only-fragment", "https://app.zarvio.test/chat"},
      {"duvidozad://user:pw@chat:99/x", "https://app.zarvio.test/chat/x"},
      // The scheme is case-insensitive once parsed; the link's host keeps its
      // case (it is an opaque host).
      {"DUVIDOZAD://chat", "https://app.zarvio.test/chat"},
      {"duvidozad://Chat/Room", "https://app.zarvio.test/Chat/Room"},
      // Links without an authority: the opaque path is the first segment, so
      // the link can never pick the host.
      {"duvidozad:chat", "https://app.zarvio.test/chat"},
      {"duvidozad:chat/42?x=1#y", "https://app.zarvio.test/chat/42?x=1"},
      {"duvidozad:@evil.example/x", "https://app.zarvio.test/@evil.example/x"},
      {"duvidozad:", "https://app.zarvio.test/"},
      {"duvidozad:/inbox", "https://app.zarvio.test/inbox"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    // A new app per row, so that its record holds this row's requests only.
    auto app = test::FakeApp::create();
    app->add_window("main");
    navigate_main(*app, SETTINGS, link(c.link));
    EXPECT_EQ(app->requests(), navigated_then_shown(c.target));
  }
}

TEST(NavigateMain, KeepsAnExplicitOriginPortAndDropsADefaultOne) {
  const url::Url chat = link("duvidozad://chat");
  // 8443 is kept because it is not the default port of https; 443 below is dropped.
  EXPECT_EQ(route_target({"https://app.zarvio.test:8443/", "x"}, chat),
            "https://app.zarvio.test:8443/chat");
  EXPECT_EQ(route_target({"https://app.zarvio.test:443/", "x"}, chat),
            "https://app.zarvio.test/chat");
  // Only the origin's scheme and host are used, never its path.
  EXPECT_EQ(route_target({"https://app.zarvio.test/base/", "x"}, chat),
            "https://app.zarvio.test/chat");
}

TEST(NavigateMain, FailuresAreSilentButMainIsStillShown) {
  {
    auto app = test::FakeApp::create();
    app->add_window("main");
    // The window exists, yet not even show and focus are requested when the origin cannot be used.
    navigate_main(*app, {"not an origin", "x"}, link("duvidozad://chat"));
    EXPECT_TRUE(app->requests().empty()) << "unusable origin: nothing happens";
  }
  {
    auto app = test::FakeApp::create();
    app->add_window("splashscreen");
    navigate_main(*app, SETTINGS, link("duvidozad://chat"));
    EXPECT_TRUE(app->requests().empty()) << "no main window: nothing happens";
  }
  {
    auto app = test::FakeApp::create();
    app->add_window("main");
    // The fake records a request even when told to fail it, so the list matches a successful call:
    // neither failure stops the steps after it.
    app->log().fail("navigate");
    app->log().fail("show");
    navigate_main(*app, SETTINGS, link("duvidozad://chat"));
    EXPECT_EQ(app->requests(), navigated_then_shown("https://app.zarvio.test/chat"));
  }
}

TEST(NavigateMain, LinksAreOpenedInTheOrderGiven) {
  auto app = test::FakeApp::create();
  app->add_window("main");
  navigate_main(*app, SETTINGS, link("duvidozad://a"));
  navigate_main(*app, SETTINGS, link("duvidozad://b"));
  EXPECT_EQ(app->fake_window("main")->state().url, "https://app.zarvio.test/b");
  EXPECT_TRUE(app->fake_window("main")->state().visible);
}

TEST(OfflineUrl, CarriesTheOriginUnencodedAndReadsBack) {
  const std::string text = offline_url(SETTINGS);
  // The origin's colon and slashes stay as they are; percent-encoding them would change the
  // `query` compared below.
  EXPECT_EQ(text, "duvidozad-shell://localhost/offline.html?to=https://app.zarvio.test/");
  auto parsed = url::parse(text);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->host, "localhost");
  EXPECT_EQ(parsed->pathname(), "/offline.html");
  EXPECT_EQ(parsed->query, "to=https://app.zarvio.test/");
}

} // namespace
} // namespace zv::core
