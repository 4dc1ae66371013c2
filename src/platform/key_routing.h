#pragma once

// Which keys of the main window belong to the shell and which to the page:
// the menu's items say it (their accelerator and KeyUse); a key that no item
// names is the page's alone.

#include <optional>
#include <string>
#include <string_view>

#include "platform/menu.h"

namespace zv::platform {

// A key with its modifiers. `key` is the toolkit's key name, lower-cased for
// a letter ("q", "F11", "Return").
struct KeyChord {
  std::string key;
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  friend bool operator==(const KeyChord&, const KeyChord&) = default;
};

// Reads the accelerator syntax of the menu model: modifiers in angle brackets
// (<Primary> or <Control>, <Shift>, <Alt>, <Super>) then the key name.
// Nothing for an empty text or an unknown modifier.
std::optional<KeyChord> parse_accelerator(std::string_view accelerator);

struct KeyRoute {
  MenuRole role = MenuRole::None;
  KeyUse use = KeyUse::Shell;
  friend bool operator==(const KeyRoute&, const KeyRoute&) = default;
};

// The item a key acts on, and when: nothing when the key is the page's alone,
// which includes the keys that are only shown beside an item.
std::optional<KeyRoute> route_key(const MenuBar& menu, const KeyChord& chord);

} // namespace zv::platform
