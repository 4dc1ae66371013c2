#pragma once

// New windows that pages of the shell open: a sign-in popup of the hosted
// application (window.open to an address the navigation rule keeps inside)
// opens as a child window that shares the opener's session; any other address
// goes to the browser through the rule, and nothing opens without the user's
// own click or key press.

#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/navigation.h"
#include "platform/app.h"

namespace zv::core {

// Popups open at once; a page that opens more (in a loop, say) gets no more
// until one closes.
inline constexpr std::size_t MAX_POPUPS = 4;
inline constexpr double POPUP_WIDTH = 500, POPUP_HEIGHT = 650;
// Labels of the child windows: "popup-1", "popup-2", ... They match no entry
// of the access grant, so their pages are granted no command at all.
inline constexpr std::string_view POPUP_LABEL_PREFIX = "popup-";

// Main thread only.
class Popups {
public:
  // `title` is the windows' title; `init_scripts` run in their top-level
  // documents as in the main window's.
  Popups(NavigationRule rule, std::string title, std::vector<std::string> init_scripts);

  // The child window to open for `request`, or none: without a user gesture,
  // from a window that is neither the main window nor one of its popups, for
  // an address that is not http or https (nothing opens, nothing goes to the
  // browser), for one the rule does not keep (the rule hands it to the
  // browser), or with MAX_POPUPS already open.
  std::optional<platform::WindowSpec> open(const platform::NewWindowRequest& request);
  // A window has gone; a popup of that label no longer counts.
  void closed(std::string_view label);
  bool is_popup(std::string_view label) const;

private:
  std::shared_ptr<const NavigationRule> m_rule;
  std::string m_title;
  std::vector<std::string> m_init_scripts;
  std::set<std::string, std::less<>> m_open;
  std::size_t m_opened = 0;
};

} // namespace zv::core
