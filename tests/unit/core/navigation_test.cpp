#include "core/navigation.h"

#include <gtest/gtest.h>

#include <vector>

namespace zv::core {
namespace {

TEST(DesktopMarker, IsTheExactScript) {
  EXPECT_EQ(DESKTOP_TOKEN.size(), 20u);
  EXPECT_EQ(desktop_marker_script(), "window.__DUVIDOZAD_DESKTOP__='DuvIdozadDesktop/2.0';");
}

struct NavCase {
  std::string url;
  bool allowed;
  std::string launched; // what the launcher got; empty when not called
};

TEST(AllowNavigation, KeepsProductAndSignInHostsAndHandsTheRestToTheDesktop) {
  std::vector<std::string> launched;
  NavigationRule rule{
      "zarvio.test",
      "duvidozad-shell",
      {"idp-signin.example", "hosted-auth.example", "accounts.identity-hub.example"},
      [&launched](const std::string& url) { launched.push_back(url); }};

  const NavCase cases[] = {
      // Product domain and its subdomains, https or http.
      {"https://app.zarvio.test/chat", true, ""},
      {"https://zarvio.test/", true, ""},
      {"http://zarvio.test/", true, ""},
      {"https://a.b.zarvio.test/", true, ""},
      {"https://APP.Zarvio.TEST/x", true, ""},
      {"https://evilzarvio.test/", false, "https://evilzarvio.test/"},
      {"https://zarvio.test.evil.example/", false, "https://zarvio.test.evil.example/"},
      {"https://zarvio.tes/", false, "https://zarvio.tes/"},
      // Local hosts: any port on localhost, the local scheme's host exactly.
      {"http://localhost/", true, ""},
      {"http://localhost:5173/app", true, ""},
      {"https://localhost:1/", true, ""},
      {"http://duvidozad-shell.localhost/", true, ""},
      {"http://x.duvidozad-shell.localhost/", false, "http://x.duvidozad-shell.localhost/"},
      {"http://127.0.0.1/", false, "http://127.0.0.1/"},
      {"http://[::1]:8080/", false, "http://[::1]:8080/"},
      // Sign-in entries 1 and 2: subdomains only.
      {"https://idp-signin.example/", false, "https://idp-signin.example/"},
      {"https://login.idp-signin.example/oauth?x=1", true, ""},
      {"https://hosted-auth.example/", false, "https://hosted-auth.example/"},
      {"https://tenant.hosted-auth.example/", true, ""},
      // Sign-in entry 3: exactly.
      {"https://accounts.identity-hub.example/signin", true, ""},
      {"https://x.accounts.identity-hub.example/", false,
       "https://x.accounts.identity-hub.example/"},
      {"https://identity-hub.example/", false, "https://identity-hub.example/"},
      // The whole URL goes to the desktop, in its serialised form.
      {"https://user:pw@evil.example:8443/p?q=1#f", false,
       "https://user:pw@evil.example:8443/p?q=1#f"},
      {"HTTPS://Evil.Example/A", false, "https://evil.example/A"},
      // Other schemes reach the web view.
      {"mailto:someone@evil.example", true, ""},
      {"tel:+15551234", true, ""},
      {"about:blank", true, ""},
      {"data:text/html,hi", true, ""},
      {"blob:https://evil.example/1234", true, ""},
      {"duvidozad-shell://localhost/offline.html?to=https://app.zarvio.test/", true, ""},
      // A local file never replaces the page, and the desktop never gets it.
      {"file:///etc/passwd", false, ""},
      {"file:///home/user/Downloads/report.pdf", false, ""},
      {"FILE://localhost/tmp/x", false, ""},
      // Not a URL: refused, and not handed on either.
      {"not a url", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    launched.clear();
    EXPECT_EQ(allow_navigation(rule, c.url), c.allowed);
    if (c.launched.empty()) {
      EXPECT_TRUE(launched.empty());
    } else {
      EXPECT_EQ(launched, std::vector<std::string>{c.launched});
    }
  }
}

TEST(AllowNavigation, EmptySettingsMatchNothing) {
  std::vector<std::string> launched;
  NavigationRule rule{
      "", "", {"", "", ""}, [&launched](const std::string& u) { launched.push_back(u); }};
  EXPECT_FALSE(host_is_allowed(rule, "example.com"));
  EXPECT_FALSE(host_is_allowed(rule, ".localhost"));
  EXPECT_TRUE(host_is_allowed(rule, "localhost"));
  EXPECT_FALSE(allow_navigation(rule, "https://app.zarvio.test/"));
  EXPECT_EQ(launched.size(), 1u);
}

} // namespace
} // namespace zv::core
