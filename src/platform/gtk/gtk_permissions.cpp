// Permission requests of pages, reported as facts and answered as the shell
// decides, and the dialog that puts a question to the user.
//
// WebKitGTK does not say which frame made a request. It refuses requests of
// frames from other origins itself (notifications always; camera, microphone
// and screen sharing unless the top-level page delegates them with an
// iframe's allow attribute), so a request that reaches this handler comes
// from the top-level document or from a frame that document vouched for, and
// is reported as the top-level document's.

#include <atomic>
#include <memory>

#include "platform/gtk/gtk_platform.h"
#include "util/log.h"

namespace zv::platform::gtk {

namespace {

PermissionKind kind_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request))
    return PermissionKind::Notifications;
  if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request))
    return PermissionKind::DeviceInfo;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_display_device(media))
      return PermissionKind::ScreenShare;
    const bool audio = webkit_user_media_permission_is_for_audio_device(media);
    const bool video = webkit_user_media_permission_is_for_video_device(media);
    if (audio && video)
      return PermissionKind::CameraAndMicrophone;
    if (video)
      return PermissionKind::Camera;
    if (audio)
      return PermissionKind::Microphone;
  }
  return PermissionKind::Other;
}

using PermissionRequestPtr = GObjectPtr<WebKitPermissionRequest>;

// The dialog's answer goes out once: on a button, on closing the dialog, or
// when the dialog goes with its window.
struct PendingAnswer {
  AnswerHandler answered;
  bool done = false;

  void give(Answer answer) {
    if (done)
      return;
    done = true;
    try {
      answered(answer);
    } catch (...) {
      log::caught("permissions", "acting on the user's answer");
    }
  }
};

void on_dialog_response(GtkDialog* dialog, gint response, gpointer data) noexcept {
  auto* pending = static_cast<PendingAnswer*>(data);
  pending->give(response == GTK_RESPONSE_ACCEPT   ? Answer::Accepted
                : response == GTK_RESPONSE_REJECT ? Answer::Refused
                                                  : Answer::Dismissed);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_dialog_destroy(GtkWidget*, gpointer data) noexcept {
  auto* pending = static_cast<PendingAnswer*>(data);
  pending->give(Answer::Dismissed);
  delete pending;
}

GList* security_origins(const std::vector<std::string>& origins) {
  GList* list = nullptr;
  for (const auto& origin : origins) {
    if (WebKitSecurityOrigin* parsed = webkit_security_origin_new_for_uri(origin.c_str()))
      list = g_list_prepend(list, parsed);
  }
  return list;
}

void free_security_origins(GList* list) {
  g_list_free_full(list, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

} // namespace

gboolean GtkPlatformWindow::handle_permission_request(WebKitPermissionRequest* request) noexcept {
  try {
    PermissionRequest facts;
    facts.window_label = m_window_spec.label;
    facts.page_url = m_committed_uri;
    facts.main_frame = true;
    facts.kind = kind_of(request);
    auto held = PermissionRequestPtr::ref(request);
    auto replied = std::make_shared<std::atomic<bool>>(false);
    m_app.delegate().permission_requested(facts, [held, replied](bool allow) {
      if (replied->exchange(true))
        return;
      if (allow) {
        webkit_permission_request_allow(held.get());
      } else {
        webkit_permission_request_deny(held.get());
      }
    });
  } catch (...) {
    log::caught("permissions", "a page's permission request (refused)");
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

void GtkPlatformWindow::ask(const Question& question, AnswerHandler answered) {
  if (m_destroyed || !m_window) {
    answered(Answer::Dismissed);
    return;
  }
  GtkWidget* dialog = gtk_message_dialog_new(
      GTK_WINDOW(m_window), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", question.title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                           question.message.c_str());
  // The window's title names the application, as the main window's does.
  gtk_window_set_title(GTK_WINDOW(dialog), m_window_spec.title.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), question.refuse.c_str(), GTK_RESPONSE_REJECT,
                         question.accept.c_str(), GTK_RESPONSE_ACCEPT, nullptr);
  // Enter, typed on into the page, must not grant anything.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
  auto* pending = new PendingAnswer{std::move(answered)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), pending);
  g_signal_connect(dialog, "destroy", G_CALLBACK(on_dialog_destroy), pending);
  gtk_window_present(GTK_WINDOW(dialog));
}

void GtkPlatformApp::handle_notification_origins(WebKitWebContext* context,
                                                 gpointer data) noexcept {
  auto* self = static_cast<GtkPlatformApp*>(data);
  try {
    const NotificationOrigins origins = self->delegate().notification_origins();
    GList* allowed = security_origins(origins.allowed);
    GList* denied = security_origins(origins.denied);
    webkit_web_context_initialize_notification_permissions(context, allowed, denied);
    free_security_origins(allowed);
    free_security_origins(denied);
  } catch (...) {
    // The new web process then asks again for what it needs.
    log::caught("permissions", "telling a new web process the notification answers");
  }
}

} // namespace zv::platform::gtk
