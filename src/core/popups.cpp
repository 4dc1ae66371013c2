#include "core/popups.h"

#include <utility>

#include "core/boot.h"
#include "url/url.h"

namespace zv::core {

namespace {

using Kind = NewWindowAnswer::Kind;

NewWindowAnswer refused(std::string_view why) {
  return NewWindowAnswer{Kind::Nothing, {}, std::nullopt, why};
}

NewWindowAnswer to(Kind kind, std::string url) {
  return NewWindowAnswer{kind, std::move(url), std::nullopt, {}};
}

// Mail and telephone links are the desktop's in a browser as well.
bool is_desktop_scheme(const url::Url& url) {
  return url.scheme == "mailto" || url.scheme == "tel";
}

} // namespace

Popups::Popups(NavigationRule rule, std::string title, std::vector<std::string> init_scripts)
    : m_rule(std::make_shared<const NavigationRule>(std::move(rule))), m_title(std::move(title)),
      m_init_scripts(std::move(init_scripts)) {}

NewWindowAnswer Popups::answer(const platform::NewWindowRequest& request) {
  if (request.opener_label != MAIN_LABEL && !is_popup(request.opener_label))
    return refused("it came from a window of the shell's own");
  // A page may not open windows (nor send addresses to the desktop) on its
  // own: WebKit's popup blocker already holds back script without a gesture,
  // and this holds whatever the engine lets through.
  if (!request.user_gesture)
    return refused("no click or key press of the user's asked for it");
  if (request.source == platform::NewWindowRequest::Source::Link)
    return answer_link(request);
  return answer_script(request);
}

NewWindowAnswer Popups::answer_link(const platform::NewWindowRequest& request) const {
  // A click that the page's script dispatched, even inside the user's own
  // click, is the page's doing: a page could otherwise turn one click into
  // any number of them.
  if (!request.user_click)
    return refused("the link was clicked by the page's script, not by the user");
  auto target = url::parse(request.url);
  if (!target)
    return refused("its address does not parse");
  if (is_desktop_scheme(*target))
    return to(Kind::Desktop, target->href());
  if (target->scheme != "http" && target->scheme != "https")
    return refused("a link of this scheme opens nothing");
  if (destination_of(*m_rule, *target) == Destination::Window)
    return to(Kind::MainWindow, target->href());
  return to(Kind::Desktop, target->href());
}

NewWindowAnswer Popups::answer_script(const platform::NewWindowRequest& request) {
  // One press, one window: a page that calls window.open in a loop while the
  // user's click is being handled gets the first call only.
  auto spent = m_spent_press.find(request.opener_label);
  if (spent != m_spent_press.end() && request.user_presses <= spent->second)
    return refused("the press that carried it has already opened something");
  auto target = url::parse(request.url);
  if (!target)
    return refused("its address does not parse");
  // A popup shows a web page. A blank, data, script or local-scheme address
  // would give the page a window of the shell's with content it made itself,
  // and other schemes are nobody's business here: none opens anything.
  if (target->scheme != "http" && target->scheme != "https")
    return refused("window.open opens web addresses only");
  m_spent_press[request.opener_label] = request.user_presses;
  switch (destination_of(*m_rule, *target)) {
  case Destination::Nowhere:
    return refused("the rule lets its address go nowhere");
  case Destination::Desktop:
    return to(Kind::Desktop, target->href());
  case Destination::Window:
    break;
  }
  if (m_open.size() >= MAX_POPUPS)
    return refused("as many popups as are allowed are open");
  NewWindowAnswer answer{Kind::Popup, {}, popup_for(request.url), {}};
  m_open.insert(answer.popup->label);
  return answer;
}

platform::WindowSpec Popups::popup_for(const std::string& url) {
  platform::WindowSpec popup;
  popup.label = std::string(POPUP_LABEL_PREFIX) + std::to_string(++m_opened);
  popup.url = url;
  popup.title = m_title;
  popup.width = POPUP_WIDTH;
  popup.height = POPUP_HEIGHT;
  popup.center = true;
  // Shown once its page is ready, at the size the page asked for.
  popup.visible = false;
  popup.init_scripts = m_init_scripts;
  popup.on_navigation = [rule = m_rule](const std::string& address) {
    return allow_navigation(*rule, address);
  };
  return popup;
}

void Popups::closed(std::string_view label) {
  if (auto found = m_open.find(label); found != m_open.end())
    m_open.erase(found);
  if (auto found = m_spent_press.find(label); found != m_spent_press.end())
    m_spent_press.erase(found);
}

bool Popups::is_popup(std::string_view label) const {
  return m_open.contains(label);
}

} // namespace zv::core
