#pragma once

// A toolkit-free description of a menu bar.

#include <string>
#include <vector>

namespace zv::platform {

enum class MenuRole {
  None,
  About,
  Services,
  Hide,
  HideOthers,
  Quit,
  CloseWindow,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  ToggleFullScreen,
  Minimize,
  Zoom,
};

struct MenuItem {
  bool separator = false;
  std::string title;
  std::string accelerator; // toolkit accelerator syntax, e.g. "<Primary>q"; may be empty
  MenuRole role = MenuRole::None;
};

struct Menu {
  std::string id; // internal identifier ("window", "help", …)
  std::string title;
  std::vector<MenuItem> items;
};

struct MenuBar {
  std::vector<Menu> menus;
};

} // namespace zv::platform
