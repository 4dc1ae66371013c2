#include "desktop/menu_model.h"

namespace zv::desktop {

namespace {

using platform::Menu;
using platform::MenuItem;
using platform::MenuRole;

MenuItem item(std::string title, std::string accelerator, MenuRole role) {
  return MenuItem{false, std::move(title), std::move(accelerator), role};
}

MenuItem separator() {
  return MenuItem{true, {}, {}, MenuRole::None};
}

} // namespace

platform::MenuBar build_menu_bar(std::string_view app_name) {
  const std::string name(app_name);
  // The shortcuts are the macOS ones with Command read as Ctrl: Command+H
  // becomes <Primary>h, Option+Command+H <Primary><Alt>h, and so on.
  Menu app{MENU_APP,
           name,
           {item("About " + name, "", MenuRole::About), separator(),
            item("Services", "", MenuRole::Services), separator(),
            item("Hide " + name, "<Primary>h", MenuRole::Hide),
            item("Hide Others", "<Primary><Alt>h", MenuRole::HideOthers), separator(),
            item("Quit " + name, "<Primary>q", MenuRole::Quit)}};
  Menu file{MENU_FILE, "File", {item("Close Window", "<Primary>w", MenuRole::CloseWindow)}};
  Menu edit{MENU_EDIT,
            "Edit",
            {item("Undo", "<Primary>z", MenuRole::Undo),
             item("Redo", "<Primary><Shift>z", MenuRole::Redo), separator(),
             item("Cut", "<Primary>x", MenuRole::Cut), item("Copy", "<Primary>c", MenuRole::Copy),
             item("Paste", "<Primary>v", MenuRole::Paste),
             item("Select All", "<Primary>a", MenuRole::SelectAll)}};
  // Control+Command+F on macOS; with Command already read as Ctrl that would
  // be Ctrl+F, the find key of every page, so the desktop's own full-screen
  // key is used instead.
  Menu view{MENU_VIEW, "View", {item("Toggle Full Screen", "F11", MenuRole::ToggleFullScreen)}};
  Menu window{MENU_WINDOW,
              "Window",
              {item("Minimize", "<Primary>m", MenuRole::Minimize), item("Zoom", "", MenuRole::Zoom),
               separator(), item("Close Window", "<Primary>w", MenuRole::CloseWindow)}};
  Menu help{MENU_HELP, "Help", {}};
  return platform::MenuBar{{app, file, edit, view, window, help}};
}

} // namespace zv::desktop
