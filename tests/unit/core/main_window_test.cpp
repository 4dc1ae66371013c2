/*
 * Builds the main window's spec from a configuration and a navigation rule, checks its fixed
 * values, then calls the navigation hook stored in it to show that the rule came along.
 */
#include "core/main_window.h"

#include <gtest/gtest.h>

#include <vector>

namespace zv::core {
namespace {

TEST(MainWindowSpec, IsHiddenOnTheHostedOriginWithMarkerAndRule) {
  ShellConfig config;
  config.identity.product_name = "The Zarvio";
  config.hosted_origin = "https://app.zarvio.test/";
  std::vector<std::string> launched;
  // The launcher holds a reference to the vector above, which therefore has to outlive the rule
  // and the spec made from it.
  NavigationRule rule{"zarvio.test",
                      "duvidozad-shell",
                      {"a.example", "b.example", "c.example"},
                      [&launched](const std::string& url) { launched.push_back(url); }};

  const platform::WindowSpec window_spec = main_window_spec(config, rule);
  EXPECT_EQ(window_spec.label, "main");
  EXPECT_EQ(window_spec.url, "https://app.zarvio.test/");
  EXPECT_EQ(window_spec.title, "The Zarvio.");
  EXPECT_EQ(window_spec.width, 1280);
  EXPECT_EQ(window_spec.height, 840);
  EXPECT_EQ(window_spec.min_width, 1100);
  EXPECT_EQ(window_spec.min_height, 700);
  EXPECT_TRUE(window_spec.center);
  EXPECT_FALSE(window_spec.visible);
  EXPECT_EQ(window_spec.init_scripts,
            std::vector<std::string>{"window.__DUVIDOZAD_DESKTOP__='DuvIdozadDesktop/2.0';"});

  // Checked with ASSERT because calling an empty std::function would throw.
  ASSERT_TRUE(window_spec.on_navigation);
  EXPECT_TRUE(window_spec.on_navigation("https://app.zarvio.test/chat"));
  EXPECT_FALSE(window_spec.on_navigation("https://elsewhere.example/"));
  // One entry after two calls shows that the allowed address was not launched.
  EXPECT_EQ(launched, std::vector<std::string>{"https://elsewhere.example/"});
}

} // namespace
} // namespace zv::core
