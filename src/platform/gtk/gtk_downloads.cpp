// Downloads of pages (an attachment, a link with a download attribute): the
// shell names the file, which it has already made, or refuses; WebKit writes
// into it and never opens it; the shell hears how it ended.

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/gtk_platform.h"
#include "util/log.h"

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
    log::warning("download", "the end of a download could not be handled");
  }
}

// A download waiting for the shell's answer; it may end meanwhile (its
// window closes), and the answer must then make nothing of it.
struct Pending {
  bool answered = false;
  bool ended = false;
  gulong ended_handler = 0;
};

void on_ended_while_pending(WebKitDownload*, gpointer data) noexcept {
  (*static_cast<std::shared_ptr<Pending>*>(data))->ended = true;
}

void forget_pending(gpointer data, GClosure*) noexcept {
  delete static_cast<std::shared_ptr<Pending>*>(data);
}

// Sets where the download goes, once the shell has answered; a download
// the shell refused is cancelled.
void answer_download(GtkPlatformApp* app, const GObjectPtr<WebKitDownload>& download,
                     const std::string& label, const std::optional<std::string>& path,
                     Pending& pending) {
  g_signal_handler_disconnect(download.get(), pending.ended_handler);
  if (pending.ended) {
    // The file the shell made for it goes again, and the shell counts it
    // done.
    if (path) {
      try {
        app->delegate().download_ended({label, *path, DownloadResult::Outcome::Cancelled});
      } catch (...) {
        log::warning("download", "a download that ended while the user was asked could not be "
                                 "put away");
      }
    }
    return;
  }
  std::unique_ptr<gchar, GFreeDeleter> file_uri(
      path ? g_filename_to_uri(path->c_str(), nullptr, nullptr) : nullptr);
  if (!file_uri) {
    webkit_download_cancel(download.get());
    return;
  }
  auto* tracked = new Tracked{app, DownloadResult{label, *path, DownloadResult::Outcome::Finished}};
  g_signal_connect(download.get(), "failed", G_CALLBACK(on_failed), tracked);
  g_signal_connect(download.get(), "finished", G_CALLBACK(on_finished), tracked);
  // The shell made the file, empty, under a name no other file had: writing
  // into it overwrites nothing of the user's.
  webkit_download_set_allow_overwrite(download.get(), TRUE);
  webkit_download_set_destination(download.get(), file_uri.get());
}

// Answered now or later (the user may be asked first): WebKit holds the
// download until its destination is set or it is cancelled.
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) noexcept {
  auto* app = static_cast<GtkPlatformApp*>(data);
  try {
    WebKitWebView* view = webkit_download_get_web_view(download);
    auto window = view ? app->find_by_view(view) : nullptr;
    if (!window) {
      // No window of the shell's.
      webkit_download_cancel(download);
      return TRUE;
    }
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    auto held = GObjectPtr<WebKitDownload>::ref(download);
    auto pending = std::make_shared<Pending>();
    pending->ended_handler = g_signal_connect_data(
        download, "finished", G_CALLBACK(on_ended_while_pending),
        new std::shared_ptr<Pending>(pending), forget_pending, GConnectFlags(0));
    const std::string label = window->label();
    app->delegate().download_started(
        DownloadRequest{label, uri ? uri : "", suggested ? suggested : "", window->committed_uri()},
        [app, held, pending, label](std::optional<std::string> path) {
          if (std::exchange(pending->answered, true))
            return;
          answer_download(app, held, label, path, *pending);
        });
  } catch (...) {
    log::warning("download", "a download was cancelled: its start could not be handled");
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
