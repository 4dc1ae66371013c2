#include "pages/request_path.h"

#include <gtest/gtest.h>

namespace zv::pages {
namespace {

constexpr const char* ORIGIN = "duvidozad-shell://localhost";

TEST(RequestPath, TurnsRequestUrlsIntoPagePaths) {
  const struct {
    const char* url;
    const char* path;
  } cases[] = {
      {"duvidozad-shell://localhost/splash.html", "splash.html"},
      {"duvidozad-shell://localhost/splash", "splash"},
      {"duvidozad-shell://localhost/splash.html/", "splash.html"},
      // Only one trailing slash goes.
      {"duvidozad-shell://localhost/dir//", "dir/"},
      {"duvidozad-shell://localhost/offline.html?to=https%3A%2F%2Fa.b%2F#top", "offline.html"},
      {"duvidozad-shell://localhost/splash.html#x?y", "splash.html"},
      {"duvidozad-shell://localhost/a?b/c#d", "a"},
      {"duvidozad-shell://localhost/", "index.html"},
      {"duvidozad-shell://localhost", "index.html"},
      {"duvidozad-shell://localhost?to=x", "index.html"},
      {"DUVIDOZAD-SHELL://LOCALHOST/splash.html", "splash.html"},
      {"duvidozad-shell://localhost/a%20b.html", "a b.html"},
      {"duvidozad-shell://localhost/%E2%82%AC", "\xE2\x82\xAC"},
      {"duvidozad-shell://localhost/%zz%4", "%zz%4"},
      // Decoding comes after the cut, so an escaped "?" stays in the path.
      {"duvidozad-shell://localhost/a%3Fb", "a?b"},
      {"duvidozad-shell://localhost/%FF", "\xEF\xBF\xBD"},
      {"duvidozad-shell://localhost/x%C3", "x\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(request_to_path(c.url, ORIGIN), c.path) << c.url;
  }
}

TEST(RequestPath, LeavesAnotherHostInPlace) {
  // "localhostile" is not the local host; its text stays and cannot match a key.
  const std::string path = request_to_path("duvidozad-shell://localhostile/splash.html", ORIGIN);
  EXPECT_NE(path, "splash.html");
  EXPECT_NE(path.find("localhostile"), std::string::npos);
  // Whatever comes first loses a whole character, never half of one.
  EXPECT_EQ(request_to_path("\xC3\xA9t\xC3\xA9", ORIGIN), "t\xC3\xA9");
}

TEST(RequestPath, CandidatesInOrder) {
  auto c = lookup_candidates("splash");
  EXPECT_EQ(c[0], "/splash");
  EXPECT_EQ(c[1], "/splash.html");
  EXPECT_EQ(c[2], "/splash/index.html");
  EXPECT_EQ(c[3], "/index.html");
}

} // namespace
} // namespace zv::pages
