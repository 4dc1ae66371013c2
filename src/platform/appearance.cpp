/*
 * Turns the desktop's settings into optional overrides, where an empty one keeps the toolkit's own
 * value, and judges darkness from a look with the override applied.
 */
#include "platform/appearance.h"

#include <string_view>

namespace zv::platform {

namespace {

bool ends_with(std::string_view text, std::string_view end) {
  // The size is tested first, since on a shorter text the subtraction would wrap and substr()
  // would throw.
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

} // namespace

std::optional<ColorSchemePreference> color_scheme_preference(std::uint32_t value) {
  switch (value) {
  case 0:
    return ColorSchemePreference::None;
  case 1:
    return ColorSchemePreference::Dark;
  case 2:
    return ColorSchemePreference::Light;
  default:
    return std::nullopt;
  }
}

bool look_is_dark(const ToolkitLook& look) {
  return look.prefer_dark || ends_with(look.theme_name, "-dark") ||
         ends_with(look.forced_theme, ":dark");
}

std::optional<bool> prefer_dark_setting(std::optional<ColorSchemePreference> preference) {
  if (preference == ColorSchemePreference::Dark)
    return true;
  if (preference == ColorSchemePreference::Light)
    return false;
  return std::nullopt;
}

bool page_is_dark(std::optional<ColorSchemePreference> preference, ToolkitLook look) {
  // Light clears only prefer_dark: a theme named "Adwaita-dark" still gives true.
  if (auto setting = prefer_dark_setting(preference))
    look.prefer_dark = *setting;
  return look_is_dark(look);
}

std::optional<bool> animations_setting(std::optional<bool> desktop_enables_animations) {
  // An empty optional is unequal to false, so silence from the desktop sets nothing.
  if (desktop_enables_animations == false)
    return false;
  return std::nullopt;
}

} // namespace zv::platform
