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

// Who gets an item's key while a page has the keyboard focus.
enum class KeyUse {
  // The item acts at once and the page never sees the key, as a browser keeps
  // its quit and close keys from its tabs.
  Shell,
  // The page gets the key first; the item acts only when the page leaves the
  // key to its default action (it does not call preventDefault()).
  PageFirst,
  // The key is only shown beside the item: the page's own editing acts on it.
  ShownOnly,
};

struct MenuItem {
  bool separator = false;
  std::string title;
  std::string accelerator; // toolkit accelerator syntax, e.g. "<Primary>q"; may be empty
  MenuRole role = MenuRole::None;
  KeyUse key_use = KeyUse::Shell;
};

struct Menu {
  std::string id; // internal identifier ("window", "help", …)
  std::string title;
  std::vector<MenuItem> items;
};

struct MenuBar {
  std::vector<Menu> menus;
  // The same commands as one menu, for a desktop whose windows have a primary
  // menu behind a button of their title bar instead of a menu bar. Empty
  // where the layout has none.
  std::vector<MenuItem> primary_menu;
};

// How the window that carries the menu offers it.
enum class MenuStyle {
  MenuBar,     // a menu bar along the top of the window
  PrimaryMenu, // a title bar of the window's own with the primary menu's button
};

} // namespace zv::platform
