#include "platform/key_routing.h"

#include <gtest/gtest.h>

#include "desktop/menu_model.h"

namespace zv::platform {
namespace {

TEST(KeyRouting, AcceleratorSyntax) {
  EXPECT_EQ(parse_accelerator("<Primary>q"), (KeyChord{"q", true}));
  EXPECT_EQ(parse_accelerator("<Control><Shift>Z"), (KeyChord{"z", true, true}));
  EXPECT_EQ(parse_accelerator("<Alt><Super>F4"), (KeyChord{"F4", false, false, true, true}));
  EXPECT_EQ(parse_accelerator("F11"), (KeyChord{"F11"}));
  EXPECT_EQ(parse_accelerator(""), std::nullopt);
  EXPECT_EQ(parse_accelerator("<Primary>"), std::nullopt);
  EXPECT_EQ(parse_accelerator("<Hyper>q"), std::nullopt);
  EXPECT_EQ(parse_accelerator("<Primary q"), std::nullopt);
}

// The keys web apps commonly bind (editors, chat, mail, office suites, games)
// against the Linux menu: every one reaches the page; the shell keeps only
// Ctrl+Q and Ctrl+W, and takes F11 only when the page leaves it.
TEST(KeyRouting, LinuxMenuLeavesThePageEveryKeyABrowserTabGets) {
  const auto menu = desktop::build_linux_menu_bar("The Zarvio");
  struct Case {
    const char* accelerator;
    std::optional<KeyRoute> route; // nothing: the page's alone
  };
  const std::vector<Case> cases = {
      {"<Primary>q", KeyRoute{MenuRole::Quit, KeyUse::Shell}},
      {"<Primary>w", KeyRoute{MenuRole::CloseWindow, KeyUse::Shell}},
      {"F11", KeyRoute{MenuRole::ToggleFullScreen, KeyUse::PageFirst}},
      // Keys the macOS layout would take from the page.
      {"<Primary>h", std::nullopt},
      {"<Primary><Alt>h", std::nullopt},
      {"<Primary>m", std::nullopt},
      // Editing keys act in the page's own text.
      {"<Primary>z", std::nullopt},
      {"<Primary><Shift>z", std::nullopt},
      {"<Primary>x", std::nullopt},
      {"<Primary>c", std::nullopt},
      {"<Primary>v", std::nullopt},
      {"<Primary>a", std::nullopt},
      // What web apps bind.
      {"<Primary>k", std::nullopt},
      {"<Primary>b", std::nullopt},
      {"<Primary>i", std::nullopt},
      {"<Primary>u", std::nullopt},
      {"<Primary>f", std::nullopt},
      {"<Primary>p", std::nullopt},
      {"<Primary>s", std::nullopt},
      {"<Primary>n", std::nullopt},
      {"<Primary>Return", std::nullopt},
      {"<Primary>slash", std::nullopt},
      {"<Primary><Shift>k", std::nullopt},
      {"<Primary><Shift>m", std::nullopt},
      {"<Primary><Shift>q", std::nullopt},
      {"<Primary><Shift>w", std::nullopt},
      {"<Alt>Up", std::nullopt},
      {"<Alt>1", std::nullopt},
      {"<Shift>F11", std::nullopt},
      {"F1", std::nullopt},
      {"F5", std::nullopt},
      {"Escape", std::nullopt},
      {"q", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto chord = parse_accelerator(c.accelerator);
    ASSERT_TRUE(chord.has_value()) << c.accelerator;
    EXPECT_EQ(route_key(menu, *chord), c.route) << c.accelerator;
  }
}

TEST(KeyRouting, MacLayoutKeepsItsKeysButEditKeysStayThePages) {
  const auto menu = desktop::build_menu_bar("The Zarvio");
  EXPECT_EQ(route_key(menu, *parse_accelerator("<Primary>h")),
            (KeyRoute{MenuRole::Hide, KeyUse::Shell}));
  EXPECT_EQ(route_key(menu, *parse_accelerator("<Primary>c")), std::nullopt);
}

} // namespace
} // namespace zv::platform
