#pragma once

// The application menu: the standard menu of a desktop application, built from
// the product name. Command becomes the Primary (Ctrl) modifier here.

#include <string>
#include <string_view>

#include "platform/menu.h"

namespace zv::desktop {

// Internal identifiers of the menus; the backend registers "window" and
// "help" with the system where it has such a notion.
inline constexpr char MENU_APP[] = "app";
inline constexpr char MENU_FILE[] = "file";
inline constexpr char MENU_EDIT[] = "edit";
inline constexpr char MENU_VIEW[] = "view";
inline constexpr char MENU_WINDOW[] = "window";
inline constexpr char MENU_HELP[] = "help";

// Application, File, Edit, View, Window, Help, left to right. The About item
// carries MenuRole::About; the backend shows the About dialog, with the
// product's name and version, for it.
platform::MenuBar build_menu_bar(std::string_view app_name);

} // namespace zv::desktop
