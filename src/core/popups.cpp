#include "core/popups.h"

#include <utility>

#include "core/boot.h"
#include "url/url.h"

namespace zv::core {

Popups::Popups(NavigationRule rule, std::string title, std::vector<std::string> init_scripts)
    : m_rule(std::make_shared<const NavigationRule>(std::move(rule))), m_title(std::move(title)),
      m_init_scripts(std::move(init_scripts)) {}

std::optional<platform::WindowSpec> Popups::open(const platform::NewWindowRequest& request) {
  // A page may not open windows (nor send addresses to the browser) on its
  // own: WebKit's popup blocker already holds back script without a gesture,
  // and this holds whatever the engine lets through.
  if (!request.user_gesture)
    return std::nullopt;
  if (request.opener_label != MAIN_LABEL && !is_popup(request.opener_label))
    return std::nullopt;
  // A popup shows a web page. A blank, data, script or local-scheme address
  // would give the page a window of the shell's with content it made itself,
  // and other schemes are nobody's business here: none opens anything.
  const auto parsed = url::parse(request.url);
  if (!parsed || (parsed->scheme != "https" && parsed->scheme != "http"))
    return std::nullopt;
  if (!allow_navigation(*m_rule, request.url))
    return std::nullopt;
  if (m_open.size() >= MAX_POPUPS)
    return std::nullopt;

  platform::WindowSpec popup;
  popup.label = std::string(POPUP_LABEL_PREFIX) + std::to_string(++m_opened);
  popup.url = request.url;
  popup.title = m_title;
  popup.width = POPUP_WIDTH;
  popup.height = POPUP_HEIGHT;
  popup.center = true;
  // Shown once its page is ready, at the size the page asked for.
  popup.visible = false;
  popup.init_scripts = m_init_scripts;
  popup.on_navigation = [rule = m_rule](const std::string& url) {
    return allow_navigation(*rule, url);
  };
  m_open.insert(popup.label);
  return popup;
}

void Popups::closed(std::string_view label) {
  if (auto found = m_open.find(label); found != m_open.end())
    m_open.erase(found);
}

bool Popups::is_popup(std::string_view label) const {
  return m_open.contains(label);
}

} // namespace zv::core
