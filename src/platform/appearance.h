#pragma once

// The desktop's light or dark style and its wish for less motion, as the
// shell passes them to its web views. The desktop says what it prefers
// through its settings service; the toolkit has a look of its own (a dark
// theme, or the application's wish for the dark variant). This is the rule
// that joins the two, apart from the toolkit and the bus.

#include <cstdint>
#include <optional>
#include <string>

namespace zv::platform {

// What a desktop's dark-style switch says.
enum class ColorSchemePreference { None, Dark, Light };

// The meaning of the settings service's `color-scheme` number: 0 no
// preference, 1 prefer dark, 2 prefer light. Nothing for any other number,
// which no desktop defines and which is then read as no word at all.
std::optional<ColorSchemePreference> color_scheme_preference(std::uint32_t value);

// The toolkit's own look, before the shell changes anything.
struct ToolkitLook {
  // The application asks the theme for its dark variant.
  bool prefer_dark = false;
  // The theme's name, such as "Adwaita" or "Adwaita-dark".
  std::string theme_name;
  // A theme forced from the environment ("Adwaita:dark"); empty when none.
  std::string forced_theme;
};

// Whether a web view shows the dark style under this look: the variant asked
// for, a theme whose name ends in "-dark", or a forced theme's ":dark"
// variant. This is the web engine's own rule, kept here so that what the
// shell tells a page about the style is what the page's media queries see.
bool look_is_dark(const ToolkitLook& look);

// The value the shell gives the toolkit's "prefer dark" setting for the
// desktop's preference: a stated preference wins over the toolkit's own
// setting; with none (or no word from the desktop) nothing is set and the
// toolkit's own look stands.
std::optional<bool> prefer_dark_setting(std::optional<ColorSchemePreference> preference);

// Whether the web views show the dark style, given the desktop's preference
// and the toolkit's own look.
bool page_is_dark(std::optional<ColorSchemePreference> preference, ToolkitLook look);

// The value the shell gives the toolkit's animations setting for the
// desktop's `enable-animations` word: animations switched off there are
// switched off in the shell; otherwise nothing is set, so that the toolkit's
// own setting (which the desktop's settings daemon may already drive) stands.
std::optional<bool> animations_setting(std::optional<bool> desktop_enables_animations);

} // namespace zv::platform
