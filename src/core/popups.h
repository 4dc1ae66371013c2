#pragma once

// New windows that pages of the shell ask for. The shell has no tabs, so a
// link that asks for one goes where a browser would send it: an address the
// navigation rule keeps loads in the main window, any other web address and
// every mail or telephone link goes to the desktop's default program. A
// sign-in popup of the hosted application (window.open to an address the rule
// keeps) opens as a child window that shares the opener's session. Nothing
// opens without the user's own click or key press, and one press opens at
// most one thing.

#include <cstddef>
#include <cstdint>
#include <map>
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

// What becomes of a request for a new window.
struct NewWindowAnswer {
  enum class Kind {
    Nothing,    // refused; `why` says why
    Popup,      // `popup` is the child window to open
    MainWindow, // `url` loads in the main window
    Desktop,    // `url` goes to the desktop's default program
  };
  Kind kind = Kind::Nothing;
  std::string url;
  std::optional<platform::WindowSpec> popup;
  std::string_view why;
};

// Main thread only.
class Popups {
public:
  // `title` is the windows' title; `init_scripts` run in their top-level
  // documents as in the main window's.
  Popups(NavigationRule rule, std::string title, std::vector<std::string> init_scripts);

  // Decides `request` and acts on nothing: the caller opens the popup, loads
  // the main window or hands the address to the desktop.
  //
  // Refused: a request from a window that is neither the main window nor one
  // of its popups, or without a user gesture. A link's click must be the
  // user's own; its http or https address loads in the main window when the
  // rule keeps it and goes to the desktop otherwise, a mailto: or tel:
  // address goes to the desktop, and any other opens nothing. A script's
  // request spends the press that carried it: a second one from the same
  // press is refused. Its address opens a popup when the rule keeps it in the
  // window (at most MAX_POPUPS at once), goes to the desktop when the rule
  // sends it there, and is refused otherwise: an address that is not http or
  // https (blank, data, script, mail, the shell's own scheme) opens nothing.
  NewWindowAnswer answer(const platform::NewWindowRequest& request);
  // A window has gone; a popup of that label no longer counts.
  void closed(std::string_view label);
  bool is_popup(std::string_view label) const;

private:
  NewWindowAnswer answer_link(const platform::NewWindowRequest& request) const;
  NewWindowAnswer answer_script(const platform::NewWindowRequest& request);
  platform::WindowSpec popup_for(const std::string& url);

  std::shared_ptr<const NavigationRule> m_rule;
  std::string m_title;
  std::vector<std::string> m_init_scripts;
  std::set<std::string, std::less<>> m_open;
  std::size_t m_opened = 0;
  // The last press of each opener's view that a script's request spent.
  std::map<std::string, std::uint64_t, std::less<>> m_spent_press;
};

} // namespace zv::core
