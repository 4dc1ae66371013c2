// What every web view of the shell gets beyond showing pages: the media and
// spell-checking features a browser tab has, and the signals through which
// its pages ask for permissions, notifications and new windows.

#include <vector>

#include "platform/gtk/gtk_platform.h"

namespace zv::platform::gtk {

namespace {

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                               gpointer self) noexcept {
  return static_cast<GtkPlatformWindow*>(self)->handle_permission_request(request);
}
gboolean on_show_notification(WebKitWebView*, WebKitNotification* notification,
                              gpointer self) noexcept {
  return static_cast<GtkPlatformWindow*>(self)->handle_show_notification(notification);
}
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) noexcept {
  return static_cast<GtkPlatformWindow*>(self)->handle_create(action);
}
void on_ready_to_show(WebKitWebView*, gpointer self) noexcept {
  static_cast<GtkPlatformWindow*>(self)->handle_ready_to_show();
}
void on_page_close(WebKitWebView*, gpointer self) noexcept {
  static_cast<GtkPlatformWindow*>(self)->handle_page_close();
}
gboolean on_user_press(GtkWidget*, GdkEvent* event, gpointer self) noexcept {
  return static_cast<GtkPlatformWindow*>(self)->handle_user_press(event);
}

} // namespace

void GtkPlatformWindow::apply_web_settings() {
  WebKitSettings* settings = webkit_web_view_get_settings(m_view);
  webkit_settings_set_enable_javascript(settings, m_window_spec.javascript);
  if (!m_window_spec.gpu_compositing) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  // What the system web view of macOS has on. Capture and screen sharing
  // still need the user's answer (permission-request); WebRTC and encrypted
  // media take effect where this WebKitGTK was built with them.
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_webrtc(settings, TRUE);
  webkit_settings_set_enable_encrypted_media(settings, TRUE);
  webkit_settings_set_enable_mediasource(settings, TRUE);
  // Script opens windows only from the user's click or key press; the shell
  // asks for the gesture again when the window is to be made.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
}

void GtkPlatformWindow::connect_page_requests() {
  g_signal_connect(m_view, "permission-request", G_CALLBACK(on_permission_request), this);
  g_signal_connect(m_view, "show-notification", G_CALLBACK(on_show_notification), this);
  g_signal_connect(m_view, "create", G_CALLBACK(on_create), this);
  g_signal_connect(m_view, "ready-to-show", G_CALLBACK(on_ready_to_show), this);
  g_signal_connect(m_view, "close", G_CALLBACK(on_page_close), this);
  // Connected before WebKit's own handlers, which run last.
  for (const char* signal : {"button-press-event", "key-press-event", "touch-event"})
    g_signal_connect(m_view, signal, G_CALLBACK(on_user_press), this);
}

void GtkPlatformApp::start_spell_checking() {
  if (m_spell_checking_started || m_context == nullptr)
    return;
  m_spell_checking_started = true;
  if (m_options.spelling_languages.empty() && m_options.spelling_fallback.empty())
    return;
  // At idle priority, after the shown window's first frame has been drawn.
  post_at(G_PRIORITY_DEFAULT_IDLE, [weak = weak_from_this()] {
    if (auto self = weak.lock())
      self->apply_spell_checking();
  });
}

void GtkPlatformApp::apply_spell_checking() {
  const auto set_languages = [this](const std::vector<std::string>& languages) {
    std::vector<const gchar*> list;
    for (const auto& language : languages)
      list.push_back(language.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_spell_checking_languages(m_context, list.data());
  };
  webkit_web_context_set_spell_checking_enabled(m_context, TRUE);
  set_languages(m_options.spelling_languages);
  // WebKit keeps only the languages it has a dictionary for.
  const gchar* const* kept = webkit_web_context_get_spell_checking_languages(m_context);
  if ((kept == nullptr || kept[0] == nullptr) && !m_options.spelling_fallback.empty())
    set_languages({m_options.spelling_fallback});
}

} // namespace zv::platform::gtk
