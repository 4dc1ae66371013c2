// Windows that pages open (window.open, a link with a target): the shell
// decides whether one opens; the window it describes is made here, its web
// view related to the opener's, shown once its page is ready and closed when
// its page calls window.close().

#include <algorithm>

#include "platform/gtk/gtk_platform.h"

namespace zv::platform::gtk {

namespace {

// The size a page may ask for its window, in logical pixels.
constexpr int MIN_POPUP_WIDTH = 200, MIN_POPUP_HEIGHT = 150;
constexpr int MAX_POPUP_WIDTH = 2000, MAX_POPUP_HEIGHT = 1500;

} // namespace

GtkWidget* GtkPlatformWindow::handle_create(WebKitNavigationAction* action) noexcept {
  try {
    NewWindowRequest request;
    request.opener_label = m_window_spec.label;
    WebKitURIRequest* target = webkit_navigation_action_get_request(action);
    const char* uri = target ? webkit_uri_request_get_uri(target) : nullptr;
    request.url = uri ? uri : "";
    request.user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE;
    auto popup = m_app.delegate().new_window_requested(request);
    if (!popup)
      return nullptr;
    auto child = m_app.create_popup(*this, *popup);
    return child ? GTK_WIDGET(child->web_view()) : nullptr;
  } catch (...) {
    return nullptr;
  }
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
  {
    std::lock_guard lock(m_windows_mutex);
    m_windows.emplace(popup.label, window);
  }
  if (auto created = window->create(); !created) {
    std::lock_guard lock(m_windows_mutex);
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
  }
  return window;
}

} // namespace zv::platform::gtk
