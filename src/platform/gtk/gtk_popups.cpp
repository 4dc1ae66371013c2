// Windows that pages ask for (window.open, a link with a target, a link
// clicked with Control or Shift): the shell decides what becomes of each; a
// window it describes is made here, its web view related to the opener's,
// shown once its page is ready and closed when its page calls window.close().

#include <algorithm>

#include "platform/gtk/gtk_platform.h"
#include "util/log.h"

namespace zv::platform::gtk {

namespace {

// The size a page may ask for its window, in logical pixels.
constexpr int MIN_POPUP_WIDTH = 200, MIN_POPUP_HEIGHT = 150;
constexpr int MAX_POPUP_WIDTH = 2000, MAX_POPUP_HEIGHT = 1500;

} // namespace

NewWindowRequest GtkPlatformWindow::new_window_request(WebKitNavigationAction* action) const {
  NewWindowRequest request;
  request.opener_label = m_window_spec.label;
  WebKitURIRequest* target = webkit_navigation_action_get_request(action);
  const char* uri = target ? webkit_uri_request_get_uri(target) : nullptr;
  request.url = uri ? uri : "";
  request.user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE;
  if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED)
    request.source = NewWindowRequest::Source::Link;
  // WebKit names the mouse button only for a click that came from the user's
  // own input (a key on a focused link counts as the primary button); a
  // click that the page's script dispatched has none, even while the user's
  // gesture lasts.
  request.user_click =
      request.user_gesture && webkit_navigation_action_get_mouse_button(action) != 0;
  request.user_presses = m_user_presses;
  return request;
}

GtkWidget* GtkPlatformWindow::handle_create(WebKitNavigationAction* action) noexcept {
  try {
    auto popup = m_app.delegate().new_window_requested(new_window_request(action));
    if (!popup)
      return nullptr;
    auto child = m_app.create_popup(*this, *popup);
    return child ? GTK_WIDGET(child->web_view()) : nullptr;
  } catch (const std::exception& error) {
    log::warning("new-window", std::string("a page's new window failed: ") + error.what());
    return nullptr;
  } catch (...) {
    log::warning("new-window", "a page's new window failed");
    return nullptr;
  }
}

bool GtkPlatformWindow::asks_for_new_window(WebKitNavigationAction* action) noexcept {
  // A browser opens a link clicked with Control or Shift held in a new tab or
  // window; with Alt or a logo key the click is the desktop's or means
  // something else.
  constexpr guint NEW_WINDOW_KEYS = GDK_CONTROL_MASK | GDK_SHIFT_MASK;
  constexpr guint OTHER_KEYS = GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK;
  const guint modifiers = webkit_navigation_action_get_modifiers(action);
  return webkit_navigation_action_get_navigation_type(action) ==
             WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
         webkit_navigation_action_get_mouse_button(action) == GDK_BUTTON_PRIMARY &&
         (modifiers & NEW_WINDOW_KEYS) != 0 && (modifiers & OTHER_KEYS) == 0;
}

void GtkPlatformWindow::open_in_new_window(WebKitNavigationAction* action) noexcept {
  try {
    auto request = new_window_request(action);
    request.source = NewWindowRequest::Source::Link;
    // Such a click never opens a window of its own: the page it asks for
    // goes where the shell sends links that ask for one.
    (void)m_app.delegate().new_window_requested(request);
  } catch (const std::exception& error) {
    log::warning("new-window", std::string("a link for a new window failed: ") + error.what());
  } catch (...) {
    log::warning("new-window", "a link for a new window failed");
  }
}

gboolean GtkPlatformWindow::handle_user_press(GdkEvent* event) noexcept {
  // Counted before WebKit sees the press. A key the page leaves comes back
  // to the view a second time (see handle_key_press); that is one press.
  switch (event->type) {
  case GDK_BUTTON_PRESS:
  case GDK_TOUCH_BEGIN:
    ++m_user_presses;
    break;
  case GDK_KEY_PRESS: {
    const auto& key = event->key;
    const bool again = m_last_key_time == key.time && m_last_keycode == key.hardware_keycode;
    m_last_key_time = key.time;
    m_last_keycode = key.hardware_keycode;
    if (!again)
      ++m_user_presses;
    break;
  }
  default:
    break;
  }
  return FALSE;
}

void GtkPlatformWindow::handle_ready_to_show() noexcept {
  if (!m_opened_by_page || !m_window)
    return;
  // The page's own size wins (window.open's width and height), within
  // bounds; where it opens is the desktop's choice, over its opener.
  GdkRectangle asked{};
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(m_view), &asked);
  if (asked.width > 0 && asked.height > 0) {
    gtk_window_resize(GTK_WINDOW(m_window),
                      std::clamp(asked.width, MIN_POPUP_WIDTH, MAX_POPUP_WIDTH),
                      std::clamp(asked.height, MIN_POPUP_HEIGHT, MAX_POPUP_HEIGHT));
  }
  gtk_widget_show(m_window);
  gtk_window_present(GTK_WINDOW(m_window));
}

void GtkPlatformWindow::handle_page_close() noexcept {
  // WebKit asks this only of a window that script opened; the shell's own
  // windows never close on a page's word.
  if (m_opened_by_page && !m_destroyed)
    (void)close();
}

std::shared_ptr<GtkPlatformWindow> GtkPlatformApp::create_popup(GtkPlatformWindow& opener,
                                                                const WindowSpec& popup) {
  if (!on_main_thread() || get_window(popup.label) || !opener.web_view())
    return nullptr;
  auto window = std::make_shared<GtkPlatformWindow>(*this, popup);
  window->open_from(opener.web_view());
  m_windows.emplace(popup.label, window);
  if (auto created = window->create(); !created) {
    m_windows.erase(popup.label);
    return nullptr;
  }
  // It belongs to its opener: above it, and gone with it.
  gtk_window_set_transient_for(GTK_WINDOW(window->gtk_window()), GTK_WINDOW(opener.gtk_window()));
  gtk_window_set_destroy_with_parent(GTK_WINDOW(window->gtk_window()), TRUE);
  gtk_window_set_position(GTK_WINDOW(window->gtk_window()), GTK_WIN_POS_CENTER_ON_PARENT);
  try {
    delegate().window_created(window);
  } catch (...) {
    log::caught("new-window", "setting up window `" + popup.label + "`");
  }
  return window;
}

} // namespace zv::platform::gtk
