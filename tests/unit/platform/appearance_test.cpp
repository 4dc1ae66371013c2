#include "platform/appearance.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace zv::platform {
namespace {

using Pref = ColorSchemePreference;

TEST(Appearance, TheDesktopsNumberMeansNoPreferenceDarkOrLightAndNothingElse) {
  const struct {
    std::uint32_t value;
    std::optional<Pref> expected;
  } cases[] = {
      {0, Pref::None},
      {1, Pref::Dark},
      {2, Pref::Light},
      {3, std::nullopt},
      {std::numeric_limits<std::uint32_t>::max(), std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(color_scheme_preference(c.value), c.expected) << c.value;
}

TEST(Appearance, TheDesktopsPreferenceWinsOverTheToolkitsVariantButNotOverADarkTheme) {
  const ToolkitLook light{false, "Adwaita", ""};
  const ToolkitLook variant{true, "Adwaita", ""};
  const ToolkitLook dark_theme{false, "Adwaita-dark", ""};
  const ToolkitLook forced{false, "Adwaita", "Adwaita:dark"};
  const struct {
    std::optional<Pref> preference;
    ToolkitLook look;
    bool dark;
  } cases[] = {
      // No word from the desktop, or no preference: the toolkit's own look.
      {std::nullopt, light, false},
      {std::nullopt, variant, true},
      {std::nullopt, dark_theme, true},
      {std::nullopt, forced, true},
      {Pref::None, light, false},
      {Pref::None, variant, true},
      // The desktop's switch, both ways.
      {Pref::Dark, light, true},
      {Pref::Light, variant, false},
      // A theme that is dark by name, or forced dark, stays dark: only its
      // variant is the application's to ask for.
      {Pref::Light, dark_theme, true},
      {Pref::Light, forced, true},
      // Names that merely contain the word are not dark themes.
      {std::nullopt, {false, "Darkly", ""}, false},
      {std::nullopt, {false, "Adwaita-dark-blue", ""}, false},
      {std::nullopt, {false, "Adwaita", "Adwaita"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(page_is_dark(c.preference, c.look), c.dark)
        << (c.preference ? int(*c.preference) : -1) << " " << c.look.prefer_dark << " "
        << c.look.theme_name << " " << c.look.forced_theme;
  }
  EXPECT_EQ(prefer_dark_setting(std::nullopt), std::nullopt);
  EXPECT_EQ(prefer_dark_setting(Pref::None), std::nullopt);
}

TEST(Appearance, OnlyAnimationsSwitchedOffOnTheDesktopChangeTheToolkitsSetting) {
  EXPECT_EQ(animations_setting(false), false);
  EXPECT_EQ(animations_setting(true), std::nullopt);
  EXPECT_EQ(animations_setting(std::nullopt), std::nullopt);
}

} // namespace
} // namespace zv::platform
