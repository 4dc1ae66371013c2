#pragma once

// What the platform layer is built from: names, the private page scheme, where
// website data lives, the bridge's channel, the configured windows, the menu
// and the icon. Each backend provides build_app() for its toolkit; the hooks
// come later, from the AppDelegate handed to App::run().

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/menu.h"

namespace zv::platform {

struct AppOptions {
  std::string app_name;     // shown by the About dialog and the menu
  std::string app_version;  // shown by the About dialog
  std::string program_name; // the toolkit's program / class name
  // How the desktop knows the application: the id of its desktop entry (its
  // file name without ".desktop") and the name of its icon. Notifications
  // carry both, so the desktop shows them as this application's and its
  // per-application switch silences them.
  std::string desktop_entry;
  std::string icon_name;

  // The languages text fields are spell-checked in, in order; the toolkit
  // keeps those it has a dictionary for, and `spelling_fallback` when it has
  // none of them. Both empty: no spell checking.
  std::vector<std::string> spelling_languages;
  std::string spelling_fallback;

  // The private page scheme (host "localhost"); its requests go to
  // AppDelegate::local_scheme_request().
  std::string local_scheme;

  // Where the web views keep website data (cookies, local storage, databases)
  // and caches, so that a sign-in outlives the process. Both empty: the
  // toolkit's defaults.
  std::string website_data_dir;
  std::string website_cache_dir;

  // The page-side channel name of the command bridge.
  std::string bridge_channel;

  std::vector<WindowSpec> configured_windows; // created before setup runs

  // The menu of the main window; empty means none. Its keys act whether the
  // menu is shown as a bar or as a primary menu.
  MenuBar menu;
  MenuStyle menu_style = MenuStyle::MenuBar;
  // The window that carries `menu`. This layer knows no window by name; the
  // caller names it.
  std::string menu_window_label;

  // Default window icon, RGBA.
  std::span<const std::uint8_t> icon_rgba;
  std::uint32_t icon_size = 0;
};

// Builds the application (the toolkit is initialised here). The returned
// handle is valid until the process ends; its run() runs the event loop.
Result<AppPtr> build_app(AppOptions options);

} // namespace zv::platform
