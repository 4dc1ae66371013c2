#pragma once

// The application menu, built from the product name, in two layouts: the
// standard menu of a macOS application, and the layout of a Linux desktop
// application. Command becomes the Primary (Ctrl) modifier in the first.

#include <string>
#include <string_view>
#include <vector>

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

// The macOS layout: Application, File, Edit, View, Window, Help, left to
// right. The About item carries MenuRole::About; the backend shows the About
// dialog, with the product's name and version, for it.
platform::MenuBar build_menu_bar(std::string_view app_name);

// The Linux layout: File (Close Window, Quit), Edit, View (Full Screen), Help
// (About). Nothing a Linux desktop has no use for (Services, Hide, Hide
// Others; Minimize and Zoom are the title bar's). The shell keeps only the
// keys a GNOME application keeps from its content, Ctrl+Q and Ctrl+W; the
// page gets F11 first, and the edit keys are the page's own. Its primary menu
// holds Full Screen and About.
platform::MenuBar build_linux_menu_bar(std::string_view app_name);

// The layout of the platform this is built for.
platform::MenuBar platform_menu_bar(std::string_view app_name);

// GNOME and the desktops built on its conventions give windows a primary menu
// in their title bar and no menu bar; every other desktop (and one that does
// not say what it is) gets the menu bar. `desktops` is XDG_CURRENT_DESKTOP's
// list, lower-cased.
platform::MenuStyle menu_style_for(const std::vector<std::string>& desktops);

} // namespace zv::desktop
