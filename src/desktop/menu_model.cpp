#include "desktop/menu_model.h"

#include <algorithm>

namespace zv::desktop {

namespace {

using platform::KeyUse;
using platform::Menu;
using platform::MenuItem;
using platform::MenuRole;

MenuItem item(std::string title, std::string accelerator, MenuRole role,
              KeyUse key_use = KeyUse::Shell) {
  return MenuItem{false, std::move(title), std::move(accelerator), role, key_use};
}

MenuItem separator() {
  return MenuItem{true, {}, {}, MenuRole::None, KeyUse::Shell};
}

// Undo to Select All, the same in both layouts: the page's own editing acts on
// their keys (a text field of the page undoes its own typing), so the keys are
// only shown beside the items, which act on the focused page when clicked.
Menu edit_menu() {
  return Menu{MENU_EDIT,
              "Edit",
              {item("Undo", "<Primary>z", MenuRole::Undo, KeyUse::ShownOnly),
               item("Redo", "<Primary><Shift>z", MenuRole::Redo, KeyUse::ShownOnly), separator(),
               item("Cut", "<Primary>x", MenuRole::Cut, KeyUse::ShownOnly),
               item("Copy", "<Primary>c", MenuRole::Copy, KeyUse::ShownOnly),
               item("Paste", "<Primary>v", MenuRole::Paste, KeyUse::ShownOnly),
               item("Select All", "<Primary>a", MenuRole::SelectAll, KeyUse::ShownOnly)}};
}

} // namespace

platform::MenuBar build_menu_bar(std::string_view app_name) {
  const std::string name(app_name);
  // The shortcuts are the macOS ones in the accelerator notation the platform
  // layer reads, where <Primary> is the Command key: Command+H is <Primary>h,
  // Option+Command+H <Primary><Alt>h, Control+Command+F <Control><Primary>f.
  Menu app{MENU_APP,
           name,
           {item("About " + name, "", MenuRole::About), separator(),
            item("Services", "", MenuRole::Services), separator(),
            item("Hide " + name, "<Primary>h", MenuRole::Hide),
            item("Hide Others", "<Primary><Alt>h", MenuRole::HideOthers), separator(),
            item("Quit " + name, "<Primary>q", MenuRole::Quit)}};
  Menu file{MENU_FILE, "File", {item("Close Window", "<Primary>w", MenuRole::CloseWindow)}};
  Menu view{MENU_VIEW,
            "View",
            {item("Toggle Full Screen", "<Control><Primary>f", MenuRole::ToggleFullScreen)}};
  Menu window{MENU_WINDOW,
              "Window",
              {item("Minimize", "<Primary>m", MenuRole::Minimize), item("Zoom", "", MenuRole::Zoom),
               separator(), item("Close Window", "<Primary>w", MenuRole::CloseWindow)}};
  Menu help{MENU_HELP, "Help", {}};
  return platform::MenuBar{{app, file, edit_menu(), view, window, help}, {}};
}

platform::MenuBar build_linux_menu_bar(std::string_view app_name) {
  const std::string name(app_name);
  // Ctrl+W and Ctrl+Q never reach a page in a browser either, so the hosted
  // app loses nothing a browser tab has.
  Menu file{MENU_FILE,
            "File",
            {item("Close Window", "<Primary>w", MenuRole::CloseWindow), separator(),
             item("Quit", "<Primary>q", MenuRole::Quit)}};
  // F11 is where a Linux user looks for full screen, but a web app may use it
  // (a presentation, a game), so the page has it first.
  const MenuItem full_screen =
      item("Full Screen", "F11", MenuRole::ToggleFullScreen, KeyUse::PageFirst);
  Menu view{MENU_VIEW, "View", {full_screen}};
  const MenuItem about = item("About " + name, "", MenuRole::About);
  Menu help{MENU_HELP, "Help", {about}};
  return platform::MenuBar{{file, edit_menu(), view, help}, {full_screen, separator(), about}};
}

platform::MenuBar platform_menu_bar(std::string_view app_name) {
#if defined(__APPLE__)
  return build_menu_bar(app_name);
#else
  return build_linux_menu_bar(app_name);
#endif
}

platform::MenuStyle menu_style_for(const std::vector<std::string>& desktops) {
  const bool primary_menu = std::any_of(desktops.begin(), desktops.end(), [](const auto& d) {
    return d == "gnome" || d == "pantheon";
  });
  return primary_menu ? platform::MenuStyle::PrimaryMenu : platform::MenuStyle::MenuBar;
}

} // namespace zv::desktop
