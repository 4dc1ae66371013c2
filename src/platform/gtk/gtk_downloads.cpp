// Downloads of pages (an attachment, a link with a download attribute): the
// shell names the file, which it has already made, or refuses; WebKit writes
// into it and never opens it; the shell hears how it ended.

#include <memory>
#include <string>

#include "platform/gtk/gtk_platform.h"

namespace zv::platform::gtk {

namespace {

// What one download carries from its destination to its end.
struct Tracked {
  GtkPlatformApp* app;
  DownloadResult result;
};

void on_failed(WebKitDownload*, GError* error, gpointer data) noexcept {
  auto* tracked = static_cast<Tracked*>(data);
  tracked->result.outcome =
      g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)
          ? DownloadResult::Outcome::Cancelled
          : DownloadResult::Outcome::Failed;
}

// WebKit emits "finished" after "failed" as well: it is the one end of every
// download.
void on_finished(WebKitDownload* download, gpointer data) noexcept {
  auto* tracked = static_cast<Tracked*>(data);
  g_signal_handlers_disconnect_by_data(download, data);
  std::unique_ptr<Tracked> done(tracked);
  try {
    done->app->delegate().download_ended(done->result);
  } catch (...) {
  }
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) noexcept {
  auto* app = static_cast<GtkPlatformApp*>(data);
  try {
    WebKitWebView* view = webkit_download_get_web_view(download);
    auto window = view ? app->find_by_view(view) : nullptr;
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    std::optional<std::string> path;
    if (window) {
      path = app->delegate().download_started(
          DownloadRequest{window->label(), uri ? uri : "", suggested ? suggested : ""});
    }
    std::unique_ptr<gchar, GFreeDeleter> file_uri(
        path ? g_filename_to_uri(path->c_str(), nullptr, nullptr) : nullptr);
    if (!file_uri) {
      // No window of the shell's, or the shell said no.
      webkit_download_cancel(download);
      return TRUE;
    }
    auto* tracked =
        new Tracked{app, DownloadResult{window->label(), *path, DownloadResult::Outcome::Finished}};
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), tracked);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), tracked);
    // The shell made the file, empty, under a name no other file had: writing
    // into it overwrites nothing of the user's.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, file_uri.get());
  } catch (...) {
    webkit_download_cancel(download);
  }
  return TRUE;
}

} // namespace

void GtkPlatformApp::handle_download_started(WebKitWebContext*, WebKitDownload* download,
                                             gpointer self) noexcept {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), self);
}

void GtkPlatformApp::connect_context() {
  g_signal_connect(m_context, "download-started", G_CALLBACK(handle_download_started), this);
  g_signal_connect(m_context, "initialize-notification-permissions",
                   G_CALLBACK(handle_notification_origins), this);
}

} // namespace zv::platform::gtk
